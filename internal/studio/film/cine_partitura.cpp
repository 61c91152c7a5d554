/*
 * Synthesises a melody with bass as PCM, mixes it under a narration and stores the film's audio
 * tracks. notaPlaza adds single notes to a floating-point buffer; mezclaGalesa fills that buffer
 * from the phrase tables, then makes one pass that adds echo, ducking and fades. guardarMezclaCine
 * chains the stages: ambience first, then the score on top of that result, and the final mix last.
 * Both stages receive the untouched narration besides the running mix.
 */
#include "film/cine_partitura.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/filepath.h"
#include "film/cine.h"
#include "voices/pcm.h"

namespace studio {

namespace {

// One note of the melody: a MIDI number (0 a rest) and its length in units.
struct Nota {
    int nota;
    int unidades;
};
using Frase = std::vector<Nota>;

// Every phrase must add up to 16 units, two seconds at the 0.125 s per unit of notaPlaza, because
// the melody position restarts from the phrase index each time. Phrase a, for example, is 6 + 2 +
// 4 + 4.
const std::array<Frase, 16>& melodia() {
    static const Frase a = {{74, 6}, {72, 2}, {71, 4}, {69, 4}};
    static const Frase b = {{67, 4}, {69, 4}, {71, 4}, {67, 4}};
    static const Frase c = {{69, 2}, {71, 2}, {72, 2}, {69, 2}, {71, 3}, {69, 1}, {67, 2}, {66, 2}};
    static const Frase d = {{67, 12}, {0, 4}};
    static const std::array<Frase, 16> kMelodia = {
        a, b, c, d, a, b, c, d,
        Frase{{69, 6}, {71, 2}, {72, 4}, {69, 4}},
        Frase{{71, 6}, {72, 2}, {74, 4}, {69, 4}},
        Frase{{71, 2}, {73, 2}, {74, 4}, {76, 2}, {78, 2}, {79, 4}},
        Frase{{78, 4}, {76, 4}, {74, 4}, {0, 4}},
        a, b,
        Frase{{76, 2}, {76, 2}, {76, 2}, {76, 2}, {74, 3}, {72, 1}, {71, 2}, {69, 2}},
        d,
    };
    return kMelodia;
}

// The bass notes of each phrase, on its first and its second second.
constexpr std::array<std::array<int, 2>, 16> kBajo = {{
    {43, 42}, {40, 43}, {48, 38}, {43, 43}, {43, 42}, {40, 43}, {48, 38}, {43, 43},
    {42, 45}, {43, 42}, {43, 45}, {38, 38}, {43, 42}, {40, 43}, {48, 38}, {43, 43},
}};

// Three times through and the last line once more.
constexpr int64_t kMaxFrases = 52;
constexpr int64_t kEco = 5800;  // samples

}  // namespace

// Adds to what the buffer holds, so chords and ringing tails overlap. Rests and starts outside the
// buffer do nothing.
void notaPlaza(std::span<float> buffer, int64_t inicio, int nota, int unidades, int timbre, double ganancia) {
    if (nota == 0 || inicio < 0 || inicio >= int64_t(buffer.size())) return;
    // Equal temperament around note 69 at 440 Hz: note 57 lies 12 semitones lower and gives 220
    // Hz.
    double freq = 440 * std::pow(2.0, double(nota - 69) / 12);
    double d = timbre == 1 ? 2.6 : timbre == 2 ? 4.1 : 3.3;
    double escrita = 0.125 * unidades;
    // The note rings 1.1 s past its written length, cut at the buffer's end: 4 units last 0.5 +
    // 1.1 = 1.6 s.
    int64_t count = std::min(int64_t(std::trunc((1.1 + escrita) * kPCMRate)), int64_t(buffer.size()) - inicio);
    for (int64_t i = 0; i < count; i++) {
        double t = double(i) / kPCMRate;
        double attack = std::min(1.0, t / 0.008);
        // Past the written length the extra decay of 6 per second brings the tail near silence
        // before the cut, avoiding a click; the 8 ms attack does the same for the start.
        double env = std::exp(-d * t - 6 * std::max(0.0, t - escrita));
        double phi = 2 * std::numbers::pi * freq * t;
        double g;
        if (timbre == 1) {
            g = std::sin(phi) + std::exp(-4 * t) * (0.26 * std::sin(3.01 * phi) + 0.13 * std::sin(5.24 * phi));
        } else {
            g = std::sin(phi) + 0.18 * std::sin(2.002 * phi) + 0.085 * std::sin(3.005 * phi);
            if (timbre == 2) g += 0.41 * std::sin(2 * phi) + 0.19 * std::sin(3 * phi);
        }
        buffer[size_t(inicio + i)] += float(g * attack * env * ganancia);
    }
}

PistasCine mezclaGalesa(std::span<const int16_t> narracion, std::vector<int16_t> mezcla) {
    const int64_t N = int64_t(narracion.size());
    std::vector<float> score(narracion.size(), 0.0f);
    // Each phrase starts more than a second before the end.
    for (int64_t i = 0; i < kMaxFrases && i * kFrasePartitura < N - kPCMRate; i++) {
        // The first 48 phrases cycle through the 16 rows; 48 to 51 map to rows 12 to 15, the
        // closing line.
        int64_t fila = i < 48 ? i % 16 : i - 36;
        int64_t vuelta = i / 16;
        int timbre = vuelta % 2 == 0 ? 0 : 1;
        int64_t pos = i * kFrasePartitura;
        for (const Nota& n : melodia()[size_t(fila)]) {
            notaPlaza(score, pos, n.nota, n.unidades, timbre, 1770);
            // Twelve semitones up is the octave, added quietly throughout the third pass and in
            // the last phrase of each group of four.
            if (n.nota != 0 && (vuelta == 2 || i % 4 == 3)) notaPlaza(score, pos, n.nota + 12, n.unidades, 1, 420);
            pos += n.unidades * kUnidadPartitura;
        }
        for (int64_t j = 0; j < 2; j++) {
            // The closing phrase of each line has a single bass note, so the second entry of those
            // rows in kBajo is not played.
            if (j == 1 && fila % 4 == 3) continue;
            notaPlaza(score, i * kFrasePartitura + j * kPCMRate, kBajo[size_t(fila)][size_t(j)], 6, 2, 1110);
        }
    }

    PistasCine out;
    out.capa.resize(narracion.size());
    out.mezcla = std::move(mezcla);
    out.mezcla.resize(narracion.size());
    double b = 0;
    for (int64_t k = 0; k < N; k++) {
        // The echo in single precision, as the score itself.
        float c = score[size_t(k)];
        // Reads the unmodified score, so each sound repeats once instead of feeding back.
        if (k > kEco) c += 0.16f * score[size_t(k - kEco)];
        double v = narracion[size_t(k)], m = out.mezcla[size_t(k)];
        // Peak follower on the narration alone: it rises at once and halves in about 6,900
        // samples, so the music does not pump between words. At a level of 1550, duck is 0.5 and
        // the score plays at 0.745; from 3100 up it stays at 0.49.
        b = std::max(std::abs(v), 0.9999 * b);
        double duck = std::min(1.0, b / 3100);
        double fade = std::min({1.0, double(k) / 2600, double(N - k - 1) / 36000});
        // The score yields to the mix: with m at 30000, x can be at most 2767, so m + x always
        // fits 16 bits.
        double x = std::trunc(std::clamp(double(c) * (1 - 0.51 * duck) * fade, -32768 - m, 32767 - m));
        // Alone the score must stay within 16 bits too: the room the mix
        // leaves reaches past them.
        out.capa[size_t(k)] = int16_t(std::clamp(x, -32768.0, 32767.0));
        out.mezcla[size_t(k)] = int16_t(m + x);
    }
    return out;
}

Result<void> guardarMezclaCine(const std::string& carpeta, std::span<const int16_t> narracion,
                               std::span<const tomaCine> tomas, const acciones::Plan& plan) {
    // Each layer is written and let go as soon as it is made, so that the
    // film's length bounds what is held at once.
    std::vector<int16_t> mezcla;
    std::span<const int16_t> actual = narracion;
    if (!plan.Sonido.empty()) {
        TRY(validarSonido(plan));
        PistasCine sonido = mezclarAmbientes(narracion, tomas, plan.Sonido);
        TRY(escribirPCM(pathJoin(carpeta, std::string(kArchivoAmbiente)), sonido.capa));
        mezcla = std::move(sonido.mezcla);
        actual = mezcla;
    }
    if (plan.Musica == kMusicaGalesa) {
        if (plan.Sonido.empty()) mezcla.assign(narracion.begin(), narracion.end());
        PistasCine partitura = mezclaGalesa(narracion, std::move(mezcla));
        TRY(escribirPCM(pathJoin(carpeta, std::string(kArchivoPartitura)), partitura.capa));
        mezcla = std::move(partitura.mezcla);
        // The earlier buffer was moved away, so the view must be pointed at the new one before it
        // is written.
        actual = mezcla;
    }
    // With neither ambience nor score, this writes the narration itself as the mix.
    if (!escribirPCM(pathJoin(carpeta, std::string(kArchivoMezcla)), actual))
        return fail("No se pudo guardar la mezcla de la película.");
    return {};
}

}  // namespace studio
