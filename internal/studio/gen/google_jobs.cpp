// Google AI Studio's entries of the provider table for jobs that exist: the
// poll of an interaction (or of the answer this process holds for a
// synchronous call), the staging of media that arrive inline (with the extra
// layers of a separation and the lyrics of a song), the move or download of
// the result into the work folder, the staged files of a removed job and the
// key test.
#include "gen/google_jobs.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/base64.h"
#include "base/descarga.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"

namespace studio {

namespace {

constexpr double kAddressLife = 47 * 3600;
constexpr double kGoogleReadLimit = 600;
constexpr double kLastPoll = 600;
constexpr std::string_view kLyrics = ".letra.txt";
constexpr std::string_view kInterrupted =
    "La solicitud se interrumpió (se cerró Tolvane antes de que Google respondiera).";

std::string firstNonBlank(std::initializer_list<std::string_view> texts) {
    for (auto t : texts) {
        if (!trimSpace(t).empty()) return std::string(t);
    }
    return "";
}

// A verdict on the job, returned as a successful read with status "failed". fail() is different:
// it reports that the read itself went wrong and says nothing of the job's state.
Generation failed(const Job& j, std::string code, std::string message) {
    Generation g;
    g.ID = j.id;
    g.Status = "failed";
    g.ErrorCode = std::move(code);
    g.ErrorMessage = std::move(message);
    return g;
}

// Moves a file into place; across file systems, a copy and the source removed.
Result<void> moveInto(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    if (auto c = copyFile(from, to); !c) return fail(Errorf("no se pudo guardar el archivo: %v", c.error()));
    ::unlink(from.c_str());
    return {};
}

std::string withoutExt(const std::string& path) {
    return path.substr(0, path.size() - pathExt(path).size());
}

// Whether two addresses name one origin (scheme, host and port).
bool sameOrigin(std::string_view a, std::string_view b) {
    auto scheme = [](std::string_view u) {
        size_t s = u.find("://");
        return s == std::string_view::npos ? std::string() : toLowerASCII(u.substr(0, s));
    };
    std::string ha = toLowerASCII(hostOf(a)), hb = toLowerASCII(hostOf(b));
    // Two addresses without a scheme do not match, and a host reported as "internet" matches
    // nothing, itself included. "https" against "http" on one host is false as well.
    return !scheme(a).empty() && scheme(a) == scheme(b) && ha != "internet" && ha == hb;
}

}  // namespace

Result<void> escribirEntero(const std::string& path, std::string_view bytes) {
    TRY(mkdirAll(pathDir(path), 0755));
    return writeFileAtomic(path, bytes, 0644);
}

void stripAudio(const Context& ctx, const FF& ff, const std::string& path) {
    std::string ext = pathExt(path);
    std::string tmp = withoutExt(path) + ".sin-audio" + ext;
    // clip.mp4 is written to clip.sin-audio.mp4 beside it: the kept extension gives ffmpeg the
    // same container, the video stream is copied without re-encoding, and the shared folder makes
    // the final rename a replacement in one step.
    auto ran = ff.run(ctx, ff.ffmpeg, {"-v", "error", "-y", "-i", path, "-map", "0:v", "-c", "copy", "-an", tmp});
    if (ran && ::rename(tmp.c_str(), path.c_str()) == 0) return;
    ::unlink(tmp.c_str());
}

// Blank lines do not count, so an empty text is true as well. "[[Coro]]" passes, "[[Coro]] la la"
// does not, since the line must also end in "]]".
bool onlySectionTags(std::string_view text) {
    for (const auto& line : split(text, "\n")) {
        std::string t = trimSpace(line);
        if (t.empty()) continue;
        if (!hasPrefix(t, "[[") || !hasSuffix(t, "]]")) return false;
    }
    return true;
}

std::string stagedPath(const GenManager& m, std::string_view key, std::string_view suffix) {
    return pathJoin(m.core().WS.Hidden("tmp"), std::string(kGoogleWord), safeKey(key) + std::string(suffix));
}

// Probes the exact name with each extension mimeExt can give, so "k.png" is found while the layer
// "k.capa2.png" and the lyrics "k.letra.txt" are not.
std::string stagedFile(const GenManager& m, std::string_view key) {
    for (std::string_view ext : {".mp4", ".mov", ".png", ".jpg", ".webp", ".mp3", ".wav"}) {
        std::string p = stagedPath(m, key, ext);
        if (fileExists(p)) return p;
    }
    return "";
}

std::vector<std::string> stagedCapas(const GenManager& m, std::string_view key) {
    std::vector<std::string> out;
    // Numbering starts at 2 because layer 1, the background, is staged under the plain name; for
    // each number the first extension present wins.
    for (int n = 2; n <= 6; n++) {
        for (std::string_view ext : {".png", ".webp", ".jpg"}) {
            std::string p = stagedPath(m, key, Sprintf(".capa%d", n) + std::string(ext));
            if (fileExists(p)) {
                out.push_back(p);
                break;
            }
        }
    }
    return out;
}

// Turns an answer into a Generation and writes inline media to the staging folder on the way;
// googlePoll and googleDownload both use it. A gsync job is read from this process's tables, any
// other through Get.
Result<Generation> googleFetch(GenManager& m, const Context& ctx, const Job& j) {
    GInteraction it;
    if (j.api == "gsync") {
        GoogleSyncState s = googleSyncLook(j.id);
        // Looked at in this order: a finished answer, a filed error, a running call. An id with
        // none of them is reported as interrupted, since the tables do not outlive the process.
        if (!s.done) {
            if (s.failed) return failed(j, "generation_failed", s.failed->text());
            if (s.running) {
                Generation g;
                g.ID = j.id;
                g.Status = "processing";
                return g;
            }
            return failed(j, "generation_failed", std::string(kInterrupted));
        }
        it = std::move(*s.done);
    } else {
        it = TRY(m.google().Get(ctx, j.id));
    }

    std::string word = googleMediaWord(j.kind);
    Generation g;
    g.ID = j.id;
    g.Status = googleStatus(it.status);
    // An answer without a status counts as finished once it carries the wanted media; otherwise
    // googleStatus decides alone.
    if (it.status.empty() && it.Media(word)) g.Status = "succeeded";
    if (g.Status == "failed" || g.Status == "canceled") {
        g.ErrorCode = g.Status == "canceled" ? "canceled" : "generation_failed";
        g.ErrorMessage = firstNonBlank({it.errorText(), it.Text()});
        return g;
    }
    if (g.Status != "succeeded") return g;

    // Success without media becomes a failed job, with the model's own words as the message when
    // it wrote any.
    auto media = it.Media(word);
    if (!media)
        return failed(j, "content_policy_violation",
                      firstNonBlank({it.Text(),
                                     "Google terminó sin entregar el archivo (puede haberlo bloqueado su "
                                     "filtro de seguridad)."}));
    GContent main = *media;
    if (!j.layers.empty()) {
        std::vector<GContent> images = it.Medias("image");
        // One image more than the named things, for the background: three names need four images.
        size_t want = j.layers.size() + 1;
        // Every layer asked for, or none: a missing one is never dropped silently.
        if (images.size() < want || images[0].data.empty())
            return failed(j, "generation_failed",
                          Sprintf("Google devolvió %d imagen(es) en vez de las %d capas. Prueba nombrando cosas más "
                                  "claras de la imagen.",
                                  images.size(), want));
        // Old layers go first: a leftover .capa2.png would be found ahead of a new .capa2.webp in
        // stagedCapas.
        for (const auto& old : stagedCapas(m, j.key)) ::unlink(old.c_str());
        for (size_t n = 2; n <= want; n++) {
            const GContent& c = images[n - 1];
            auto bytes = base64Decode(c.data);
            if (!bytes) return fail(Errorf("una capa de Google llegó dañada: %v", bytes.error()));
            TRY(escribirEntero(stagedPath(m, j.key, Sprintf(".capa%d", n) + mimeExt(c.mime_type, *bytes)), *bytes));
        }
        // Media gave the last image; the main file of a separation is the background, which comes
        // first.
        main = images[0];
    }
    g.Mime = main.mime_type;
    if (!main.data.empty()) {
        auto bytes = base64Decode(main.data);
        if (!bytes) return fail(Errorf("el archivo de Google llegó dañado: %v", bytes.error()));
        std::string path = stagedPath(m, j.key, mimeExt(main.mime_type, *bytes));
        TRY(escribirEntero(path, *bytes));
        g.Staged = path;
        if (j.kind == "music") {
            std::string lyrics = trimSpace(it.Text());
            // Lyrics are an extra: a failed write is ignored so that the song is still delivered.
            if (!lyrics.empty()) (void)writeFile(stagedPath(m, j.key, kLyrics), lyrics + "\n", 0644);
        }
    } else {
        g.VideoURL = main.uri;
        g.URLExpiresAt = Time::now().add(kAddressLife);
    }
    // Forgotten only now that the media is staged or its address noted; an error return above
    // keeps the answer for another read.
    if (j.api == "gsync") googleSyncForget(j.id);
    return g;
}

Result<PollAnswer> googlePoll(GenManager& m, const Context& parent, const Job& j) {
    // The answers this process holds pass no gate.
    if (j.api != "gsync") {
        auto [ctx, cancel] = withTimeout(parent, kReadLimit);
        CancelOnExit stop{cancel};
        TRY(m.orReadG.Wait(ctx));
    }
    // A fresh limit for the read itself, so time spent waiting at the gate above is not taken from
    // it.
    auto [ctx, cancel] = withTimeout(parent, kGoogleReadLimit);
    CancelOnExit stop{cancel};
    return PollAnswer{TRY(googleFetch(m, ctx, j))};
}

Result<Fetched> googleDownload(GenManager& m, const Context& ctx, const Job& j, const std::string& folder,
                               const std::string& base) {
    const std::string& key = j.key;
    Core& core = m.core();
    // Staged bytes win over an address. With neither, one more googleFetch is made, which can fill
    // either of the two.
    std::string staged = stagedFile(m, key);
    std::string address = j.videoUrl;
    if (staged.empty() && address.empty()) {
        auto [limited, cancel] = withTimeout(ctx, kLastPoll);
        CancelOnExit stop{cancel};
        Generation g = TRY(googleFetch(m, limited, j));
        if (g.Status != "succeeded")
            return fail(firstNonBlank({g.ErrorMessage, "Google ya no ofrece el archivo de esta generación"}));
        address = g.VideoURL;
        staged = g.Staged;
    }

    // Extra files are returned relative to the workspace where possible; the main result keeps the
    // path it was written to.
    auto relOf = [&](const std::string& abs) {
        auto rel = core.WS.Rel(abs);
        return rel ? *rel : abs;
    };
    std::vector<std::string> extra;
    std::string result;
    if (!staged.empty()) {
        std::string ext = pathExt(staged);
        if (!j.layers.empty()) {
            std::vector<std::string> capas = stagedCapas(m, key);
            // capas[0] is layer 2, hence k + 2: base "sol" yields sol_capa2.png, then
            // sol_capa3.png, and the background becomes sol_capa1_fondo.png.
            for (size_t k = 0; k < capas.size(); k++) {
                std::string to = pathJoin(folder, Sprintf("%s_capa%d%s", base, k + 2, pathExt(capas[k])));
                TRY(moveInto(capas[k], to));
                extra.push_back(relOf(to));
            }
            result = pathJoin(folder, base + "_capa1_fondo" + ext);
        } else {
            result = pathJoin(folder, base + ext);
        }
        TRY(moveInto(staged, result));
    } else {
        // No bytes are at hand yet, so the extension follows the declared type, or .png and .mp3
        // when an image or music job names none.
        std::string ext = ".mp4";
        if (j.kind == "image") ext = mimeExt(firstNonBlank({j.outMime, "image/png"}), "");
        if (j.kind == "music") ext = mimeExt(firstNonBlank({j.outMime, "audio/mpeg"}), "");
        result = pathJoin(folder, base + ext);
        GoogleClient client = m.google();
        // FileDownloadURL may move a file address onto client.base(), so the origin is compared
        // after the rewrite.
        std::string url = client.FileDownloadURL(address);
        // The key goes only to the service it belongs to: an address of an
        // answer or of an edited job file may name any host.
        std::string auth = sameOrigin(url, client.base()) ? std::string(kGoogleAuth) : "";
        TRY(m.fetchTries(ctx, key, url, auth, result));
    }

    if (j.kind == "music") {
        std::string lyricsPath = stagedPath(m, key, kLyrics);
        if (fileExists(lyricsPath)) {
            // Lyrics made of section tags alone are not delivered; the staged copy is removed
            // either way.
            if (auto text = readFile(lyricsPath); text && !onlySectionTags(*text))
                (void)writeFile(withoutExt(result) + "_letra.txt", *text, 0644);
            ::unlink(lyricsPath.c_str());
        }
    }
    const FF ff = core.ff();
    // Needs both ffmpeg and ffprobe set, and runs on the file already in place, so when stripping
    // fails the video is kept with its sound.
    if (j.kind.empty() && !j.generateAudio && !ff.ffmpeg.empty() && !ff.ffprobe.empty()) stripAudio(ctx, ff, result);
    return Fetched{result, std::move(extra)};
}

void googleForget(GenManager& m, const Job& j) {
    if (std::string staged = stagedFile(m, j.key); !staged.empty()) ::unlink(staged.c_str());
    for (const auto& capa : stagedCapas(m, j.key)) ::unlink(capa.c_str());
}

Result<void> googleTest(GenManager& m, const Context& ctx) {
    GoogleClient client = m.google();
    // The settings' own words for a missing key, before anything is sent.
    if (trimSpace(client.APIKey).empty()) {
        return fail(sinClave(std::string(kGoogleWord), "invalid_api_key",
                             "Configura tu API key de Google AI Studio en Ajustes"));
    }
    // The path carries its own query because send appends it to base() as it stands.
    return client.send(ctx, "GET", "/models?pageSize=1", nullptr, nullptr);
}

}  // namespace studio
