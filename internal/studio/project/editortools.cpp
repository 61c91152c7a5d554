/*
 * Makes new media files in the workspace by running ffmpeg: it converts uploaded recordings,
 * improves voices and extracts sound. The three operations follow one path: check the tools,
 * reserve a free name, let produce write a work file and move it to the final name, then call
 * Bump. NombreLibre carries the reservation, and RemoveOnExit deletes unfinished files on early
 * returns.
 */
#include "project/editortools.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "core/core.h"
#include "core/ffmpeg.h"
#include "core/workspace.h"
#include "project/library.h"

namespace studio {

namespace {

std::atomic<int64_t> gTomaMaxima{kTomaMaxima};

// Takes shorter than this carry no real picture or sound.
constexpr int64_t kTomaMinima = 200;

// The file's name without its folder and without its extension (from the
// last point on).
std::string stem(const std::string& path) {
    return trimSuffix(pathBase(path), pathExt(path));
}

// Removes a file when the work it belongs to does not finish.
struct RemoveOnExit {
    // Emptying path disarms the removal.
    std::string path;
    ~RemoveOnExit() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

Result<void> needFF(const Core& app) {
    if (app.ff().ffmpeg.empty() || app.ff().ffprobe.empty()) return fail(kSinFFmpeg);
    return {};
}

// Runs ffmpeg into the held name's work-in-progress file and moves the
// result into place; on failure nothing is left behind.
Result<std::string> produce(const Core& app, const Context& ctx, NombreLibre& name, const std::string& dir,
                            std::vector<std::string> args, double expected, std::string_view failure) {
    // Kept as a local copy because place can swap the reservation for another name while it still
    // moves from this path.
    std::string wip = name.wip();
    args.push_back(wip);
    RemoveOnExit cleanup{wip};
    auto ran = app.ff().RunProgressEspera(ctx, dir, nullptr, expected, args, 0);
    if (!ran) return fail(Errorf("%s: %w", failure, ran.error()));
    std::string final = TRY(name.place(wip));
    // The file has moved; without this the destructor would unlink whatever has that name by now.
    cleanup.path.clear();
    return final;
}

std::string relOf(const Core& app, const std::string& path) {
    return app.WS.Rel(path).value_or("");
}

}  // namespace

// Applies to takes that start afterwards, since SaveRecording reads the limit once. The value is
// atomic so that it can change while another thread reads it.
void setTomaMaxima(int64_t bytes) {
    gTomaMaxima.store(bytes);
}
int64_t tomaMaxima() {
    return gTomaMaxima.load();
}

// Drops the hold this object already had before taking over the other's; the self check keeps a
// self-move from deleting its own hold.
NombreLibre& NombreLibre::operator=(NombreLibre&& o) noexcept {
    if (this != &o) {
        release();
        folder_ = std::move(o.folder_);
        base_ = std::move(o.base_);
        ext_ = std::move(o.ext_);
        path_ = std::move(o.path_);
        hold_ = std::move(o.hold_);
        // A moved-from string may still have its text, and o would then unlink the hold that now
        // belongs here.
        o.hold_.clear();
    }
    return *this;
}

void NombreLibre::release() {
    if (!hold_.empty()) ::unlink(hold_.c_str());
    hold_.clear();
}

// Reserves a name by claiming a hold file beside it, the candidate plus ".part". The plain name is
// tried first and later ones are numbered, as in "Voz.wav", then "Voz (2).wav".
Result<NombreLibre> freePath(const std::string& folder, std::string_view base, std::string_view ext) {
    std::string b(base), e(ext);
    auto candidate = [&](int n) {
        return n == 1 ? folder + "/" + b + e : folder + "/" + Sprintf("%s (%d)%s", b, n, e);
    };
    auto claimed = TRY(claimFreeName(candidate, 1, 99999, [](const std::string& c) { return c + ".part"; }));
    if (!claimed) return fail(Sprintf("no encontré un nombre libre para %s%s en %s", b, e, folder));
    NombreLibre out;
    out.folder_ = folder;
    out.base_ = b;
    out.ext_ = e;
    out.path_ = claimed->path;
    out.hold_ = claimed->hold;
    return out;
}

// Moves without overwriting: if another file took the name meanwhile, a new one is reserved and
// the move is tried again, up to 100 times. The path returned can therefore differ from the one
// first reserved. Other errors end it at once.
Result<std::string> NombreLibre::place(const std::string& from) {
    for (int attempt = 0; attempt < 100; attempt++) {
        auto moved = renameNoReplace(from, path_);
        if (moved) {
            release();
            return path_;
        }
        if (!moved.error().is(kExist)) return fail(moved.error());
        NombreLibre next = TRY(freePath(folder_, base_, ext_));
        *this = std::move(next);
    }
    return fail(Sprintf("no encontré un nombre libre para %s%s en %s", base_, ext_, folder_));
}

Result<Grabacion> SaveRecording(Core& app, Library& library, const Context& ctx, const Upload& upload,
                                std::string_view kind) {
    TRY(needFF(app));
    std::string prefix, ext;
    std::vector<std::string> codec;
    if (kind == "voz") {
        prefix = "Voz ";
        ext = ".wav";
        codec = {"-vn", "-ac", "1", "-ar", "48000", "-c:a", "pcm_s16le"};
    } else if (kind == "camara") {
        prefix = "Cámara ";
        ext = ".mp4";
        codec = {"-r",       "30",      "-c:v", "libx264", "-preset", "veryfast", "-crf",      "20",
                 "-pix_fmt", "yuv420p", "-c:a", "aac",     "-b:a",    "160k",     "-movflags", "+faststart"};
    } else if (kind == "pantalla") {
        prefix = "Pantalla ";
        ext = ".mp4";
        // x264 needs even sides for yuv420p, and a captured window can have odd ones: 1367x769
        // becomes 1366x768.
        codec = {"-vf",       "scale=trunc(iw/2)*2:trunc(ih/2)*2",
                 "-r",        "30",
                 "-c:v",      "libx264",
                 "-preset",   "veryfast",
                 "-crf",      "21",
                 "-pix_fmt",  "yuv420p",
                 "-c:a",      "aac",
                 "-b:a",      "160k",
                 "-movflags", "+faststart"};
    } else {
        // An unknown kind returns before a folder or file is made.
        return fail("tipo de grabación: voz, camara o pantalla");
    }

    std::string tmpDir = app.WS.Hidden("tmp");
    TRY(mkdirAll(tmpDir, 0755));
    std::string tmp = tmpDir + "/toma-" + randHex(4) + ".webm";
    // O_EXCL makes the open fail if something already has the name, so the take is not written
    // into an existing file.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(pathError("open", tmp, errno));
    // Armed after open succeeds, so a failed open does not remove a file that was already there.
    RemoveOnExit removeTmp{tmp};

    // The whole take is read, up to the limit: a longer one is refused
    // rather than stored cut short.
    const int64_t limit = tomaMaxima();
    int64_t total = 0;
    bool tooBig = false;
    std::optional<Error> writeErr;
    auto copied = upload([&](std::string_view piece) {
        // Tested before writing: a take of exactly the limit passes, and the piece that would
        // exceed it is not stored.
        if (total + int64_t(piece.size()) > limit) {
            tooBig = true;
            return false;
        }
        size_t off = 0;
        // write may take part of a piece, so the loop goes on from off; an interrupted call is
        // tried again.
        while (off < piece.size()) {
            ssize_t w = ::write(fd, piece.data() + off, piece.size() - off);
            if (w < 0) {
                if (errno == EINTR) continue;
                writeErr = pathError("write", tmp, errno);
                return false;
            }
            off += size_t(w);
        }
        total += int64_t(piece.size());
        return true;
    });
    // Closing can report a delayed write error, but an earlier one is kept. Write and size causes
    // are tested before copied, because stopping the callback may also make upload fail with a
    // less exact reason.
    if (::close(fd) != 0 && !writeErr) writeErr = pathError("close", tmp, errno);
    if (writeErr) return fail(*writeErr);
    if (tooBig) return fail("la toma pasa de 4 GB y no se guardó; graba tomas más cortas");
    if (!copied) return fail(copied.error());
    if (total < kTomaMinima) return fail("la toma llegó vacía; revisa que el micrófono o la cámara estén conectados");

    std::string folder = app.WS.Folder("grabaciones");
    TRY(mkdirAll(folder, 0755));
    std::string stamp = Time::now().local().format("2006-01-02 15-04-05");
    // Takes saved within the same second share a stamp, and freePath numbers the later one.
    NombreLibre name = TRY(freePath(folder, prefix + stamp, ext));

    std::vector<std::string> args{"-y", "-i", tmp};
    args.insert(args.end(), codec.begin(), codec.end());
    std::string final = TRY(produce(app, ctx, name, tmpDir, std::move(args), 0, "no pude convertir la toma"));

    // The finished recording stays even when it cannot be probed.
    MediaInfo info = TRY(library.Info(ctx, final));
    app.Bump();
    return Grabacion{relOf(app, final), info.duration};
}

Result<std::string> EnhanceVoice(Core& app, Library& library, const Context& ctx, const std::string& path) {
    TRY(needFF(app));
    auto abs = app.WS.Abs(path);
    if (!abs || !fileExists(*abs)) return fail(Sprintf("no encuentro %s", path));
    std::string dir = pathDir(*abs);
    // Removes the suffix before adding it, so enhancing "nota (mejorada).wav" gives "nota
    // (mejorada) (2).wav" instead of a doubled suffix.
    std::string base = trimSuffix(stem(*abs), " (mejorada)") + " (mejorada)";
    NombreLibre name = TRY(freePath(dir, base, ".wav"));
    // High-pass at 80 Hz, spectral noise reduction, a gentle compressor and
    // loudness brought to -16 LUFS, as 48 kHz 16-bit PCM.
    const std::string filtro =
        "highpass=f=80,afftdn=nr=12:nf=-30:tn=1,acompressor=threshold=0.089:ratio=3:attack=5:release=120:makeup=2,"
        "loudnorm=I=-16:TP=-1.5:LRA=11";
    std::vector<std::string> args{"-y", "-i", *abs, "-vn", "-af", filtro, "-ar", "48000", "-c:a", "pcm_s16le"};
    std::string final = TRY(produce(app, ctx, name, dir, std::move(args), 0, "no pude mejorar la voz"));
    app.Bump();
    return relOf(app, final);
}

Result<std::string> ExtractAudio(Core& app, Library& library, const Context& ctx, const std::string& path,
                                 std::string_view format) {
    TRY(needFF(app));
    auto abs = app.WS.Abs(path);
    if (!abs || !fileExists(*abs)) return fail(Sprintf("no encuentro %s", path));
    MediaInfo info = TRY(library.Info(ctx, *abs));
    // Refused here with a clear reason, since mapping an audio track that does not exist would
    // make ffmpeg fail below.
    if (!info.hasAudio) return fail("ese video no tiene sonido");
    std::string ext;
    std::vector<std::string> codec;
    if (format.empty() || format == "mp3") {
        ext = ".mp3";
        codec = {"-c:a", "libmp3lame", "-q:a", "2"};
    } else if (format == "m4a") {
        ext = ".m4a";
        codec = {"-c:a", "aac", "-b:a", "192k"};
    } else if (format == "wav") {
        ext = ".wav";
        codec = {"-c:a", "pcm_s16le", "-ar", "48000"};
    } else {
        return fail("formato de audio: mp3, m4a o wav");
    }
    std::string folder = app.WS.Folder("audios");
    TRY(mkdirAll(folder, 0755));
    NombreLibre name = TRY(freePath(folder, stem(*abs) + " (audio)", ext));
    // When the video has several audio tracks, 0:a:0 takes the first.
    std::vector<std::string> args{"-y", "-i", *abs, "-vn", "-map", "0:a:0"};
    args.insert(args.end(), codec.begin(), codec.end());
    std::string final =
        TRY(produce(app, ctx, name, folder, std::move(args), info.duration, "no pude extraer el audio"));
    app.Bump();
    return relOf(app, final);
}

}  // namespace studio
