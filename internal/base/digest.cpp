#include "base/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>

namespace studio {

static std::string digest(const EVP_MD* md, std::string_view data) {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // Only an allocation failure inside OpenSSL makes the one-shot digest fail.
    if (EVP_Digest(data.data(), data.size(), sum, &n, md, nullptr) != 1) std::abort();
    return std::string(reinterpret_cast<const char*>(sum), n);
}

static std::string digestHex(const EVP_MD* md, std::string_view data) {
    static const char* hex = "0123456789abcdef";
    std::string sum = digest(md, data);
    std::string out;
    out.reserve(2 * sum.size());
    for (unsigned char c : sum) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::string sha1Hex(std::string_view data) {
    return digestHex(EVP_sha1(), data);
}

std::string sha256Hex(std::string_view data) {
    return digestHex(EVP_sha256(), data);
}

std::string sha256Sum(std::string_view data) {
    return digest(EVP_sha256(), data);
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string gitBlobID(std::string_view data) {
    std::string blob = "blob " + std::to_string(data.size());
    blob.push_back('\0');
    blob.append(data);
    return sha1Hex(blob);
}

}  // namespace studio
