/*
 * Reviews a style and returns its errors and warnings, and holds the colour, path and font readers
 * that the review rests on. revisarEstilo goes through the JSON section by section and carries on
 * after each fault, so one call gathers them all. Colours pass from parseColor through luminancia
 * to Contraste. A file named by the style goes through archivoDentro before it is opened, and
 * familiaFuente reads a subtitle font's family name out of its bytes. The previews and the user's
 * fonts folder use some of these readers on their own. Nothing here changes the style.
 */
#include "styles/revision.h"

#include <algorithm>
#include <cmath>

#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace studio {

namespace {

bool hexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that hexDigit has accepted; for others the result means nothing.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// The extension from the last dot of the last path part, in lower case.
std::string extension(std::string_view path) {
    // Only "/" separates parts here, so a path that may hold backslashes has to be converted
    // first.
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? "" : toLowerASCII(name.substr(dot));
}

uint32_t be16(std::string_view d, size_t at) {
    // The bytes go through uint8_t because a plain char may be signed, and 0xFF would then spread
    // ones over the high byte. The caller makes sure that at + 1 is inside the data.
    return (uint32_t(uint8_t(d[at])) << 8) | uint8_t(d[at + 1]);
}

uint32_t be32(std::string_view d, size_t at) {
    return (be16(d, at) << 16) | be16(d, at + 2);
}

// UTF-16 big-endian as UTF-8; an odd last byte is dropped, and a lone
// surrogate becomes U+FFFD.
std::string utf16be(std::string_view s) {
    std::string out;
    size_t n = s.size() / 2 * 2;
    for (size_t i = 0; i < n; i += 2) {
        char32_t u = char32_t(be16(s, i));
        // A high surrogate needs a whole second unit after it, hence the bound. D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = U+1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < n) {
            char32_t lo = char32_t(be16(s, i + 2));
            if (lo >= 0xDC00 && lo < 0xE000) {
                appendRune(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                // Skips the low half just used; the loop's own step skips the high one.
                i += 2;
                continue;
            }
        }
        appendRune(out, (u >= 0xD800 && u < 0xE000) ? char32_t(0xFFFD) : u);
    }
    return out;
}

bool enLista(const auto& list, std::string_view v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// A member of an object, or null.
const Json& miembro(const Json& obj, std::string_view key) {
    // A lasting null, so that a reference can be returned for a missing key and lookups can be
    // chained through sections that aren't there.
    static const Json nada;
    if (!obj.is_object()) return nada;
    auto it = obj.find(key);
    return it == obj.end() ? nada : *it;
}

}  // namespace

// Reads "#rgb", "#rrggbb", "#rrggbbaa", "rgb(...)" and "rgba(...)"; anything else gives nullopt.
// Values from the hex forms lie between 0 and 1, but those of the rgb forms are not limited.
std::optional<Color> parseColor(std::string_view text) {
    std::string s = trimSpace(text);
    if (!s.empty() && s[0] == '#') {
        std::string hex = s.substr(1);
        bool ok = (hex.size() == 3 || hex.size() == 6 || hex.size() == 8) && std::all_of(hex.begin(), hex.end(), hexDigit);
        if (ok) {
            // Each short digit is doubled: "#fa0" becomes "ffaa00".
            if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
            auto canal = [&](size_t i) { return (hexValue(hex[i]) * 16 + hexValue(hex[i + 1])) / 255.0; };
            Color c{canal(0), canal(2), canal(4), 1};
            if (hex.size() == 8) c.a = canal(6);
            return c;
        }
    }
    // A malformed "#" text also arrives here and is turned away by the prefix test.
    std::string t = toLowerASCII(replaceAll(s, " ", ""));
    if (!hasPrefix(t, "rgb(") && !hasPrefix(t, "rgba(")) return std::nullopt;
    std::string inner = t.substr(t.find('(') + 1);
    if (hasSuffix(inner, ")")) inner.pop_back();
    auto parts = split(inner, ",");
    if (parts.size() < 3) return std::nullopt;
    double v[4] = {0, 0, 0, 1};
    // Parts after the fourth are ignored, and without a fourth the alpha stays 1.
    for (size_t i = 0; i < parts.size() && i < 4; i++) {
        std::string p = parts[i];
        // A percentage is read on the 0-to-255 scale, as the number it is.
        if (hasSuffix(p, "%")) p.pop_back();
        auto x = parseFloat(p);
        if (!x) return std::nullopt;
        // Colours are scaled from 255 and alpha is taken as it stands: "rgba(255,51,0,0.5)" gives
        // 1, 0.2, 0 and 0.5.
        v[i] = i < 3 ? *x / 255 : *x;
    }
    return Color{v[0], v[1], v[2], v[3]};
}

// The relative luminance of WCAG: each channel is made linear before weighting. The weights add up
// to 1, so white gives 1 and black 0.
double luminancia(double r, double g, double b) {
    auto lineal = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * lineal(r) + 0.7152 * lineal(g) + 0.0722 * lineal(b);
}

double Contraste(std::string_view a, std::string_view b) {
    auto ca = parseColor(a), cb = parseColor(b);
    // A real ratio is at least 1, so 0 is free to mean that one of the colours could not be read.
    if (!ca || !cb) return 0;
    double la = luminancia(ca->r, ca->g, ca->b), lb = luminancia(cb->r, cb->g, cb->b);
    // The lighter colour goes on top, so the order of the arguments doesn't matter. White against
    // black gives 1.05 / 0.05 = 21, and alpha plays no part.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Result<void> archivoDentro(const EstiloFS& fs, std::string_view path) {
    // Cleaned before the tests, so that steps up hidden in the middle show: "a/../../x" becomes
    // "../x" and is refused. The ":" test below stops drive names such as "C:/x".
    std::string p = pathClean(replaceAll(trimSpace(path), "\\", "/"));
    if (trimSpace(path).empty() || hasPrefix(p, "/") || p == "." || p == ".." || hasPrefix(p, "../") ||
        contains(p, ":"))
        return fail(Errorf("%q debe ser una ruta dentro del estilo", path));
    if (!fs.existe(p)) return fail(Errorf("no encuentro %s", p));
    return {};
}

// Finds the "name" table in the font's table directory and picks the best family record in it. Any
// data it can't follow gives an empty string. Compressed web fonts are not unpacked, so callers
// need a fallback for the name.
std::string familiaFuente(std::string_view d) {
    if (d.size() < 12) return "";
    size_t tablas = be16(d, 4);
    size_t off = 0, len = 0;
    bool hay = false;
    for (size_t i = 0; i < tablas; i++) {
        // The header takes 12 bytes and each directory record 16: tag, checksum, offset and
        // length, which puts the last two at 8 and 12.
        size_t rec = 12 + 16 * i;
        if (rec + 16 > d.size()) return "";
        if (d.substr(rec, 4) == "name") {
            off = be32(d, rec + 8);
            len = be32(d, rec + 12);
            hay = true;
        }
    }
    // Offsets and lengths are 32-bit, so their sum never wraps a size_t.
    if (!hay || off == 0 || off + len > d.size() || len <= 5) return "";
    // From here on, positions count from the start of this table and are checked against its size.
    // The test above left at least 6 bytes, enough for the header read next.
    std::string_view tabla = d.substr(off, len);
    size_t registros = be16(tabla, 2), textos = be16(tabla, 4);
    std::string mejor;
    // Above every rank given below, so the first usable record is always taken.
    int rangoMejor = 99;
    for (size_t j = 0; j < registros; j++) {
        size_t r = 6 + 12 * j;
        // A record list that is cut short ends the search but keeps the name found so far.
        if (r + 12 > tabla.size()) break;
        uint32_t plataforma = be16(tabla, r), codificacion = be16(tabla, r + 2), idioma = be16(tabla, r + 4);
        uint32_t id = be16(tabla, r + 6), largo = be16(tabla, r + 8), desde = be16(tabla, r + 10);
        // Name 1 is the family; the others hold the style, the full name, the version and so on.
        if (id != 1) continue;
        // A text's offset counts from the text area, which itself starts at textos within the
        // table.
        size_t inicio = textos + desde;
        if (inicio + largo > tabla.size()) continue;
        std::string_view bytes = tabla.substr(inicio, largo);
        int rango;
        std::string texto;
        if (plataforma == 3 && (codificacion == 1 || codificacion == 10)) {
            // The lower rank wins: Windows names in US English (0x0409) come first, then Windows
            // names in other languages, then the Unicode platform, then Macintosh Roman.
            rango = idioma == 0x0409 ? 0 : 2;
            texto = utf16be(bytes);
        } else if (plataforma == 0) {
            rango = 3;
            texto = utf16be(bytes);
        } else if (plataforma == 1 && codificacion == 0) {
            rango = 4;
            texto = std::string(bytes);
        } else {
            continue;
        }
        // Strictly lower, so among records of equal rank the first one stays. Empty names never
        // take the place.
        if (!texto.empty() && rango < rangoMejor) {
            rangoMejor = rango;
            mejor = std::move(texto);
        }
    }
    return trimSpace(mejor);
}

// The slug is the name of the style's folder, which the JSON must repeat. What goes in errores
// breaks a rule of the format; avisos holds what still works but deserves a look.
RevisionEstilo revisarEstilo(const EstiloFS& fs, const Json& estilo, std::string_view slug) {
    RevisionEstilo rev;
    auto& errores = rev.errores;
    auto& avisos = rev.avisos;

    const Json& formato = miembro(estilo, "formato");
    // The type is tested first because get throws on a value that isn't a number. Read as a
    // double, 1.0 passes as well as 1.
    if (!formato.is_number() || formato.get<double>() != 1) errores.push_back("«formato» debe ser 1");
    if (jstr(estilo, "slug") != slug) errores.push_back(Sprintf("«slug» debe ser «%s», como su carpeta", slug));
    if (jstr(estilo, "nombre").empty()) errores.push_back("falta «nombre»");

    const Json& color = miembro(estilo, "color");
    if (!color.is_object()) {
        errores.push_back("falta la sección «color»");
    } else {
        for (const auto& [k, v] : color.items()) {
            std::string texto = v.is_string() ? v.get<std::string>() : "";
            if (!v.is_string() || !parseColor(texto))
                errores.push_back(Sprintf("color «%s»: %q no es un color (#rrggbb)", k, texto));
        }
    }

    const Json& fuentes = miembro(estilo, "fuentes");
    if (!miembro(fuentes, "titulo").is_object() || !miembro(fuentes, "texto").is_object())
        errores.push_back("faltan las fuentes «titulo» y «texto»");
    // Set once a role names a file that is really in the style. A style that only names system
    // fonts is not asked for a licence.
    bool hayArchivos = false;
    if (fuentes.is_object()) {
        for (const auto& [rol, f] : fuentes.items()) {
            std::string archivo = jstr(f, "archivo");
            if (archivo.empty()) {
                // A role that gives a family without a file is accepted silently; the warning is
                // for a role with neither.
                if (jstr(f, "familia").empty())
                    avisos.push_back(Sprintf("la fuente «%s» no trae archivo: se usará la del sistema", rol));
                continue;
            }
            if (auto ok = archivoDentro(fs, archivo); !ok) {
                errores.push_back(Sprintf("fuente «%s»: %v", rol, ok.error()));
                continue;
            }
            hayArchivos = true;
            if (!enLista(std::array<std::string_view, 4>{".woff2", ".woff", ".ttf", ".otf"}, extension(archivo)))
                errores.push_back(Sprintf("fuente «%s»: usa .woff2, .ttf u .otf", rol));
        }
    }
    if (hayArchivos) {
        auto entradas = fs.recorrer();
        bool licencia = std::any_of(entradas.begin(), entradas.end(), [](const EntradaEstilo& e) {
            // Any .txt in the style counts as a licence, whatever its name; its text is not read.
            return !e.carpeta && hasSuffix(toLowerASCII(e.path), ".txt");
        });
        if (!licencia)
            avisos.push_back(
                "las fuentes no traen su licencia (por ejemplo OFL-Nombre.txt): confirma que permite usarlas en "
                "videos");
    }

    struct Par {
        const char *fondo, *tinta, *nombre;
    };
    for (const Par& p : {Par{"superficie", "sobreSuperficie", "placa principal"},
                         Par{"superficie2", "sobreSuperficie2", "placa secundaria"},
                         Par{"acento", "sobreAcento", "placa de acento"},
                         Par{"resaltado", "sobreResaltado", "palabra resaltada"}}) {
        std::string a = colorDe(estilo, jstr(color, p.fondo)), b = colorDe(estilo, jstr(color, p.tinta));
        // A pair with a colour missing is not judged, and that alone is no error here.
        if (a.empty() || b.empty()) continue;
        double c = Contraste(a, b);
        // 0 means a colour could not be read. Without this test it would fall below 3 and be
        // reported as text that can't be seen.
        if (c == 0) continue;
        // On white, #999999 has about 2.8 and is an error, while #777777 has about 4.48 and only
        // gets a warning.
        if (c < 3)
            errores.push_back(
                Sprintf("%s: el texto casi no se lee (contraste %.1f; necesita 3 o más, mejor 4,5)", p.nombre, c));
        else if (c < 4.5)
            avisos.push_back(Sprintf(
                "%s: contraste %.1f; alcanza en pantalla grande, pero en el celular conviene 4,5 o más", p.nombre, c));
    }

    const Json& sub = miembro(estilo, "subtitulos");
    if (sub.is_object()) {
        double c = Contraste(colorDe(estilo, jstr(sub, "color")), colorDe(estilo, jstr(sub, "caja")));
        // Subtitles are held to a stricter rule than the plates: below 4.5 is an error at once,
        // with no band for warnings.
        if (c > 0 && c < 4.5)
            errores.push_back(Sprintf("subtítulos: el texto sobre su caja tiene contraste %.1f; necesita 4,5 o más", c));
        std::string archivo = jstr(sub, "archivo");
        if (!archivo.empty()) {
            std::string ext = extension(replaceAll(archivo, "\\", "/"));
            // The order matters: a file that is missing or outside the style is reported as such,
            // and only one with a usable extension is opened.
            if (!archivoDentro(fs, archivo)) {
                errores.push_back("subtítulos: no encuentro " + archivo);
            } else if (ext != ".ttf" && ext != ".otf") {
                errores.push_back("subtítulos: la fuente debe ser .ttf u .otf (el video exportado no lee woff2)");
            } else if (auto data = fs.leer(pathClean(replaceAll(archivo, "\\", "/")))) {
                std::string nombre = familiaFuente(*data);
                // Compared without regard to case, and a mismatch is only a warning, because
                // subsParaRender takes the family from the font itself and not from this key.
                std::string familia = jstr(sub, "familia");
                if (nombre.empty())
                    errores.push_back("subtítulos: no pude leer el nombre de la fuente " + archivo);
                else if (!familia.empty() && !equalFold(nombre, familia))
                    avisos.push_back(Sprintf("subtítulos: la fuente se llama «%s», no «%s»", nombre, familia));
            }
        } else {
            avisos.push_back(
                "los subtítulos no traen su fuente (subtitulos.archivo, un .ttf estático): al exportar usarán la de "
                "Brenk");
        }
    } else {
        avisos.push_back("sin sección «subtitulos»: los subtítulos no tomarán este estilo");
    }

    const Json& mov = miembro(estilo, "movimiento");
    if (mov.is_object()) {
        for (const char* k : {"entrada", "entradaPlaca", "entradaAdorno"}) {
            std::string v = jstr(mov, k);
            // An unknown name is a warning and not an error, since the engine falls back to a
            // movement of its own. An absent one is not mentioned.
            if (!v.empty() && !enLista(entradasEstilo, v))
                avisos.push_back(Sprintf("movimiento.%s: «%s» no existe; el motor usará «suave»", k, v));
        }
        for (const char* k : {"salida", "salidaPlaca"}) {
            std::string v = jstr(mov, k);
            if (!v.empty() && !enLista(salidasEstilo, v))
                avisos.push_back(Sprintf("movimiento.%s: «%s» no existe; el motor usará «desvanecer»", k, v));
        }
    }

    const Json& adornos = miembro(estilo, "adornos");
    if (adornos.is_array()) {
        for (const auto& a : adornos) {
            // Entries that aren't objects are passed over without a message, and so are those
            // without a "tipo".
            if (!a.is_object()) continue;
            std::string tipo = jstr(a, "tipo");
            if (!tipo.empty() && !enLista(adornosEstilo, tipo))
                avisos.push_back(Sprintf("adorno «%s»: no existe en el motor", tipo));
        }
    }
    return rev;
}

}  // namespace studio
