/*
 * Keeps paths within a film folder. safeJoin settles a relative path by its text alone;
 * openInFolder and linkOnWay take its result and deal with links on the disk.
 */
#include "core/manifiesto.h"

#include <sys/stat.h>

#include "base/filepath.h"
#include "base/strings.h"

namespace studio {

Result<std::string> safeJoin(const std::string& folder, std::string_view rel) {
    std::string r = replaceAll(rel, "\\", "/");
    if (pathIsAbs(r)) return fail("ruta fuera de la película");
    std::string base = pathClean(folder);
    std::string joined = pathClean(pathJoin(base, r));
    auto inside = pathRel(base, joined);
    // Cleaning comes first, so "a/../../x" has become "../x" here and is refused. The slash in the
    // prefix lets a file named "..x" through.
    if (!inside || *inside == ".." || hasPrefix(*inside, "../")) return fail("ruta fuera de la película");
    return joined;
}

Result<OpenFile> openInFolder(const std::string& folder, const std::string& joined) {
    std::string clean = pathClean(folder);
    auto rel = pathRel(clean, joined);
    if (!rel || *rel == "." || *rel == ".." || hasPrefix(*rel, "../")) return fail("ruta fuera de la película");
    // Opened from the folder's parent, with the folder's name as the first step, so that the
    // folder itself is also checked for being a link.
    return OpenFile::openBeneath(pathDir(clean), pathBase(clean) + "/" + *rel);
}

bool linkOnWay(const std::string& folder, const std::string& joined) {
    std::string path = pathClean(folder);
    auto rel = pathRel(path, joined);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
    if (!rel || *rel == ".") return false;
    for (const auto& step : split(*rel, "/")) {
        path += "/" + step;
        if (::lstat(path.c_str(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) return true;
    }
    return false;
}

}  // namespace studio
