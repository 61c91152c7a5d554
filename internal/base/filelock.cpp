/*
 * Holds an flock through an open descriptor that one object owns and releases on destruction. Both
 * ways of taking the lock open the file afresh, so two attempts within one process also exclude
 * each other.
 */
#include "base/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"

namespace studio {

FileLock& FileLock::operator=(FileLock&& o) noexcept {
    if (this != &o) {
        // The lock already held is given up first; overwriting fd_ would leave it held with no
        // owner.
        release();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void FileLock::release() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        // Makes a second release, or the destructor after it, do nothing.
        fd_ = -1;
    }
}

static Result<int> openLockFile(const std::string& lockPath) {
    auto slash = lockPath.rfind('/');
    // "a/b" creates "a"; "/b" and a bare "b" need no folder.
    if (slash != std::string::npos && slash > 0) TRY(mkdirAll(lockPath.substr(0, slash), 0755));
    // A link planted in the lock's place is not followed: it would make
    // the lock create or open a file elsewhere.
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(pathError("open", lockPath, errno));
    return fd;
}

Result<FileLock> FileLock::acquire(const std::string& lockPath) {
    int fd = TRY(openLockFile(lockPath));
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int e = errno;
        ::close(fd);
        return fail(pathError("flock", lockPath, e));
    }
    return FileLock(fd);
}

Result<FileLock> FileLock::tryAcquire(const std::string& lockPath) {
    int fd = TRY(openLockFile(lockPath));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd);
        // A busy lock is a success with an empty lock, so callers must check held() as well as the
        // result.
        if (e == EWOULDBLOCK) return FileLock();
        return fail(pathError("flock", lockPath, e));
    }
    return FileLock(fd);
}

}  // namespace studio
