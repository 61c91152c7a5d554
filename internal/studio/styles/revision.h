#pragma once
// The review of a style's estilo.json: errors (the style is broken or does
// not read on video) and warnings (it works, but something is missing or
// weak), each list in the order of its checks. The review changes nothing and
// never fails. With it, the small readers other parts of the studio reuse:
// colours, contrast, paths inside a style and a font's family name.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "styles/estilos.h"

namespace studio {

struct RevisionEstilo {
    std::vector<std::string> errores;
    std::vector<std::string> avisos;
};

RevisionEstilo revisarEstilo(const EstiloFS& fs, const Json& estilo, std::string_view slug);

// A colour in channels from 0 to 1.
struct Color {
    double r = 0, g = 0, b = 0, a = 1;
};
// "#rgb", "#rrggbb", "#rrggbbaa", rgb() and rgba(); nothing for anything
// else (palette names are resolved by the caller, with colorDe).
std::optional<Color> parseColor(std::string_view text);
// Relative luminance, as WCAG 2 defines it.
double luminancia(double r, double g, double b);
// Contrast ratio of two colour texts, from 1 to 21; 0 when either is no colour.
double Contraste(std::string_view a, std::string_view b);
// A style-relative path that stays inside the style and is there:
// "%q debe ser una ruta dentro del estilo", or "no encuentro %s".
Result<void> archivoDentro(const EstiloFS& fs, std::string_view path);
// The family name (name ID 1) of a TrueType or OpenType font, trimmed; empty
// when none can be read (WOFF and WOFF2 files among them). The bytes may be
// anything: every offset is checked before it is read.
std::string familiaFuente(std::string_view data);

}  // namespace studio
