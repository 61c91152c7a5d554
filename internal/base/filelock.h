#pragma once
// A cross-process advisory lock: an exclusive flock on a lock file, held for a
// read-change-write span on a file that both the desktop program and the
// console tool write. Process-local threads must still hold their service's
// own mutex: flock locks belong to the open file, not to the thread.
#include <string>

#include "base/error.h"

namespace studio {

class FileLock {
public:
    FileLock() = default;
    FileLock(FileLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    FileLock& operator=(FileLock&& o) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { release(); }

    // Blocks until the exclusive lock on lockPath is held (the file and its
    // folder are created when missing, mode 0600).
    static Result<FileLock> acquire(const std::string& lockPath);
    // Takes the lock only when nobody holds it; an empty lock otherwise.
    static Result<FileLock> tryAcquire(const std::string& lockPath);

    bool held() const { return fd_ >= 0; }
    void release();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace studio
