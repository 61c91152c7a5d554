#pragma once
// The synthesised sound of a film: a room tone for each shot and short
// contact sounds at moments of it (a pencil, a coin, steps), made from one
// seeded noise generator and fixed formulas, laid on the film's time line and
// lowered under the narration. The same plan, shots and narration always give
// the same samples. Film sound is 48 kHz mono; the work is done in one float
// buffer as long as the narration track, and the results are 16-bit tracks.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acciones/film.h"
#include "base/error.h"

namespace studio {

struct tomaCine;

// The two noise bands of a room tone.
struct airePlano {
    double grave = 0;  // gain of the low band
    double agudo = 0;  // gain of the high band
};

// The room tones by name.
const std::map<std::string, airePlano, std::less<>>& ambientesCine();
// The contact sounds by name, with their length in seconds.
const std::map<std::string, double, std::less<>>& efectosCine();

// The most contact sounds one shot may hold.
inline constexpr size_t kMaxEfectosPlano = 12;

// The film's noise: a 32-bit linear congruential generator whose every step
// gives a value from -1 up to below 1.
class RuidoCine {
public:
    static constexpr uint32_t kSemilla = 1977;
    explicit RuidoCine(uint32_t semilla = kSemilla) : estado_(semilla) {}
    double siguiente() {
        estado_ = estado_ * 1664525u + 1013904223u;
        return double(estado_) / 2147483648.0 - 1;
    }

private:
    uint32_t estado_;
};

// Two 16-bit tracks of one length: a layer as it sounds in the mix (never
// beyond 16 bits), and the mix with that layer added.
struct PistasCine {
    std::vector<int16_t> capa;
    std::vector<int16_t> mezcla;
};

// The plan's sound list against its scenes and the two tables: the first
// problem, or nothing (a plan without sound passes).
Result<void> validarSonido(const acciones::Plan& plan);

// The room tones and contact sounds of every shot over the narration track
// (one entry of sonido per shot, as validarSonido checked), lowered while the
// voice is loud: the sound alone, and the narration with it.
PistasCine mezclarAmbientes(std::span<const int16_t> narracion, std::span<const tomaCine> tomas,
                            std::span<const acciones::SonidoPlano> sonido);

// Adds one contact sound into the samples that run from the moment of
// contact to the end of the film; an unknown name adds nothing.
void contacto(std::span<float> muestras, std::string_view efecto, RuidoCine& ruido);

}  // namespace studio
