#pragma once
// Asset files compiled into the programs (web/, estilos/, idiomas/, ...).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace studio {

struct EmbeddedFile {
    const char* path;  // relative to the source root, e.g. "web/index.html"
    const char* data;
    size_t size;
};

namespace embedded_data {
extern const EmbeddedFile files[];  // ends with a {nullptr, nullptr, 0} entry
}

// The bytes of one embedded file, by its path relative to the source root.
std::optional<std::string_view> embeddedFile(std::string_view path);
// The paths of the embedded files that start with prefix, in byte order.
std::vector<std::string> embeddedList(std::string_view prefix);

}  // namespace studio
