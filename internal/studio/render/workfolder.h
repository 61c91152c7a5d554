#pragma once
// The private folders of render runs: one per export, still or frame run in
// the work folder's .brenk/tmp, removed by the run that made it.
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace studio {

// Removes a folder and everything in it when it goes out of scope, unless
// released first (the caller then owns the folder).
struct workFolderGuard {
    std::string path;
    explicit workFolderGuard(std::string p) : path(std::move(p)) {}
    ~workFolderGuard();
    workFolderGuard(const workFolderGuard&) = delete;
    workFolderGuard& operator=(const workFolderGuard&) = delete;
    std::string release() { return std::exchange(path, std::string()); }
};

// The render font the text and subtitle chains name as "font.ttf".
inline constexpr std::string_view kRenderFont = "web/fonts/render-font.ttf";
// Writes font.ttf into the work folder dir (mode 0644).
Result<void> writeRenderFont(const std::string& dir);

}  // namespace studio
