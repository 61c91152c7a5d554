#pragma once
// Content digests as lower-case hexadecimal text, for content keys (caches
// named after what they depend on) and file fingerprints; the raw SHA-256
// and the comparison of secrets for checks of what a caller presents.
#include <string>
#include <string_view>

namespace studio {

std::string sha1Hex(std::string_view data);
std::string sha256Hex(std::string_view data);
// The 32 bytes of the SHA-256 digest.
std::string sha256Sum(std::string_view data);

// Equal texts compared in a time that does not depend on where they differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

// A SHA-256 digest fed in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view data);
    // The digest of everything fed so far, as 64 lower-case hexadecimal digits.
    std::string hex();

private:
    void* ctx_;
};

}  // namespace studio
