/*
 * Reads, writes, copies and reserves files through raw Linux descriptors, turning failed system
 * calls into errors that carry the operation, the path and the errno text. Whole-file reads run
 * through readWhole and plain writes through writeOpened, so their callers differ only in open
 * flags and limits. OpenFile owns one descriptor, with -1 for none, and hands it on by moving so
 * that it is closed once. AtomicFile gathers text in pending_, writes it to a temporary file
 * beside the target and renames that over the target in finish. The order there is create, then
 * write or copy, then finish or commit.
 */
#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/strings.h"

namespace studio {

std::string randBytes(size_t n) {
    std::string raw(n, '\0');
    size_t got = 0;
    while (got < n) {
        // getrandom may hand out fewer bytes than asked, so the loop goes on from got until n are
        // there. With n = 0 it is not called.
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
    // The bytes are taken as unsigned because a negative char would index before the digits. The
    // byte 0xa7 gives hex[10] and hex[7], so "a7".
    for (unsigned char c : raw) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a folder gives false, and so does a link whose target is
    // gone.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool dirExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string tail(std::string_view text, size_t n) {
    std::string t = trimSpace(text);
    auto lines = split(t, "\n");
    // The trim comes first so that a final newline does not count as a line: "a\nb\nc\n" with n =
    // 2 gives "b\nc".
    if (lines.size() <= n) return t;
    std::vector<std::string> last(lines.end() - long(n), lines.end());
    return join(last, "\n");
}

std::string tempDir() {
    const char* t = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise createTemp would build its paths directly under
    // "/".
    return t && *t ? t : "/tmp";
}

Result<std::string> createTemp(const std::string& dir, std::string_view pattern) {
    std::string d = dir.empty() ? tempDir() : dir;
    // Only the last star is replaced: "x-*.txt" splits into "x-" and ".txt" with 16 hex digits
    // between them. Without a star the digits go at the end.
    size_t star = pattern.rfind('*');
    std::string_view prefix = star == std::string_view::npos ? pattern : pattern.substr(0, star);
    std::string_view suffix = star == std::string_view::npos ? std::string_view() : pattern.substr(star + 1);
    std::string path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = d + "/" + std::string(prefix) + randHex(8) + std::string(suffix);
        // O_EXCL makes the check and the creation one step, so a name that exists is refused
        // rather than opened.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another try; a missing folder or a denied permission would
        // fail the same way for each new name.
        if (errno != EEXIST) return fail(pathError("open", path, errno));
    }
    return fail(pathError("open", path, EEXIST));
}

Result<std::optional<ClaimedName>> claimFreeName(const std::function<std::string(int)>& nameFor, int first, int last,
                                                 const std::function<std::string(const std::string&)>& holdOf) {
    for (int n = first; n <= last; n++) {
        std::string name = nameFor(n);
        std::string hold = holdOf ? holdOf(name) : name;
        // Without holdOf the name is the hold itself, and the exclusive open below does this test.
        if (holdOf && fileExists(name)) continue;
        int fd = ::open(hold.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // taken by another caller just now
            // Other errors end the search, since they concern the folder or the system rather than
            // this one number.
            return fail(pathError("open", hold, errno));
        }
        // Owning the descriptor from here on closes it on the way to the next candidate as well.
        OpenFile file(fd);
        // A file may have appeared under the name itself between the look and
        // the hold (a writer that holds no names): leave it be.
        if (holdOf && fileExists(name)) {
            ::unlink(hold.c_str());
            continue;
        }
        // The hold stays on disk after the return, so the caller has to rename or remove it when
        // it is a separate file.
        return ClaimedName{name, hold, n, std::move(file)};
    }
    // A success that holds nothing, which keeps "all taken" apart from an error. It is also the
    // result when first is greater than last.
    return std::optional<ClaimedName>{};
}

std::string errnoText(int err) {
    std::string msg = std::strerror(err);
    // Only a capital not followed by another capital is lowered: "No such file" becomes "no such
    // file" ('N' 78 + 32 = 'n' 110), while a text starting with "RPC" stays as it is.
    if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z' && !(msg.size() > 1 && msg[1] >= 'A' && msg[1] <= 'Z'))
        msg[0] = char(msg[0] + 32);
    return msg;
}

Error pathError(std::string_view op, const std::string& path, int err) {
    Error e(Sprintf("%s %s: %s", op, path, errnoText(err)));
    // The kind lets callers recognise a missing file without comparing message texts.
    if (err == ENOENT) e.withKind(kNotExist);
    return e;
}

Result<void> writeAll(int fd, std::string_view data, const std::string& path) {
    size_t off = 0;
    while (off < data.size()) {
        // write may take only part of the data, so each round goes on where the last one stopped.
        // Empty data makes no call at all.
        ssize_t w = ::write(fd, data.data() + off, data.size() - off);
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail(pathError("write", path, errno));
        }
        off += size_t(w);
    }
    return {};
}

namespace {

// Reads fd to its end into one buffer sized by the file (a file that grows
// meanwhile is still read whole); with at, from offset 0 on without moving
// the descriptor.
Result<std::string> readWhole(int fd, const std::string& path, bool at, size_t limit, const std::string* tooBig) {
    struct stat st {};
    size_t want = 0;
    // Pipes and files that report size 0 leave want at 0 and start with a 64 KiB buffer instead.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) want = size_t(st.st_size);
    // A file already known to be too large is refused before any buffer is made.
    if (tooBig && want > limit) return fail(*tooBig);
    std::string out;
    // One byte more than the size, so the end is seen without a second buffer.
    out.resize(want > 0 ? want + 1 : 65536);
    size_t got = 0;
    for (;;) {
        // A 100-byte file gets 101 bytes of room: the first read can take 100, the next sees the
        // end, and nothing is doubled. Only a file that has grown fills the buffer and takes it to
        // 202.
        if (got == out.size()) out.resize(out.size() * 2);
        ssize_t r = at ? ::pread(fd, out.data() + got, out.size() - got, off_t(got))
                       : ::read(fd, out.data() + got, out.size() - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(pathError("read", path, errno));
        }
        if (r == 0) break;
        got += size_t(r);
        // Catches what the size could not tell beforehand: a file that grew, or one that reports
        // no size. Exactly limit bytes are still accepted.
        if (tooBig && got > limit) return fail(*tooBig);
    }
    out.resize(got);
    // Memory is given back only when the slack is large. If a file of 1,000,000 bytes shrinks to
    // 100,000 before it is read, the capacity exceeds 190,536 and is cut down; a small text in the
    // 64 KiB buffer is left alone.
    if (out.capacity() > got + got / 4 + 65536) out.shrink_to_fit();
    return out;
}

}  // namespace

Result<std::string> readFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(pathError("open", path, errno));
    // A null tooBig switches the limit off, so the 0 has no meaning here.
    auto out = readWhole(fd, path, false, 0, nullptr);
    ::close(fd);
    return out;
}

Result<std::string> readFileLimited(const std::string& path, size_t limit, const std::string& tooBig) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(pathError("open", path, errno));
    auto out = readWhole(fd, path, false, limit, &tooBig);
    ::close(fd);
    return out;
}

namespace {

// Opens one of the studio's own files: a link is never followed, and only a
// regular file is taken.
Result<int> openOwnFd(const std::string& path) {
    // Non-blocking only for the open: a planted pipe would otherwise hold it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // O_NOFOLLOW guards the last element only; links among the folders leading to it are still
    // followed.
    if (fd < 0) return fail(pathError("open", path, errno));
    struct stat st {};
    // The check is made on the open descriptor, not on the path, so the file examined is the very
    // one that is read later.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(Sprintf("read %s: not a regular file", path));
    }
    return fd;
}

}  // namespace

Result<std::string> readOwnFile(const std::string& path) {
    // The descriptor belongs to this function from here on, hence the close whether or not the
    // read succeeded.
    int fd = TRY(openOwnFd(path));
    auto out = readWhole(fd, path, false, 0, nullptr);
    ::close(fd);
    return out;
}

// Opens path with the flags (created with mode) and writes data whole.
static Result<void> writeOpened(const std::string& path, std::string_view data, int mode, int flags) {
    // The umask may take bits away from mode, and mode counts only when the file is created; an
    // existing file keeps its permissions.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, mode);
    if (fd < 0) {
        int err = errno;
        Error e = pathError("open", path, err);
        if (err == EEXIST) e.withKind(kExist);
        return fail(e);
    }
    auto r = writeAll(fd, data, path);
    // A failed close is reported only when the write went well, so the first error is the one the
    // caller sees. The descriptor is closed in both cases.
    if (::close(fd) != 0 && r) return fail(pathError("close", path, errno));
    return r;
}

Result<void> writeFile(const std::string& path, std::string_view data, int mode) {
    // The old contents are gone as soon as the file is opened, before the first new byte is
    // written.
    return writeOpened(path, data, mode, O_TRUNC);
}

Result<void> writeNewFile(const std::string& path, std::string_view data, int mode) {
    return writeOpened(path, data, mode, O_EXCL);
}

Result<void> appendFile(const std::string& path, std::string_view data, int mode) {
    // With O_APPEND the kernel moves to the end of the file at each write, so other writers' data
    // is not overwritten.
    return writeOpened(path, data, mode, O_APPEND);
}

namespace {

// The change time is kept beside the modification time because a program can set the latter back
// after a write, but doing so updates the former. A mere chmod therefore changes the stamp too.
FileStamp stampOf(const struct stat& st) {
    FileStamp s;
    s.dev = uint64_t(st.st_dev);
    s.ino = uint64_t(st.st_ino);
    s.mode = uint32_t(st.st_mode);
    s.size = int64_t(st.st_size);
    s.mtimeSec = int64_t(st.st_mtim.tv_sec);
    s.mtimeNsec = int64_t(st.st_mtim.tv_nsec);
    s.ctimeSec = int64_t(st.st_ctim.tv_sec);
    s.ctimeNsec = int64_t(st.st_ctim.tv_nsec);
    return s;
}

}  // namespace

bool FileStamp::regular() const { return S_ISREG(mode); }
bool FileStamp::folder() const { return S_ISDIR(mode); }

std::optional<FileStamp> pathStamp(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return stampOf(st);
}

Result<FileStamp> statStamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(pathError("stat", path, errno));
    return stampOf(st);
}

Result<int64_t> freeSpace(const std::string& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return fail(pathError("statfs", path, errno));
    // f_bavail leaves out the blocks reserved for the superuser, and it counts in units of
    // f_frsize: 1000 blocks of 4096 give 4,096,000 bytes.
    return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

OpenFile& OpenFile::operator=(OpenFile&& o) noexcept {
    // Without this test, moving a file onto itself would close the descriptor and then keep its
    // number.
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> OpenFile::close(const std::string& path) {
    // The member is cleared before the close, so the destructor cannot close the same number again
    // after it may have been given to another file. A second call finds -1 and succeeds.
    int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return fail(pathError("close", path, errno));
    return {};
}

Result<OpenFile> OpenFile::openOwn(const std::string& path) {
    return OpenFile(TRY(openOwnFd(path)));
}

Result<OpenFile> OpenFile::openBeneath(const std::string& dir, std::string_view rel) {
    std::string path = dir;
    // Each step is opened relative to the folder held open here, so renaming or swapping a folder
    // on the way cannot redirect the walk.
    OpenFile at(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!at.isOpen()) return fail(pathError("open", path, errno));
    std::vector<std::string> steps;
    for (const auto& s : split(rel, "/")) {
        // Empty and "." parts are dropped, so "/a//./b.txt" gives the steps "a" and "b.txt", both
        // still under dir.
        if (s.empty() || s == ".") continue;
        // Refused wherever it stands, even in "a/../b", and before anything below dir is opened.
        if (s == "..") return fail(pathError("open", path + "/" + std::string(rel), EACCES));
        steps.push_back(s);
    }
    if (steps.empty()) return fail(Sprintf("read %s: not a regular file", path));
    for (size_t i = 0; i < steps.size(); i++) {
        bool last = i + 1 == steps.size();
        path += "/" + steps[i];
        // Non-blocking only for the open: a planted pipe would otherwise hold it.
        int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
        OpenFile next(::openat(at.fd(), steps[i].c_str(), flags));
        if (!next.isOpen()) return fail(pathError("open", path, errno));
        // The assignment closes the folder of the previous step, so only one level stays open.
        at = std::move(next);
    }
    struct stat st {};
    if (::fstat(at.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(Sprintf("read %s: not a regular file", path));
    // Reads block as usual from here on.
    ::fcntl(at.fd(), F_SETFL, ::fcntl(at.fd(), F_GETFL) & ~O_NONBLOCK);
    return at;
}

Result<FileStamp> OpenFile::stamp() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(pathError("stat", "", errno));
    return stampOf(st);
}

Result<std::string> OpenFile::readAll(const std::string& path) const {
    // Reading by offset leaves the descriptor's position alone, so repeated calls each start at
    // the beginning of the file.
    return readWhole(fd_, path, true, 0, nullptr);
}

Result<std::string> OpenFile::readAt(int64_t offset, int64_t length, const std::string& path) const {
    // length must not be negative, as the conversion to size_t would turn it into an enormous
    // size.
    std::string out(size_t(length), '\0');
    size_t got = 0;
    while (got < out.size()) {
        ssize_t r = ::pread(fd_, out.data() + got, out.size() - got, off_t(offset) + off_t(got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(pathError("read", path, errno));
        }
        // The end of the file before length bytes is an error, so a successful result is never
        // short.
        if (r == 0) return fail(pathError("read", path, EIO));
        got += size_t(r);
    }
    return out;
}

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : path_(std::move(o.path_)),
      tmp_(std::move(o.tmp_)),
      fd_(o.fd_),
      mode_(o.mode_),
      pending_(std::move(o.pending_)),
      size_(o.size_) {
    // The source has to let go of both the descriptor and the temporary name, or its destructor
    // would close the file and delete it under the new owner.
    o.fd_ = -1;
    o.tmp_.clear();
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    // tmp_ is empty once the file was renamed into place or moved to another object; otherwise the
    // unfinished file is removed here.
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

Result<AtomicFile> AtomicFile::create(const std::string& path, int mode) {
    // A hidden name beside the target, so that folder listings and the
    // digests of folders (which leave hidden names out) never count it.
    std::string tmp = pathJoin(pathDir(path), "." + pathBase(path) + "." + randHex(6) + ".tmp");
    // The temporary file lies in the target's folder because rename cannot cross file systems. For
    // "/data/a.txt" it is "/data/.a.txt.", 12 hex digits and ".tmp". It is opened for reading too,
    // so that the file commit returns can be read.
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return fail(pathError("open", tmp, errno));
    return AtomicFile(path, std::move(tmp), fd, mode);
}

Result<void> AtomicFile::flush() {
    if (pending_.empty()) return {};
    auto r = writeAll(fd_, pending_, tmp_);
    pending_.clear();
    return r;
}

Result<void> AtomicFile::write(std::string_view data) {
    // Counted when accepted, so size() includes bytes still waiting in pending_.
    size_ += int64_t(data.size());
    // Small pieces are gathered; a large one goes out as it is.
    if (pending_.size() + data.size() <= (size_t(1) << 16)) {
        pending_.append(data);
        return {};
    }
    // What was gathered goes out first to keep the order. With 65,000 bytes pending, a piece of
    // 1,000 would pass 65,536, so the 65,000 are written and then the 1,000 directly.
    TRY(flush());
    return writeAll(fd_, data, tmp_);
}

Result<void> AtomicFile::copy(const OpenFile& from, int64_t offset, int64_t length) {
    // The kernel copy writes at the descriptor's current position, so gathered text has to be
    // there before it.
    TRY(flush());
    size_ += length;
    off_t in = off_t(offset);
    int64_t left = length;
    while (left > 0) {
        // in is advanced by the kernel and the position of from stays put, while the null output
        // offset makes fd_ move forward as with a normal write.
        ssize_t n = ::copy_file_range(from.fd(), &in, fd_, nullptr, size_t(left), 0);
        if (n < 0 && errno == EINTR) continue;
        // Leaving the loop keeps in and left as they are, so the buffered loop carries on from the
        // last byte copied, even after a partial copy.
        if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) break;
        if (n < 0) return fail(pathError("write", tmp_, errno));
        if (n == 0) return fail(pathError("read", tmp_, EIO));  // the source is shorter than it was
        left -= n;
    }
    // A kernel or file system that cannot copy between these files: through a buffer.
    std::string buf;
    while (left > 0) {
        // At most 1 MiB at a time, which bounds the memory whatever the length.
        buf.resize(size_t(std::min<int64_t>(left, 1 << 20)));
        ssize_t n = ::pread(from.fd(), buf.data(), buf.size(), in);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(pathError("read", tmp_, errno));
        if (n == 0) return fail(pathError("read", tmp_, EIO));
        TRY(writeAll(fd_, std::string_view(buf.data(), size_t(n)), tmp_));
        in += n;
        left -= n;
    }
    return {};
}

Result<void> AtomicFile::finish(bool keepOpen, bool sync) {
    Result<void> r = flush();
    // Sets the exact mode, since the umask may have reduced it at creation.
    if (r && ::fchmod(fd_, mode_t(mode_)) != 0) r = fail(pathError("chmod", tmp_, errno));
    // The data has to reach the disk before the rename; otherwise a crash could leave the target's
    // name on a file with incomplete contents.
    if (r && sync && ::fsync(fd_) != 0) r = fail(pathError("sync", tmp_, errno));
    // Unsynced, the write-back starts now, so the later sync finds little left.
    if (r && !sync) (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (!keepOpen) {
        // Closing before the rename means that a failed close still leaves the old target in
        // place.
        if (::close(fd_) != 0 && r) r = fail(pathError("close", tmp_, errno));
        fd_ = -1;
    }
    if (r && ::rename(tmp_.c_str(), path_.c_str()) != 0) {
        r = fail(Error(Sprintf("rename %s %s: %s", tmp_, path_, errnoText(errno))));
    }
    // After a failure the name is kept, so the destructor removes the temporary file.
    if (r) tmp_.clear();  // nothing left to remove
    return r;
}

Result<OpenFile> AtomicFile::commit() {
    // On failure the descriptor stays with this object, whose destructor closes it and removes the
    // temporary file.
    TRY(finish(true));
    OpenFile f(fd_);
    // The returned OpenFile owns the descriptor now; keeping the number here would close it twice.
    fd_ = -1;
    return f;
}

Result<void> writeFileAtomic(const std::string& path, std::string_view data, int mode) {
    auto f = TRY(AtomicFile::create(path, mode));
    TRY(f.write(data));
    return f.finish(false);
}

Result<void> writeFileAtomicLater(const std::string& path, std::string_view data, int mode) {
    auto f = TRY(AtomicFile::create(path, mode));
    TRY(f.write(data));
    // The second false skips the wait for the disk, so the new name may be visible before its data
    // is durable.
    return f.finish(false, false);
}

Result<void> syncFiles(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return fail(pathError("open", p, errno));
        // errno is saved because the close that follows may overwrite it.
        int err = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        if (err != 0) return fail(pathError("sync", p, err));
    }
    return {};
}

Result<void> copyFile(const std::string& from, const std::string& to, int mode) {
    auto src = TRY(OpenFile::openOwn(from));
    struct stat st{};
    if (::fstat(src.fd(), &st) != 0) return fail(pathError("stat", from, errno));
    auto f = TRY(AtomicFile::create(to, mode));
    // The size was taken from the open source: bytes appended since are not copied, and a source
    // that has shrunk makes the copy fail.
    TRY(f.copy(src, 0, st.st_size));
    // The file handed back is not needed and is closed at once.
    TRY(f.commit());
    return {};
}

Result<void> renameNoReplace(const std::string& from, const std::string& to) {
    auto failed = [&](int err) {
        Error e(Sprintf("rename %s %s: %s", from, to, errnoText(err)));
        if (err == EEXIST) e.withKind(kExist);
        if (err == ENOENT) e.withKind(kNotExist);
        return fail(e);
    };
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // Only a refusal of the flag itself leads to the fallback; a taken name is reported here with
    // kExist.
    if (errno != EINVAL && errno != ENOSYS) return failed(errno);
    // A file system without the flag: a hard link fails as well when the
    // name is taken, and the old name goes once the new one is in place.
    if (::link(from.c_str(), to.c_str()) != 0) return failed(errno);
    ::unlink(from.c_str());
    return {};
}

void removeTree(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    // The error_code overload reports failures through ec instead of throwing. A symbolic link is
    // removed itself, not what it points to.
    std::filesystem::remove_all(path, ec);
}

Result<std::vector<DirEntry>> readDir(const std::string& path) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return fail(pathError("open", path, errno));
    std::vector<DirEntry> out;
    while (struct dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        DirEntry entry{std::string(name)};
        unsigned char type = e->d_type;
        // Some file systems do not report the type. The look is taken relative to the open folder
        // and without following links; what is neither folder nor link counts as a plain file, and
        // a failed look leaves both flags false.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        entry.dir = type == DT_DIR;
        entry.link = type == DT_LNK;
        out.push_back(std::move(entry));
    }
    ::closedir(d);
    return out;
}

Result<void> mkdirAll(const std::string& path, int mode) {
    if (path.empty()) return {};
    // Besides saving work, this leaves the mode of an existing folder untouched.
    if (dirExists(path)) return {};
    std::string cur;
    size_t i = 0;
    if (path[0] == '/') cur = "/", i = 1;
    while (i <= path.size()) {
        size_t next = path.find('/', i);
        if (next == std::string::npos) next = path.size();
        // Skips the empty parts of doubled or trailing slashes: "/a//b" creates "/a", passes over
        // the empty part at index 3 and then creates "/a/b".
        if (next > i) {
            if (!cur.empty() && cur.back() != '/') cur += '/';
            cur.append(path, i, next - i);
            if (::mkdir(cur.c_str(), mode_t(mode)) == 0) {
                ::chmod(cur.c_str(), mode_t(mode));  // the mode as asked, whatever the umask
            } else if (errno != EEXIST) {
                return fail(pathError("mkdir", cur, errno));
            } else if (!dirExists(cur)) {
                // A name that exists is fine when it is a folder, perhaps just made by another
                // process; anything else blocks the path.
                return fail(pathError("mkdir", cur, ENOTDIR));
            }
        }
        i = next + 1;
    }
    return {};
}

}  // namespace studio
