// The user's fonts folder, its zip imports and the recommended Fontshare fonts.
#include "styles/fuentes_mias.h"

#include <algorithm>
#include <map>

#include "base/archivo.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/workspace.h"
#include "styles/revision.h"

#ifndef TOLVANE_FONTSHARE_URL
// Just a default: a build that defines the macro itself keeps its own value. paginaFontshare
// appends "/fonts/" to it, so it must not end in a slash.
#define TOLVANE_FONTSHARE_URL "https://www.fontshare.com"
#endif

namespace studio {

namespace {

// 8 MiB, as 8 * 1024 * 1024. A font of exactly this size is still accepted.
constexpr int64_t kFuenteMax = 8388608;
constexpr int64_t kLicenciaMax = 1048576;
// Compared with the number of distinct slugs, not of entries, so the same font in three formats
// counts once.
constexpr size_t kZipFuentesMax = 60;
constexpr std::string_view kFinLicencia = ".licencia.txt";

// Both separators are cut, since names inside a zip may have been written with backslashes.
std::string ultimo(std::string_view nombre) {
    size_t cut = nombre.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? nombre : nombre.substr(cut + 1));
}

// Only the last extension goes: "Inter.v4.ttf" gives "Inter.v4". A name without a dot comes back
// whole.
std::string sinExtension(std::string_view nombre) {
    size_t dot = nombre.rfind('.');
    return std::string(dot == std::string_view::npos ? nombre : nombre.substr(0, dot));
}

// The family prefix of a stored font's slug: the part before its first hyphen.
std::string prefijoFamilia(std::string_view slug) {
    size_t h = slug.find('-');
    return std::string(h == std::string_view::npos ? slug : slug.substr(0, h));
}

// Ranks the formats when a zip holds the same font several times. The two that subsParaRender can
// use for exported subtitles, .ttf and .otf, come above the web formats.
int preferencia(std::string_view ext) {
    if (ext == ".ttf") return 4;
    if (ext == ".otf") return 3;
    if (ext == ".woff2") return 2;
    return 1;
}

// The name inside the font is preferred; the file's stem stands in when familiaFuente can't read
// one.
std::string familiaDe(std::string_view bytes, std::string_view archivo) {
    std::string f = familiaFuente(bytes);
    return f.empty() ? sinExtension(archivo) : f;
}

}  // namespace

std::string extensionDe(std::string_view nombre) {
    // The folders go first, so a dot in one of them is not taken for an extension: "v1.2/LEEME"
    // has none.
    std::string base = ultimo(nombre);
    size_t dot = base.rfind('.');
    return dot == std::string::npos ? "" : toLowerASCII(base.substr(dot));
}

bool esExtensionFuente(std::string_view nombre) {
    std::string ext = extensionDe(nombre);
    return std::find(extensionesFuente.begin(), extensionesFuente.end(), ext) != extensionesFuente.end();
}

std::string slugArchivo(std::string_view stem) {
    // Slug gives a word of its own when nothing is kept; a leading "a" tells
    // that case apart from a name that merely says it.
    return Slug("a " + std::string(stem)) == "a" ? "fuente" : Slug(stem);
}

std::string carpetaMisFuentes(const Core& core) {
    return pathJoin(core.WS.Root, "Fuentes");
}

std::string licenciaDeMiFuente(const Core& core, std::string_view archivo) {
    // The name is turned into a slug because GuardarMiFuente and the zip import build their file
    // names from slugs, and the prefixes are compared in that form.
    std::string slug = slugArchivo(sinExtension(ultimo(archivo)));
    auto entradas = readDir(carpetaMisFuentes(core));
    if (!entradas) return "";
    std::vector<std::string> nombres;
    for (const auto& e : *entradas) nombres.push_back(e.name);
    // Sorting makes the choice independent of the folder's order and puts the longer prefix first,
    // since "-" sorts before ".". For "inter-tight-bold", "inter-tight.licencia.txt" is met before
    // "inter.licencia.txt" and wins.
    std::sort(nombres.begin(), nombres.end());
    for (const auto& n : nombres) {
        // A file named just ".licencia.txt" would give an empty prefix, so it is skipped.
        if (n.size() <= kFinLicencia.size() || !hasSuffix(n, kFinLicencia)) continue;
        std::string prefijo = n.substr(0, n.size() - kFinLicencia.size());
        // The prefix is the font's whole slug or its part before a hyphen:
        // "inter" is not the licence of "interstate-bold".
        if (slug == prefijo || hasPrefix(slug, prefijo + "-")) return n;
    }
    return "";
}

// Reads each font whole on every call, for its size and its family name. A missing folder gives an
// empty list, and a font that can't be read is left out without failing the rest.
std::vector<MiFuente> MisFuentes(const Core& core) {
    std::vector<MiFuente> out;
    std::string dir = carpetaMisFuentes(core);
    auto entradas = readDir(dir);
    if (!entradas) return out;
    for (const auto& e : *entradas) {
        if (e.dir || e.link || !esExtensionFuente(e.name)) continue;
        std::string path = pathJoin(dir, e.name);
        auto bytes = readFile(path);
        if (!bytes) continue;
        out.push_back({e.name, familiaDe(*bytes, e.name), int64_t(bytes->size()), licenciaDeMiFuente(core, e.name)});
    }
    // Compared in lower case so that capitals don't split the list. Fonts of the same family come
    // in no fixed order.
    std::sort(out.begin(), out.end(),
              [](const MiFuente& a, const MiFuente& b) { return toLowerASCII(a.familia) < toLowerASCII(b.familia); });
    return out;
}

// Saves under the name's slug plus its lowered extension, so a second font with the same result
// replaces the first. The content is judged by its size alone, not by its format. The licence is
// returned empty for the caller to fill in.
Result<MiFuente> GuardarMiFuente(Core& core, std::string_view nombre, std::string_view bytes) {
    if (!esExtensionFuente(nombre)) return fail("la fuente debe ser .ttf, .otf, .woff2 o .woff");
    if (bytes.size() < 64 || int64_t(bytes.size()) > kFuenteMax) return fail("la fuente debe pesar menos de 8 MB");
    std::string slug = slugArchivo(sinExtension(ultimo(nombre)));
    std::string archivo = slug + extensionDe(nombre);
    std::string dir = carpetaMisFuentes(core);
    TRY(mkdirAll(dir, 0755));
    TRY(writeFileAtomic(pathJoin(dir, archivo), bytes, 0644));
    std::string familia = familiaFuente(bytes);
    core.Bump();
    return MiFuente{archivo, familia.empty() ? slug : familia, int64_t(bytes.size()), ""};
}

// Walks the zip twice: the first pass chooses one entry per font and the licence by name alone,
// the second reads just those. An entry's position in the walk ties the two passes together, so
// both must count the same way.
Result<std::vector<MiFuente>> importarZipFuentes(Core& core, std::string_view nombre, std::string_view bytes,
                                                 const Context& ctx) {
    // Both walks together inflate no more than the fonts and the licence taken.
    TopeArchivo tope{int64_t(kZipFuentesMax) * (kFuenteMax + 1) + kLicenciaMax + 1, ctx};
    // First pass: what the archive holds, without reading any content.
    struct Elegida {
        size_t indice;
        std::string ext;
    };
    std::map<std::string, Elegida> porClave;
    std::vector<std::string> orden;
    std::optional<size_t> licencia;
    size_t i = 0;
    auto examinar = recorrerZipEnMemoria(bytes, tope, [&](const EntradaArchivo& e, ContenidoArchivo&) -> Result<void> {
        // Counted before any early return, so that folders and skipped entries also take a number,
        // as they do in the second pass.
        size_t n = i++;
        if (e.carpeta || !e.archivo) return {};
        std::string base = ultimo(e.nombre);
        // Archives made on macOS carry companions such as "__MACOSX/._Inter.ttf", which have a
        // font's extension but hold no font.
        if (hasPrefix(base, ".") || contains(e.nombre, "__MACOSX")) return {};
        std::string ext = extensionDe(base), bajo = toLowerASCII(base);
        if ((ext == ".txt" || ext == ".md") && (contains(bajo, "licen") || contains(bajo, "ffl") ||
                                                contains(bajo, "ofl") || contains(bajo, "eula"))) {
            // A later match replaces an earlier one, so a zip with several licence texts ends up
            // with the last.
            licencia = n;
        }
        if (!esExtensionFuente(base)) return {};
        // The key drops folder and extension, so "ttf/Inter-Bold.ttf" and "web/Inter-Bold.woff2"
        // compete for one place.
        std::string clave = slugArchivo(sinExtension(base));
        auto it = porClave.find(clave);
        if (it == porClave.end()) {
            porClave.emplace(clave, Elegida{n, ext});
            orden.push_back(clave);
        } else if (preferencia(ext) > preferencia(it->second.ext)) {
            // Replaced only by a strictly better format: after a .woff2 (2) a .ttf (4) takes over,
            // and a later .otf (3) or second .ttf changes nothing.
            it->second = Elegida{n, ext};
        }
        return {};
    });
    if (!examinar) return fail("el .zip no se pudo abrir");
    if (porClave.empty()) return fail(Errorf("«%s» no trae fuentes (.ttf, .otf, .woff2)", ultimo(nombre)));
    // Refused before the second pass, so nothing has been written to the folder yet.
    if (porClave.size() > kZipFuentesMax) return fail("el .zip trae más de 60 fuentes; agrega solo las que vas a usar");

    // The choice turned round, from position to slug, for the second pass to look up.
    std::map<size_t, std::string> claveDe;
    for (const auto& [clave, el] : porClave) claveDe[el.indice] = clave;
    std::vector<MiFuente> guardadas;
    std::string textoLicencia;
    bool hayLicencia = false;
    i = 0;
    auto leer = recorrerZipEnMemoria(bytes, tope, [&](const EntradaArchivo&, ContenidoArchivo& c) -> Result<void> {
        size_t n = i++;
        if (licencia && n == *licencia) {
            // One byte more than the limit is asked for, to tell a text of exactly 1 MiB from a
            // longer one. A licence that is too long or unreadable is ignored and the fonts are
            // still imported.
            if (auto t = c.leer(kLicenciaMax + 1); t && int64_t(t->size()) <= kLicenciaMax) {
                textoLicencia = std::move(*t);
                hayLicencia = true;
            }
        }
        auto it = claveDe.find(n);
        if (it == claveDe.end()) return {};
        // Unlike the licence, a font that can't be read, is too big or is refused by
        // GuardarMiFuente ends the import. Those saved before it stay in the folder.
        std::string datos = TRY(c.leer(kFuenteMax + 1));
        if (int64_t(datos.size()) > kFuenteMax) return fail("archivo demasiado grande dentro del .zip");
        MiFuente f = TRY(GuardarMiFuente(core, it->second + porClave.at(it->second).ext, datos));
        guardadas.push_back(std::move(f));
        return {};
    });
    if (!leer) return fail(leer.error());
    if (hayLicencia) {
        std::vector<std::string> prefijos;
        for (const auto& f : guardadas) {
            // One licence file per family: "satoshi-bold" and "satoshi-italic" share
            // "satoshi.licencia.txt", which licenciaDeMiFuente then finds for both.
            std::string p = prefijoFamilia(sinExtension(f.archivo));
            if (std::find(prefijos.begin(), prefijos.end(), p) == prefijos.end()) prefijos.push_back(p);
        }
        for (const auto& p : prefijos) {
            (void)writeFileAtomic(pathJoin(carpetaMisFuentes(core), p + std::string(kFinLicencia)), textoLicencia, 0644);
        }
    }
    // Looked up only now, because the search reads the folder and the licence files have just been
    // written. It also finds a licence that was there from before.
    for (auto& f : guardadas) f.licencia = licenciaDeMiFuente(core, f.archivo);
    return guardadas;
}

Result<std::vector<MiFuente>> AgregarMisFuentes(Core& core, std::string_view nombre, std::string_view bytes,
                                                const Context& ctx) {
    if (extensionDe(nombre) == ".zip") return importarZipFuentes(core, nombre, bytes, ctx);
    MiFuente f = TRY(GuardarMiFuente(core, nombre, bytes));
    return std::vector<MiFuente>{std::move(f)};
}

Result<std::string> LeerMiFuente(const Core& core, std::string_view archivo) {
    // Only a bare, visible file name passes, which keeps the read inside the folder: "../x.ttf"
    // differs from its last part "x.ttf" and is refused. The error is of the same kind as for a
    // missing font.
    if (archivo.empty() || ultimo(archivo) != archivo || archivo == "." || archivo == ".." ||
        hasPrefix(archivo, ".") || !esExtensionFuente(archivo)) {
        return fail(Error("fuente inválida", kNotExist));
    }
    auto data = readFile(pathJoin(carpetaMisFuentes(core), std::string(archivo)));
    if (!data) return fail(Error(Sprintf("no está «%s» en tu carpeta Fuentes", archivo), kNotExist));
    return *data;
}

const std::vector<Recomendada>& fuentesRecomendadas() {
    // Built once, on the first call, and kept, so the returned reference stays valid for the whole
    // run.
    static const std::vector<Recomendada> t{
        {"Satoshi", "satoshi", "sans", "Grotesca geométrica moderna; la más bajada de Fontshare"},
        {"General Sans", "general-sans", "sans", "Neutra y cálida, buena para textos y títulos"},
        {"Switzer", "switzer", "sans", "Neogrotesca de tradición suiza"},
        {"Cabinet Grotesk", "cabinet-grotesk", "sans", "Grotesca con personalidad y terminales suaves"},
        {"Chillax", "chillax", "sans", "Redonda y relajada, con aire futurista"},
        {"Clash Display", "clash-display", "grande", "De cartel, fuerte y moderna"},
        {"Tanker", "tanker", "grande", "Condensada y pesada para titulares"},
        {"Panchang", "panchang", "grande", "Ancha, casi panorámica, para titulares"},
        {"Britney", "britney", "grande", "Display de alto contraste con trazos dobles, entre sans y caligráfica"},
        {"Boska", "boska", "serif", "Serifa de contraste, elegante"},
        {"Gambetta", "gambetta", "serif", "Serifa editorial para textos"},
        {"Zodiak", "zodiak", "serif", "Serifa de alto contraste para titulares"},
        {"Sentient", "sentient", "serif", "Serifa sobria y legible"},
        {"Telma", "telma", "grande", "Redondeada y juguetona, para titulares"},
    };
    return t;
}

std::string paginaFontshare(std::string_view slug) {
    // The address is built only for a slug in the table, so no other text from a caller ends up in
    // it.
    for (const auto& r : fuentesRecomendadas()) {
        if (r.slug == slug) return std::string(TOLVANE_FONTSHARE_URL) + "/fonts/" + r.slug;
    }
    return "";
}

}  // namespace studio
