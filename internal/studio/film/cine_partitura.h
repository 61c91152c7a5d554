#pragma once
// The film's score and final mix. With the music "nos-galan-1862" a film gets
// an instrumental arrangement of the Welsh carol Nos Galan, synthesised note
// by note from a fixed melody and bass table, echoed lightly, lowered under
// the narration and faded at both ends. The final mix puts narration, room
// tones and contact sounds (film/cine_sonido.h) and score together into the
// preview audio mezcla.wav, each layer kept as its own file too.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acciones/film.h"
#include "base/error.h"
#include "film/cine_sonido.h"

namespace studio {

struct tomaCine;

// The plan's music word for the score.
inline constexpr std::string_view kMusicaGalesa = "nos-galan-1862";

// The credit the notes of a film with the score carry.
inline constexpr std::string_view kCreditoGalesa =
    "Música: adaptación instrumental del villancico galés Nos Galan (Deck the Hall), de la colección Welsh "
    "Melodies de 1862.";

// The sound files of a produced film.
inline constexpr std::string_view kArchivoAmbiente = "ambiente-efectos.wav";
inline constexpr std::string_view kArchivoPartitura = "nos-galan.wav";
inline constexpr std::string_view kArchivoMezcla = "mezcla.wav";

// The score's time unit, 0.125 s, in samples; a phrase is 16 of them.
inline constexpr int64_t kUnidadPartitura = 6000;
inline constexpr int64_t kFrasePartitura = 16 * kUnidadPartitura;

// Adds one note (a MIDI number, 0 a rest; its written length in units) of a
// timbre (0, 1 or 2) at a gain into the buffer from the start sample; it
// rings 1.1 s past its length, within the buffer.
void notaPlaza(std::span<float> buffer, int64_t inicio, int nota, int unidades, int timbre, double ganancia);

// The score over a film as long as the narration track: lowered while the
// narration is loud, added to the current mix (taken over: the new mix is
// made in its place). The score alone as it sounds there, and the new mix.
PistasCine mezclaGalesa(std::span<const int16_t> narracion, std::vector<int16_t> mezcla);

// Writes the film's sound into its folder: the room tones and contact sounds
// when the plan has a sound list (ambiente-efectos.wav), the score when its
// music asks for it (nos-galan.wav), and the mix of the narration track with
// them (mezcla.wav). The sound list is checked first.
Result<void> guardarMezclaCine(const std::string& carpeta, std::span<const int16_t> narracion,
                               std::span<const tomaCine> tomas, const acciones::Plan& plan);

}  // namespace studio
