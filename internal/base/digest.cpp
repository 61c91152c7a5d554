#include "base/digest.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace studio {

static std::string digestHex(const EVP_MD* md, std::string_view data) {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // Only an allocation failure inside OpenSSL makes the one-shot digest fail.
    if (EVP_Digest(data.data(), data.size(), sum, &n, md, nullptr) != 1) std::abort();
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (unsigned int i = 0; i < n; i++) {
        out += hex[sum[i] >> 4];
        out += hex[sum[i] & 15];
    }
    return out;
}

std::string sha1Hex(std::string_view data) {
    return digestHex(EVP_sha1(), data);
}

std::string sha256Hex(std::string_view data) {
    return digestHex(EVP_sha256(), data);
}

std::string sha256Bytes(std::string_view data) {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), sum, &n, EVP_sha256(), nullptr) != 1) std::abort();
    return std::string(reinterpret_cast<const char*>(sum), n);
}

}  // namespace studio
