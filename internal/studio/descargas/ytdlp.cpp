/*
 * Picks which yt-dlp to run, checks the managed copy by digest, installs it, and reports all of
 * that as a system check row. YtdlpBin chooses a path, ytdlpIntegro decides whether that path may
 * run, and comandoYtdlp builds the run; ytdlpCheck goes through the three in that order and stops
 * at the first failure. The settings come from environment variables read again on each call, so a
 * path chosen earlier may differ from what a later call would choose. Two process-wide states,
 * each behind its own mutex, outlive the calls: the last copy that matched, and the lock for
 * installs.
 */
#include "descargas/ytdlp.h"

#include <cstdlib>
#include <mutex>

#include "base/descarga.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "platform/process.h"
#include "platform/userdirs.h"

namespace studio {

namespace {

// The project's release downloads; the version and the asset follow.
constexpr std::string_view kYtdlpReleases = "https://github.com/yt-dlp/yt-dlp";

// The digest must be written in lower case here: ytdlpWantSHA folds only the one from the
// environment, and the comparison is exact.
struct Asset {
    std::string_view system, name, sha256;
};
// The digest of each asset of the reviewed release. None is pinned in this
// build: the managed copy installs only when BRENK_YTDLP_SHA256 names the
// digest of the file BRENK_YTDLP_URL (or the release) serves.
constexpr Asset kAssets[] = {
    {"linux", "yt-dlp_linux", ""},
};
constexpr std::string_view kSistema = "linux";

// An unset variable and an empty one give the same result, so setting an override to nothing turns
// it off.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The pointer goes into the constant table and stays valid for the whole run; null means that no
// row names this system.
const Asset* assetDelSistema() {
    for (const auto& a : kAssets)
        if (a.system == kSistema) return &a;
    return nullptr;
}

// The last copy whose digest matched.
struct Recordada {
    std::mutex mu;
    // Path, size and time must all match for a file to count as already read. The -1 values match
    // no real file, so the first check reads the digest.
    std::string path;
    int64_t size = -1;
    int64_t mtimeNs = -1;
};
Recordada& recordada() {
    static Recordada r;
    return r;
}

// Installs of the managed copy write the same partial file: one at a time.
std::mutex& instalando() {
    static std::mutex mu;
    return mu;
}

}  // namespace

std::string ytdlpAssetName() {
    const Asset* a = assetDelSistema();
    if (!a || trimSpace(a->name).empty()) return "yt-dlp";
    return std::string(a->name);
}

std::string ytdlpURL() {
    if (std::string u = env("BRENK_YTDLP_URL"); !u.empty()) return u;
    return std::string(kYtdlpReleases) + "/releases/download/" + std::string(kYtdlpVersion) + "/" + ytdlpAssetName();
}

std::string ytdlpWantSHA() {
    // Folded to lower case because ytdlpIntegro compares digests byte for byte.
    if (std::string s = env("BRENK_YTDLP_SHA256"); !s.empty()) return toLowerASCII(s);
    std::string name = ytdlpAssetName();
    for (const auto& a : kAssets)
        if (a.name == name) return std::string(a.sha256);
    return "";
}

bool ytdlpFijado() {
    return !ytdlpWantSHA().empty();
}

std::string YtdlpDir() {
    // The override is the folder itself: "Dravik" and "yt-dlp" are appended only to the cache or
    // temporary folder.
    if (std::string d = env("BRENK_YTDLP_DIR"); !d.empty()) return d;
    auto cache = userCacheDir();
    std::string base = cache ? *cache : tempDir();
    return pathJoin(base, "Dravik", "yt-dlp");
}

std::string ytdlpOwnPath() {
    return pathJoin(YtdlpDir(), "yt-dlp");
}

std::string YtdlpBin() {
    // Returned without looking whether the file exists, so a wrong path shows up only when it is
    // run.
    if (std::string d = env("BRENK_YTDLP"); !d.empty()) return d;
    std::string own = ytdlpOwnPath();
    bool managed = fileExists(own);
    // A managed copy that can be verified comes first; without a reviewed
    // release to verify it against, the system's own yt-dlp serves.
    if (managed && ytdlpFijado()) return own;
    if (auto system = lookPath("yt-dlp")) return *system;
    return managed ? own : "";
}

bool ytdlpDelSistema(const std::string& program) {
    // Compares path text, not files. While BRENK_YTDLP is set the answer is false for any program.
    return env("BRENK_YTDLP").empty() && !program.empty() && program != ytdlpOwnPath();
}

Result<void> ytdlpIntegro(const std::string& program) {
    if (!env("BRENK_YTDLP").empty()) return {};
    // The system's own program is the system's to keep: its results pass the same checks as any.
    if (ytdlpDelSistema(program)) return {};
    // The stamp is taken before the file is read: if the file changes during the hashing, the
    // older stamp is what gets remembered, and the next call sees a difference and reads it again.
    FileStamp st = TRY(statStamp(program));
    int64_t mtime = st.mtimeNanos();
    auto& r = recordada();
    // Held through the hashing, so simultaneous callers wait for one read and then find its result
    // instead of each reading the file.
    std::lock_guard lk(r.mu);
    if (r.path == program && r.size == st.size && r.mtimeNs == mtime) return {};
    std::string got = TRY(sha256File(program));
    std::string want = ytdlpWantSHA();
    if (want.empty() || want != got)
        return fail(Sprintf("la copia de yt-dlp no es la versión revisada %s", kYtdlpVersion));
    // Reached only on a match. A failed check leaves the record alone, so a copy that does not
    // match is hashed again at each call.
    r.path = program;
    r.size = st.size;
    r.mtimeNs = mtime;
    return {};
}

Result<void> instalarYtdlp(const Context& ctx, const ProgresoDescarga& progress) {
    std::string want = ytdlpWantSHA();
    if (want.empty()) return fail("no hay una versión revisada de yt-dlp para este sistema");
    // Held for the whole download; a second install waits here and then runs its own download.
    std::lock_guard lk(instalando());
    return downloadVerified(ctx, ytdlpURL(), ytdlpOwnPath(), want, progress);
}

std::string diagnosticoYtdlp(const Error& err, std::string_view errOutput, bool timedOut) {
    if (timedOut) return "yt-dlp tardó demasiado en arrancar. Pulsa «Revisar otra vez».";
    std::string text = err.text();
    if (contains(toLowerASCII(text), "permission denied"))
        return "El sistema denegó el permiso para ejecutar yt-dlp. Revisa los permisos de la aplicación.";
    // Trimmed before splitting, or a final line break would make the last line empty: "a\nb\n"
    // gives "b".
    std::string out = trimSpace(errOutput);
    if (err.is(kExitError) && !out.empty()) {
        auto lines = split(out, "\n");
        std::string last = trimSpace(lines.back());
        // Counted in characters rather than bytes, so an accented letter is not cut in half. A
        // line of 300 becomes 240 plus the ellipsis, 241 in all.
        if (runeCount(last) > 240) last = truncateRunes(last, 240) + "…";
        text += " · " + last;
    }
    return "No se pudo iniciar yt-dlp. " + text;
}

ProcessSpec comandoYtdlp(const std::string& program, std::vector<std::string> args) {
    ProcessSpec spec;
    spec.path = program;
    spec.args.reserve(args.size() + 1);
    // Goes first so that the user's own yt-dlp configuration files cannot change what a run does
    // or where it writes.
    spec.args.push_back("--ignore-config");
    for (auto& a : args) spec.args.push_back(std::move(a));
    spec.atarAlPrograma = true;
    return spec;
}

CheckItem ytdlpCheck(const Context& ctx) {
    CheckItem row;
    row.Key = "ytdlp";
    row.Name = "yt-dlp (descargar de redes)";
    std::string bin = YtdlpBin();
    // With no reviewed release to install, the row says which yt-dlp serves instead.
    const char* sinFijada =
        "No hay una versión revisada de yt-dlp para este sistema: Tolvane usa el yt-dlp del sistema (el paquete "
        "yt-dlp de Debian, en el camino de búsqueda) o la copia que nombre la variable BRENK_YTDLP.";
    if (bin.empty()) {
        row.Status = "missing";
        row.Detail = "No está instalado.";
        row.Help = ytdlpFijado() ? "Sirve para bajar videos de YouTube, Instagram, TikTok, Facebook y otros sitios "
                                   "desde la Biblioteca. Pesa unos 23 MB."
                                 : sinFijada;
        return row;
    }
    // Comes before the "--version" run, so a managed copy that fails the digest is reported
    // without being executed.
    if (!ytdlpIntegro(bin)) {
        row.Status = "warn";
        if (ytdlpFijado()) {
            row.Detail =
                Sprintf("La copia instalada no es la versión revisada (%s). Vuelve a instalarla.", kYtdlpVersion);
            row.Help = "Tolvane usa una versión fija y comprobada de yt-dlp, y no ejecuta otra.";
        } else {
            row.Detail = Sprintf("La copia instalada no es la versión revisada (%s).", kYtdlpVersion);
            row.Help = sinFijada;
        }
        return row;
    }
    auto [c, cancel] = withTimeout(ctx, 20);
    CancelOnExit stop{cancel};
    ProcessResult r = runProcess(c, comandoYtdlp(bin, {"--version"}));
    if (!r.ok()) {
        // Tells this check's own limit from the caller's cancellation: if the caller cancels, both
        // contexts are done and the row does not blame a slow start.
        bool timedOut = c.done() && !ctx.done();
        row.Status = "warn";
        row.Detail = diagnosticoYtdlp(r.status.error(), r.err, timedOut);
        row.Help = bin;
        return row;
    }
    row.Status = "ok";
    row.Detail = trimSpace(r.out) + " · " + bin;
    // An overridden or managed program leaves the help empty; its path is already in the detail.
    if (ytdlpDelSistema(bin))
        row.Help = "Es el yt-dlp del sistema. Tolvane guarda lo que baja solo si es un video o un sonido.";
    return row;
}

// Only the host of an overriding address is shown, while the folder is the one the install will
// write to under the current variables.
std::string ytdlpConfirmacion() {
    // The project page the pinned file comes from, or the host a variable names instead.
    std::string fuente = env("BRENK_YTDLP_URL").empty() ? "github.com/yt-dlp/yt-dlp" : hostNameOf(ytdlpURL());
    return Sprintf(
        "Brenk descargará yt-dlp %s (unos 23 MB) de %s, comprobará que sea la versión revisada y lo guardará en "
        "%s. Es un programa libre que baja videos de YouTube, Instagram, TikTok y otros sitios.",
        kYtdlpVersion, fuente, YtdlpDir());
}

}  // namespace studio
