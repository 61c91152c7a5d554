#pragma once
// Content digests as lower-case hexadecimal text, for content keys (caches
// named after what they depend on) and file fingerprints.
#include <string>
#include <string_view>

namespace studio {

std::string sha1Hex(std::string_view data);
std::string sha256Hex(std::string_view data);
// The 32 bytes of the SHA-256 digest themselves.
std::string sha256Bytes(std::string_view data);

}  // namespace studio
