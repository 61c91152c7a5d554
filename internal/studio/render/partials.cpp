#include "render/partials.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "render/workfolder.h"

namespace studio {

namespace {

constexpr const char* kEnUso = ".en-uso";

// Runs clear on path when its lock file exists and nobody holds it. The lock
// file is never created here: one that is not there yet belongs to an export
// that is still setting up.
template <class Clear>
void whenUnheld(const std::string& lockPath, Clear clear) {
    int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) clear();
    ::close(fd);
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    DIR* dp = ::opendir(dir.c_str());
    if (!dp) return out;
    while (auto* e = ::readdir(dp)) out.emplace_back(e->d_name);
    ::closedir(dp);
    return out;
}

// A partial file by its name: ".<name>.<ext>.part.<ext>", or the same
// without the dot, as earlier versions named it.
bool isPartialName(const std::string& name) {
    std::string ext = pathExt(name);
    if (ext.size() < 2) return false;
    std::string rest = name.substr(0, name.size() - ext.size());
    if (!hasSuffix(rest, ".part")) return false;
    rest = rest.substr(0, rest.size() - 5);
    return hasSuffix(rest, ext) && rest.size() > ext.size() + (hasPrefix(rest, ".") ? 1 : 0);
}

}  // namespace

std::string partialPath(const std::string& out) {
    std::string ext = pathExt(out);
    return pathJoin(pathDir(out), "." + pathBase(out) + ".part" + ext);
}

Result<FileLock> holdPartial(const std::string& path) {
    return FileLock::tryAcquire(path);
}

Result<FileLock> holdWorkFolder(const std::string& dir) {
    return FileLock::acquire(pathJoin(dir, kEnUso));
}

void clearDeadExports(const std::string& editados, const std::string& tmp) {
    for (const auto& name : entries(editados)) {
        if (!isPartialName(name)) continue;
        std::string path = pathJoin(editados, name);
        if (hasPrefix(name, ".")) {
            whenUnheld(path, [&] { ::unlink(path.c_str()); });
        } else {
            // Earlier versions held nothing; their partial files are all dead.
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
        }
    }
    for (const auto& name : entries(tmp)) {
        if (!hasPrefix(name, "render-")) continue;
        std::string dir = pathJoin(tmp, name);
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        whenUnheld(pathJoin(dir, kEnUso), [&] { removeTree(dir); });
    }
}

}  // namespace studio
