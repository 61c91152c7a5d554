#pragma once
// ffmpeg and ffprobe: found once, run for every media operation of the
// studio. Callers build their own arguments; the runners here fix how the
// tools are started, watched, ended and reported.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace studio {

inline constexpr const char* kSinFFmpeg = "no se encontró ffmpeg: debería venir en la carpeta ffmpeg junto a Tolvane";

// The facts of one media file, as Probe reads them.
struct MediaInfo {
    double duration = 0;  // seconds; 0 for images
    int width = 0;        // display size of the first real video stream
    int height = 0;
    double fps = 0;
    bool hasVideo = false;  // a video stream that is not a cover picture
    bool hasAudio = false;
    std::string codec;  // of that video stream

    static constexpr auto jsonFields() {
        return std::tuple{
            field("duration", &MediaInfo::duration),         field("width", &MediaInfo::width, kOmitEmpty),
            field("height", &MediaInfo::height, kOmitEmpty), field("fps", &MediaInfo::fps, kOmitEmpty),
            field("hasVideo", &MediaInfo::hasVideo),         field("hasAudio", &MediaInfo::hasAudio),
            field("codec", &MediaInfo::codec, kOmitEmpty)};
    }
};

// The done share of a long run, 0 to 1.
using ProgressFunc = std::function<void(double)>;

// The tool pair; a plain value, copied freely. An empty path: not found.
struct FF {
    std::string ffmpeg;
    std::string ffprobe;

    static constexpr auto jsonFields() {
        return std::tuple{field("ffmpeg", &FF::ffmpeg), field("ffprobe", &FF::ffprobe)};
    }

    // One run of tool (ffmpeg or ffprobe of this pair), tied to the program;
    // gives the whole standard output. A failure reads "ffprobe: exit status
    // 1: <last error lines>"; the output gathered so far rides along as an
    // FFSalida detail.
    Result<std::string> run(const Context& ctx, const std::string& tool, const std::vector<std::string>& args) const;
    // The same with the standard output read as it comes, beside the error
    // output, and kept up to maxOut bytes: one byte more ends the run at once
    // with kSalidaDeMas (raw samples through "pipe:1" whose length is bounded).
    Result<std::string> runTope(const Context& ctx, const std::string& tool, const std::vector<std::string>& args,
                                size_t maxOut) const;
    // The facts of a media file (30 s limit).
    Result<MediaInfo> Probe(const Context& ctx, const std::string& path) const;
    // One still image of input at t seconds, width pixels wide (0 or less:
    // the source width up to 1920), written to out (60 s limit).
    Result<void> Frame(const Context& ctx, const std::string& input, int width, double t, const std::string& out) const;
    // A long ffmpeg run in dir with progress (expected: the output's length
    // in seconds, 0 when unknown) and a stall watchdog allowing extraWait
    // seconds more than usual. progress may be empty; it is called on the
    // run's reader thread. A failure names its last error lines; a run ended
    // by a signal from outside reads "ffmpeg se detuvo: ..." with the
    // signal (a kill: the system closed it, most likely for memory).
    Result<void> RunProgressEspera(const Context& ctx, const std::string& dir, ProgressFunc progress, double expected,
                                   const std::vector<std::string>& args, double extraWait) const;
    // Scene-cut times (seconds from start) of the span start..start+length
    // (0 or less: not given) for a score threshold between 0 and 1. Tied to
    // the program; limited to scenesAllowance() plus the span's length.
    Result<std::vector<double>> Scenes(const Context& ctx, const std::string& path, double start, double length,
                                       double threshold) const;
};

// The last lines of a run's standard error, kept within a fixed size however
// long the run writes: each line cut at lineBytes, at most `lines` of them,
// and as many of the error-level lines that came before those.
class ErrTail {
public:
    explicit ErrTail(size_t lines = 32, size_t lineBytes = 2048) : max_(lines), lineBytes_(lineBytes) {}
    // Called on the run's reader thread.
    void add(std::string_view line);
    // The kept lines in the order they came, joined by "\n".
    std::string text() const;

private:
    mutable std::mutex mu_;
    std::deque<std::string> lines_, errors_;
    size_t max_, lineBytes_;
};

// A run of runTope that wrote more than it allowed.
inline constexpr ErrorKind kSalidaDeMas{"too much output"};

// What a failed run had written to its standard output.
struct FFSalida : ErrorDetail {
    std::string out;
};

// BRENK_FFMPEG_DIR, then the folders ffmpeg/bin, ffmpeg and the program's
// own folder beside the program, then the search path for each tool alone.
FF FindFF();
// The same with the environment folder and the program's folder given
// (either may be empty).
FF findFFEn(const std::string& envDir, const std::string& exeDir);

// The last n lines of what a run of ffmpeg wrote to its error output
// with its levels shown ("-loglevel level+info"): the error lines when there
// are any, else every line above the information level; the level tags
// are dropped.
std::string ultimosErrores(std::string_view errText, size_t n);

// The stall allowance of RunProgressEspera (300 s): a process-wide setting
// that tests shorten.
void setStallAllowance(double seconds);
double stallAllowance();
// The time Scenes allows beyond the span's length (600 s): a process-wide
// setting that tests shorten.
void setScenesAllowance(double seconds);
double scenesAllowance();
// The watchdog's tick; 0 (the default) means the stall limit / 20.
void setWatchdogTick(double seconds);

// What this ffmpeg can do, asked once per path and kept.
struct FFCapacidades {
    std::string filtroArchivo;  // formaFiltroArchivo
    bool textAlign = false;     // drawtextTieneTextAlign
    bool loudnormCanales = false;  // loudnormPideCanales
};
FFCapacidades capacidadesFF(const std::string& ffmpeg);

}  // namespace studio
