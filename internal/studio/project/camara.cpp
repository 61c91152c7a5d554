/*
 * Turns the faces found in a layer into zoom keyframes and reads the camera's place between them.
 * camaraDe checks the layer's settings, loads the cached analysis and passes its samples to
 * camaraPuntos, which fills gaps, averages neighbouring face centres and eases the zoom in and
 * out. camaraEnT then interpolates the resulting list, which must be in order of time. Missing or
 * malformed data gives an empty list, which camaraEnT reads as the unzoomed picture.
 */
#include "project/camara.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/filepath.h"
#include "base/num.h"
#include "core/jsonfile.h"
#include "project/componente_capas.h"
#include "project/persona.h"
#include "project/projects.h"

namespace studio {

namespace {

constexpr double kZoomCamara = 1.35;

struct centro {
    double x = 0, y = 0;
};

// The centre of a sample's first face when it counts: four numbers at
// least, a score (when given) of 0.5 or more and a positive width.
std::optional<centro> caraQueCuenta(const Json& muestra) {
    if (!muestra.is_array() || muestra.empty()) return std::nullopt;
    const Json& f = muestra[0];
    if (!f.is_array() || f.size() < 4) return std::nullopt;
    for (const auto& v : f) {
        if (!v.is_number()) return std::nullopt;
    }
    double x = f[0].get<double>(), y = f[1].get<double>(), w = f[2].get<double>(), h = f[3].get<double>();
    if (f.size() >= 5 && f[4].get<double>() < 0.5) return std::nullopt;
    // Written as a negation so that a NaN width is refused too.
    if (!(w > 0)) return std::nullopt;
    return centro{x + w / 2, y + h / 2};
}

}  // namespace

std::vector<ZoomPunto> camaraPuntos(const Json& caras, double cada, double duracion) {
    if (!(cada > 0) || duracion < 0.6 || !caras.is_array() || caras.empty()) return {};
    const int64_t n = int64_t(caras.size());
    std::vector<std::optional<centro>> propios(static_cast<size_t>(n));
    bool alguna = false;
    for (int64_t i = 0; i < n; i++) {
        propios[size_t(i)] = caraQueCuenta(caras[size_t(i)]);
        alguna = alguna || propios[size_t(i)].has_value();
    }
    if (!alguna) return {};
    // A sample without a face takes the nearest one's, the earlier first.
    std::vector<centro> c(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; i++) {
        if (propios[size_t(i)]) {
            c[size_t(i)] = *propios[size_t(i)];
            continue;
        }
        for (int64_t d = 1; d < n; d++) {
            if (i - d >= 0 && propios[size_t(i - d)]) {
                c[size_t(i)] = *propios[size_t(i - d)];
                break;
            }
            if (i + d < n && propios[size_t(i + d)]) {
                c[size_t(i)] = *propios[size_t(i + d)];
                break;
            }
        }
    }
    // Half a second expressed in samples, at least one: with cada 0.2 it is 3, so up to seven
    // samples are averaged.
    const int64_t r = std::max<int64_t>(1, int64_t(std::round(0.5 / cada)));
    const double D = duracion;
    // The ease lasts half a second, or a third of a short layer: 0.3 s of 0.9 s.
    const double m = std::min(0.5, D / 3);
    std::vector<double> tiempos;
    auto poner = [&](double t) {
        // Keeps the times strictly increasing, so marks that coincide are stored once.
        if (tiempos.empty() || t > tiempos.back()) tiempos.push_back(t);
    };
    poner(0);
    poner(m / 2);
    poner(m);
    // Stops 0.2 s before the ease out, to avoid two keyframes close together. For 3 s the marks
    // are 0.9, 1.3, 1.7 and 2.1, then 2.5.
    for (int64_t k = 1; m + 0.4 * double(k) < D - m - 0.2; k++) poner(m + 0.4 * double(k));
    poner(D - m);
    poner(D - m / 2);
    poner(D);
    std::vector<ZoomPunto> out;
    for (double t : tiempos) {
        int64_t k = std::clamp<int64_t>(int64_t(std::round(t / cada)), 0, n - 1);
        int64_t a = std::max<int64_t>(0, k - r), b = std::min<int64_t>(n - 1, k + r);
        double sx = 0, sy = 0;
        for (int64_t i = a; i <= b; i++) {
            sx += c[size_t(i)].x;
            sy += c[size_t(i)].y;
        }
        double cx = sx / double(b - a + 1), cy = sy / double(b - a + 1);
        // At zoom 1.35 the window shows 20/27 of the picture: 10/27 is half of that and 7/27 the
        // room left to move. A centre of 0.5 gives 0.5, and one of 0.3 is clamped to 0.
        double x = std::clamp((cx - 10.0 / 27.0) / (7.0 / 27.0), 0.0, 1.0);
        double y = std::clamp((cy - 44.0 / 135.0) / (7.0 / 27.0), 0.0, 1.0);
        double q = std::min({t / m, (D - t) / m, 1.0});
        // A smooth step from 1 to 1.35: halfway through the ease, q is 0.5 and z is 1.175.
        double z = 1 + (kZoomCamara - 1) * q * q * (3 - 2 * q);
        out.push_back({roundTo(t, 3), roundTo(z, 3), roundTo(x, 3), roundTo(y, 3)});
    }
    return out;
}

ZoomPunto camaraEnT(const std::vector<ZoomPunto>& puntos, double t) {
    if (puntos.empty()) return {0, 1, 0, 0};
    if (t <= puntos.front().t) return puntos.front();
    for (size_t i = 0; i + 1 < puntos.size(); i++) {
        const ZoomPunto &a = puntos[i], &b = puntos[i + 1];
        // At a keyframe's exact time the segment that starts there is used, with f equal to 0.
        if (b.t <= t) continue;
        double f = (t - a.t) / std::max(0.000001, b.t - a.t);
        return {t, a.z + (b.z - a.z) * f, a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
    }
    return puntos.back();
}

std::vector<ZoomPunto> camaraDe(const Projects& ps, const Project& p, const Layer& l) {
    if (efectoDeCapa(ps, l).first != "mira" || textoDeCapa(ps, "camara", l) != "sigue") return {};
    PersonaStatus st = personaStatusModo(ps, p, "caras", l);
    if (!st.ready) return {};
    personaCapa capa;
    if (!readJSON(pathJoin(personaCache(ps, st.key), "capa.json"), capa)) return {};
    const Json& caras = capa.caras.value;
    if (!caras.is_array()) return {};
    // Stricter than camaraPuntos, which skips a bad sample: a single value that is not a number
    // discards the whole analysis.
    for (const auto& muestra : caras) {
        if (!muestra.is_array()) return {};
        for (const auto& cara : muestra) {
            if (!cara.is_array()) return {};
            for (const auto& v : cara) {
                if (!v.is_number()) return {};
            }
        }
    }
    return camaraPuntos(caras, capa.cada, l.end - l.start);
}

}  // namespace studio
