/*
 * Places words on a text item's timeline and keeps their times usable when the text or its span
 * changes. Spreading by length is the fallback for both kinds of edit: a changed word count, and a
 * resized item whose words cover no span worth scaling. A separate pass drops, clips and orders
 * what the item carries.
 */
#include "project/palabras.h"

#include <algorithm>
#include <limits>

#include "base/num.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace studio {

std::vector<Word> repartirPalabras(const std::vector<std::string>& words, double a, double b) {
    std::vector<Word> out;
    if (words.empty()) return out;
    double total = 0;
    for (const auto& w : words) total += double(runeCount(w) + 1);
    double c = 0;
    for (const auto& w : words) {
        Word x;
        x.w = w;
        x.s = roundMs(a + c * (b - a) / total);
        // The running count advances before the end is computed, so a word's end and the next
        // start come from the same expression and match exactly. Over 0..3, "a" and "bcd" weigh 2
        // and 4 and get 0..1 and 1..3.
        c += double(runeCount(w) + 1);
        x.e = roundMs(a + c * (b - a) / total);
        out.push_back(std::move(x));
    }
    return out;
}

std::vector<Word> realignWords(const std::vector<Word>& old, std::string_view text) {
    std::vector<std::string> words = fields(text);
    if (old.empty() || words.empty()) return {};
    if (words.size() == old.size()) {
        std::vector<Word> out = old;
        for (size_t i = 0; i < out.size(); i++) out[i].w = words[i];
        return out;
    }
    double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
    for (const auto& w : old) {
        lo = std::min(lo, w.s);
        hi = std::max(hi, w.e);
    }
    return repartirPalabras(words, lo, hi);
}

std::vector<Word> palabrasAlTramo(const std::vector<Word>& words, double a0, double b0, double a1, double b1) {
    double length = b1 - a1;
    if (words.empty() || length <= 0 || std::abs(length - (b0 - a0)) <= 0.001) return words;
    std::vector<Word> moved = words;
    bool fits = true;
    for (auto& w : moved) {
        // Item time to sequence time and back: when 10..14 becomes 11..14, a word at 1.5 s starts
        // at 0.5 s.
        w.s = a0 + w.s - a1;
        w.e = a0 + w.e - a1;
        if (w.s > length - 0.02 || w.e < 0.02) fits = false;
    }
    if (fits) return moved;

    double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
    for (const auto& w : words) {
        lo = std::min(lo, w.s);
        hi = std::max(hi, w.e);
    }
    // A span this short would make the scale factor huge or infinite, so the words are spread by
    // length instead.
    if (hi - lo < 0.001) {
        std::vector<std::string> texts;
        for (const auto& w : words) texts.push_back(w.w);
        return repartirPalabras(texts, 0, length);
    }
    std::vector<Word> out = words;
    double k = length / (hi - lo);
    for (auto& w : out) {
        w.s = roundMs(k * (w.s - lo));
        w.e = roundMs(k * (w.e - lo));
    }
    return out;
}

Result<void> normWords(TextItem& t) {
    if (t.words.empty()) {
        t.highlight = false;
        return {};
    }
    if (t.words.size() > kMaxPalabras) return fail("demasiadas palabras en un solo texto");
    double length = t.end - t.start;
    std::vector<Word> keep;
    for (Word w : t.words) {
        w.w = trimSpace(w.w);
        if (w.w.empty() || !(w.s < length)) continue;
        // At least 0.05 s long, unless the item ends sooner.
        double e = std::min(length, std::max(w.e, w.s + 0.05));
        w.s = roundMs(std::max(0.0, w.s));
        w.e = roundMs(e);
        keep.push_back(std::move(w));
    }
    std::stable_sort(keep.begin(), keep.end(), [](const Word& a, const Word& b) { return a.s < b.s; });
    t.words = std::move(keep);
    if (t.words.empty()) t.highlight = false;
    return {};
}

}  // namespace studio
