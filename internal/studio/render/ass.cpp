/*
 * Builds an ASS subtitle document from timed texts. assText first writes one style per text, then
 * the events, and the names T0, T1 and so on tie an event to the style of the text at the same
 * index. For each event, tokens cuts the text into words and blanks and eventText joins them again
 * with at most one word recoloured. Word times count from the start of their text and are expected
 * in rising order. writeASS puts the finished document in a file.
 */
#include "render/ass.h"

#include <algorithm>
#include <cmath>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace studio {

namespace {

constexpr std::string_view kResaltado = "#f2b705";
// ASS alpha measures transparency, so 0x73 (115 of 255) leaves this black about 55% opaque.
constexpr std::string_view kCajaSombra = "&H73000000";

bool espacio(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Runs of non-space and runs of space, in order.
std::vector<std::string> tokens(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        bool blank = espacio(s[i]);
        size_t j = i;
        while (j < s.size() && espacio(s[j]) == blank) j++;
        out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// The text of an event with word p in the highlight colour (-1: none).
std::string eventText(const std::vector<std::string>& toks, int p, const std::string& base, const std::string& hi) {
    std::string out;
    // Counts words alone, so p points at the right word only while the text has one run of
    // non-space per timed word.
    int k = 0;
    for (const auto& t : toks) {
        if (espacio(t[0])) {
            // A blank run holding a newline becomes one line break, however many newlines it has;
            // other runs shrink to one space.
            out += t.find('\n') != std::string::npos ? "\\N" : " ";
            continue;
        }
        std::string w;
        // In ASS a brace opens an override block and a backslash starts a tag, so both are swapped
        // for look-alikes to keep the text from being read as commands.
        for (char c : t) w += c == '{' ? '(' : c == '}' ? ')' : c == '\\' ? '/' : c;
        // An override lasts until the next one, so the base colour is set again after the word.
        // The colours come without the closing "&", which is added here.
        if (k == p) out += "{\\1c" + hi + "&}" + w + "{\\1c" + base + "&}";
        else out += w;
        k++;
    }
    return out;
}

// A font name as the comma-separated style line can hold it.
std::string fontName(std::string_view f) {
    std::string out;
    for (char c : f)
        if (c != ',' && c != '\n' && c != '\r') out += c;
    return trimSpace(out);
}

// "#rrggbb" of a look's colour, "" when it is none.
std::string lookColor(std::string_view c) {
    auto hex = hexDigits(trimSpace(c));
    return hex ? "#" + *hex : "";
}

}  // namespace

std::string assTime(double seconds) {
    // Rounding happens once, before the split into fields, so 59.999 s becomes 6000 hundredths and
    // reads 0:01:00.00 instead of showing 60 seconds.
    int64_t cs = int64_t(std::round(100 * std::max(0.0, seconds)));
    return Sprintf("%d:%02d:%02d.%02d", cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
}

std::string assColor(std::string_view color, int alpha) {
    std::string c = trimSpace(color);
    if (c.empty()) c = "#ffffff";
    if (hasPrefix(c, "#")) c = c.substr(1);
    if (c.size() != 6) c = "ffffff";
    c = toUpper(c);
    // ASS wants alpha, blue, green, red, so the pairs of rrggbb are taken from last to first.
    return Sprintf("&H%02X%s%s%s", alpha, c.substr(4, 2), c.substr(2, 2), c.substr(0, 2));
}

std::string assText(const std::vector<TextItem>& texts, int width, int height,
                    const std::map<std::string, TextLook>& looks) {
    // Sizes are set for a frame 1080 pixels high. At 720, u is 0.667 and the 18-pixel outline of a
    // boxed text becomes 12.
    double u = double(height) / 1080;
    std::string out = Sprintf(
        "[Script Info]\nScriptType: v4.00+\nPlayResX: %d\nPlayResY: %d\nWrapStyle: 2\nScaledBorderAndShadow: yes\n\n",
        width, height);
    out += "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
           "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
           "Alignment, MarginL, MarginR, MarginV, Encoding\n";
    struct colores {
        std::string base, hi;
    };
    std::vector<colores> cols;
    for (size_t i = 0; i < texts.size(); i++) {
        const TextItem& t = texts[i];
        const TextLook* look = nullptr;
        if (auto it = looks.find(t.estilo); !t.estilo.empty() && it != looks.end()) look = &it->second;
        std::string font = look ? fontName(look->familia) : "";
        if (font.empty()) font = "Barlow SemiBold";
        std::string color = look ? lookColor(look->color) : "";
        if (color.empty()) color = t.color;
        std::string caja = look ? lookColor(look->caja) : "";
        std::string hi = look ? lookColor(look->resaltado) : "";
        if (hi.empty()) hi = kResaltado;
        std::string primary = assColor(color, 0);
        std::string frame = caja.empty() ? std::string(kCajaSombra) : assColor(caja, 0);
        double outline = t.box ? std::max(6.0, 18 * u) : !caja.empty() ? std::max(2.0, 4 * u) : 0;
        // Alignment follows the numeric keypad: 2 is bottom centre, 5 the middle, 8 top centre.
        // With 8 the margin is measured from the top edge, so "lower" begins 70% of the way down.
        int align = 2;
        double marginV = 0.09 * height;
        if (t.position == "top") align = 8, marginV = 0.08 * height;
        else if (t.position == "lower") align = 8, marginV = 0.7 * height;
        else if (t.position == "center") align = 5, marginV = 0;
        int marginLR = int(0.04 * width);
        out += Sprintf("Style: T%d,%s,%s,%s,%s,%s,%s,0,0,0,0,100,100,0,0,%d,%s,0,%d,%d,%d,%d,1\n", i, font,
                       Sprintf("%.3f", double(t.size) * u * 1.17), primary, primary, frame, frame, t.box ? 3 : 1,
                       Sprintf("%.3f", outline), align, marginLR, marginLR, int(marginV));
        cols.push_back({primary, assColor(hi, 0)});
    }
    out += "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    for (size_t j = 0; j < texts.size(); j++) {
        const TextItem& t = texts[j];
        double S = t.start, D = t.end - t.start;
        auto toks = tokens(t.text);
        // Adds one event from a to b seconds after the text's start. Spans under a hundredth of a
        // second, or negative ones, are dropped, which covers words timed past the text's end.
        auto event = [&](double a, double b, int p) {
            double from = std::max(0.0, S + a), to = S + b;
            if (to - from < 0.01) return;
            out += Sprintf("Dialogue: 0,%s,%s,T%d,,0,0,0,,%s\n", assTime(from), assTime(to), j,
                           eventText(toks, p, cols[j].base, cols[j].hi));
        };
        if (t.words.empty()) {
            event(0, D, -1);
            continue;
        }
        event(0, t.words[0].s, -1);
        // A word stays lit until the next one starts, the last until the text ends. A text from 10
        // to 14 s with words at 0.5 and 2 gives 10–10.5 plain, 10.5–12 on the first word and 12–14
        // on the second.
        for (size_t k = 0; k < t.words.size(); k++) {
            double next = k + 1 < t.words.size() ? t.words[k + 1].s : D;
            event(t.words[k].s, std::min(next, D), int(k));
        }
    }
    return out;
}

Result<void> writeASS(const std::string& path, const std::vector<TextItem>& texts, int width, int height,
                      const std::map<std::string, TextLook>& looks) {
    return writeFile(path, assText(texts, width, height, looks), 0644);
}

}  // namespace studio
