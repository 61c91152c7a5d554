/*
 * Counts use of the program and decides when the support prompt may show. ApoyoUso and
 * ApoyoExporto feed the counters that ApoyoToca weighs, and ApoyoYa sets the silence it respects.
 * Each change is made inside UpdateConfig and saved afterwards through guardar, which only logs a
 * failure, so callers never learn of one.
 */
#include "core/apoyo.h"

#include "base/log.h"
#include "base/strings.h"
#include "core/config.h"

namespace studio {

namespace {

std::string diaLocal(Time t) {
    return t.local().format("2006-01-02");
}

void guardar(Store& s, const char* que) {
    if (auto r = s.Save(); !r) logWarning("%s: no pude guardar los ajustes: %v", que, r.error());
}

}  // namespace

bool apoyoConfigurado(const Fabricante& f) {
    return !f.breb.empty() || !f.paypal.empty();
}

std::string paypalOfrecido(const Fabricante& f) {
    for (const char* forma : {"https://www.paypal.com/paypalme/", "https://paypal.me/"}) {
        if (hasPrefix(f.paypal, forma)) return f.paypal;
    }
    return "";
}

std::string proyectoOfrecido(const Fabricante& f) {
    // The slash is taken off and put back so that the match ends at a whole name: site "a.b"
    // accepts "a.b/c" but not "a.bc/d".
    std::string sitio = trimSuffix(f.sitio, "/");
    if (sitio.empty() || !hasPrefix(f.proyecto, sitio + "/")) return "";
    return f.proyecto;
}

void Store::ApoyoUso(Time ahora) {
    std::string hoy = diaLocal(ahora);
    bool cambio = false;
    UpdateConfig([&](studio::Config& c) {
        if (c.Apoyo.PrimerDia.empty()) {
            c.Apoyo.PrimerDia = hoy;
            cambio = true;
        }
        // Further calls on the same local date add nothing, so Dias counts days of use, which need
        // not be consecutive.
        if (c.Apoyo.UltimoDia == hoy) return;
        c.Apoyo.UltimoDia = hoy;
        c.Apoyo.Dias++;
        cambio = true;
    });
    if (cambio) guardar(*this, "apoyo");
}

void Store::ApoyoExporto() {
    UpdateConfig([](studio::Config& c) { c.Apoyo.Exportaciones++; });
    guardar(*this, "apoyo");
}

bool Store::ApoyoToca(std::string_view momento, Time ahora, bool configurado) {
    if (!configurado) return false;
    bool toca = false;
    UpdateConfig([&](studio::Config& c) {
        const ApoyoEstado& a = c.Apoyo;
        // With kApoyoDias at 3, the third day of use is the first that can pass.
        if (ahora.before(a.SilencioHasta) || a.Dias < kApoyoDias) return;
        if (!a.UltimaVez.isZero() && ahora.sub(a.UltimaVez) < kApoyoSemana) return;
        // A true answer also starts the next wait, so ask only when the prompt will really be
        // shown; a second call right after gets false.
        toca = momento == "inicio" || (momento == "exportar" && a.Exportaciones >= kApoyoExportaciones);
        if (toca) c.Apoyo.UltimaVez = ahora;
    });
    if (toca) guardar(*this, "apoyo");
    return toca;
}

void Store::ApoyoYa(Time ahora) {
    UpdateConfig([&](studio::Config& c) {
        c.Apoyo.SilencioHasta = ahora.add(kApoyoSilencio);
        // Set as well, though the silence of 10368000 s outlasts the 604800 s wait counted from
        // here.
        c.Apoyo.UltimaVez = ahora;
    });
    guardar(*this, "apoyo");
}

void Store::BienvenidaMarcar(Time ahora) {
    bool cambio = false;
    UpdateConfig([&](studio::Config& c) {
        // The first date stays; later calls neither change nor save anything.
        if (!c.Bienvenida.empty()) return;
        c.Bienvenida = diaLocal(ahora);
        cambio = true;
    });
    if (cambio) guardar(*this, "bienvenida");
}

}  // namespace studio
