#include "base/embedded.h"

namespace studio {

std::optional<std::string_view> embeddedFile(std::string_view path) {
    for (const EmbeddedFile* f = embedded_data::files; f->path; ++f) {
        if (path == f->path) return std::string_view(f->data, f->size);
    }
    return std::nullopt;
}

std::vector<std::string> embeddedList(std::string_view prefix) {
    std::vector<std::string> out;
    for (const EmbeddedFile* f = embedded_data::files; f->path; ++f) {
        if (std::string_view(f->path).starts_with(prefix)) out.emplace_back(f->path);
    }
    return out;
}

}  // namespace studio
