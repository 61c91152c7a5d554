/*
 * Computes SHA-1 and SHA-256 digests through OpenSSL, in one shot or in pieces, and compares texts
 * in constant time. The one-shot functions share a raw digest step, and the hexadecimal ones pass
 * its bytes on to be spelled out. OpenSSL failures abort the program, so callers have no error to
 * handle.
 */
#include "base/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>

namespace studio {

static std::string hexOf(const unsigned char* sum, unsigned int n) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (unsigned int i = 0; i < n; i++) {
        // The high half of the byte goes first: 0xAF becomes "af".
        out += hex[sum[i] >> 4];
        out += hex[sum[i] & 15];
    }
    return out;
}

// Returns raw bytes, which may include zeros, so the result must be handled by its size and not as
// a C string.
static std::string digest(const EVP_MD* md, std::string_view data) {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // Only an allocation failure inside OpenSSL makes the one-shot digest fail.
    if (EVP_Digest(data.data(), data.size(), sum, &n, md, nullptr) != 1) std::abort();
    return std::string(reinterpret_cast<const char*>(sum), n);
}

static std::string digestHex(const EVP_MD* md, std::string_view data) {
    std::string sum = digest(md, data);
    return hexOf(reinterpret_cast<const unsigned char*>(sum.data()), unsigned(sum.size()));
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
    // Different lengths answer at once, so the time can reveal the length but not the content.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

void Sha256::update(std::string_view data) {
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size()) != 1) std::abort();
}

// Finishes the context: call it once, and feed nothing more afterwards.
std::string Sha256::hex() {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), sum, &n) != 1) std::abort();
    return hexOf(sum, n);
}

}  // namespace studio
