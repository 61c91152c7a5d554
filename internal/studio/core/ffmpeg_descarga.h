#pragma once
// The ffmpeg repair: one pinned ffmpeg build downloaded into the folder
// "ffmpeg" beside the program, checked against its SHA-256 before anything is
// taken out of it, and moved into place only whole.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/httpclient.h"

namespace studio {

// One download piece: its address and its SHA-256 (any letter case).
struct piezaFF {
    std::string URL;
    std::string SHA256;
};

// The folder "ffmpeg" beside the running executable.
std::string ffmpegDestino();
// The pieces to download: none is pinned for this system, so only
// BRENK_FFMPEG_URL with a non-blank BRENK_FFMPEG_SHA256 names one.
std::vector<piezaFF> ffmpegDescarga();

using Progreso = std::function<void(double)>;

// Downloads the pieces in order into a staging folder beside dest, checks
// that ffmpeg and ffprobe came, and only then moves every file into dest; a
// failure leaves dest as it was. Progress runs from 0 to 1.
Result<void> bajarFFmpeg(const Context& ctx, const std::vector<piezaFF>& pieces, const std::string& dest,
                         const Progreso& progress = nullptr, std::shared_ptr<const HttpClient> http = nullptr);
// One piece into folder: streamed to a temporary file there, its digest
// checked, then the programs, the libraries of its bin folder and the
// licence taken out (zip or tar, folders flattened).
Result<void> bajarPiezaFFmpeg(const Context& ctx, const std::string& url, const std::string& digest,
                              const std::string& folder, const Progreso& progress = nullptr,
                              std::shared_ptr<const HttpClient> http = nullptr);

}  // namespace studio
