#pragma once
// Content digests as lower-case hexadecimal text, for content keys (caches
// named after what they depend on) and file fingerprints.
#include <string>
#include <string_view>

namespace studio {

std::string sha1Hex(std::string_view data);
std::string sha256Hex(std::string_view data);
// The id git gives a file's content: the SHA-1 of "blob ", the length in
// decimal, a zero byte and the bytes.
std::string gitBlobID(std::string_view data);

}  // namespace studio
