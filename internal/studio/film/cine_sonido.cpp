/*
 * Builds a film's sound effects in two passes over one float buffer. The first adds, shot by shot,
 * a filtered noise bed and then the shot's contact sounds; the second follows the loudness of the
 * narration, lowers the buffer under it and writes the 16-bit layer and mix. All the noise comes
 * from one generator in a fixed order, so an additional draw or a swapped step changes every later
 * noise value. The name tables feed both validation and synthesis.
 */
#include "film/cine_sonido.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/gofmt.h"
#include "film/cine.h"
#include "voices/pcm.h"

namespace studio {

namespace {

// A room tone starts this many samples before its shot, is at full level as
// far into it, and fades across the shot's end the same way.
constexpr int64_t kAireMargen = 7200;
// A contact sound's attack and release, in samples.
constexpr double kAtaque = 36;
constexpr double kSuelta = 430;

// The formula families of contacto. Nada stands for a name without a formula, which leaves the
// buffer untouched.
enum class Golpe { Taza, Moneda, Agua, Tela, Papel, Lapiz, Tinta, Madera, Pasos, Bolsa, Nada };

// Maps a name to its formula. Two names may share one: "aire" sounds with the formula of "tela"
// but keeps its own length, 0.76 s against 0.68 s.
Golpe golpeDe(std::string_view efecto) {
    static const std::map<std::string, Golpe, std::less<>> kGolpes = {
        {"taza", Golpe::Taza},     {"moneda", Golpe::Moneda}, {"agua", Golpe::Agua},   {"tela", Golpe::Tela},
        {"aire", Golpe::Tela},     {"papel", Golpe::Papel},   {"lapiz", Golpe::Lapiz}, {"tinta", Golpe::Tinta},
        {"madera", Golpe::Madera}, {"pasos", Golpe::Pasos},   {"bolsa", Golpe::Bolsa},
    };
    auto it = kGolpes.find(efecto);
    return it == kGolpes.end() ? Golpe::Nada : it->second;
}

// A pencil line: scratch noise shaped by a wavering stroke.
double trazoLapiz(double w, double high, double env, double t) {
    // The wavering term stays between 0.1 and 1, so pow never gets a negative base. Subtracting
    // high from w leaves the sharp upper part of the noise.
    return 1450 * (w - high) * env * std::pow(0.55 + 0.45 * std::sin(29 * t + 2 * std::sin(11 * t)), 0.65);
}

int64_t nearest(double v) { return std::llround(v); }

}  // namespace

const std::map<std::string, airePlano, std::less<>>& ambientesCine() {
    static const std::map<std::string, airePlano, std::less<>> kAmbientes = {
        {"interior", {580, 22}}, {"calle", {895, 47}},   {"taller", {710, 36}},
        {"mar", {1220, 75}},     {"cocina", {670, 58}},  {"estudio", {515, 18}},
    };
    return kAmbientes;
}

// A new name needs a row here and another in golpeDe: contacto returns without a sound when either
// is missing.
const std::map<std::string, double, std::less<>>& efectosCine() {
    static const std::map<std::string, double, std::less<>> kEfectos = {
        {"lapiz", 1.46}, {"papel", 0.78}, {"moneda", 0.61}, {"agua", 1.25}, {"madera", 0.25}, {"taza", 0.4},
        {"bolsa", 0.54}, {"aire", 0.76},  {"pasos", 0.89},  {"tinta", 0.57}, {"tela", 0.68},
    };
    return kEfectos;
}

// Entries are matched to scenes by index, so the counts must be equal before any entry is looked
// at. Shot numbers in the messages start at 1.
Result<void> validarSonido(const acciones::Plan& plan) {
    if (plan.Sonido.empty()) return {};
    if (plan.Sonido.size() != plan.Escenas.size())
        return fail(Sprintf("El sonido está preparado para %d planos. Conserva un plano por párrafo.",
                            plan.Sonido.size()));
    for (size_t k = 0; k < plan.Sonido.size(); k++) {
        const acciones::SonidoPlano& s = plan.Sonido[k];
        if (!ambientesCine().contains(s.Ambiente) || s.Efectos.size() > kMaxEfectosPlano)
            return fail(Sprintf("Plano %d. Revisa el ambiente y el número de efectos.", k + 1));
        for (const acciones::EfectoPlano& e : s.Efectos) {
            // Written so that a value that is not a number fails too.
            if (!efectosCine().contains(e.Tipo) || !(e.En >= 0 && e.En < 1))
                return fail(Sprintf("Plano %d. Revisa el efecto y el momento de contacto.", k + 1));
        }
    }
    return {};
}

void contacto(std::span<float> muestras, std::string_view efecto, RuidoCine& ruido) {
    auto largo = efectosCine().find(efecto);
    Golpe g = golpeDe(efecto);
    if (largo == efectosCine().end() || g == Golpe::Nada) return;
    // Near the end of the film the sound is shortened to the samples left. The envelope and the
    // release below are computed from this n, so a shortened sound still closes at zero. For
    // "taza", 0.4 s gives 19200 samples.
    size_t n = std::min(size_t(std::trunc(largo->second * kPCMRate)), muestras.size());
    double low = 0, high = 0;
    // Angular frequency in radians per second: 6580 is about 1047 Hz and 14630 about 2328 Hz. Only
    // the cup and coin formula reads it.
    double o = g == Golpe::Taza ? 6580 : 14630;
    for (size_t i = 0; i < n; i++) {
        double t = double(i) / kPCMRate;
        double w = ruido.siguiente();
        // Half a sine over the whole length: 0 at the start, 1 in the middle, back near 0 at the
        // end.
        double env = std::sin(std::numbers::pi * double(i) / double(n));
        // Two one-pole low-pass filters over the same noise. low closes 4.5 % of its gap per
        // sample and keeps the rumble; high closes 37 % and keeps much more. Their difference is a
        // middle band, and w - high is what lies above.
        low += 0.045 * (w - low);
        high += 0.37 * (w - high);
        double s = 0;
        switch (g) {
            case Golpe::Taza:
            case Golpe::Moneda: {
                // The coin strikes twice.
                double m = g == Golpe::Moneda && t > 0.114 ? t - 0.114 : t;
                // Only the noise burst restarts with the second strike; the ringing partials keep
                // decaying on t. At t = 0.2 the burst is 0.086 s old.
                s = 2100 * w * std::exp(-197 * m) +
                    1150 * std::exp(-16 * t) *
                        (std::sin(o * t) + 0.58 * std::sin(1.63 * o * t) + 0.26 * std::sin(2.74 * o * t));
                break;
            }
            case Golpe::Agua:
                s = 1050 * (high - low) * env * (0.85 + 0.15 * std::sin(72 * t));
                break;
            case Golpe::Tela:
                s = env * env * (430 * high + 3100 * low);
                break;
            case Golpe::Papel:
                s = 1220 * (w - high) * env * (0.48 + 0.52 * std::sin(65 * t + 4 * std::sin(19 * t)));
                break;
            case Golpe::Lapiz:
                s = trazoLapiz(w, high, env, t);
                break;
            case Golpe::Tinta:
                s = trazoLapiz(w, high, env, t) * 0.67;
                break;
            case Golpe::Madera:
            case Golpe::Pasos:
            case Golpe::Bolsa: {
                // Steps: one every 0.3 s.
                double tau = g == Golpe::Pasos ? std::fmod(t, 0.3) : t;
                // tau is the time since the latest strike. Steps last 0.89 s, so they strike at 0,
                // 0.3 and 0.6 s, while wood and bag strike once.
                s = std::exp(-30 * tau) * (1900 * high + 9800 * low + 1450 * std::sin(780 * tau + 2 * std::sin(117 * tau)));
                if (g == Golpe::Bolsa) s += 1350 * high * std::exp(-7 * t);
                break;
            }
            case Golpe::Nada:
                break;
        }
        // Ramps up over the first 36 samples and down over the last 430, which avoids clicks. The
        // first and last samples are exactly 0, and sample 18 of a long sound has half its level.
        double borde = std::min({1.0, double(i) / kAtaque, double(n - i - 1) / kSuelta});
        // Added rather than assigned, because the buffer already holds the room tone and perhaps
        // an overlapping sound.
        muestras[i] += float(s * borde);
    }
}

PistasCine mezclarAmbientes(std::span<const int16_t> narracion, std::span<const tomaCine> tomas,
                            std::span<const acciones::SonidoPlano> sonido) {
    const int64_t N = int64_t(narracion.size());
    std::vector<float> buffer(narracion.size(), 0.0f);
    RuidoCine ruido;
    for (size_t i = 0; i < tomas.size() && i < sonido.size(); i++) {
        int64_t a = nearest(tomas[i].desde * kPCMRate), f = nearest(tomas[i].hasta * kPCMRate);
        auto aire = ambientesCine().find(sonido[i].Ambiente);
        // An unknown room has zero gains: it stays silent but still draws its noise values.
        airePlano gains = aire == ambientesCine().end() ? airePlano{} : aire->second;
        double low = 0, high = 0;
        // The tone overlaps the neighbouring shots by 7200 samples on each side, cut to the film's
        // own range so the index stays valid.
        for (int64_t j = std::max<int64_t>(a - kAireMargen, 0); j < std::min(f + kAireMargen, N); j++) {
            double w = ruido.siguiente();
            low += 0.012 * (w - low);
            high += 0.16 * (w - high);
            // At the shot's own edge the level is 7200 / 14400 = 0.5. Where one shot ends on the
            // sample at which the next begins, the two ramps add up to 1, so the rooms cross over
            // without a gap.
            double fade = std::min({1.0, double(j - a + kAireMargen) / double(2 * kAireMargen),
                                    double(f - j + kAireMargen) / double(2 * kAireMargen)});
            double jd = double(j);
            // Two slow swells, of about 3.4 s and 1 s, move the level between 0.68 and 1.32. They
            // follow the position in the film, not in the shot, so they run on through a cut.
            buffer[size_t(j)] += float((gains.grave * low + gains.agudo * high) *
                                       (1 + 0.23 * std::sin(0.000039 * jd) + 0.09 * std::sin(0.000134 * jd)) * fade);
        }
        for (const acciones::EfectoPlano& e : sonido[i].Efectos) {
            // En is a fraction of the shot: in a 3 s shot of 144000 samples, 0.25 places the
            // contact 36000 samples after its start.
            int64_t desde = a + int64_t(std::trunc(double(f - a) * e.En));
            if (desde < 0 || desde >= N) continue;
            contacto(std::span<float>(buffer).subspan(size_t(desde)), e.Tipo, ruido);
        }
    }

    // Under the voice: doubled, faded in and out at the film's ends, lowered
    // by up to 56 % while the voice is loud.
    PistasCine out;
    out.capa.resize(narracion.size());
    out.mezcla.resize(narracion.size());
    double e = 0;
    for (int64_t j = 0; j < N; j++) {
        double v = narracion[size_t(j)];
        // A peak follower: it jumps up with the voice at once and then loses 0.02 % per sample,
        // halving in about 72 ms, so the sound does not pump between syllables.
        e = std::max(std::abs(v), 0.9998 * e);
        // The lowering is complete once the follower reaches 3200, leaving a gain of 0.44. At 1600
        // the gain is 0.72.
        double duck = std::min(1.0, e / 3200);
        double fade = std::min({1.0, double(j) / 4500, double(N - j - 1) / 12000});
        double x = (1 - 0.56 * duck) * 2 * double(buffer[size_t(j)]) * fade;
        // Limits the layer to the room the voice leaves: with v = 30000 it may add at most 2767.
        // The sum with v therefore always fits in 16 bits.
        double t = std::trunc(std::clamp(x, -32768 - v, 32767 - v));
        // Alone the layer must stay within 16 bits too: under a loud voice
        // the room left by the voice reaches past them.
        out.capa[size_t(j)] = int16_t(std::clamp(t, -32768.0, 32767.0));
        out.mezcla[size_t(j)] = int16_t(v + t);
    }
    return out;
}

}  // namespace studio
