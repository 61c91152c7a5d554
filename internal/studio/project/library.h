#pragma once
// The media library: the media files of the work folder's fixed folders with
// their facts, the probe data of any media file from a cache kept in
// .brenk/cache/probe.json (ffprobe runs once per file version), small cached
// thumbnails, and import, rename and moving to the bin.
//
// One Library belongs to the App. Its lock covers only the cache map and its
// changed flag; it is never held while probing, making thumbnails or writing.
#include <condition_variable>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "core/ffmpeg.h"
#include "base/json.h"
#include "base/timeutil.h"

namespace studio {

class Core;
class Workspace;

// One value of the probe cache: the file version it was read from and its facts.
struct probeEntry {
    int64_t size = 0;
    Time mod;
    MediaInfo info;
    static constexpr auto jsonFields() {
        return std::tuple{field("size", &probeEntry::size), field("mod", &probeEntry::mod),
                          field("info", &probeEntry::info)};
    }
};

// One media file as the window and the agents see it.
struct MediaItem {
    std::string path;    // relative to the work folder, forward slashes
    std::string folder;  // key of the media folder it was found in
    std::string name;
    std::string kind;  // "video", "image" or "audio"
    int64_t size = 0;
    Time mod;
    double duration = 0;
    int64_t width = 0, height = 0;
    bool hasAudio = false;
    std::string aviso;  // why the file cannot be played (probeFailure), when it cannot
    static constexpr auto jsonFields() {
        return std::tuple{field("path", &MediaItem::path),
                          field("folder", &MediaItem::folder),
                          field("name", &MediaItem::name),
                          field("kind", &MediaItem::kind),
                          field("size", &MediaItem::size),
                          field("mod", &MediaItem::mod),
                          field("duration", &MediaItem::duration, kOmitEmpty),
                          field("width", &MediaItem::width, kOmitEmpty),
                          field("height", &MediaItem::height, kOmitEmpty),
                          field("hasAudio", &MediaItem::hasAudio, kOmitEmpty),
                          field("aviso", &MediaItem::aviso, kOmitEmpty)};
    }
};

// A failed probe of the file name as the person reads it: a file that
// ffprobe cannot read is not playable, said in one sentence that names it
// (ffprobe's own lines are for the log); any other failure (a playlist
// refused, no ffmpeg, a probe cut short) is kept as it is.
inline constexpr ErrorKind kNoReproducible{"not playable"};
Error probeFailure(std::string_view name, const Error& err);

// What a file's facts say about its version.
struct FileFacts {
    int64_t size = 0;
    Time mod;
    bool dir = false;
};
// The facts of path (following links); the error reads like Go's os.Stat.
Result<FileFacts> statFile(const std::string& path);

// One source file as a content key digests it (the waveform's, the person
// analysis'): the path the project names and the size and modification time
// (nanoseconds) of the regular file there, zeros when there is none.
struct FuenteClave {
    std::string Src;
    int64_t Size = 0, Mod = 0;
    static constexpr auto jsonFields() {
        return std::tuple{field("Src", &FuenteClave::Src), field("Size", &FuenteClave::Size),
                          field("Mod", &FuenteClave::Mod)};
    }
};
FuenteClave fuenteClave(const Workspace& ws, const std::string& src);

class Library {
public:
    // Reads the probe cache (a missing or broken file gives an empty cache).
    explicit Library(Core& core);
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The probe facts of an absolute path, from the cache when the file's
    // size and modification time are those cached, else from ffprobe (its
    // error returned unchanged). Does not write the cache file.
    Result<MediaInfo> Info(const Context& ctx, const std::string& abs);
    // Writes the cache file when it gained entries; a failed write is dropped.
    void saveCache();

    // The files of one media folder (every folder but the agents' with an
    // empty key), newest first; "carpeta desconocida" for an unknown key.
    Result<std::vector<MediaItem>> List(const Context& ctx, std::string_view folder);
    // The path of the file's thumbnail, made when missing (two at a time).
    Result<std::string> Thumb(const Context& ctx, const std::string& abs);
    // Copies data into the folder of the key (or the default of the file's
    // kind) under a free name and returns the new item.
    Result<MediaItem> Import(std::string_view name, std::istream& data, std::string_view folder);
    // Moves a file or folder of the work folder into the bin. The root, its
    // fixed media folders and the hidden data folder are refused.
    Result<void> Trash(const std::string& abs);
    // Renames a file in its folder, keeping its extension; returns the new
    // work-folder path.
    Result<std::string> Rename(const std::string& abs, std::string_view newName);

    // One item for a file found in the folder of the given key.
    MediaItem item(const Context& ctx, std::string_view folder, const std::string& abs, const FileFacts& facts,
                   bool probe);
    // The thumbnail's file for this file version (it may not exist yet).
    std::string thumbPath(const std::string& abs, const Time& mod) const;
    std::string cachePath() const;

private:
    Core& app_;
    mutable std::mutex mu_;
    std::map<std::string, probeEntry> cache_;
    bool changed_ = false;
    std::mutex saveMu_;  // one cache write at a time

    // The thumbnail gate: at most two thumbnails are made at once.
    std::mutex gateMu_;
    std::condition_variable gateCv_;
    int making_ = 0;
    Result<void> enterGate(const Context& ctx);
    void leaveGate();
};

// The App's library, with the probe cache read from its file.
std::unique_ptr<Library> newLibrary(Core& core);

}  // namespace studio
