#pragma once
// The work folder and the shared naming helpers.
#include <string>
#include <string_view>

namespace studio {

// "video", "image", "audio" or "" by the file's extension (compared in lower case).
std::string KindOf(std::string_view name);

}  // namespace studio
