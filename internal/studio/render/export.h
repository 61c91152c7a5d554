#pragma once
// What file an export makes: container and codecs, quality or an exact
// size, the short side of the picture and a loudness target. The window's
// export dialog, the console tool and the agents' export tool all hand the
// renderer this record; Norm turns the words people type into the fixed
// values the rest of the renderer reads.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace studio {

struct ExportOpts {
    std::string Format;    // mp4, hevc, webm, prores, mp3, wav
    std::string Quality;   // max, alta, media, liviana, tamano
    double TargetMB = 0;   // with quality "tamano": the size limit (1 MB = 1,048,576 bytes)
    int64_t Height = 0;    // the short side of the picture; 0 keeps the project's
    std::string Loudness;  // redes, voz or "" (left as it is)

    static constexpr auto jsonFields() {
        return std::tuple{
            field("format", &ExportOpts::Format, kOmitEmpty), field("quality", &ExportOpts::Quality, kOmitEmpty),
            field("targetMB", &ExportOpts::TargetMB, kOmitEmpty), field("height", &ExportOpts::Height, kOmitEmpty),
            field("loudness", &ExportOpts::Loudness, kOmitEmpty)};
    }

    // Normalises Format, Quality and Loudness in place and checks the limits;
    // stops at the first problem (what was normalised before it stays so).
    Result<void> Norm();
    // One line for the version list: "MP4, calidad alta", "WebM, 25.000 MB, 720p, −14 LUFS".
    std::string Describe() const;

    // The file extension of the format (".mp4", ".mov", ...), "" when unknown.
    std::string ext() const;
    // mp3 and wav: no picture in the file.
    bool audioOnly() const;
};

// The encoder arguments of normalised options; kbps is the video bit rate
// of an exact-size export (0 for none).
Result<std::vector<std::string>> codecArgs(const ExportOpts& o, int64_t kbps);
// The video bit rate that makes an export of `seconds` fit TargetMB.
Result<int64_t> targetKbps(const ExportOpts& o, double seconds);

// The chains with the final scaling and loudness filters added, and the new
// video and audio labels. w and h are the project's frame size;
// loudnormCanales names the channel layout after the loudness filter, for
// the ffmpeg that needs it (loudnormPideCanales).
struct finalGraph {
    std::vector<std::string> fc;
    std::string vout, aout;
};
finalGraph finalFilters(const ExportOpts& o, const std::string& vout, std::vector<std::string> fc,
                        const std::string& aout, int64_t w, int64_t h, bool loudnormCanales = false);

// The note stored with a version: the given note, followed by the options'
// description in parentheses unless they are the plain default.
std::string versionNote(const std::string& note, const ExportOpts& o);

}  // namespace studio
