/*
 * Makes a randomly named folder for a test, and removes it with its contents in the destructor,
 * where errors are ignored.
 */
#include "support/tempdir.h"

#include <sys/stat.h>

#include <filesystem>

#include "base/files.h"

namespace studio {

TempDir::TempDir(std::string_view prefix) {
    auto p = std::filesystem::path(tempDir()) / (std::string(prefix) + "-" + randHex(6));
    std::filesystem::create_directories(p);
    // canonical needs an existing path, so the folder is created first.
    path_ = std::filesystem::canonical(p).string();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; give them back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator enters a folder only on the next increment, so the rights are back by then.
        // Links are skipped because permissions would follow them, perhaps out of this folder.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::join(std::string_view name) const { return path_ + "/" + std::string(name); }

int modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

}  // namespace studio
