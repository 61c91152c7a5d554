#include "project/dinamico.h"

#include <algorithm>
#include <cmath>

#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "project/tracks.h"

namespace studio {

namespace {

constexpr size_t kMaxTramos = 40;
constexpr double kMaxSegundo = 36000;

// Splits s at every character of seps and at white space when blanks is
// set; empty pieces are dropped.
std::vector<std::string> trozos(std::string_view s, std::string_view seps, bool blancos) {
    std::vector<std::string> out;
    std::string cur;
    size_t i = 0;
    while (i < s.size()) {
        DecodedRune r = decodeRune(s, i);
        bool corta = (r.rune < 0x80 && seps.find(char(r.rune)) != std::string_view::npos) ||
                     (blancos && isSpaceRune(r.rune));
        if (corta) {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.append(s.substr(i, size_t(r.size)));
        }
        i += size_t(r.size);
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

std::string listaFormas() {
    std::vector<std::string> v(formasQuitables.begin(), formasQuitables.end());
    return join(v, ", ");
}

}  // namespace

Result<std::vector<std::string>> formasSinDinamico(std::string_view texto) {
    std::array<bool, formasQuitables.size()> dichas{};
    for (const std::string& parte : trozos(texto, ",;|", true)) {
        std::string f = foldName(parte);
        auto it = std::find(formasQuitables.begin(), formasQuitables.end(), f);
        if (it == formasQuitables.end()) {
            return fail(Errorf("«sin»: %q no es una forma que se pueda quitar (%s)", parte, listaFormas()));
        }
        dichas[size_t(it - formasQuitables.begin())] = true;
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < formasQuitables.size(); i++) {
        if (dichas[i]) out.emplace_back(formasQuitables[i]);
    }
    return out;
}

Result<std::vector<TramoDin>> tramosDinamico(std::string_view texto) {
    std::vector<TramoDin> out;
    for (const std::string& crudo : trozos(texto, ",;|\n", false)) {
        std::string parte = trimSpace(crudo);
        if (parte.empty()) continue;
        std::string s = replaceAll(replaceAll(replaceAll(parte, "–", "-"), "—", "-"), " a ", "-");
        auto no = [&] {
            return fail(Errorf("«arriba»: %q no es un tramo; escribe desde-hasta en segundos del video (por ejemplo "
                               "0-4.5, 41-46)",
                               parte));
        };
        std::vector<std::string> dos = splitN(s, "-", 2);
        if (dos.size() != 2) return no();
        auto a = parseFloat(trimSpace(dos[0])), b = parseFloat(trimSpace(dos[1]));
        if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) return no();
        if (!(*a >= 0 && *a < *b && *b <= kMaxSegundo)) return no();
        out.push_back({roundMs(*a), roundMs(*b)});
    }
    if (out.size() > kMaxTramos) return fail(Errorf("«arriba»: hasta %d tramos", kMaxTramos));
    std::stable_sort(out.begin(), out.end(), [](const TramoDin& x, const TramoDin& y) { return x.desde < y.desde; });
    return out;
}

std::string tramosTexto(const std::vector<TramoDin>& tramos) {
    std::vector<std::string> partes;
    for (const TramoDin& t : tramos) partes.push_back(formatFloat(t.desde, 'f', -1) + "-" + formatFloat(t.hasta, 'f', -1));
    return join(partes, ", ");
}

}  // namespace studio
