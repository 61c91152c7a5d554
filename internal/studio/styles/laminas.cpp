// Preview sheets of the user's styles, painted by the window and waited for
// by the console tool, and the subtitle looks an export takes from styles.
// The two programs meet only through the style's files: which sheets are
// pending is judged from them each time it is asked.
#include <unistd.h>

#include <cmath>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "styles/estilos.h"
#include "styles/revision.h"

namespace studio {

namespace {

constexpr int64_t kLaminaMax = 12582912;  // 12 MiB
constexpr size_t kErrorMax = 600;         // letters

// A file that holds something newer than it (by laminaVieja), or none.
bool frescoEn(const std::string& dir, const std::string& path) {
    // A missing file has a zero time and counts as not fresh, the same as one older than the
    // style's changes.
    Time t = modTime(path);
    return !t.isZero() && !laminaVieja(dir, t);
}

}  // namespace

// A file that can't be examined gives the zero Time, which callers test with isZero.
Time modTime(const std::string& path) {
    auto st = statStamp(path);
    if (!st) return Time();
    return Time::fromUnixNano(st->mtimeNanos());
}

std::string hexDe(std::string_view color) {
    auto c = parseColor(color);
    if (!c) return "";
    // Rounded, then held within 0 to 255, because parseColor lets larger values through:
    // "rgb(300,0,0)" gives "#ff0000". Alpha is dropped.
    auto canal = [](double v) { return int(std::clamp(std::round(v * 255), 0.0, 255.0)); };
    return Sprintf("#%02x%02x%02x", canal(c->r), canal(c->g), canal(c->b));
}

std::vector<std::string> Estilos::LaminasPendientes() const {
    std::vector<std::string> out;
    for (const auto& slug : slugs().second) {
        std::string dir = misRoot() + "/" + slug;
        // A fresh error settles a style just as a fresh sheet does. Without that, a style that
        // can't be painted would be offered again on each call; it returns once its files change
        // or PedirLamina is called.
        if (!frescoEn(dir, dir + "/lamina.jpg") && !frescoEn(dir, dir + "/.lamina-error")) out.push_back(slug);
    }
    return out;
}

// Takes the outcome of one painting: a non-empty error is stored and the picture ignored,
// otherwise the JPG is checked and stored.
Result<void> Estilos::GuardarLamina(std::string_view slug, std::string_view jpeg, std::string_view error) {
    if (esDeBrenk(slug)) return fail("los estilos de Brenk ya traen su lámina");
    std::string dir = TRY(carpetaMia(slug));
    if (!error.empty()) {
        std::string text(error);
        // Cut by letters and not by bytes, so that an accented letter is never split in half.
        if (runeCount(text) > kErrorMax) text = truncateRunes(text, kErrorMax) + "…";
        auto written = writeFileAtomic(dir + "/.lamina-error", text, 0644);
        app_.Bump();
        return written;
    }
    // Only the two bytes that open every JPG are checked; the picture is not decoded.
    if (jpeg.size() < 4 || uint8_t(jpeg[0]) != 0xFF || uint8_t(jpeg[1]) != 0xD8) return fail("la lámina no es un JPG");
    if (int64_t(jpeg.size()) > kLaminaMax) return fail("lámina demasiado grande");
    ::unlink((dir + "/.lamina-error").c_str());
    // Written atomically because EsperarLamina may be polling for this file from another program
    // and would hand out half a picture.
    auto written = writeFileAtomic(dir + "/lamina.jpg", jpeg, 0644);
    app_.Bump();
    return written;
}

// Asks for a new sheet by removing both results, which makes LaminasPendientes list the style
// again. Files that are already missing are no error.
Result<void> Estilos::PedirLamina(std::string_view slug) {
    if (esDeBrenk(slug)) return {};
    std::string dir = TRY(carpetaMia(slug));
    ::unlink((dir + "/lamina.jpg").c_str());
    ::unlink((dir + "/.lamina-error").c_str());
    app_.Bump();
    return {};
}

Result<std::string> Estilos::EsperarLamina(const Context& ctx, std::string_view slug, double segundos) {
    if (esDeBrenk(slug)) return std::string();
    if (!slugEstiloValido(slug)) return fail(Errorf("no existe el estilo «%s»", slug));
    std::string dir = misRoot() + "/" + std::string(slug);
    // The deadline is tested after the files, so a wait of 0 seconds still looks once.
    double limite = clock->now() + segundos;
    while (true) {
        std::string lamina = dir + "/lamina.jpg";
        if (frescoEn(dir, lamina)) return lamina;
        if (auto err = readOwnFile(dir + "/.lamina-error")) return fail(Errorf("la lámina falló: %s", trimSpace(*err)));
        if (clock->now() >= limite) return fail("la lámina todavía no está: Tolvane la dibuja si está abierto");
        // Sleeps a second at most, and less when the deadline is nearer. When the sleep is cut
        // short, the context's error is returned if it has one.
        if (!clock->sleepUntil(ctx, std::min(limite, clock->now() + 1))) {
            TRY(ctx.err());
            return fail("la lámina todavía no está: Tolvane la dibuja si está abierto");
        }
    }
}

std::map<std::string, std::optional<SubEstilo>> Estilos::subsParaRender(const std::vector<std::string>& estilos,
                                                                        const std::string& dir) const {
    std::map<std::string, std::optional<SubEstilo>> out;
    for (const auto& slug : estilos) {
        if (slug.empty() || out.count(slug)) continue;
        auto info = Info(slug);
        if (!info || !info->subtitulos) {
            // The style is still listed, without a look, so the caller can tell that it was asked
            // for and has no subtitles.
            out[slug] = std::nullopt;
            continue;
        }
        SubEstilo look = *info->subtitulos;
        // The fallback font. It is replaced below only if the style's own font can be read, yields
        // a family name and is written to dir; file and family change together.
        look.archivo = "font.ttf";
        look.familia = "Barlow SemiBold";
        std::string propio = toLowerASCII(info->subtitulos->archivo);
        std::string ext = hasSuffix(propio, ".ttf") ? ".ttf" : hasSuffix(propio, ".otf") ? ".otf" : "";
        if (!ext.empty()) {
            auto bytes = Archivo(slug + "/" + info->subtitulos->archivo);
            std::string familia = bytes ? familiaFuente(*bytes) : "";
            // The slug is in the name so that the fonts of several styles can lie side by side in
            // dir.
            std::string nombre = "estilo-" + slug + ext;
            if (!familia.empty() && writeFile(dir + "/" + nombre, *bytes, 0644)) {
                look.archivo = nombre;
                look.familia = familia;
            }
        }
        out[slug] = look;
    }
    return out;
}

}  // namespace studio
