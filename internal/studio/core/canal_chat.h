#pragma once
// The sealed channel of the permanent chat link, shared by the desktop
// program and the chat connector: one 32-byte AES-256 key kept in
// "enlace-ravidor.json" in the data folder (a JSON string: the Base64 of the
// key protected for this user; `null` while disconnected), and the sealed
// messages made with it (12-byte random nonce, ciphertext, 16-byte GCM tag).
// A request is sealed with the protocol label as additional data; its reply
// with the SHA-256 digest of the request's sealed bytes, so that a reply
// opens only for the request it answers.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace studio {

// The key file's name in the data folder.
inline constexpr std::string_view kArchivoEnlace = "enlace-ravidor.json";
// The additional data of every sealed request: the link protocol and its version (7 bytes).
inline constexpr std::string_view kEtiquetaEnlace = "TVNchat";
static_assert(kEtiquetaEnlace.size() == 7);

class CanalChat {
public:
    // key: 32 raw bytes.
    explicit CanalChat(std::string key) : key_(std::move(key)) {}
    // plain sealed under a fresh random nonce: 28 bytes longer than plain.
    std::string seal(std::string_view plain, std::string_view aad) const;
    // The plaintext, or an error when the bytes were not sealed with this key and aad.
    Result<std::string> open(std::string_view sealed, std::string_view aad) const;

private:
    std::string key_;
};

// The channel of the key file at path; none when the file is missing,
// unreadable, not a JSON string of Base64, `null`, does not unprotect, or
// holds anything but 32 bytes. The pointer is the channel's identity: a new
// connection makes a new one.
std::shared_ptr<const CanalChat> leerCanal(const std::string& path);

// Makes sure the key file of folder holds a key: nothing when it does;
// otherwise 32 random bytes protected, written atomically and read back.
// Every failure is "No se pudo guardar el permiso de RaviDOR.".
Result<void> GuardarPermisoChat(const std::string& folder);
// Writes `null` into the key file of path (the link is off at the next start).
Result<void> borrarPermisoChat(const std::string& path);

// The sealed request's plaintext: the tool, its arguments as the chat client
// sent them, and the sender's clock in whole Unix seconds.
struct llamadaLocal {
    Json Args = nullptr;
    int64_t Hora = 0;
    std::string Nombre;
    static constexpr auto jsonFields() {
        return std::tuple{field("Args", &llamadaLocal::Args), field("Hora", &llamadaLocal::Hora),
                          field("Nombre", &llamadaLocal::Nombre)};
    }
};

// The sealed reply's plaintext: the content items (null when the tool failed)
// and the tool's failure text (empty on success).
struct RespuestaChat {
    std::vector<Json> Contenido;
    std::string Error;
    static constexpr auto jsonFields() {
        return std::tuple{field("Contenido", &RespuestaChat::Contenido, kNullEmpty),
                          field("Error", &RespuestaChat::Error)};
    }
};

}  // namespace studio
