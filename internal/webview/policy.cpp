#include "webview/policy.h"

#include "base/strings.h"

namespace studio {

uint32_t Permissions::Decide(uint32_t kind, std::string_view uri) const {
    auto it = permissions.find(kind);
    if (it == permissions.end() || it->second != kPermissionAllow) return kPermissionDefault;
    // Without an origin to hold it to, an allow would reach every page the
    // window ever shows: nothing is granted then.
    return onOrigin(PermissionOrigin, uri) ? kPermissionAllow : kPermissionDefault;
}

bool onOrigin(std::string_view origin, std::string_view uri) {
    return !origin.empty() && uri.starts_with(origin);
}

bool isWebAddress(std::string_view uri) {
    std::string lower = toLowerASCII(uri.substr(0, 8));
    return hasPrefix(lower, "http://") || hasPrefix(lower, "https://");
}

}  // namespace studio
