/*
 * Finds ffmpeg and ffprobe and runs them as child processes to probe media, take stills, render
 * with progress and detect scene cuts. Callers' arguments pass through entradasLimitadas, which
 * restricts what each input may open, before a process starts. Short jobs go through run under a
 * time limit. Renders have no total limit; a watchdog thread ends them when their progress stops
 * moving. Error output is cut down to its last useful lines before it reaches a message.
 */
#include "core/ffmpeg.h"
#include "core/clase.h"

#include "base/filepath.h"
#include "platform/userdirs.h"

#include <re2/re2.h>

#include <csignal>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "core/ffmpeg_filtro.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "core/workspace.h"
#include "platform/process.h"

namespace studio {

namespace {

// Seconds, shared by the whole process and atomic because runs on other threads read them. A run
// reads them as it starts, so a change counts for later runs. A tick of 0 means that it is worked
// out from the run's own limit.
std::atomic<double> gStallAllowance{300};
std::atomic<double> gWatchdogTick{0};
std::atomic<double> gScenesAllowance{600};

// ffprobe writes many numbers as text; whatever does not parse counts as 0, which Probe takes as
// not known.
double numberOr0(std::string_view s) {
    return parseFloat(s).value_or(0);
}

// The steady clock does not jump when the system time is set, so the difference of two readings is
// a true wait.
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The parts of ffprobe's answer that Probe reads.
struct ProbeDisposition {
    // 1 marks a cover picture stored as a video stream, as music files often have.
    int attached_pic = 0;
    static constexpr auto jsonFields() { return std::tuple{field("attached_pic", &ProbeDisposition::attached_pic)}; }
};
struct ProbeSideData {
    double rotation = 0;
    static constexpr auto jsonFields() { return std::tuple{field("rotation", &ProbeSideData::rotation)}; }
};
struct ProbeStream {
    std::string codec_type, codec_name;
    int width = 0, height = 0;
    // Kept as text because ffprobe sends them so: the rate is a fraction such as 30000/1001.
    std::string avg_frame_rate, duration;
    ProbeDisposition disposition;
    std::map<std::string, std::string> tags;
    std::vector<ProbeSideData> side_data_list;
    static constexpr auto jsonFields() {
        return std::tuple{field("codec_type", &ProbeStream::codec_type),
                          field("codec_name", &ProbeStream::codec_name),
                          field("width", &ProbeStream::width),
                          field("height", &ProbeStream::height),
                          field("avg_frame_rate", &ProbeStream::avg_frame_rate),
                          field("duration", &ProbeStream::duration),
                          field("disposition", &ProbeStream::disposition),
                          field("tags", &ProbeStream::tags),
                          field("side_data_list", &ProbeStream::side_data_list)};
    }
};
struct ProbeFormat {
    std::string duration;
    static constexpr auto jsonFields() { return std::tuple{field("duration", &ProbeFormat::duration)}; }
};
struct ProbeAnswer {
    ProbeFormat format;
    std::vector<ProbeStream> streams;
    static constexpr auto jsonFields() {
        return std::tuple{field("format", &ProbeAnswer::format), field("streams", &ProbeAnswer::streams)};
    }
};

// The containers the studio reads media from: each holds its own pictures
// or sound and names no other file. Playlists, lists and the like (hls,
// concat, dash ...) are not among them: their content would make ffmpeg open
// files the studio never handed it.
constexpr const char* kFormatosMedios =
    "mov,matroska,avi,mpegts,mpeg,flv,asf,mp3,wav,w64,aiff,caf,aac,ogg,flac,image2,png_pipe,jpeg_pipe,webp_pipe,"
    "bmp_pipe,tiff_pipe,gif,apng,mjpeg,h264,hevc";

// What ffmpeg and ffprobe are told before every input they read: local
// files alone, of the containers above.
std::vector<std::string> soloMedios() {
    // The protocol pair must stay first: entradasLimitadas keeps just the first two items for an
    // input with a forced format.
    return {"-protocol_whitelist", "file", "-format_whitelist", kFormatosMedios};
}

// The arguments with the limits above before every "-i". An input whose
// format the studio names itself ("-f lavfi") keeps it and is only held to
// local files.
std::vector<std::string> entradasLimitadas(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    out.reserve(args.size() + 8);
    // Starts again after each input, so that an "-f" counts for its own input alone. In "-f lavfi
    // -i color -i a.mp4" the first input gets the protocol limit and the second gets both limits.
    size_t inputStart = 0;  // where the options of the current input begin in out
    for (size_t i = 0; i < args.size(); i++) {
        // An "-i" with nothing after it is copied as it stands.
        if (args[i] == "-i" && i + 1 < args.size()) {
            bool forced = std::find(out.begin() + ptrdiff_t(inputStart), out.end(), "-f") != out.end();
            std::vector<std::string> limits = soloMedios();
            if (forced) limits.resize(2);
            out.insert(out.end(), limits.begin(), limits.end());
            out.push_back(args[i]);
            // Takes the value together with its option, so an input that happens to be called "-i"
            // is not read as another option.
            out.push_back(args[++i]);
            inputStart = out.size();
            continue;
        }
        out.push_back(args[i]);
    }
    return out;
}

// The format ffprobe found in a file it refused, from its debug lines.
std::string formatoSondeado(const FF& ff, const Context& ctx, const std::string& path) {
    // The line with the format's name appears at debug level on the error output. The run is
    // expected to fail, so its status is not looked at.
    std::vector<std::string> args{"-v", "debug"};
    for (auto& a : soloMedios()) args.push_back(a);
    args.push_back(path);
    ProcessSpec spec;
    spec.path = ff.ffprobe;
    spec.args = std::move(args);
    spec.out = Output::discard();
    spec.atarAlPrograma = true;
    ProcessResult r = runProcess(ctx, std::move(spec));
    // From "Format hls probed with size=2048" it takes "hls".
    static const RE2 pattern(R"(Format (\S+) probed with size)");
    std::string name;
    if (RE2::PartialMatch(r.err, pattern, &name)) return name;
    return "";
}

// The name of a signal: "señal SIGSEGV".
std::string senal(int sig) {
    // The abbreviation comes without its prefix, "SEGV" for signal 11, and is null for a number
    // without a name.
    const char* abbrev = sigabbrev_np(sig);
    return abbrev ? Sprintf("señal SIG%s", abbrev) : Sprintf("señal %d", sig);
}

}  // namespace

namespace {

// The level tag of one line of ffmpeg's error output: "[error] ...", or
// "[Parsed_x @ 0x...] [error] ..." for a filter; empty without one.
std::string_view levelOf(std::string_view line) {
    // In "[Parsed_x @ 0x1] [error] bad" the search stops at the first closing bracket, and two
    // characters on is the bracket that opens "[error]". Without that pair the tag must open the
    // line. The result points into the given line, which has to outlive it.
    size_t open = line.find("] [");
    size_t at = open == std::string_view::npos ? 0 : open + 2;
    if (at >= line.size() || line[at] != '[') return {};
    size_t close = line.find(']', at);
    if (close == std::string_view::npos) return {};
    return line.substr(at + 1, close - at - 1);
}

bool isErrorLevel(std::string_view lv) {
    return lv == "error" || lv == "fatal" || lv == "panic";
}

}  // namespace

// Sorts the lines into errors and others and returns the last n of the errors, or of the others
// when there is no error. Information and debug lines are dropped, so the others are warnings and
// lines without a level.
std::string ultimosErrores(std::string_view errText, size_t n) {
    auto level = levelOf;
    auto strip = [](std::string_view line, std::string_view lv) {
        std::string tag = "[" + std::string(lv) + "] ";
        std::string out(line);
        // Takes out the level tag alone; the name of the filter before it stays, as it tells where
        // the error arose.
        if (size_t at = out.find(tag); at != std::string::npos) out.erase(at, tag.size());
        return out;
    };
    std::vector<std::string> errors, others;
    for (std::string_view line : split(errText, "\n")) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trimSpace(line).empty()) continue;
        std::string_view lv = level(line);
        if (isErrorLevel(lv)) {
            errors.push_back(strip(line, lv));
        } else if (lv != "info" && lv != "verbose" && lv != "debug" && lv != "trace") {
            others.push_back(lv.empty() ? std::string(line) : strip(line, lv));
        }
    }
    std::vector<std::string>& chosen = errors.empty() ? others : errors;
    // With 12 lines and n at 8 the first 4 go, and the rest keep their order.
    if (chosen.size() > n) chosen.erase(chosen.begin(), chosen.end() - long(n));
    return join(chosen, "\n");
}

void setStallAllowance(double seconds) {
    gStallAllowance.store(seconds);
}
double stallAllowance() {
    return gStallAllowance.load();
}
void setScenesAllowance(double seconds) {
    gScenesAllowance.store(seconds);
}
double scenesAllowance() {
    return gScenesAllowance.load();
}
void setWatchdogTick(double seconds) {
    gWatchdogTick.store(seconds);
}

// Folders are tried in order, the environment's first, and one counts only if it holds both tools,
// so that the pair comes from the same place. On the search path each tool is looked up by itself;
// one not found leaves an empty path, which the methods refuse with kSinFFmpeg.
FF findFFEn(const std::string& envDir, const std::string& exeDir) {
    std::vector<std::string> dirs;
    if (!envDir.empty()) dirs.push_back(envDir);
    if (!exeDir.empty()) {
        dirs.push_back(exeDir + "/ffmpeg/bin");
        dirs.push_back(exeDir + "/ffmpeg");
        dirs.push_back(exeDir);
    }
    for (const auto& d : dirs) {
        std::string a = d + "/ffmpeg", b = d + "/ffprobe";
        if (fileExists(a) && fileExists(b)) return FF{a, b};
    }
    FF ff;
    if (auto p = lookPath("ffmpeg")) ff.ffmpeg = *p;
    if (auto p = lookPath("ffprobe")) ff.ffprobe = *p;
    return ff;
}

FF FindFF() {
    const char* env = std::getenv("BRENK_FFMPEG_DIR");
    auto dir = executableDir();
    return findFFEn(env ? env : "", dir ? *dir : "");
}

Result<std::string> FF::run(const Context& ctx, const std::string& tool, const std::vector<std::string>& args) const {
    if (tool.empty()) return fail(kSinFFmpeg);
    FiltroArchivo filtro = filtroPorArchivo(tool, args);
    ProcessSpec spec;
    spec.path = tool;
    spec.args = entradasLimitadas(filtro.args);
    spec.atarAlPrograma = true;
    ProcessResult r = runProcess(ctx, std::move(spec));
    // Called before the status is examined, so that it runs after success and failure alike.
    filtro.limpiar();
    if (!r.ok()) {
        Error e = Errorf("%s: %w: %s", pathBase(tool), r.status.error(), tail(r.err, 6));
        // What the tool printed before it failed travels with the error, for a caller that can
        // still use it.
        auto d = std::make_shared<FFSalida>();
        d->out = std::move(r.out);
        e.withDetail(d);
        return fail(e);
    }
    return std::move(r.out);
}

// Like run, but stops the tool as soon as its output would pass maxOut bytes, instead of
// collecting it all first.
Result<std::string> FF::runTope(const Context& ctx, const std::string& tool, const std::vector<std::string>& args,
                                size_t maxOut) const {
    if (tool.empty()) return fail(kSinFFmpeg);
    // The cap cancels this derived context, which leaves the caller's own untouched.
    auto [c, cancel] = withCancel(ctx);
    CancelOnExit co{cancel};
    FiltroArchivo filtro = filtroPorArchivo(tool, args);
    ProcessSpec spec;
    spec.path = tool;
    spec.args = entradasLimitadas(filtro.args);
    spec.atarAlPrograma = true;
    // Both touched on the run's reader thread alone until the run is over.
    std::string out;
    bool demasiado = false;
    spec.out = Output::bytes([&, cancelRun = cancel](std::string_view piece) {
        // More pieces can arrive between the cancel and the end of the process; they are dropped.
        if (demasiado) return;
        // The stored output never exceeds maxOut, so the subtraction cannot wrap. With a cap of 10
        // and 8 bytes held, a piece of 3 ends the run and no part of it is stored.
        if (piece.size() > maxOut - out.size()) {
            demasiado = true;
            cancelRun();
            return;
        }
        out.append(piece);
    });
    ProcessResult r = runProcess(c, std::move(spec));
    filtro.limpiar();
    // Tested before the status: the cancel makes the run fail too, and its error would hide the
    // real cause.
    if (demasiado)
        return fail(Error(Sprintf("%s: la salida pasa de %d bytes", pathBase(tool), maxOut), kSalidaDeMas));
    if (!r.ok()) return fail(Errorf("%s: %w: %s", pathBase(tool), r.status.error(), tail(r.err, 6)));
    return out;
}

Result<MediaInfo> FF::Probe(const Context& ctx, const std::string& path) const {
    if (ffprobe.empty()) return fail(kSinFFmpeg);
    // The 30 seconds cover the second ffprobe run as well, the one that names a refused format.
    auto [c, cancel] = withTimeout(ctx, 30);
    CancelOnExit co{cancel};
    std::vector<std::string> args{"-v", "error", "-print_format", "json", "-show_format", "-show_streams"};
    for (auto& a : soloMedios()) args.push_back(a);
    args.push_back(path);
    auto probed = run(c, ffprobe, args);
    // A refusal by the limits is told from a damaged file by ffprobe's wording, so that the user
    // reads which format was found.
    if (!probed && contains(probed.error().text(), "not on whitelist")) {
        std::string name = formatoSondeado(*this, c, path);
        if (name.empty()) name = "desconocido";
        return fail(
            Sprintf("%s no se puede usar: su contenido es de formato %s, no un video, audio o imagen que "
                    "Tolvane abra (las listas y los formatos que nombran otros archivos no se abren)",
                    pathBase(path), name));
    }
    std::string out = TRY(std::move(probed));
    ProbeAnswer a = TRY(decodeJson<ProbeAnswer>(out));

    MediaInfo mi;
    mi.duration = numberOr0(a.format.duration);
    for (const auto& s : a.streams) {
        if (s.codec_type == "audio") {
            mi.hasAudio = true;
            // The stream's own length steps in only while the container has given none.
            if (mi.duration == 0) mi.duration = numberOr0(s.duration);
        } else if (s.codec_type == "video" && s.disposition.attached_pic != 1 && !mi.hasVideo) {
            mi.hasVideo = true;
            mi.width = s.width;
            mi.height = s.height;
            mi.codec = s.codec_name;
            double rot = 0;
            if (auto it = s.tags.find("rotate"); it != s.tags.end()) rot = numberOr0(it->second);
            for (const auto& sd : s.side_data_list) {
                // A rotation in the side data overrides the one in the tags.
                if (sd.rotation != 0) rot = sd.rotation;
            }
            // A quarter turn swaps the sides: 1920x1080 with a rotation of -90 is shown as
            // 1080x1920, while 180 changes nothing. The finite test is needed because fmod of an
            // infinity is NaN, which differs from 0 and would swap them.
            if (std::isfinite(rot) && std::fmod(std::trunc(rot), 180) != 0) std::swap(mi.width, mi.height);
            auto parts = split(s.avg_frame_rate, "/");
            if (parts.size() == 2) {
                double num = numberOr0(parts[0]), den = numberOr0(parts[1]);
                // 30000/1001 gives about 29.97. A rate of 0/0 leaves fps as it was.
                if (den > 0) mi.fps = num / den;
            }
            if (mi.duration == 0) mi.duration = numberOr0(s.duration);
        }
    }
    // ffprobe can report a short length for a picture; here an image has none.
    if (KindOf(path) == "image") mi.duration = 0;
    return mi;
}

// Checks that a downloaded file is what its class says, by probing the content. A class other than
// "image" or "audio" is held to the rules for video.
Result<void> esDeClase(const Context& ctx, const FF& ff, const std::string& path, std::string_view clase) {
    std::string_view nombre = clase == "image" ? "una imagen" : clase == "audio" ? "un sonido" : "un video";
    auto st = pathStamp(path);
    // An empty or missing file gets its own message and ffprobe is not started.
    if (!st || st->size == 0) return fail(Errorf("el archivo descargado no es %s: llegó vacío", nombre));
    auto mi = ff.Probe(ctx, path);
    if (!mi) return fail(Errorf("el archivo descargado no es %s: %w", nombre, mi.error()));
    // ffprobe lists a still picture as a video stream, so an image needs just that stream, and a
    // video must have a length too.
    bool ok = clase == "audio"   ? mi->hasAudio
              : clase == "image" ? mi->hasVideo
                                 : mi->hasVideo && mi->duration > 0;
    if (!ok) return fail(Errorf("el archivo descargado no es %s", nombre));
    return {};
}

Result<void> FF::Frame(const Context& ctx, const std::string& input, int width, double t,
                       const std::string& out) const {
    if (ffmpeg.empty()) return fail(kSinFFmpeg);
    TRY(mkdirAll(pathDir(out), 0755));
    auto [c, cancel] = withTimeout(ctx, 60);
    CancelOnExit co{cancel};
    std::vector<std::string> args{"-v", "error", "-y"};
    if (KindOf(input) != "image" && t > 0) {
        // Placed before the input, the option seeks there instead of decoding all that comes
        // earlier. An image has no time to seek to.
        args.push_back("-ss");
        args.push_back(Sprintf("%.3f", t));
    }
    // The -2 works out an even height that keeps the proportions: width 640 turns 1920x1080 into
    // 640x360. Without a width the picture is shrunk to 1920 at most and not enlarged. The quotes
    // keep the comma of min from ending the filter.
    std::string scale = width > 0 ? Sprintf("scale=%d:-2", width) : "scale='min(iw,1920)':-2";
    args.insert(args.end(), {"-i", input, "-frames:v", "1", "-vf", scale, "-q:v", "3", out});
    TRY(run(c, ffmpeg, args));
    // ffmpeg can end without an error and still write no frame, for one when the time lies past
    // the end.
    if (!fileExists(out)) return fail("ffmpeg no produjo el fotograma (¿tiempo fuera del video?)");
    return {};
}

// Runs a render, reports its progress from 0 to 1 and stops it if it no longer advances. Three
// threads of work meet here: the line readers, the watchdog and this one, which waits for the
// process. They use this function's locals, so the process and the watchdog must both be over
// before it returns.
Result<void> FF::RunProgressEspera(const Context& ctx, const std::string& dir, ProgressFunc progress, double expected,
                                   const std::vector<std::string>& args, double extraWait) const {
    if (ffmpeg.empty()) return fail(kSinFFmpeg);
    // A length that is not a finite number of seconds (a broken project) is
    // no length: the watchdog and its message count with finite ones only.
    if (!std::isfinite(expected) || expected < 0) expected = 0;
    if (!std::isfinite(extraWait) || extraWait < 0) extraWait = 0;
    FiltroArchivo filtro = filtroPorArchivo(ffmpeg, args);
    // Each error line carries its level, so that a failure reports what went
    // wrong rather than the stream listing before it.
    std::vector<std::string> full{"-hide_banner", "-nostats", "-loglevel", "level+info", "-progress", "pipe:1", "-y"};
    // Limits go on the caller's arguments alone; the progress options hold no input.
    auto limited = entradasLimitadas(filtro.args);
    full.insert(full.end(), limited.begin(), limited.end());

    // The longest wait without any advance, not the length of the run. A render of 600 s with the
    // usual allowance of 300 and no extra wait is stopped after 900 s of standstill.
    double limit = extraWait + stallAllowance() + expected;
    int64_t limitNs = int64_t(limit * 1e9);
    // Starts at the present, so time spent before the first progress line counts as standstill.
    std::atomic<int64_t> lastAdvance{nowNs()};
    std::atomic<bool> stalled{false};
    std::map<std::string, std::string> lastSeen;

    ProcessSpec spec;
    spec.path = ffmpeg;
    spec.args = std::move(full);
    spec.dir = dir;
    spec.atarAlPrograma = true;
    spec.out = Output::lines([&](std::string_view line) {
        size_t eq = line.find('=');
        std::string key(line.substr(0, eq));
        std::string value(eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1));
        // ffmpeg repeats its progress block even when nothing moves, so a value counts as advance
        // only if it differs from the last one seen for its key.
        if ((key == "frame" || key == "out_time_us" || key == "total_size") && value != "N/A" &&
            lastSeen[key] != value) {
            lastSeen[key] = value;
            lastAdvance.store(nowNs());  // only real advance counts for the watchdog
        }
        if ((key == "out_time_us" || key == "out_time_ms") && eq != std::string_view::npos && progress &&
            expected > 0) {
            // Both carry microseconds; ffmpeg starts some runs below zero.
            double share = numberOr0(value) / 1e6 / expected;
            // With 10 s expected, out_time_us=2500000 gives 0.25. The clamp covers negative times
            // and runs longer than expected; NaN passes through a clamp, hence the separate test.
            progress(std::isnan(share) ? 0 : std::clamp(share, 0.0, 1.0));
        }
    });
    // An export can run for hours; only the end of what it says is shown.
    ErrTail errTail;
    spec.err = Output::lines([&](std::string_view line) { errTail.add(line); });
    auto proc = startProcess(ctx, std::move(spec));
    if (!proc) return fail(proc.error());

    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
    std::thread watchdog([&] {
        double tickSec = gWatchdogTick.load();
        // Without a set tick it looks 20 times per limit: every 45 s for a limit of 900 s.
        auto tick = std::chrono::nanoseconds(tickSec > 0 ? int64_t(tickSec * 1e9) : limitNs / 20);
        if (tick.count() <= 0) tick = std::chrono::milliseconds(1);
        std::unique_lock lk(mu);
        // Wakes at each tick to look at the clock, or at once when the run has ended.
        while (!cv.wait_for(lk, tick, [&] { return ended; })) {
            if (nowNs() - lastAdvance.load() > limitNs) {
                stalled.store(true);
                (void)KillTree(&*proc);
                return;
            }
        }
    });
    auto waited = proc->wait();
    {
        std::lock_guard lk(mu);
        // Set under the mutex, so the watchdog cannot miss the notice between testing the flag and
        // going to sleep.
        ended = true;
    }
    cv.notify_all();
    // Must come before the results are read and the locals go away, as the watchdog uses both the
    // process and the flags.
    watchdog.join();
    filtro.limpiar();

    if (waited) {
        // The last progress line is the last frame's start, short of the whole.
        if (progress && expected > 0) progress(1);
        return {};
    }
    // Standstill and cancellation are tested before the signal, because both end the process by
    // force and would otherwise look like a crash.
    if (stalled.load()) return fail(Sprintf("ffmpeg no avanzó en %d minutos y se detuvo", int(std::round(limit / 60))));
    if (auto e = ctx.err(); !e) {
        Error err("render cancelado");
        // The kind is copied, so a caller can still tell the cause although the text is replaced.
        if (const ErrorKind* k = e.error().kind()) err.withKind(*k);
        return fail(err);
    }
    std::string lines = ultimosErrores(errTail.text(), 8);
    if (const ExitDetail* exit = waited.error().as<ExitDetail>(); exit && exit->signal != 0) {
        std::string why = exit->signal == SIGKILL ? "lo cerró el sistema (¿memoria agotada?)" : senal(exit->signal);
        std::string msg = "ffmpeg se detuvo: " + why;
        return fail(lines.empty() ? msg : msg + "\n" + lines);
    }
    return fail(Sprintf("ffmpeg falló: %s", lines));
}

// Keeps the newest max_ lines, each cut to lineBytes_, and moves an error that falls out into a
// second list of the same size. Memory stays bounded however long the run lasts.
void ErrTail::add(std::string_view line) {
    std::lock_guard lk(mu_);
    lines_.emplace_back(line.substr(0, lineBytes_));
    if (lines_.size() <= max_) return;
    // An error line that scrolls out is kept among the last errors: the
    // message names the errors first, however much came after them.
    if (isErrorLevel(levelOf(lines_.front()))) {
        errors_.push_back(std::move(lines_.front()));
        if (errors_.size() > max_) errors_.pop_front();
    }
    lines_.pop_front();
}

std::string ErrTail::text() const {
    std::lock_guard lk(mu_);
    std::string out;
    // Lines in errors_ left lines_ earlier, so this order is that of their arrival, and a line is
    // in one list only.
    for (const auto* list : {&errors_, &lines_}) {
        for (const auto& l : *list) {
            if (!out.empty()) out += '\n';
            out += l;
        }
    }
    return out;
}

// Lists the times where the picture changes by more than the threshold. ffmpeg lets through just
// the frames that pass the test and showinfo prints one line for each, from which the times are
// read.
Result<std::vector<double>> FF::Scenes(const Context& ctx, const std::string& path, double start, double length,
                                       double threshold) const {
    if (ffmpeg.empty()) return fail(kSinFFmpeg);
    // Written as a negation so that NaN is refused as well.
    if (!(threshold > 0 && threshold < 1)) return fail("el umbral va entre 0 y 1 (0.3 suele andar bien)");
    std::vector<std::string> args{"-hide_banner", "-nostats"};
    // Seeking before the input makes ffmpeg count time from the start point, and it is not added
    // back: with start at 60, a cut at 75 s of the file is listed as 15.
    if (start > 0) {
        args.push_back("-ss");
        args.push_back(Sprintf("%.3f", start));
    }
    if (length > 0) {
        args.push_back("-t");
        args.push_back(Sprintf("%.3f", length));
    }
    // The escaped comma belongs to gt; a bare one would end the select filter. Comparing at 320
    // pixels wide saves work. showinfo writes at information level, so the log level is not
    // lowered in this command.
    std::string filter = Sprintf("scale=320:-2,select='gt(scene\\,%.3f)',showinfo", threshold);
    args.insert(args.end(), {"-i", path, "-an", "-sn", "-vf", filter, "-f", "null", "-"});

    // The limit grows with the stretch asked for: 120 s gives 720 with the usual allowance. A
    // length of 0 reads to the end under the allowance alone.
    auto [c, cancel] = withTimeout(ctx, scenesAllowance() + std::max(0.0, length));
    CancelOnExit co{cancel};
    ProcessSpec spec;
    spec.path = ffmpeg;
    spec.args = entradasLimitadas(args);
    spec.out = Output::discard();
    spec.atarAlPrograma = true;
    ProcessResult r = runProcess(c, std::move(spec));
    if (!r.ok()) return fail(Errorf("ffmpeg: %w: %s", r.status.error(), tail(r.err, 4)));

    static const RE2 pattern(R"(pts_time:\s*([0-9.]+))");
    std::vector<double> cuts;
    re2::StringPiece input(r.err);
    std::string num;
    // Each match moves the input past itself, so the loop ends when no time is left; no cuts gives
    // an empty list, not an error.
    while (RE2::FindAndConsume(&input, pattern, &num)) {
        if (auto v = parseFloat(num)) cuts.push_back(roundMs(*v));
    }
    return cuts;
}

}  // namespace studio
