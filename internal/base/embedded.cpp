#include "base/embedded.h"

#include <unordered_map>

namespace studio {

std::optional<std::string_view> embeddedFile(std::string_view path) {
    // Looked up often (the style catalogue asks for every slug it meets): the
    // table by path is made once.
    static const std::unordered_map<std::string_view, std::string_view> byPath = [] {
        std::unordered_map<std::string_view, std::string_view> m;
        for (const EmbeddedFile* f = embedded_data::files; f->path; ++f) m.emplace(f->path, std::string_view(f->data, f->size));
        return m;
    }();
    auto it = byPath.find(path);
    if (it == byPath.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> embeddedList(std::string_view prefix) {
    std::vector<std::string> out;
    for (const EmbeddedFile* f = embedded_data::files; f->path; ++f) {
        if (std::string_view(f->path).starts_with(prefix)) out.emplace_back(f->path);
    }
    return out;
}

}  // namespace studio
