#pragma once
// Link downloads: what a link holds (Info), and downloads of it in the
// background through yt-dlp (Start), at most three at a time, into the work
// folder's imported-videos or audio folder. The list the window shows holds
// the last 20 downloads; it lives in memory only.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/tareas.h"
#include "base/timeutil.h"
#include "platform/process.h"

namespace studio {

class Core;

// A download stops before the disk of its folder has less than this free.
inline constexpr int64_t kMargenLibre = int64_t(1) << 30;

// Tests only: the free disk, in bytes, that a download's folder has when the
// run starts; what the run writes there is taken from it. The free space a
// download sees is then the test's own, not that of a disk other work fills
// and empties.
inline constexpr const char* kLibreTestHook = "BRENK_DESCARGA_LIBRE";

// One link download.
struct Download {
    std::string id;
    std::string url;
    std::string title;
    std::string mode;     // "av", "video" or "audio"
    std::string quality;  // "max" or a height
    std::string format;
    std::string status;  // "running", "done", "error" or "canceled"
    std::string stage;
    double progress = 0;
    std::string speed;
    std::string eta;
    std::string error;
    std::string output;  // relative to the work folder
    Time started;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &Download::id),
                          field("url", &Download::url),
                          field("title", &Download::title, kOmitEmpty),
                          field("mode", &Download::mode),
                          field("quality", &Download::quality),
                          field("format", &Download::format),
                          field("status", &Download::status),
                          field("stage", &Download::stage, kOmitEmpty),
                          field("progress", &Download::progress),
                          field("speed", &Download::speed, kOmitEmpty),
                          field("eta", &Download::eta, kOmitEmpty),
                          field("error", &Download::error, kOmitEmpty),
                          field("output", &Download::output, kOmitEmpty),
                          field("started", &Download::started)};
    }
};

// What a download asks for.
struct DownloadInput {
    std::string url{}, mode{}, quality{}, format{}, browser{}, title{};
    static constexpr auto jsonFields() {
        return std::tuple{field("url", &DownloadInput::url),
                          field("mode", &DownloadInput::mode),
                          field("quality", &DownloadInput::quality),
                          field("format", &DownloadInput::format),
                          field("browser", &DownloadInput::browser, kOmitEmpty),
                          field("title", &DownloadInput::title, kOmitEmpty)};
    }
};

// What a link would download.
struct LinkInfo {
    std::string title, uploader, site, thumbnail;
    double duration = 0;
    std::vector<int> heights;
    bool hasVideo = false;
    bool isLive = false;
    static constexpr auto jsonFields() {
        return std::tuple{
            field("title", &LinkInfo::title),           field("uploader", &LinkInfo::uploader, kOmitEmpty),
            field("site", &LinkInfo::site, kOmitEmpty), field("thumbnail", &LinkInfo::thumbnail, kOmitEmpty),
            field("duration", &LinkInfo::duration),     field("heights", &LinkInfo::heights),
            field("hasVideo", &LinkInfo::hasVideo),     field("isLive", &LinkInfo::isLive, kOmitEmpty)};
    }
};

class Downloader {
public:
    explicit Downloader(Core& core);
    // Running downloads are cancelled and waited for (tareas_).
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    Result<LinkInfo> Info(const Context& ctx, std::string_view url, std::string_view browser);
    // Accepts a download and runs it in the background; a copy of its record.
    Result<Download> Start(const DownloadInput& in);
    // Copies of the records, newest first.
    std::vector<Download> List() const;
    // Ends a running download; anything else is left as it is.
    void Cancel(std::string_view id);
    // Drops every record that is not running.
    void Clear();
    // Reinstalls the managed yt-dlp when needed; what happened, in a sentence.
    Result<std::string> Update(const Context& ctx);

    // The run of yt-dlp with these arguments, after the program's check.
    Result<ProcessSpec> cmd(std::vector<std::string> args) const;

    // Called with a copy of a record after each change of it (for watchers
    // that must see every step, such as tests); under the service's lock.
    std::function<void(const Download&)> alCambiar;

    // The owner of the running downloads.
    Tareas& tareas() { return tareas_; }

private:
    void set(const std::string& id, const std::function<void(Download&)>& change);
    Result<void> run(const Context& ctx, const std::string& id, const std::string& tmp, const std::string& mode,
                     std::vector<std::string> args);

    Core& core_;
    mutable std::mutex mu_;
    std::vector<Download> list_;  // oldest first
    std::map<std::string, CancelFunc, std::less<>> cancel_;
    // Last: it goes first, joining the downloads while what they use is here.
    Tareas tareas_{"descargas"};
};

// The link trimmed, when it is an http or https link without blanks of at most 2000 bytes.
Result<std::string> cleanURL(std::string_view url);
// The cookie arguments for a browser word ("" or "no": none).
Result<std::vector<std::string>> browserFlag(std::string_view browser);
// The format arguments of a mode, quality and format.
Result<std::vector<std::string>> ytdlpArgs(std::string_view mode, std::string_view quality, std::string_view format);
// yt-dlp's error output as one sentence.
std::string ytdlpError(std::string_view errOutput);
// Renames from onto to, or copies it there through to + ".part" across file systems.
Result<void> moveFile(const std::string& from, const std::string& to);
// LinkInfo from yt-dlp's metadata of a link.
Result<LinkInfo> linkInfoDe(std::string_view metadata);

}  // namespace studio
