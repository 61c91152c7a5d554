/*
 * Fetches a web file to disk in stages, so that a failed transfer or a wrong digest does not
 * replace what was at the destination. The request opens the temporary file only once the status
 * is 200, writes each piece as it arrives, and renames the result after a clean close. The
 * verified variant runs that same transfer into a second temporary name, hashes the finished file
 * from disk and renames it again only on a match. The callbacks and the code after the request
 * share local flags, which decide the error the caller sees.
 */
#include "base/descarga.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/httpclient.h"
#include "base/strings.h"

namespace studio {

namespace {

constexpr size_t kPieza = 262144;
constexpr double kVerificadaSeconds = 15 * 60;
// Least number of seconds between two progress reports of one transfer.
constexpr double kProgresoCada = 0.3;

// Closes its descriptor on every return path; code that closes early must set fd to -1 first, or
// the number would be closed twice.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<std::string> sha256File(const std::string& path) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return fail(pathError("open", path, errno));
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
    std::vector<char> buf(kPieza);
    while (true) {
        ssize_t n = ::read(f.fd, buf.data(), buf.size());
        if (n < 0) {
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (errno == EINTR) continue;
            return fail(pathError("read", path, errno));
        }
        if (n == 0) break;
        EVP_DigestUpdate(md.get(), buf.data(), size_t(n));
    }
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(md.get(), sum, &len);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; i++) {
        out += hex[sum[i] >> 4];
        out += hex[sum[i] & 15];
    }
    return out;
}

// Drops everything from the first slash, question mark or hash, then everything up to the last at
// sign, so "u@localhost:8080/x" after the scheme gives "localhost:8080". User details therefore
// stay out of messages.
std::string hostOf(std::string_view url) {
    size_t s = url.find("://");
    if (s == std::string_view::npos || s == 0) return "internet";
    std::string_view scheme = url.substr(0, s);
    for (char c : scheme)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return "internet";
    std::string_view rest = url.substr(s + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    if (rest.empty() || rest.find_first_of(" \t\r\n") != std::string_view::npos) return "internet";
    return std::string(rest);
}

std::string hostNameOf(std::string_view url) {
    std::string host = hostOf(url);
    // An IPv6 host is bracketed and has colons of its own: "[::1]:8080" gives "::1", where cutting
    // at the first colon would leave only "[".
    if (!host.empty() && host[0] == '[') return host.substr(1, host.find(']') - 1);
    return host.substr(0, host.find(':'));
}

Result<void> downloadFileTope(const Context& ctx, const std::string& url, const std::string& dest, double limitSeconds,
                              const ProgresoDescarga& progress) {
    TRY(mkdirAll(pathDir(dest), 0755));
    const std::string part = dest + ".part";
    Fd f;
    std::optional<Error> propia;  // a failure of the file itself, returned unchanged
    int64_t declared = 0, received = 0;
    std::optional<std::chrono::steady_clock::time_point> ultimo;
    bool abierto = false;
    bool porEstado = false;  // the answer's status refused it
    auto abrir = [&]() -> Result<void> {
        // O_TRUNC discards what an earlier run left under this name, and O_NOFOLLOW makes the open
        // fail if the name is a symbolic link.
        f.fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (f.fd < 0) return fail(pathError("open", part, errno));
        abierto = true;
        return {};
    };

    HttpClient client(limitSeconds);
    HttpRequest req;
    req.url = url;
    req.onAnswer = [&](const HttpResponse& resp) -> Result<void> {
        if (resp.status != 200) {
            porEstado = true;
            return fail(Sprintf("no pude descargar: %s", statusLine(resp.status)));
        }
        // Text without a number gives 0, which turns progress reports off below.
        declared = std::atoll(resp.header("Content-Length").c_str());
        if (auto r = abrir(); !r) {
            propia = r.error();
            return r;
        }
        return {};
    };
    req.sink = [&](std::string_view piece) -> Result<void> {
        // A write may take only part of the piece, so the loop continues with what is left.
        while (!piece.empty()) {
            ssize_t n = ::write(f.fd, piece.data(), piece.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                propia = pathError("write", part, errno);
                return fail(*propia);
            }
            piece.remove_prefix(size_t(n));
            received += n;
        }
        auto now = std::chrono::steady_clock::now();
        // The first piece reports at once because ultimo is still empty. The last one may fall
        // inside the interval, so callers can't count on a final 1.0.
        if (declared > 0 && progress &&
            (!ultimo || std::chrono::duration<double>(now - *ultimo).count() > kProgresoCada)) {
            // A compressed answer declares fewer bytes than arrive.
            progress(std::min(1.0, double(received) / double(declared)));
            ultimo = now;
        }
        return {};
    };
    auto resp = client.send(ctx, req);
    // Removes the temporary file only if this call opened it, and resets the descriptor so that
    // the destructor of f does not close it again.
    auto quitar = [&] {
        if (f.fd >= 0) ::close(f.fd);
        f.fd = -1;
        if (abierto) ::unlink(part.c_str());
    };
    if (!resp) {
        // A disk failure comes first: the request failed only because a callback returned it, so
        // it must not be worded as a network problem.
        if (propia) {
            quitar();
            return fail(*propia);
        }
        // Nothing was written yet: a refused status already has its full sentence, while other
        // failures get the prefix here.
        if (!abierto) {
            if (porEstado) return fail(resp.error());
            return fail(Errorf("no pude descargar: %w", resp.error()));
        }
        quitar();
        return fail(Errorf("la descarga se cortó: %w", resp.error()));
    }
    if (resp->status != 200) return fail(Sprintf("no pude descargar: %s", statusLine(resp->status)));
    if (!abierto) TRY(abrir());  // an empty body
    // Closed by hand because close can report a delayed write error, which the destructor would
    // ignore. errno is saved before unlink can overwrite it.
    int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(part.c_str());
        return fail(pathError("close", part, e));
    }
    // The mode is set before the rename, so dest never appears under its final name without it.
    if (::chmod(part.c_str(), 0755) != 0) return fail(pathError("chmod", part, errno));
    if (::rename(part.c_str(), dest.c_str()) != 0) return fail(pathError("rename", part, errno));
    return {};
}

Result<void> downloadVerified(const Context& ctx, const std::string& url, const std::string& dest,
                              std::string_view want, const ProgresoDescarga& progress) {
    // The transfer adds its own suffix, so the bytes first land in dest + ".verificar.part".
    const std::string tmp = dest + ".verificar";
    TRY(downloadFileTope(ctx, url, tmp, kVerificadaSeconds, progress));
    auto got = sha256File(tmp);
    if (!got) {
        ::unlink(tmp.c_str());
        return fail(got.error());
    }
    std::string esperada = toLowerASCII(want);
    // An empty want never matches, so a missing digest refuses the file instead of skipping the
    // check.
    if (!esperada.empty() && esperada == *got) {
        if (::rename(tmp.c_str(), dest.c_str()) != 0) return fail(pathError("rename", tmp, errno));
        return {};
    }
    ::unlink(tmp.c_str());
    return fail(Sprintf("el archivo que llegó de %s no es el esperado (huella distinta); no se instaló", hostOf(url)));
}

}  // namespace studio
