#include "gen/jobs.h"

#include "core/utf8.h"

namespace studio {

std::string safeKey(std::string_view id) {
    std::string out;
    out.reserve(id.size());
    for (size_t i = 0; i < id.size();) {
        auto d = decodeRune(id, i);
        char32_t r = d.rune;
        bool keep = (d.size == 1) && ((r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') ||
                                      r == '-' || r == '_');
        out += keep ? char(r) : '_';
        i += size_t(d.size);
    }
    return out;
}

}  // namespace studio
