#pragma once
// Narration: a text spoken into a 48 kHz mono WAV file in the work folder's
// audio folder. This build speaks with edge-tts (the online synthetic
// voices); the local and cloned voices come with their own engines.
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace studio {

class Core;

struct Narracion {
    std::string archivo;  // relative to the work folder
    std::string voz;      // the voice used
    std::string aviso;    // a note for the user, or ""
    double duracion = 0;  // seconds
};

inline constexpr const char* kVozSintetica = "es-VE-SebastianNeural";

Result<Narracion> NarrateVoz(Core& core, const Context& ctx, std::string_view texto, std::string_view nombre,
                             std::string_view voz, std::string_view velocidad);

// The program (and its fixed leading arguments) that runs edge-tts, found
// once per process: BRENK_EDGE_TTS, "edge-tts" on the search path, then
// Python with the edge_tts module.
Result<std::vector<std::string>> edgeTTSCommand(const Context& ctx);

}  // namespace studio
