/*
 * Seals and opens messages with AES-256-GCM through OpenSSL and keeps the key in a JSON file. seal
 * puts nonce, ciphertext and tag into one string and open cuts the same layout apart, so the two
 * must change together. A new key goes from random bytes through protect and Base64 to the file;
 * leerCanal takes the same steps backwards to make a channel.
 */
#include "core/canal_chat.h"

#include <openssl/evp.h>

#include "base/base64.h"
#include "base/filepath.h"
#include "base/files.h"
#include "core/jsonfile.h"
#include "platform/protect.h"

namespace studio {

namespace {

constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;
constexpr size_t kClave = 32;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

constexpr std::string_view kNoGuardado = "No se pudo guardar el permiso de RaviDOR.";

}  // namespace

std::string CanalChat::seal(std::string_view plain, std::string_view aad) const {
    std::string out = randBytes(kNonce);
    // A text of 5 bytes gives 12 + 5 + 16 = 33 bytes: the ciphertext starts at 12 and the tag at
    // 17.
    out.resize(kNonce + plain.size() + kTag);
    auto* ct = reinterpret_cast<unsigned char*>(out.data() + kNonce);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The cipher is chosen first without key or nonce, because the nonce length must be set before
    // the nonce is passed. The aad goes in with a null output: the tag covers it, but the message
    // does not carry it.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonce), nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key_), bytes(out)) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(aad), int(aad.size())) == 1 &&
              (plain.empty() || EVP_EncryptUpdate(ctx.get(), ct, &len, bytes(plain), int(plain.size())) == 1) &&
              EVP_EncryptFinal_ex(ctx.get(), ct + plain.size(), &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTag), ct + plain.size()) == 1;
    // Only an allocation failure inside OpenSSL makes sealing fail.
    if (!ok) std::abort();
    return out;
}

Result<std::string> CanalChat::open(std::string_view sealed, std::string_view aad) const {
    // The shortest message is 28 bytes, the seal of an empty text. Without this check the unsigned
    // subtraction below would wrap around.
    if (sealed.size() < kNonce + kTag) return fail("mensaje sellado demasiado corto");
    size_t n = sealed.size() - kNonce - kTag;
    std::string tag(sealed.substr(kNonce + n));
    std::string out(n, '\0');
    auto* pt = reinterpret_cast<unsigned char*>(out.data());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // GCM compares the tag only in the final call, so out holds unverified bytes until then and is
    // returned only when the whole chain succeeded.
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonce), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key_), bytes(sealed)) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(aad), int(aad.size())) == 1 &&
              (n == 0 || EVP_DecryptUpdate(ctx.get(), pt, &len, bytes(sealed) + kNonce, int(n)) == 1) &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTag), tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), pt + n, &len) == 1;
    if (!ok) return fail("el mensaje sellado no se abre");
    return out;
}

std::shared_ptr<const CanalChat> leerCanal(const std::string& path) {
    auto text = readOwnFile(path);
    if (!text) return nullptr;
    auto doc = parseJson(*text);
    if (!doc || !doc->is_string()) return nullptr;
    auto blob = base64Decode(doc->get<std::string>());
    if (!blob) return nullptr;
    auto key = unprotect(*blob);
    // OpenSSL reads 32 bytes from the key pointer without knowing its length, so the size is
    // checked before a channel exists.
    if (!key || key->size() != kClave) return nullptr;
    return std::make_shared<const CanalChat>(std::move(*key));
}

Result<void> GuardarPermisoChat(const std::string& folder) {
    std::string path = pathJoin(folder, std::string(kArchivoEnlace));
    // A usable key is kept, since a new one could not open what was sealed with the old.
    if (leerCanal(path)) return {};
    // Base64 of the protected form as it is: a raw key may hold any byte, blanks included.
    auto blob = protect(randBytes(kClave));
    if (!blob) return fail(std::string(kNoGuardado));
    if (!writeJSONAtomic(path, base64Encode(*blob))) return fail(std::string(kNoGuardado));
    if (!leerCanal(path)) return fail(std::string(kNoGuardado));
    return {};
}

Result<void> borrarPermisoChat(const std::string& path) {
    // leerCanal gives no channel for null because it is not a string; a channel already loaded
    // keeps its own key.
    return writeJSONAtomic(path, Json(nullptr));
}

}  // namespace studio
