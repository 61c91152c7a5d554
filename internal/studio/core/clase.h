#pragma once
// Whether a downloaded file is the media it should be.
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "core/ffmpeg.h"

namespace studio {

// A downloaded file is of the kind asked ("video": a picture that moves,
// "image", "audio") as ffprobe reads it, whatever its name or the answer's
// type said; else "el archivo descargado no es un video" (una imagen, un
// sonido), with why when ffprobe read nothing.
Result<void> esDeClase(const Context& ctx, const FF& ff, const std::string& path, std::string_view clase);

}  // namespace studio
