/*
 * Seals and opens small byte strings with AES-256-GCM through OpenSSL, reading the master key from
 * disk on each call rather than keeping it in memory between calls. protect goes through
 * loadOrCreateKey, which makes the key when there is none; unprotect only reads it, so opening
 * data never creates a key. Both rely on one layout: a format byte, the nonce, the ciphertext (as
 * long as the data) and the tag, which makes a sealed form 29 bytes longer than its data.
 */
#include "platform/protect.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "platform/userdirs.h"

namespace studio {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr unsigned char kFormat = 1;  // first byte of every protected form

// Callers test the error for kNotExist to tell a missing key from a damaged one, so the read's own
// error is passed on unchanged. A file shorter than 32 bytes is refused by the check after the
// read.
Result<std::string> readKey(const std::string& path) {
    auto key = TRY(readFileLimited(path, kKeySize, "la clave maestra " + path + " está dañada"));
    if (key.size() != kKeySize) return fail("la clave maestra " + path + " está dañada");
    return key;
}

// Creates the master key once; when another process creates it at the same
// moment, both end up with the one that reached the disk first.
Result<std::string> loadOrCreateKey() {
    std::string path = TRY(masterKeyPath());
    auto existing = readKey(path);
    // Only a missing key leads on to creation. A damaged or unreadable one is reported, because a
    // new key in its place would leave everything sealed under the old one impossible to open.
    if (existing || !existing.error().is(kNotExist)) return existing;

    std::string dir = pathDir(path);
    TRY(mkdirAll(dir, 0700));
    ::chmod(dir.c_str(), 0700);
    std::string key = randBytes(kKeySize);
    // The temporary file sits in the key's own folder because link() cannot cross file systems;
    // the random part keeps two processes from sharing it.
    std::string tmp = path + "." + randHex(6) + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(pathError("open", tmp, errno));
    // A short write counts as a failure. The fsync comes before the link, so the final name never
    // stands for contents that were not yet flushed.
    bool ok = ::write(fd, key.data(), key.size()) == ssize_t(key.size()) && ::fsync(fd) == 0;
    int werr = errno;
    // close stands first in the condition so that it runs even after a failed write.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(pathError("write", tmp, werr));
    }
    // link() never replaces: a key that appeared meanwhile wins.
    int lr = ::link(tmp.c_str(), path.c_str());
    // Kept before unlink can overwrite errno.
    int lerr = errno;
    ::unlink(tmp.c_str());
    if (lr != 0 && lerr != EEXIST) return fail(pathError("link", path, lerr));
    // Read back instead of returning the local key: after EEXIST the file holds another process's
    // key, and the one made here is gone.
    return readKey(path);
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

}  // namespace

Result<std::string> masterKeyPath() {
    auto base = userDataDir();
    if (!base) return fail(Errorf("no se encontró la carpeta de datos del usuario: %w", base.error()));
    return pathJoin(*base, "Dravik", "clave");
}

Result<std::string> protect(std::string_view data) {
    auto key = loadOrCreateKey();
    if (!key) return fail(Errorf("CryptProtectData: %w", key.error()));
    // A fresh nonce for each call: GCM loses its guarantees when a nonce repeats under the same
    // key. Equal data therefore gives different sealed forms.
    std::string nonce = randBytes(kNonceSize);
    std::string out;
    // For 5 bytes of data: 1 + 12 + 5 + 16 = 34, with the ciphertext at offset 13 and the tag at
    // 18.
    out.resize(1 + kNonceSize + data.size() + kTagSize);
    out[0] = char(kFormat);
    out.replace(1, kNonceSize, nonce);
    auto* ct = reinterpret_cast<unsigned char*>(out.data() + 1 + kNonceSize);
    auto* tag = ct + data.size();

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The order matters: the nonce length is set before the key and nonce, the label goes in (with
    // no output buffer) before the data, and the tag can be read only after the final step. Empty
    // data skips its step and gives a tag over the label alone.
    bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key->data()),
                           reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kEntropyLabel.data()),
                          int(kEntropyLabel.size())) == 1 &&
        (data.empty() || EVP_EncryptUpdate(ctx.get(), ct, &len, reinterpret_cast<const unsigned char*>(data.data()),
                                           int(data.size())) == 1) &&
        EVP_EncryptFinal_ex(ctx.get(), ct + data.size(), &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), tag) == 1;
    if (!ok) return fail("CryptProtectData: falló el cifrado");
    return out;
}

Result<std::string> unprotect(std::string_view blob) {
    auto path = masterKeyPath();
    if (!path) return fail(Errorf("CryptUnprotectData: %w", path.error()));
    auto key = readKey(*path);
    if (!key) {
        if (key.error().is(kNotExist)) return fail("CryptUnprotectData: no hay clave maestra en " + *path);
        return fail(Errorf("CryptUnprotectData: %w", key.error()));
    }
    // The shortest valid form is 29 bytes, that of empty data. This check also keeps the unsigned
    // subtraction below from wrapping.
    if (blob.size() < 1 + kNonceSize + kTagSize || uint8_t(blob[0]) != kFormat)
        return fail("CryptUnprotectData: los datos protegidos no son válidos");
    size_t n = blob.size() - 1 - kNonceSize - kTagSize;
    auto* nonce = reinterpret_cast<const unsigned char*>(blob.data() + 1);
    auto* ct = nonce + kNonceSize;
    // A copy, since the call that sets the tag takes a non-const pointer.
    std::string tag(blob.substr(1 + kNonceSize + n));
    std::string out(n, '\0');
    auto* pt = reinterpret_cast<unsigned char*>(out.data());

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The tag is compared in the final step, so what out holds before it is unverified and is
    // dropped on failure. A wrong key, another label or a changed byte in the nonce, ciphertext or
    // tag all end in the same error.
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key->data()),
                                 nonce) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kEntropyLabel.data()),
                                int(kEntropyLabel.size())) == 1 &&
              (n == 0 || EVP_DecryptUpdate(ctx.get(), pt, &len, ct, int(n)) == 1) &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), pt + n, &len) == 1;
    if (!ok) return fail("CryptUnprotectData: los datos no se abren con la clave de este usuario");
    return out;
}

}  // namespace studio
