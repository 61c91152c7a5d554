#pragma once
// Voice samples: the WAV files of the work folder's "Voces" folder that give
// the local engine a person's voice (mono, 24 kHz, loudness-normalised, 8 to
// 30 seconds), made from a stretch of a recording once the person confirms
// that the voice is their own or that they have permission.
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace studio {

class Core;

inline constexpr std::string_view kCarpetaVoces = "Voces";

// 1 to 40 letters, digits, spaces, "_", "." and "-", not starting with ".".
bool nombreMuestraValido(std::string_view nombre);
// The folder of the samples.
std::string carpetaVoces(const Core& core);

// The sample names (".wav" files in any letter case, without it), in byte order.
std::vector<std::string> ChatterboxVoces(const Core& core);

// Makes the sample nombre from up to 30 seconds of archivo (a media file of
// the work folder) starting at desde, replacing one of that name; returns
// the trimmed name.
Result<std::string> ChatterboxCrearVoz(Core& core, const Context& ctx, std::string_view nombre,
                                       std::string_view archivo, bool permiso, double desde);

}  // namespace studio
