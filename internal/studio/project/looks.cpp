/*
 * Turns a colour grade, given as a preset word, as numbers or as both, into the Look to keep, and
 * a kept Look into ffmpeg filter text. One constant table, built on first use, supplies the
 * accepted words and the preset numbers. normLook resolves the word through it, fills in numbers,
 * checks ranges and rounds. lookChain takes the matrix and offsets from lookMatrix and adds the
 * effects a matrix cannot express. lookChain checks no ranges itself, so it counts on looks that
 * have been through normLook.
 */
#include "project/looks.h"

#include <cmath>
#include <cstdint>

#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "project/tracks.h"

namespace studio {

namespace {

// The arguments are positional and vignette comes before tint: in "rojo" the fifth number, 0.6, is
// the vignette and the sixth, 1, is the tint. The preset name is not set here.
Look numbers(double exposure, double contrast, double saturation, double temp, double vignette, double tint,
             double fade, double split, double grain) {
    Look l;
    l.exposure = exposure;
    l.contrast = contrast;
    l.saturation = saturation;
    l.temp = temp;
    l.vignette = vignette;
    l.tint = tint;
    l.fade = fade;
    l.split = split;
    l.grain = grain;
    return l;
}

// Ignores the preset name and compares exactly, so 0.0004 still counts as a number until normLook
// has rounded it.
bool allZero(const Look& l) {
    return l.exposure == 0 && l.contrast == 0 && l.saturation == 0 && l.temp == 0 && l.vignette == 0 && l.tint == 0 &&
           l.fade == 0 && l.split == 0 && l.grain == 0;
}

bool within(double v, double lo, double hi) {
    return v >= lo && v <= hi;
}  // false for NaN

std::string f4(double v) {
    return Sprintf("%.4f", v);
}

int64_t roundInt(double v) {
    return int64_t(std::round(v));
}

}  // namespace

const std::vector<LookEntry>& lookTable() {
    // Words must be stored already folded, because lookups fold only the incoming word. Each key
    // is also among its own words, so a stored preset resolves to itself when it passes through
    // normLook again.
    static const std::vector<LookEntry> table = {
        {"natural", "Natural", numbers(0, 0, 0, 0, 0, 0, 0, 0, 0), {"natural", "none", "ninguno", "original"}},
        {"calido", "Cálido", numbers(0.05, 0, 0.1, 0.5, 0, 0, 0, 0, 0), {"calido", "warm"}},
        {"frio", "Frío", numbers(0, 0, -0.05, -0.5, 0, 0, 0, 0, 0), {"frio", "cold", "cool"}},
        {"byn", "Blanco y negro", numbers(0, 0.15, -1, 0, 0, 0, 0, 0, 0),
         {"byn", "bn", "bw", "mono", "blancoynegro", "blackandwhite"}},
        {"vivido", "Vívido", numbers(0, 0.15, 0.4, 0, 0, 0, 0, 0, 0), {"vivido", "vivid"}},
        {"pelicula", "Película", numbers(0.1, -0.1, -0.2, 0.2, 0.35, 0, 0, 0, 0), {"pelicula", "film", "cine"}},
        {"noche", "Noche", numbers(-0.3, 0.1, -0.3, -0.6, 0, 0, 0, 0, 0), {"noche", "night"}},
        {"drama", "Drama", numbers(-0.12, 0.35, -0.3, 0, 0.55, 0, 0, 0, 0), {"drama", "moody", "oscuro", "dramatico"}},
        {"rojo", "Rojo de película", numbers(-0.25, 0.3, -0.85, 1, 0.6, 1, 0, 0, 0.3),
         {"rojo", "red", "rojooscuro", "peliculaarroja"}},
        {"cinematico", "Cinemático", numbers(0, 0.15, 0.05, 0, 0, 0, 0, 0.8, 0),
         {"cinematico", "tealorange", "tealnaranja", "blockbuster", "tonosdivididos"}},
        {"mate", "Mate", numbers(0, -0.1, -0.15, 0, 0, 0, 0.6, 0, 0), {"mate", "matte", "lavado"}},
        {"sepia", "Sepia", numbers(0, 0.05, -1, 1, 0, 0, 0.15, 0, 0), {"sepia"}},
        {"vintage", "Vintage", numbers(0, 0, -0.25, 0.3, 0.4, 0, 0.35, 0, 0.45), {"vintage", "retro", "antiguo"}},
        {"neon", "Neón", numbers(-0.05, 0.25, 0.3, -1, 0, 0.6, 0, 0, 0), {"neon", "cyberpunk"}},
    };
    return table;
}

const std::vector<std::pair<std::string, Look>>& lookPresets() {
    static const std::vector<std::pair<std::string, Look>> presets = [] {
        std::vector<std::pair<std::string, Look>> out;
        for (const LookEntry& e : lookTable()) out.emplace_back(std::string(e.key), e.numbers);
        return out;
    }();
    return presets;
}

// Matches the exact key without folding. The pointer leads into the static table and stays valid
// for the life of the program.
const Look* lookPreset(std::string_view key) {
    for (const LookEntry& e : lookTable()) {
        if (e.key == key) return &e.numbers;
    }
    return nullptr;
}

LookKey lookPresetKey(std::string_view word) {
    std::string folded;
    for (char c : foldName(word)) {
        if (c != ' ' && c != '-' && c != '_') folded += c;
    }
    // A word made only of separators, such as "--", also ends up empty and means no preset rather
    // than an unknown one.
    if (folded.empty()) return {"", true};
    for (const LookEntry& e : lookTable()) {
        for (auto w : e.words) {
            if (w == folded) return {std::string(e.key), true};
        }
    }
    return {"", false};
}

Result<std::optional<Look>> normLook(const std::optional<Look>& in) {
    if (!in) return std::optional<Look>{};
    Look l = *in;
    LookKey k = lookPresetKey(l.preset);
    if (!k.known) {
        std::vector<std::string> keys;
        for (const LookEntry& e : lookTable()) keys.emplace_back(e.key);
        // The last key is taken off so that the message can join it with "o" instead of a comma.
        std::string last = keys.back();
        keys.pop_back();
        return fail(Errorf("look desconocido «%s»: %s o %s", l.preset, join(keys, ", "), last));
    }
    l.preset = k.key;
    // Preset numbers are used only when the look brought none. "calido" with temp 0.3 keeps
    // exposure 0 and temp 0.3 instead of taking 0.05 and 0.5 from the table.
    if (!l.preset.empty() && allZero(l)) {
        // The name is saved first because assigning the table's Look overwrites the whole struct.
        // The lookup cannot give nullptr, since the key came from the same table.
        std::string preset = l.preset;
        l = *lookPreset(preset);
        l.preset = preset;
    }
    // Checking before rounding rejects 1.0004, which would otherwise round to a valid 1. NaN fails
    // here too.
    for (double v : {l.exposure, l.contrast, l.saturation, l.temp, l.tint}) {
        if (!within(v, -1, 1))
            return fail("exposición, contraste, saturación, temperatura y matiz van de -1 a 1 (0 = sin cambio)");
    }
    for (double v : {l.vignette, l.fade, l.split, l.grain}) {
        if (!within(v, 0, 1)) return fail("la viñeta, el mate, los tonos divididos y el grano van de 0 a 1");
    }
    for (double* v :
         {&l.exposure, &l.contrast, &l.saturation, &l.temp, &l.vignette, &l.tint, &l.fade, &l.split, &l.grain}) {
        *v = roundMs(*v);
    }
    // This must follow the rounding: a lone exposure of 0.0004 becomes 0 and the look disappears.
    // "natural" without numbers also ends here.
    if (allZero(l)) return std::optional<Look>{};
    // A "natural" that reaches this point has non-zero numbers, so the name no longer describes
    // it.
    if (l.preset == "natural") l.preset.clear();
    return std::optional<Look>{l};
}

// Combines, in this order, saturation around luma, contrast around mid-grey with exposure, the
// channel gains, and the fade. The fade h raises black to h and scales the rest by 1-h, so with
// unit gains white stays at 1.
LookMatrix lookMatrix(const Look& l) {
    const double c = 1 + l.contrast, s = 1 + l.saturation, h = 0.22 * l.fade;
    const std::array<double, 3> w{0.2126, 0.7152, 0.0722};
    // Temperature trades blue for red, and positive tint lowers green while lifting the other two.
    // With temp and tint both 1 the gains are 1.16, 0.92 and 0.92.
    const std::array<double, 3> g{1 + 0.12 * l.temp + 0.04 * l.tint, 1 + 0.02 * l.temp - 0.1 * l.tint,
                                  1 - 0.12 * l.temp + 0.04 * l.tint};
    LookMatrix out;
    for (size_t i = 0; i < 3; i++) {
        for (size_t j = 0; j < 3; j++) {
            // The luma weights add up to 1, so saturation leaves greys unchanged. At saturation
            // -1, s is 0 and each output channel is the same weighted sum of the inputs, apart
            // from its gain.
            out.m[i][j] = (1 - h) * g[i] * c * ((1 - s) * w[j] + (i == j ? s : 0));
        }
        // For "drama", contrast 0.35 gives -0.175 and exposure -0.12 gives -0.024, so each offset
        // is -0.199.
        out.offset[i] = (1 - h) * g[i] * ((1 - c) * 0.5 + 0.2 * l.exposure) + h;
    }
    return out;
}

std::string lookChain(const std::optional<Look>& look) {
    if (!look) return "";
    const Look& l = *look;
    LookMatrix mx = lookMatrix(l);
    const auto& m = mx.m;
    std::string out =
        Sprintf(",colorchannelmixer=rr=%s:rg=%s:rb=%s:gr=%s:gg=%s:gb=%s:br=%s:bg=%s:bb=%s", f4(m[0][0]), f4(m[0][1]),
                f4(m[0][2]), f4(m[1][0]), f4(m[1][1]), f4(m[1][2]), f4(m[2][0]), f4(m[2][1]), f4(m[2][2]));
    // Offsets become steps on the 0 to 255 scale: -0.199 gives -51, written as "val+-51". If all
    // three round to 0 the filter is left out.
    int64_t r = roundInt(mx.offset[0] * 255), g = roundInt(mx.offset[1] * 255), b = roundInt(mx.offset[2] * 255);
    if (r != 0 || g != 0 || b != 0) {
        out += Sprintf(",lutrgb=r='clip(val+%d\\,0\\,255)':g='clip(val+%d\\,0\\,255)':b='clip(val+%d\\,0\\,255)'", r, g,
                       b);
    }
    if (l.split > 0) {
        // Shadows lean blue-green and highlights orange, weighted by (1-v)^3 and v^3.
        auto channel = [&](double shadow, double highlight) {
            // With split 0.8, red moves by -20.4 at black and +24.48 at white, but only about +0.5
            // at mid-grey, where both cubes are 0.125.
            return Sprintf("clip(val+255*%s*(%s*pow(1-val/255\\,3)+%s*pow(val/255\\,3))\\,0\\,255)", f4(l.split),
                           f4(shadow), f4(highlight));
        };
        out += Sprintf(",lutrgb=r='%s':g='%s':b='%s'", channel(-0.1, 0.12), channel(0.04, 0.02), channel(0.12, -0.1));
    }
    // The angle is in radians and runs from just above 0.25 to 0.8; a vignette of 0.35 gives
    // 0.4425.
    if (l.vignette > 0) out += Sprintf(",vignette=angle=%s", f4(0.25 + 0.55 * l.vignette));
    // Strength runs from 4 to 18, so grain 0.3 gives 8. The t flag changes the noise from frame to
    // frame, and coming last keeps the grain out of the grading and the vignette.
    if (l.grain > 0) out += Sprintf(",noise=alls=%d:allf=t", roundInt(4 + 14 * l.grain));
    return out;
}

}  // namespace studio
