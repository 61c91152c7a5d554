#include "support/tempdir.h"

#include <filesystem>

#include "core/files.h"

namespace studio {

TempDir::TempDir(std::string_view prefix) {
    path_ = tempDir() + "/" + std::string(prefix) + "-" + randHex(6);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::join(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

}  // namespace studio
