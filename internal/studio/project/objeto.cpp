/*
 * Turns the text of a set of strokes into a marcaObjeto and writes such a value back as text.
 * leerObjeto first lets tiempoInicial take a leading time, then splits what remains into strokes
 * and scans each one with parEn for "x, y" pairs. Limits that concern the whole mark are checked
 * after the last stroke, and the first problem ends the reading with its message. Text holds
 * percentages while memory holds fractions of the frame, so reading divides by 100 and String
 * multiplies back.
 */
#include "project/objeto.h"

#include <cmath>
#include <optional>

#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace studio {

namespace {

bool digito(char c) { return c >= '0' && c <= '9'; }
bool blanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A number at s[i]: digits, then a point (or a comma, when comma is set)
// and more digits. Its end, or i when there is none.
size_t numeroEn(std::string_view s, size_t i, bool coma) {
    size_t j = i;
    while (j < s.size() && digito(s[j])) j++;
    if (j == i) return i;
    // The separator counts only when a digit follows it. With coma set, "1,5" is read whole, while
    // "55, 40" stops after 55 because a blank comes after the comma.
    if (j + 1 < s.size() && (s[j] == '.' || (coma && s[j] == ',')) && digito(s[j + 1])) {
        j++;
        while (j < s.size() && digito(s[j])) j++;
    }
    return j;
}

size_t blancos(std::string_view s, size_t i) {
    while (i < s.size() && blanco(s[i])) i++;
    return i;
}

// The leading "1,5 s:" of a text: the time and where the strokes begin.
std::optional<std::pair<double, size_t>> tiempoInicial(std::string_view s) {
    // The colon is what makes a number a time. "1,5 s: 55, 40" gives 1.5, but "55,40 60,42" reads
    // 55,40 as one number, finds a 6 instead of a colon and returns nothing, so leerObjeto scans
    // the same text from its start as points.
    size_t i = blancos(s, 0);
    size_t fin = numeroEn(s, i, true);
    if (fin == i) return std::nullopt;
    std::string num(s.substr(i, fin - i));
    // The decimal comma becomes a point before the number goes to parseFloat.
    for (char& c : num) {
        if (c == ',') c = '.';
    }
    size_t j = blancos(s, fin);
    // The "s" is optional, which lets the "1.5: " that String writes be read back.
    if (j < s.size() && s[j] == 's') j = blancos(s, j + 1);
    if (j >= s.size() || s[j] != ':') return std::nullopt;
    auto v = parseFloat(num);
    if (!v) return std::nullopt;
    return std::pair{*v, j + 1};
}

// One pair as typed. The digits stay text so that an error can quote them unchanged, and fin is
// the index just past y, where the scan goes on.
struct par {
    std::string x, y;
    size_t fin;
};

// The "x, y" pair that starts at s[i], if one does.
std::optional<par> parEn(std::string_view s, size_t i) {
    // Here a comma is never a decimal sign, since it separates x from y: "55,40" is the pair 55
    // and 40, and decimals need a point, as in "56.5,45".
    size_t a = numeroEn(s, i, false);
    if (a == i) return std::nullopt;
    size_t c = blancos(s, a);
    if (c >= s.size() || s[c] != ',') return std::nullopt;
    size_t b0 = blancos(s, c + 1);
    size_t b = numeroEn(s, b0, false);
    if (b == b0) return std::nullopt;
    return par{std::string(s.substr(i, a - i)), std::string(s.substr(b0, b - b0)), b};
}

std::string corto(const std::string& s) {
    // Counts characters and not bytes, so the cut can't split an accented letter. A text of 30
    // characters stays whole; one of 31 keeps 30 and gains the ellipsis.
    return runeCount(s) > 30 ? truncateRunes(s, 30) + "…" : s;
}

// Rounding to tenths hides binary noise: 0.55 * 100 is slightly above 55 in a double, yet "55" is
// written, and 0.565 gives "56.5".
std::string porcentaje(double f) { return formatFloat(roundTo(f * 100, 1), 'f', -1); }

}  // namespace

Result<marcaObjeto> leerObjeto(std::string_view texto) {
    marcaObjeto m;
    std::string s = trimSpace(texto);
    // A view into s, which therefore has to stay alive and unchanged while resto is in use.
    std::string_view resto = s;
    if (auto t = tiempoInicial(resto)) {
        m.tiempo = t->first;
        resto.remove_prefix(t->second);
    }
    int puntos = 0;
    for (const std::string& cruda : splitAny(resto, ";|\n")) {
        std::string pieza = trimSpace(cruda);
        // Empty pieces are dropped, so a final ";" or a blank line is no error.
        if (pieza.empty()) continue;
        trazoObjeto tr;
        std::string_view p = pieza;
        // Strips signs and blanks from the front in whatever mix they come; one sign is enough to
        // make the whole stroke a "not this" stroke. The typographic minus takes several bytes in
        // UTF-8, hence its own branch and length.
        while (!p.empty()) {
            if (p[0] == '-') {
                tr.quitar = true;
                p.remove_prefix(1);
            } else if (hasPrefix(p, "−")) {
                tr.quitar = true;
                p.remove_prefix(std::string_view("−").size());
            } else if (blanco(p[0])) {
                p.remove_prefix(1);
            } else {
                break;
            }
        }
        size_t i = 0;
        while (i < p.size()) {
            auto pr = parEn(p, i);
            // Whatever doesn't start a pair is passed over one byte at a time. In "55, 40, 60, 42"
            // the comma after 40 is skipped this way and two points result.
            if (!pr) {
                i++;
                continue;
            }
            double x = *parseFloat(pr->x), y = *parseFloat(pr->y);
            // Only the upper bound needs a test, because numeroEn accepts no sign. Exactly 100 is
            // allowed and becomes 1.
            if (x > 100 || y > 100) {
                return fail(Errorf("«%s, %s»: x e y van de 0 a 100 (porcentaje del cuadro)", pr->x, pr->y));
            }
            tr.puntos.push_back({x / 100, y / 100});
            // Jumps past y, otherwise its digits would be tried again as the x of another pair.
            i = pr->fin;
        }
        if (tr.puntos.empty()) {
            return fail(Errorf("«%s» no tiene puntos: cada toque es «x, y» en porcentaje del cuadro", corto(pieza)));
        }
        puntos += int(tr.puntos.size());
        m.trazos.push_back(std::move(tr));
    }
    // Reached by an empty text and also by a time with nothing after it, such as "1,5 s:".
    if (m.trazos.empty()) {
        return fail(Error("marca el objeto con al menos un toque: «x, y» en porcentaje del cuadro (por ejemplo «55, 40»)"));
    }
    // Both limits are inclusive: 24 strokes and 400 points in total still pass.
    if (int(m.trazos.size()) > kMaxTrazosObjeto || puntos > kMaxPuntosObjeto) {
        return fail(Errorf("demasiados toques: hasta %d trazos y %d puntos", kMaxTrazosObjeto, kMaxPuntosObjeto));
    }
    bool alguno = false;
    for (const trazoObjeto& tr : m.trazos) alguno = alguno || !tr.quitar;
    if (!alguno) return fail(Error("falta un toque sobre el objeto: los que llevan «-» solo dicen lo que no es"));
    return m;
}

std::string marcaObjeto::String() const {
    std::string out;
    // A time of 0 is left out and reads back as 0, the default of the field. For 1.5 with the
    // point {0.55, 0.4} the result is "1.5: 55,40".
    if (tiempo > 0) out = formatFloat(roundTo(tiempo, 2), 'f', -1) + ": ";
    std::vector<std::string> partes;
    for (const trazoObjeto& tr : trazos) {
        std::vector<std::string> ps;
        for (const auto& pt : tr.puntos) ps.push_back(porcentaje(pt[0]) + "," + porcentaje(pt[1]));
        partes.push_back((tr.quitar ? "-" : "") + join(ps, " "));
    }
    return out + join(partes, "; ");
}

}  // namespace studio
