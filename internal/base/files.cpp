#include "base/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/gofmt.h"
#include "base/strings.h"

namespace studio {

std::string randBytes(size_t n) {
    std::string raw(n, '\0');
    size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(raw.data() + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            std::abort();  // no secure randomness: nothing safe to hand out
        }
        got += size_t(r);
    }
    return raw;
}

std::string randHex(size_t n) {
    std::string raw = randBytes(n);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (unsigned char c : raw) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool dirExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string tail(std::string_view text, size_t n) {
    std::string t = trimSpace(text);
    auto lines = split(t, "\n");
    if (lines.size() <= n) return t;
    std::vector<std::string> last(lines.end() - long(n), lines.end());
    return join(last, "\n");
}

std::string tempDir() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

Result<std::string> createTemp(const std::string& dir, std::string_view pattern) {
    std::string d = dir.empty() ? tempDir() : dir;
    size_t star = pattern.rfind('*');
    std::string_view prefix = star == std::string_view::npos ? pattern : pattern.substr(0, star);
    std::string_view suffix = star == std::string_view::npos ? std::string_view() : pattern.substr(star + 1);
    std::string path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = d + "/" + std::string(prefix) + randHex(8) + std::string(suffix);
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return fail(pathError("open", path, errno));
    }
    return fail(pathError("open", path, EEXIST));
}

Result<std::optional<ClaimedName>> claimFreeName(const std::function<std::string(int)>& nameFor, int first, int last,
                                                 const std::function<std::string(const std::string&)>& holdOf) {
    for (int n = first; n <= last; n++) {
        std::string name = nameFor(n);
        std::string hold = holdOf ? holdOf(name) : name;
        if (holdOf && fileExists(name)) continue;
        int fd = ::open(hold.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // taken by another caller just now
            return fail(pathError("open", hold, errno));
        }
        ::close(fd);
        // A file may have appeared under the name itself between the look and
        // the hold (a writer that holds no names): leave it be.
        if (holdOf && fileExists(name)) {
            ::unlink(hold.c_str());
            continue;
        }
        return ClaimedName{name, hold, n};
    }
    return std::optional<ClaimedName>{};
}

std::string errnoText(int err) {
    std::string msg = std::strerror(err);
    if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z' && !(msg.size() > 1 && msg[1] >= 'A' && msg[1] <= 'Z'))
        msg[0] = char(msg[0] + 32);
    return msg;
}

Error pathError(std::string_view op, const std::string& path, int err) {
    Error e(Sprintf("%s %s: %s", op, path, errnoText(err)));
    if (err == ENOENT) e.withKind(kNotExist);
    return e;
}

namespace {

// Reads an open file to its end and closes it.
Result<std::string> readAndClose(int fd, const std::string& path) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return fail(pathError("read", path, e));
        }
        if (r == 0) break;
        out.append(buf, size_t(r));
    }
    ::close(fd);
    return out;
}

}  // namespace

Result<std::string> readFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(pathError("open", path, errno));
    return readAndClose(fd, path);
}

Result<std::string> readOwnFile(const std::string& path) {
    // Non-blocking only for the open: a planted pipe would otherwise hold it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return fail(pathError("open", path, errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(Sprintf("read %s: not a regular file", path));
    }
    return readAndClose(fd, path);
}

Result<std::string> readFileLimited(const std::string& path, size_t limit, const std::string& tooBig) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(pathError("open", path, errno));
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return fail(pathError("read", path, e));
        }
        if (r == 0) break;
        out.append(buf, size_t(r));
        if (out.size() > limit) {
            ::close(fd);
            return fail(tooBig);
        }
    }
    ::close(fd);
    return out;
}

static Result<void> writeAll(int fd, std::string_view data, const std::string& path) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t w = ::write(fd, data.data() + off, data.size() - off);
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail(pathError("write", path, errno));
        }
        off += size_t(w);
    }
    return {};
}

Result<void> writeFile(const std::string& path, std::string_view data, int mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return fail(pathError("open", path, errno));
    auto r = writeAll(fd, data, path);
    if (::close(fd) != 0 && r) return fail(pathError("close", path, errno));
    return r;
}

Result<void> writeFileAtomic(const std::string& path, std::string_view data, int mode) {
    std::string tmp = path + "." + randHex(6) + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return fail(pathError("open", tmp, errno));
    auto r = writeAll(fd, data, tmp);
    if (r && ::fchmod(fd, mode_t(mode)) != 0) r = fail(pathError("chmod", tmp, errno));
    if (r && ::fsync(fd) != 0) r = fail(pathError("sync", tmp, errno));
    if (::close(fd) != 0 && r) r = fail(pathError("close", tmp, errno));
    if (r && ::rename(tmp.c_str(), path.c_str()) != 0) {
        r = fail(Error(Sprintf("rename %s %s: %s", tmp, path, errnoText(errno))));
    }
    if (!r) ::unlink(tmp.c_str());
    return r;
}

Result<void> renameNoReplace(const std::string& from, const std::string& to) {
    auto failed = [&](int err) {
        Error e(Sprintf("rename %s %s: %s", from, to, errnoText(err)));
        if (err == EEXIST) e.withKind(kExist);
        if (err == ENOENT) e.withKind(kNotExist);
        return fail(e);
    };
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return failed(errno);
    // A file system without the flag: a hard link fails as well when the
    // name is taken, and the old name goes once the new one is in place.
    if (::link(from.c_str(), to.c_str()) != 0) return failed(errno);
    ::unlink(from.c_str());
    return {};
}

Result<void> mkdirAll(const std::string& path, int mode) {
    if (path.empty()) return {};
    if (dirExists(path)) return {};
    std::string cur;
    size_t i = 0;
    if (path[0] == '/') cur = "/", i = 1;
    while (i <= path.size()) {
        size_t next = path.find('/', i);
        if (next == std::string::npos) next = path.size();
        if (next > i) {
            if (!cur.empty() && cur.back() != '/') cur += '/';
            cur.append(path, i, next - i);
            if (::mkdir(cur.c_str(), mode_t(mode)) == 0) {
                ::chmod(cur.c_str(), mode_t(mode));  // the mode as asked, whatever the umask
            } else if (errno != EEXIST) {
                return fail(pathError("mkdir", cur, errno));
            } else if (!dirExists(cur)) {
                return fail(pathError("mkdir", cur, ENOTDIR));
            }
        }
        i = next + 1;
    }
    return {};
}

}  // namespace studio
