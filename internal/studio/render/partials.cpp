/*
 * Names an export's partial file, takes the locks that mark its files as in use, and sweeps
 * leftovers. The sweep picks files by name first, then lets the lock decide for dotted names.
 */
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
#include "base/enuso.h"
#include "render/workfolder.h"

namespace studio {

namespace {

// The listing is complete before anything is deleted. A folder that cannot be opened gives no
// names, so an empty path clears nothing.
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
    // ".Viaje_v3.mp4.part.mp4" loses ".mp4" and ".part", and what is left must still end in ".mp4"
    // with a name before it; ".mp4.part.mp4" is refused.
    std::string ext = pathExt(name);
    if (ext.size() < 2) return false;
    std::string rest = name.substr(0, name.size() - ext.size());
    if (!hasSuffix(rest, ".part")) return false;
    rest = rest.substr(0, rest.size() - 5);
    return hasSuffix(rest, ext) && rest.size() > ext.size() + (hasPrefix(rest, ".") ? 1 : 0);
}

}  // namespace

// Stays in the output's own folder, so the finished file can be renamed into place.
std::string partialPath(const std::string& out) {
    std::string ext = pathExt(out);
    return pathJoin(pathDir(out), "." + pathBase(out) + ".part" + ext);
}

Result<FileLock> holdPartial(const std::string& path) {
    return FileLock::tryAcquire(path);
}

Result<FileLock> holdWorkFolder(const std::string& dir) {
    return holdFolder(dir);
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
            // lstat does not follow links, so a link with such a name is left alone.
            if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
        }
    }
    removeDeadFolders(tmp, "render-");
}

}  // namespace studio
