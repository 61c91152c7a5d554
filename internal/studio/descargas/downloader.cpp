/*
 * Downloads video or sound from a link by running yt-dlp as a child process and files the result
 * in the work folder. Start checks the input, records the download in list_ and hands run to a
 * background task. There run follows the program's output, watches the free disk, checks the file
 * and moves it into place, and the task then sets the final status. mu_ guards list_ and cancel_,
 * which the callers and the tasks share. Info asks for a link's metadata without downloading, and
 * Update installs yt-dlp when the studio's own copy is absent or altered.
 */
#include "descargas/downloader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "descargas/ytdlp.h"
#include "project/editortools.h"
#include "project/tracks.h"

namespace studio {

namespace {

constexpr size_t kMaxLista = 20;
constexpr int kMaxEnCurso = 3;
constexpr double kInfoSeconds = 90;
// Seconds between progress updates of a record, as each one takes the lock and bumps the core; a
// line at 100 % passes at once.
constexpr double kActualizarCada = 0.4;

constexpr std::string_view kFaltaYtdlp = "falta yt-dlp: instálalo desde «Tu equipo» (Descargar de redes)";

// Seconds between looks at the free disk. A run can go on writing this long past the margin before
// it is noticed, so kMargenLibre has to cover what arrives meanwhile.
constexpr double kMirarDiscoCada = 0.25;

// The bytes of the files under dir.
int64_t bytesDentro(const std::string& dir) {
    int64_t total = 0;
    std::error_code ec;
    // The error codes keep the walk from throwing: if a folder cannot be read, the count ends and
    // the sum so far is returned.
    for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (it->is_regular_file(e)) total += int64_t(it->file_size(e));
    }
    return total;
}

// The free disk where a run writes: its file system's, or the test's source
// (BRENK_DESCARGA_LIBRE less what the run wrote).
Result<int64_t> libreEn(const std::string& dir) {
    if (const char* v = std::getenv(kLibreTestHook); v && *v) return std::atoll(v) - bytesDentro(dir);
    return freeSpace(dir);
}

// The first "<number>%" of a text.
std::optional<double> porcentaje(std::string_view s) {
    // A number without the sign is skipped whole, so "3 of 45.2%" gives 45.2; a text with no
    // percentage gives nothing.
    for (size_t i = 0; i < s.size(); i++) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) continue;
        size_t j = i;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) j++;
        if (j + 1 < s.size() && s[j] == '.' && std::isdigit(static_cast<unsigned char>(s[j + 1]))) {
            j++;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) j++;
        }
        if (j < s.size() && s[j] == '%') return std::strtod(std::string(s.substr(i, j - i)).c_str(), nullptr);
        // Goes on after the number just read; j is past i, so the loop moves forward.
        i = j - 1;
    }
    return std::nullopt;
}

// A regular file lying inside folder (links resolved on both sides).
bool dentroDe(const std::string& folder, const std::string& path) {
    auto f = resolvePath(folder);
    auto p = resolvePath(path);
    if (!f || !p) return false;
    auto rel = pathRel(*f, *p);
    if (!rel || *rel == "." || hasPrefix(*rel, "..")) return false;
    struct stat st {};
    // lstat looks at the path itself, so a link is refused even when its target lies inside the
    // folder.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The last entry of the folder, in name order, that is a finished file.
std::string ultimoArchivo(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (!e.is_regular_file(ec) || e.is_symlink(ec)) continue;
        std::string n = e.path().filename().string();
        // yt-dlp uses both endings for unfinished work, which must not be taken for the result.
        if (hasSuffix(n, ".part") || hasSuffix(n, ".ytdl")) continue;
        names.push_back(n);
    }
    if (names.empty()) return "";
    std::sort(names.begin(), names.end());
    return pathJoin(folder, names.back());
}

// A file that the library shows as a video or a sound and that ffprobe reads
// as one; anything else is refused (and goes with the run's folder).
Result<void> esMedio(const Context& ctx, const FF& ff, const std::string& path) {
    // Without ffprobe the content cannot be checked, so the file is refused instead of being kept
    // on the strength of its name.
    if (ff.ffprobe.empty()) return fail(kSinFFmpeg);
    std::string kind = KindOf(pathBase(path));
    bool medio = false;
    // The extension comes first, so ffprobe does not run on a file that the library would not
    // show; a probe that fails counts as no media.
    if (kind == "video" || kind == "audio") {
        auto info = ff.Probe(ctx, path);
        medio = info && (info->hasVideo || info->hasAudio);
    }
    if (!medio)
        return fail(Errorf("el enlace no trajo un video ni un sonido, así que no se guardó: %s", pathBase(path)));
    return {};
}

}  // namespace

Result<std::string> cleanURL(std::string_view url) {
    std::string u = trimSpace(url);
    if (!hasPrefix(u, "http://") && !hasPrefix(u, "https://")) return fail("pega un enlace que empiece con https://");
    // The ends are already trimmed, so a blank found here lies inside the link, as when two links
    // are pasted together.
    if (u.size() > 2000 || u.find_first_of(" \n\r\t") != std::string::npos) return fail("el enlace no es válido");
    return u;
}

Result<std::vector<std::string>> browserFlag(std::string_view browser) {
    std::string b = foldName(browser);
    if (b.empty() || b == "no" || b == "ninguno") return std::vector<std::string>{};
    // Only a word of this list becomes an argument, so free text from the caller cannot reach
    // yt-dlp's command line this way.
    for (const char* ok : {"edge", "chrome", "firefox", "brave", "opera", "vivaldi", "chromium"})
        if (b == ok) return std::vector<std::string>{"--cookies-from-browser", b};
    return fail("navegador: edge, chrome, firefox, brave, opera o vivaldi");
}

Result<std::vector<std::string>> ytdlpArgs(std::string_view mode, std::string_view quality, std::string_view format) {
    std::string sortKey;
    if (quality.empty() || quality == "max") {
    } else if (quality == "2160" || quality == "1440" || quality == "1080" || quality == "720" || quality == "480" ||
               quality == "360") {
        sortKey = "res:" + std::string(quality);
    } else {
        return fail("calidad: max, 2160, 1440, 1080, 720, 480 o 360");
    }
    // yt-dlp weighs sort fields from left to right, so the resolution goes in front: 1080 with mp4
    // gives "res:1080,codec:h264,ext:mp4:m4a". It is a preference and not a filter, so a link
    // without that height can still be downloaded.
    auto sortList = [&](std::vector<std::string> items) {
        if (!sortKey.empty()) items.insert(items.begin(), sortKey);
        return join(items, ",");
    };
    std::vector<std::string> a;
    if (mode.empty() || mode == "av") {
        // Asks for the best video and the best sound to be joined, or the best single file when
        // there is no such pair.
        a = {"-f", "bv*+ba/b"};
        if (format.empty() || format == "mp4") {
            a.insert(a.end(), {"-S", sortList({"codec:h264", "ext:mp4:m4a"}), "--merge-output-format", "mp4"});
        } else if (format == "mkv") {
            // An mkv file holds nearly any codec, so there is no codec preference here, only the
            // resolution when one was chosen.
            if (!sortKey.empty()) a.insert(a.end(), {"-S", sortKey});
            a.insert(a.end(), {"--merge-output-format", "mkv"});
        } else if (format == "webm") {
            a.insert(a.end(), {"-S", sortList({"ext:webm:webm"}), "--merge-output-format", "webm"});
        } else {
            return fail("formato de video: mp4, mkv o webm");
        }
        return a;
    }
    if (mode == "video") {
        a = {"-f", "bv*/b"};
        if (format.empty() || format == "mp4") {
            a.insert(a.end(), {"-S", sortList({"codec:h264", "ext:mp4"}), "--remux-video", "mp4"});
        } else if (format == "mkv" || format == "webm") {
            if (!sortKey.empty()) a.insert(a.end(), {"-S", sortKey});
            a.insert(a.end(), {"--remux-video", std::string(format)});
        } else {
            return fail("formato de video: mp4, mkv o webm");
        }
        a.insert(a.end(), {"--postprocessor-args", "VideoRemuxer:-an"});
        return a;
    }
    if (mode == "audio") {
        if (!(format.empty() || format == "mp3" || format == "m4a" || format == "wav" || format == "opus"))
            return fail("formato de audio: mp3, m4a, wav u opus");
        // "ba/b" falls back to a file with picture when there is no separate sound, and -x then
        // extracts it. Quality 0 is the best on yt-dlp's scale.
        return std::vector<std::string>{
            "-f", "ba/b", "-x", "--audio-format", format.empty() ? "mp3" : std::string(format), "--audio-quality", "0"};
    }
    return fail("qué bajar: av (video con sonido), video (sin sonido) o audio");
}

std::string ytdlpError(std::string_view errOutput) {
    std::vector<std::string> lines;
    for (auto& l : split(errOutput, "\n")) lines.push_back(trimSpace(l));
    std::optional<std::string> text;
    // Each ERROR line replaces the one before, so the last one is the one explained.
    for (const auto& l : lines)
        if (hasPrefix(l, "ERROR:")) text = trimSpace(std::string_view(l).substr(6));
    if (text) {
        std::string low = toLowerASCII(*text);
        auto any = [&](std::initializer_list<const char*> words) {
            for (const char* w : words)
                if (contains(low, w)) return true;
            return false;
        };
        // The order of these tests decides when a text fits several: "private video, unavailable"
        // gets the advice to sign in, not the one about a missing video. Keep narrow phrases ahead
        // of broad words when adding one.
        if (any({"unsupported url"})) return "Ese enlace no es de un sitio que yt-dlp sepa bajar.";
        if (any({"sign in", "login", "log in", "cookies", "private", "not a bot"}))
            return "El sitio pide iniciar sesión para ese video. En «Usar la sesión de» elige el navegador donde "
                   "tienes la cuenta abierta e intenta otra vez.";
        if (any({"requested format is not available"}))
            return "No hay una versión con esa calidad o formato. Prueba con «La mejor» o con MKV.";
        if (any({"http error 403", "forbidden"}))
            return "El sitio rechazó la descarga. Actualiza yt-dlp e intenta otra vez.";
        if (any({"http error 404", "not found", "unavailable"}))
            return "Ese video ya no está disponible o el enlace está incompleto.";
        if (any({"ffmpeg", "ffprobe"}))
            return "yt-dlp necesita ffmpeg para unir el video y el sonido; revisa «Tu equipo».";
        std::string t = *text;
        if (runeCount(t) > 220) t = truncateRunes(t, 220) + "…";
        return "yt-dlp: " + t;
    }
    // The last line that says something: error output ends with a line break.
    auto rest = split(trimSpace(errOutput), "\n");
    std::string last = rest.empty() ? "" : trimSpace(rest.back());
    if (last.empty()) return "yt-dlp falló sin decir por qué";
    if (runeCount(last) > 200) last = truncateRunes(last, 200) + "…";
    return "yt-dlp falló: " + last;
}

// Renames when the system allows it; otherwise, as between two file systems, it copies to a
// ".part" twin and renames that, so a half-copied file does not appear under the final name. An
// existing target is replaced in both cases, so the caller must own that name.
Result<void> moveFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    std::string part = to + ".part";
    std::error_code ec;
    std::filesystem::copy_file(from, part, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        ::unlink(part.c_str());
        return fail(Error(Sprintf("copy %s: %s", from, ec.message())));
    }
    ::unlink(from.c_str());
    if (::rename(part.c_str(), to.c_str()) != 0) return fail(pathError("rename", part, errno));
    return {};
}

Result<LinkInfo> linkInfoDe(std::string_view metadata) {
    auto parsed = parseJson(metadata);
    if (!parsed || !parsed->is_object())
        return fail("yt-dlp respondió algo que no entiendo; actualízalo desde la Biblioteca");
    const Json& j = *parsed;
    // A key that is absent or holds another type, such as null, reads as empty text, and as 0 in
    // the helper below, so incomplete metadata does not fail the whole answer.
    auto text = [&](const Json& o, const char* k) {
        auto it = o.find(k);
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto number = [&](const Json& o, const char* k) {
        auto it = o.find(k);
        return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    LinkInfo info;
    info.title = text(j, "title");
    // The first of the two that is not blank wins.
    for (const char* k : {"uploader", "channel"}) {
        if (std::string v = text(j, k); !trimSpace(v).empty()) {
            info.uploader = v;
            break;
        }
    }
    info.site = text(j, "extractor_key");
    info.thumbnail = text(j, "thumbnail");
    info.duration = number(j, "duration");
    if (auto it = j.find("is_live"); it != j.end() && it->is_boolean()) info.isLive = it->get<bool>();
    static const int kAlturas[] = {4320, 2160, 1440, 1080, 720, 480, 360, 240, 144};
    auto anadir = [&](int size) {
        for (int h : kAlturas) {
            // Rounds down to a listed height with 8 pixels of tolerance: 1072 still counts as
            // 1080, while 1071 falls to 720. Sizes under 136 add nothing, and a height already
            // present is not added twice.
            if (size >= h - 8) {
                if (std::find(info.heights.begin(), info.heights.end(), h) == info.heights.end())
                    info.heights.push_back(h);
                return;
            }
        }
    };
    auto formats = j.find("formats");
    bool hayFormatos = formats != j.end() && formats->is_array() && !formats->empty();
    if (hayFormatos) {
        for (const auto& f : *formats) {
            // "none" marks a format without picture; a format that does not name its codec is kept
            // and judged by its size.
            if (!f.is_object() || text(f, "vcodec") == "none") continue;
            int h = int(number(f, "height")), w = int(number(f, "width"));
            if (h == 0 && w == 0) continue;
            info.hasVideo = true;
            // The shorter side counts, so an upright video of 1080 by 1920 is listed as 1080. When
            // the width is unknown, the height is used.
            anadir(w > 0 && w < h ? w : h);
        }
    } else if (text(j, "vcodec") != "none" && int(number(j, "height")) != 0) {
        // Without a list of formats, the codec and the height come from the top level of the
        // metadata.
        info.hasVideo = true;
        anadir(int(number(j, "height")));
    }
    std::sort(info.heights.begin(), info.heights.end(), std::greater<int>());
    return info;
}

Downloader::Downloader(Core& core) : core_(core) {}

Downloader::~Downloader() = default;

// Info and run both build their command here, so the program is located and checked again before
// each launch, not just once at the start.
Result<ProcessSpec> Downloader::cmd(std::vector<std::string> args) const {
    std::string bin = YtdlpBin();
    if (bin.empty()) return fail(std::string(kFaltaYtdlp));
    if (!ytdlpIntegro(bin))
        return fail(
            "yt-dlp cambió desde que Tolvane lo instaló, así que no se usa: vuelve a instalarlo desde «Tu equipo»");
    return comandoYtdlp(bin, std::move(args));
}

Result<LinkInfo> Downloader::Info(const Context& parent, std::string_view url, std::string_view browser) {
    std::string link = TRY(cleanURL(url));
    auto cookies = TRY(browserFlag(browser));
    auto [ctx, cancel] = withTimeout(parent, kInfoSeconds);
    CancelOnExit stop{cancel};
    // -J prints the metadata as JSON on standard output, which linkInfoDe reads.
    std::vector<std::string> args{"-J", "--no-playlist", "--skip-download", "--no-warnings", "--no-colors"};
    args.insert(args.end(), cookies.begin(), cookies.end());
    // After "--" yt-dlp takes what follows as links, so the text cannot be read as an option.
    args.insert(args.end(), {"--", link});
    ProcessSpec spec = TRY(cmd(std::move(args)));
    ProcessResult r = runProcess(ctx, std::move(spec));
    if (!r.ok()) {
        // A program stopped by the time limit leaves no useful error text, so the context is asked
        // before its output. A cancelled parent gives the same message.
        if (ctx.done()) return fail("el sitio tardó demasiado en responder; intenta otra vez");
        return fail(ytdlpError(r.err));
    }
    return linkInfoDe(r.out);
}

// Changes one record under mu_ and reports it to alCambiar with the lock still held, so a slow
// listener holds up List and Cancel. An id that is no longer listed changes nothing, though the
// core is bumped all the same, after the lock is released.
void Downloader::set(const std::string& id, const std::function<void(Download&)>& change) {
    {
        std::lock_guard lk(mu_);
        for (auto& d : list_) {
            if (d.id != id) continue;
            change(d);
            if (alCambiar) alCambiar(d);
            break;
        }
    }
    core_.Bump();
}

// Checks the link, browser, format and program before touching list_, so a refused request leaves
// no record behind.
Result<Download> Downloader::Start(const DownloadInput& in) {
    std::string link = TRY(cleanURL(in.url));
    auto cookies = TRY(browserFlag(in.browser));
    auto formatArgs = TRY(ytdlpArgs(in.mode, in.quality, in.format));
    if (YtdlpBin().empty()) return fail(std::string(kFaltaYtdlp));

    // Held from the count to the insertion; otherwise two callers could both see two running
    // downloads and both start a third.
    std::unique_lock lk(mu_);
    int running = 0;
    for (const auto& d : list_) running += d.status == "running";
    if (running >= kMaxEnCurso) return fail("ya hay tres descargas en curso; espera a que termine una");
    Download d;
    d.id = randHex(6);
    d.url = link;
    d.title = trimSpace(in.title);
    d.mode = trimSpace(in.mode).empty() ? "av" : in.mode;
    d.quality = trimSpace(in.quality).empty() ? "max" : in.quality;
    // These defaults must match the ones in ytdlpArgs, which received the raw input, or the record
    // would show a format that was not asked for.
    d.format = !trimSpace(in.format).empty() ? in.format : in.mode == "audio" ? "mp3" : "mp4";
    d.status = "running";
    d.stage = "Empezando";
    d.started = Time::now().utc();
    // The download outlives this call, so its context hangs from the background one, and Cancel
    // reaches it through cancel_.
    auto [ctx, cancel] = withCancel(Context::background());
    list_.push_back(d);
    // Only ended records make room: a running one must stay cancellable and be seen finishing.
    for (size_t i = 0; list_.size() > kMaxLista && i < list_.size();) {
        // New records go at the back, so the search from the front drops the oldest ended one:
        // with 21 records, one is erased and the loop ends.
        if (list_[i].status != "running")
            list_.erase(list_.begin() + long(i));
        else
            i++;
    }
    // Stored under the same lock as the record, so a download that List shows can already be
    // cancelled.
    cancel_[d.id] = cancel;
    lk.unlock();

    // A folder named by the id keeps this run's files apart, which lets run search it for the
    // result without meeting those of another download.
    std::string tmp = pathJoin(core_.WS.Hidden("tmp"), "descarga-" + d.id);
    // The reader in run depends on the two line beginnings set here, "BRENK " for progress and
    // "BRENKFILE " for the final path, and on the "|" between the three progress values; change
    // them together. --print makes yt-dlp quiet, so --progress is needed to keep the progress
    // lines coming.
    std::vector<std::string> args{
        "--no-playlist",
        "--newline",
        "--no-colors",
        "--no-mtime",
        "--windows-filenames",
        "--trim-filenames",
        "120",
        "-P",
        tmp,
        "-o",
        "%(title).90B [%(id)s].%(ext)s",
        "--progress",
        "--progress-template",
        "download:BRENK %(progress._percent_str)s|%(progress._speed_str)s|%(progress._eta_str)s",
        "--print",
        "after_move:BRENKFILE %(filepath)s"};
    // A bare program name has no folder to pass on, so yt-dlp is then left to find ffmpeg by
    // itself.
    if (pathIsAbs(core_.ff().ffmpeg)) args.insert(args.end(), {"--ffmpeg-location", pathDir(core_.ff().ffmpeg)});
    args.insert(args.end(), cookies.begin(), cookies.end());
    args.insert(args.end(), formatArgs.begin(), formatArgs.end());
    args.insert(args.end(), {"--", link});

    bool started = tareas_.Go(ctx, [this, cancel = cancel, id = d.id, tmp, mode = d.mode,
                                    args = std::move(args)](const Context& ctx) mutable {
        auto r = run(ctx, id, tmp, mode, std::move(args));
        {
            std::lock_guard lk(mu_);
            // Removed under the same lock that sets the final status, so Cancel finds nothing to
            // call for an ended download.
            cancel_.erase(id);
            for (auto& rec : list_) {
                if (rec.id != id) continue;
                // A failure after the context ended counts as a cancellation and shows no error. A
                // run that finished its work stays "done" even if a cancel arrived at the last
                // moment.
                if (!r && !ctx.done()) {
                    rec.status = "error";
                    rec.error = r.error().text();
                } else if (!r) {
                    rec.status = "canceled";
                    rec.error.clear();
                } else {
                    rec.status = "done";
                    rec.progress = 1;
                    rec.stage.clear();
                }
                if (alCambiar) alCambiar(rec);
                break;
            }
        }
        core_.Bump();
        // Done for every outcome: a good file has already been moved out, so what goes is partial
        // or refused material.
        removeTree(tmp);
        cancel();
    });
    // The record is already listed, so a task that was not accepted has to be ended here. Left as
    // "running", it would occupy one of the three places and Clear would not remove it.
    if (!started) {
        set(d.id, [](Download& rec) {
            rec.status = "error";
            rec.error = kCerrando;
        });
        {
            std::lock_guard held(mu_);
            cancel_.erase(d.id);
        }
        cancel();
        return fail(kCerrando);
    }
    core_.Bump();
    // The caller gets the record as it was at the start; the one in list_ goes on changing.
    return d;
}

// Does the whole work of one download inside the background task. It returns an error at the first
// step that fails and leaves the final status and the removal of tmp to the task; through set it
// writes only the progress fields, the output and a missing title.
Result<void> Downloader::run(const Context& ctx, const std::string& id, const std::string& tmp, const std::string& mode,
                             std::vector<std::string> args) {
    TRY(mkdirAll(tmp, 0755));
    ProcessSpec spec = TRY(cmd(std::move(args)));
    spec.dir = tmp;
    // With picture and sound yt-dlp fetches two streams one after the other, so each counts as
    // half of the progress.
    const int streams = mode == "av" ? 2 : 1;
    int stream = 0;
    double prev = 0;
    std::optional<std::chrono::steady_clock::time_point> ultimo;
    std::string anunciado;
    spec.out = Output::lines([&](std::string_view raw) {
        std::string line = trimSpace(raw);
        if (hasPrefix(line, "BRENKFILE ")) {
            anunciado = trimSpace(std::string_view(line).substr(10));
            return;
        }
        if (!hasPrefix(line, "BRENK ")) return;
        auto parts = split(std::string_view(line).substr(6), "|");
        auto f = porcentaje(parts[0]);
        if (!f) return;
        // The percentage starts again with each stream, and a fall of more than 20 points is read
        // as that; smaller falls are ignored. After 100, a line at 5 moves to the second stream,
        // and the total becomes (0.05 + 1) / 2 = 0.525.
        if (prev > *f + 20 && stream + 1 < streams) stream++;
        double overall = (*f / 100 + stream) / streams;
        std::string stage = streams == 1 ? "Bajando" : stream == 0 ? "Bajando el video" : "Bajando el sonido";
        auto now = std::chrono::steady_clock::now();
        if (!ultimo || std::chrono::duration<double>(now - *ultimo).count() > kActualizarCada || *f >= 100) {
            ultimo = now;
            double fv = *f;
            set(id, [&](Download& d) {
                // Kept under 1 because joining, checking and moving the file still follow; the
                // task sets 1 when run succeeds.
                d.progress = std::min(overall, 0.97);
                d.stage = fv >= 100 ? "Terminando" : stage;
                if (parts.size() > 1) d.speed = trimSpace(parts[1]);
                if (parts.size() > 2) d.eta = trimSpace(parts[2]);
            });
        }
        prev = *f;
    });
    spec.err = Output::collect();
    // A link that serves without end is stopped before it fills the disk.
    auto lleno = [&] {
        auto libre = libreEn(tmp);
        // A failed measurement counts as enough room, so it does not stop a download.
        return libre && *libre < kMargenLibre;
    };
    const Error sinEspacio("la descarga se detuvo: el disco se estaba quedando sin espacio libre");
    // The watcher sleeps before its first look, so a disk that is already short of space has to be
    // caught here.
    if (lleno()) return fail(sinEspacio);
    // The watcher stops this inner context and leaves ctx alone; otherwise the task would take a
    // full disk for a cancellation by the user and hide the error.
    auto [runCtx, stopRun] = withCancel(ctx);
    std::atomic<bool> vigiaParo{false};
    std::thread disco([&, runCtx = runCtx, stopRun = stopRun] {
        while (runCtx.sleep(kMirarDiscoCada)) {
            if (!lleno()) continue;
            // Set before the stop, so the flag is already up when the wait below returns because
            // of it.
            vigiaParo = true;
            stopRun();
        }
    });
    // Ends the watcher on every way out of run. Destroying a std::thread that was not joined
    // terminates the program, and this one uses locals by reference, so the guard is declared
    // after them and is destroyed first.
    struct Join {
        std::thread& t;
        CancelFunc stop;
        ~Join() {
            stop();
            t.join();
        }
    } join{disco, stopRun};
    auto p = startProcess(runCtx, std::move(spec));
    if (!p) return fail(Errorf("no pude abrir yt-dlp: %w", p.error()));
    auto waited = p->wait();
    // Asked before the exit result, since a program stopped by the watcher also fails its wait and
    // its own error text would hide the real reason.
    if (vigiaParo) return fail(sinEspacio);
    if (!waited) {
        if (ctx.done()) return fail(ctx.err().error());
        return fail(ytdlpError(p->errText()));
    }
    // The announced result counts only when it is a file of this run's own folder.
    std::string result = anunciado;
    if (result.empty() || !dentroDe(tmp, result)) result = ultimoArchivo(tmp);
    if (result.empty()) return fail("yt-dlp terminó pero no encuentro el archivo descargado");
    // Only a video or a sound is kept: a link may serve any file under any name.
    TRY(esMedio(ctx, core_.ff(), result));

    std::string folder = core_.WS.Folder(mode == "audio" ? "audios" : "importados");
    TRY(mkdirAll(folder, 0755));
    // Where the folder really lies: a link may lead it out of the work folder.
    TRY(core_.WS.Rel(folder));
    std::string ext = pathExt(result);
    // The extension is set aside first, so SafeName's limit of 80 letters cannot cut it off.
    std::string name = SafeName(trimSuffix(pathBase(result), ext));
    if (mode == "video") name += " (sin sonido)";
    NombreLibre destino = TRY(freePath(folder, name, ext));
    // A folder on another file system than the run's (a disk mounted inside
    // the work folder) takes the file beside its name first, copied when it
    // cannot be renamed; the name is then taken as always.
    std::string desde = result;
    if (auto a = statStamp(result), b = statStamp(folder); a && b && a->dev != b->dev) {
        desde = destino.wip();
        TRY(moveFile(result, desde));
    }
    auto placed = destino.place(desde);
    if (!placed) {
        // Only a copy placed beside the final name needs removing here; a file still in tmp goes
        // with that folder.
        if (desde != result) ::unlink(desde.c_str());
        return fail(placed.error());
    }
    std::string final = *placed;
    // The file is already in place, so if no relative path can be made the record keeps the
    // absolute one instead of failing.
    std::string rel = core_.WS.Rel(final).value_or(final);
    set(id, [&](Download& d) {
        d.output = rel;
        if (d.title.empty()) d.title = trimSuffix(pathBase(final), ext);
    });
    return {};
}

std::vector<Download> Downloader::List() const {
    std::lock_guard lk(mu_);
    // Records are added at the back, so reading them backwards gives the newest first.
    return std::vector<Download>(list_.rbegin(), list_.rend());
}

void Downloader::Cancel(std::string_view id) {
    std::lock_guard lk(mu_);
    // This only signals: the record stays "running" until run returns and the task writes the
    // outcome. An unknown or ended id does nothing.
    if (auto it = cancel_.find(id); it != cancel_.end()) it->second();
}

void Downloader::Clear() {
    {
        std::lock_guard lk(mu_);
        // Running records stay, because Start counts them against its limit and their tasks still
        // have to write the result.
        std::erase_if(list_, [](const Download& d) { return d.status != "running"; });
    }
    core_.Bump();
}

Result<std::string> Downloader::Update(const Context& ctx) {
    if (const char* dev = std::getenv("BRENK_YTDLP"); dev && *dev)
        return std::string("yt-dlp de desarrollo (BRENK_YTDLP): no se toca.");
    // With nothing reviewed to install, the system's own copy is the system's to update.
    if (std::string bin = YtdlpBin(); !ytdlpFijado() && ytdlpDelSistema(bin))
        return Sprintf("Tolvane usa el yt-dlp del sistema (%s): se actualiza con los paquetes del sistema.", bin);
    std::string own = ytdlpOwnPath();
    // An own copy that is there but no longer passes the check falls through and is installed
    // again.
    if (fileExists(own) && ytdlpIntegro(own))
        return Sprintf("Ya tienes la versión revisada de yt-dlp (%s).", kYtdlpVersion);
    if (auto r = instalarYtdlp(ctx); !r) return fail(Errorf("no se pudo instalar yt-dlp: %w", r.error()));
    core_.Bump();
    return Sprintf("Quedó instalada la versión revisada de yt-dlp (%s).", kYtdlpVersion);
}

}  // namespace studio
