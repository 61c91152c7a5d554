/*
 * Downloads ffmpeg builds, each given by address and digest, and installs them in a folder.
 * bajarFFmpeg runs the pieces one after another through bajarPiezaFFmpeg, which streams to a
 * temporary file, compares the SHA-256 and only then lets extraer unpack the wanted entries into a
 * staging folder. Once both tools are there, the staged files are renamed into the destination.
 * Guard objects remove the temporary file and the staging folder on the way out, after success as
 * after failure.
 */
#include "core/ffmpeg_descarga.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "base/archivo.h"
#include "base/descarga.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/httpclient.h"
#include "base/strings.h"
#include "platform/userdirs.h"

namespace studio {

namespace {

// The limit of one piece, not of the list: each bajarPiezaFFmpeg call starts its own, so two
// pieces may take 3600 s.
constexpr double kDescargaSeconds = 1800;
constexpr size_t kChunk = 262144;

std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}


// The entry's mode when it is one of the files the repair takes, else none.
std::optional<int> taken(const std::string& path) {
    // Only the nearest folder name counts: build/bin/avcodec-61.dll is taken as 0644, the same
    // file under build/lib is skipped. The .so test looks anywhere in the name because a version
    // may follow, as in libavcodec.so.61.
    std::string base = pathBase(path), parent = pathBase(pathDir(path));
    std::string lower = toLowerASCII(base);
    if (lower == "ffmpeg.exe" || lower == "ffprobe.exe" || base == "ffmpeg" || base == "ffprobe") return 0755;
    if (parent == "bin" && (hasSuffix(lower, ".dll") || contains(lower, ".so"))) return 0644;
    if (lower == "license.txt" || lower == "license") return 0644;
    return std::nullopt;
}

Result<void> extraer(const std::string& archivePath, const std::string& folder) {
    return recorrerArchivo(archivePath, [&](const EntradaArchivo& e, ContenidoArchivo& c) -> Result<void> {
        auto mode = e.archivo ? taken(e.nombre) : std::nullopt;
        if (!mode) return {};
        // Only the base name is joined, so build/bin/ffmpeg lands directly in folder, where
        // bajarFFmpeg looks for it.
        return c.copiarA(pathJoin(folder, pathBase(e.nombre)), *mode, INT64_MAX);
    });
}

}  // namespace

std::string ffmpegDestino() { return pathJoin(executableDir().value_or("."), "ffmpeg"); }

std::vector<piezaFF> ffmpegDescarga() {
    std::string url = trimSpace(envText("BRENK_FFMPEG_URL"));
    std::string sha = trimSpace(envText("BRENK_FFMPEG_SHA256"));
    if (url.empty() || sha.empty()) return {};
    return {piezaFF{url, sha}};
}

Result<void> bajarPiezaFFmpeg(const Context& parent, const std::string& url, const std::string& digest,
                              const std::string& folder, const Progreso& progress,
                              std::shared_ptr<const HttpClient> http) {
    auto cannot = [&](const Error& e) { return fail(Errorf("no puedo escribir en %s: %w", folder, e)); };
    if (auto m = mkdirAll(folder, 0755); !m) return cannot(m.error());
    std::string tmp = pathJoin(folder, "descarga-" + randHex(6) + ".zip");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return cannot(pathError("open", tmp, errno));
    // fd is held by reference: setting it to -1 before the explicit close below keeps this guard
    // from closing it twice. The unlink matters on success too, since bajarFFmpeg moves whatever
    // it finds in the staging folder.
    struct Gone {
        std::string path;
        int& fd;
        ~Gone() {
            if (fd >= 0) ::close(fd);
            ::unlink(path.c_str());
        }
    } gone{tmp, fd};

    auto [ctx, cancel] = withTimeout(parent, kDescargaSeconds);
    CancelOnExit stop{cancel};
    int64_t declared = -1, received = 0;
    auto last = std::chrono::steady_clock::time_point{};
    bool reported = false;
    std::optional<Error> writeErr;
    HttpRequest req;
    req.url = url;
    req.onAnswer = [&](const HttpResponse& head) -> Result<void> {
        // Without a 200 and a length above 0 there is no progress and no check for a short
        // download.
        if (head.status == 200) {
            std::string cl = head.header("Content-Length");
            if (!cl.empty()) declared = std::atoll(cl.c_str());
        }
        return {};
    };
    req.sink = [&](std::string_view piece) -> Result<void> {
        for (size_t off = 0; off < piece.size();) {
            // write may take less than asked, so off advances by what it took; EINTR repeats the
            // same stretch.
            ssize_t w = ::write(fd, piece.data() + off, std::min(piece.size() - off, kChunk));
            if (w < 0) {
                if (errno == EINTR) continue;
                writeErr = pathError("write", tmp, errno);
                return fail(*writeErr);
            }
            off += size_t(w);
        }
        received += int64_t(piece.size());
        auto now = std::chrono::steady_clock::now();
        if (progress && declared > 0 && (!reported || now - last >= std::chrono::milliseconds(300))) {
            reported = true;
            last = now;
            // The download fills 0.95 of a piece: 50 of 100 MB reports 0.475. The final 1 comes
            // from bajarFFmpeg after the move.
            progress(std::min(1.0, 0.95 * double(received) / double(declared)));
        }
        return {};
    };
    auto client = http ? http : HttpClient::shared();
    auto resp = client->send(ctx, req);
    // Tested before resp, so that a full disk is reported as a write error and not as a broken
    // download.
    if (writeErr) return fail(*writeErr);
    if (!resp) {
        if (received > 0) return fail(Errorf("la descarga se cortó: %w", resp.error()));
        return fail(Errorf("no pude descargar ffmpeg: %w", resp.error()));
    }
    if (resp->status != 200) return fail(Sprintf("no pude descargar ffmpeg: %s", statusLine(resp->status)));
    if (declared > 0 && received < declared) return fail("la descarga se cortó: unexpected EOF");
    int closing = fd;
    fd = -1;
    if (::close(closing) != 0) return fail(pathError("close", tmp, errno));
    std::string got = TRY(sha256File(tmp));
    if (got != toLowerASCII(trimSpace(digest)))
        return fail(Sprintf("el ffmpeg que llegó de %s no es el esperado (huella distinta); no se instaló", hostNameOf(url)));
    return extraer(tmp, folder);
}

Result<void> bajarFFmpeg(const Context& ctx, const std::vector<piezaFF>& pieces, const std::string& dest,
                         const Progreso& progress, std::shared_ptr<const HttpClient> http) {
    if (pieces.empty()) return fail("no hay un ffmpeg fijado para este equipo (linux/amd64)");
    // Everything arrives in a folder of its own beside the destination; the
    // programs in use are replaced only once the whole build is there.
    std::string staging = pathClean(dest) + ".nuevo-" + randHex(4);
    // The staging folder is a sibling of dest because rename works only within one file system.
    // remove_all gets an ec so that this destructor does not throw.
    struct Gone {
        std::string path;
        ~Gone() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } gone{staging};
    size_t n = pieces.size();
    for (size_t i = 0; i < n; i++) {
        Progreso part;
        // Pieces have equal shares: with two, 0.475 of the second reports (0.475 + 1) / 2 =
        // 0.7375.
        if (progress) part = [&, i](double p) { progress((p + double(i)) / double(n)); };
        TRY(bajarPiezaFFmpeg(ctx, pieces[i].URL, pieces[i].SHA256, staging, part, http));
    }
    auto has = [&](const char* name) {
        return fileExists(pathJoin(staging, name)) || fileExists(pathJoin(staging, std::string(name) + ".exe"));
    };
    if (!has("ffmpeg") || !has("ffprobe")) return fail("lo descargado no trae ffmpeg y ffprobe");
    TRY(mkdirAll(dest, 0755));
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(staging, ec)) {
        std::string to = pathJoin(dest, e.path().filename().string());
        // A rename replaces the name only: a running ffmpeg keeps its program.
        if (::rename(e.path().c_str(), to.c_str()) != 0) return fail(pathError("rename", to, errno));
    }
    // A staging folder that cannot be opened leaves the loop without entries, so its error
    // surfaces here.
    if (ec) return fail(pathError("open", staging, ec.value()));
    if (progress) progress(1);
    return {};
}

}  // namespace studio
