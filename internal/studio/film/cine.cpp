#include "film/cine.h"

#include <cmath>
#include <cstdlib>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "core/core.h"
#include "core/manifiesto.h"
#include "voices/pcm.h"

namespace studio {

namespace {

// The longest voice of one scene, as ffmpeg hands it over: 60 s of samples.
constexpr size_t kMaxVozBytes = 60 * kPCMRate * 2;
// The sound of a rendered film that the voice check reads, in seconds.
constexpr const char* kSegundosVerificados = "301";

int64_t nearest(double v) { return std::llround(v); }

}  // namespace

double hastaToma(double desde, double segundos, double fin, int fps) {
    double f = fps > 0 ? fps : 24;
    return std::ceil(std::max(desde + segundos, fin + 0.22) * f - 0.00000001) / f;
}

std::string relojSRT(double segundos) {
    int64_t ms = nearest(segundos * 1000);
    return Sprintf("%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

std::vector<std::string> rotulos(const acciones::Plan& plan) {
    std::vector<std::string> out;
    auto textos = [&](const std::vector<acciones::Capa>& capas) {
        for (const acciones::Capa& c : capas)
            if (c.Tipo == "texto") out.push_back(c.Texto);
    };
    for (const acciones::Pieza& p : plan.Piezas) textos(p.Capas);
    for (const acciones::Escena& e : plan.Escenas) textos(e.Capas);
    return out;
}

bool verificarVozCine(const Core& core, const Context& ctx, const std::string& video, std::string_view pelicula) {
    std::string agents = core.WS.Folder("claude");
    if (pelicula.empty() || hasPrefix(pelicula, ".") || contains(pelicula, "/") || contains(pelicula, "\\")) return false;
    auto dir = safeJoin(agents, pelicula);
    if (!dir) return false;
    auto archivo = safeJoin(*dir, "tiempos.json");
    if (!archivo) return false;
    auto abierto = openInFolder(agents, *archivo);
    if (!abierto) return false;
    auto texto = abierto->readAll(*archivo);
    if (!texto) return false;
    std::vector<tomaCine> tomas;
    if (!decodeJsonInto(*texto, tomas) || tomas.empty()) return false;

    const FF ff = core.ff();
    auto crudo = ff.runTope(ctx, ff.ffmpeg,
                            {"-v", "error", "-i", video, "-vn", "-t", kSegundosVerificados, "-ac", "1", "-ar", "48000",
                             "-f", "s16le", "pipe:1"},
                            size_t(std::atoi(kSegundosVerificados)) * kPCMRate * 2 + 2);
    if (!crudo) return false;
    std::vector<int16_t> sonido = muestrasPCM(*crudo);
    for (const tomaCine& t : tomas) {
        if (t.Texto.empty()) continue;
        if (!std::isfinite(t.inicio) || !std::isfinite(t.fin)) return false;
        double a = std::trunc(t.inicio * kPCMRate), b = std::trunc(t.fin * kPCMRate);
        if (a < 0 || b > double(sonido.size()) || b <= a) return false;
        std::span<const int16_t> ventana(sonido.data() + size_t(a), size_t(b - a));
        if (!recortarVoz(ventana)) return false;
    }
    return true;
}

}  // namespace studio
