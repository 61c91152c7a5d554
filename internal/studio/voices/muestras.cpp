/*
 * Keeps voice samples as plain WAV files in one folder under the work root, with no index besides
 * the folder itself. Listing reads the names off the disk; creating checks the name, the consent
 * and the tools, probes the recording, and only then makes the folder and runs ffmpeg. The checked
 * name becomes the file name as it is.
 */
#include "voices/muestras.h"

#include <algorithm>
#include <filesystem>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "voices/chatterbox.h"

namespace studio {

namespace {

constexpr double kMaxMuestra = 30;
constexpr double kMinMuestra = 8;
constexpr size_t kMaxNombre = 40;

}  // namespace

// The UTF-8 check comes before decoding, and the length counts code points, so forty "ñ" pass
// although they take 80 bytes. A slash is outside the accepted set, so a name can't point to
// another folder.
bool nombreMuestraValido(std::string_view nombre) {
    if (hasPrefix(nombre, ".") || !validUTF8(nombre)) return false;
    std::u32string letras = runes(nombre);
    if (letras.empty() || letras.size() > kMaxNombre) return false;
    for (char32_t r : letras)
        if (!isLetterRune(r) && !isNumberRune(r) && std::u32string_view(U" _.-").find(r) == std::u32string_view::npos)
            return false;
    return true;
}

std::string carpetaVoces(const Core& core) {
    return pathJoin(core.WS.Root, std::string(kCarpetaVoces));
}

std::vector<std::string> ChatterboxVoces(const Core& core) {
    std::vector<std::string> out;
    std::error_code ec;
    // A folder that doesn't exist sets ec and gives an empty list. Each entry's own error goes to
    // e2, so one unreadable entry doesn't end the loop.
    for (std::filesystem::directory_iterator it(carpetaVoces(core), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_directory(e2)) continue;
        std::string name = it->path().filename().string();
        if (name.size() > 4 && toLowerASCII(name.substr(name.size() - 4)) == ".wav")
            out.push_back(name.substr(0, name.size() - 4));
    }
    std::sort(out.begin(), out.end());
    return out;
}

Result<std::string> ChatterboxCrearVoz(Core& core, const Context& ctx, std::string_view nombreDado,
                                       std::string_view archivo, bool permiso, double desde) {
    std::string nombre = trimSpace(nombreDado);
    if (!nombreMuestraValido(nombre)) return fail("ponle a la voz un nombre corto, con letras, números o espacios");
    if (!permiso) return fail("solo se puede crear con tu propia voz o con permiso de quien habla");
    const FF ff = core.ff();
    if (ff.ffmpeg.empty() || ff.ffprobe.empty()) return fail(kSinFFmpeg);
    std::string fuente = TRY(core.WS.Abs(archivo));
    MediaInfo info = TRY(ff.Probe(ctx, fuente));
    if (!info.hasAudio) return fail("ese archivo no tiene sonido");
    double inicio = std::max(0.0, desde);
    // With a 50 s recording, starting at 10 leaves 40 and is cut to 30; starting at 45 leaves 5
    // and is refused.
    double largo = std::min(kMaxMuestra, info.duration - inicio);
    if (largo < kMinMuestra)
        return fail("hacen falta al menos 8 segundos de voz desde el punto elegido (lo ideal, de 10 a 30)");
    std::string dir = carpetaVoces(core);
    TRY(mkdirAll(dir, 0755));
    auto hecho = ff.run(ctx, ff.ffmpeg,
                        {"-y", "-v", "error", "-ss", Sprintf("%.2f", inicio), "-i", fuente, "-t",
                         Sprintf("%.2f", largo), "-vn", "-ac", "1", "-ar", "24000", "-af", "loudnorm=I=-20:TP=-2",
                         pathJoin(dir, nombre + ".wav")});
    if (!hecho) return fail(Sprintf("no se pudo preparar la muestra: %s", lastLine(hecho.error().text())));
    core.Bump();
    return nombre;
}

}  // namespace studio
