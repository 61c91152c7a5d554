#pragma once
// Media tools of the editor that turn one file into a new file of the work
// folder: storing a take recorded in the window, cleaning up a voice
// recording and pulling the sound out of a video. All of them run ffmpeg,
// write through a work-in-progress file and name their output with
// freePath, so a name in use is never chosen and never overwritten.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace studio {

class Core;
class Library;

// A file name held in a folder while its file is being made.
//
// freePath picks the first name that neither exists nor has a ".part" twin
// (a file still being written under it) and holds it by creating that twin,
// empty, exclusively: two savers, in this process or another, never get the
// same name. The hold goes when the name is placed or given up.
class NombreLibre {
public:
    NombreLibre() = default;
    NombreLibre(NombreLibre&& o) noexcept { *this = std::move(o); }
    NombreLibre& operator=(NombreLibre&& o) noexcept;
    NombreLibre(const NombreLibre&) = delete;
    NombreLibre& operator=(const NombreLibre&) = delete;
    ~NombreLibre() { release(); }

    // The chosen path.
    const std::string& path() const { return path_; }
    // Where the file is made: the path, ".part" and the extension again, so
    // that ffmpeg still sees a known extension.
    std::string wip() const { return path_ + ".part" + ext_; }

    // Moves the finished file from onto the name without ever replacing a
    // file there: when a writer that holds no names took it meanwhile, the
    // next free name is used. Returns the final path; the hold is released.
    Result<std::string> place(const std::string& from);
    // Gives the name up (the hold is removed).
    void release();

private:
    friend Result<NombreLibre> freePath(const std::string& folder, std::string_view base, std::string_view ext);
    std::string folder_, base_, ext_, path_, hold_;
};

// The first free name among folder/base+ext, "base (2)ext", "base (3)ext"...,
// held until placed or released.
Result<NombreLibre> freePath(const std::string& folder, std::string_view base, std::string_view ext);

// An upload handed over in pieces: calls piece with each piece as it
// arrives, until the end or until piece returns false; fails when the
// transfer breaks.
using Upload = std::function<Result<void>(const std::function<bool(std::string_view)>& piece)>;

// The largest take SaveRecording stores (4 GiB); a longer one is refused.
inline constexpr int64_t kTomaMaxima = 4294967296;
// The limit in force (tests lower it); kTomaMaxima unless set.
void setTomaMaxima(int64_t bytes);
int64_t tomaMaxima();

struct Grabacion {
    std::string path;     // workspace path
    double duration = 0;  // seconds
};

// Stores a take made with the browser's media recorder as a WAV ("voz") or
// an MP4 ("camara", "pantalla") named after the kind and the local time in
// the recordings folder.
Result<Grabacion> SaveRecording(Core& app, Library& library, const Context& ctx, const Upload& upload, std::string_view kind);
// A cleaned-up copy of a voice recording ("<name> (mejorada).wav") beside
// it; path is a workspace path or an absolute path inside the work folder.
Result<std::string> EnhanceVoice(Core& app, Library& library, const Context& ctx, const std::string& path);
// The sound of a video as "<name> (audio)" with the format's extension in
// the audios folder; format is "", "mp3", "m4a" or "wav".
Result<std::string> ExtractAudio(Core& app, Library& library, const Context& ctx, const std::string& path, std::string_view format);

}  // namespace studio
