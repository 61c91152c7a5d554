/*
 * Tells folders in use from abandoned ones by trying the lock on a marker file inside each. A run
 * holds that lock while it works, and the kernel drops it when the process dies, so cleanup needs
 * no record of live processes.
 */
#include "base/enuso.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"

namespace studio {

Result<FileLock> holdFolder(const std::string& dir) {
    return FileLock::acquire(pathJoin(dir, ".en-uso"));
}

bool whenUnheld(const std::string& lockPath, const std::function<void()>& clear) {
    // O_NONBLOCK keeps the open from hanging if the name is a FIFO; the regular-file test below
    // then rejects it.
    int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool free = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // clear runs with the lock still held, so another run can't take it halfway through; closing
    // the descriptor releases it.
    if (free) clear();
    ::close(fd);
    return free;
}

void removeDeadFolders(const std::string& parent, std::string_view prefix) {
    std::vector<std::string> names;
    if (DIR* dp = ::opendir(parent.c_str())) {
        while (auto* e = ::readdir(dp)) names.emplace_back(e->d_name);
        ::closedir(dp);
    }
    for (const auto& name : names) {
        if (!hasPrefix(name, prefix)) continue;
        std::string dir = pathJoin(parent, name);
        struct stat st {};
        // lstat does not follow links, so a symbolic link to a folder is skipped.
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        whenUnheld(pathJoin(dir, ".en-uso"), [&] { removeTree(dir); });
    }
}

}  // namespace studio
