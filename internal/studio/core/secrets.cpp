/*
 * Keeps a small secret as protected text and reads it back, or shortens it for display; failing to
 * protect is an error, while failing to read gives an empty string.
 */
#include "core/secrets.h"

#include "base/base64.h"
#include "base/strings.h"
#include "platform/protect.h"

namespace studio {

Result<std::string> encryptKey(std::string_view secret) {
    std::string s = trimSpace(secret);
    if (s.empty()) return std::string();
    auto blob = TRY(protect(s));
    return base64Encode(blob);
}

std::string decryptKey(std::string_view stored) {
    if (stored.empty()) return "";
    auto blob = base64Decode(stored);
    if (!blob) return "";
    auto data = unprotect(*blob);
    if (!data) return "";
    return *data;
}

std::string maskKey(std::string_view key) {
    std::string k = trimSpace(key);
    if (k.empty()) return "";
    static const std::string bullets = "\u2022\u2022\u2022\u2022";
    // Lengths are in bytes: an 11-byte key shows 9 of them.
    if (k.size() > 10) return k.substr(0, 5) + bullets + k.substr(k.size() - 4);
    return bullets;
}

}  // namespace studio
