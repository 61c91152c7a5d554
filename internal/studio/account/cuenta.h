#pragma once
// The account client: the person signs in to the maker's online account
// service through the default browser, and the studio keeps the sign-in as a
// protected record ("cuenta.json" in the data folder) whose bearer token every
// later call to the service carries.
//
// The browser sign-in is a code exchange with a proof key: `Entrar` sends the
// browser to <base>/entrar with a random state value and the challenge of a
// verifier kept here; the service sends the browser back to the loopback
// server's /cuenta/volver with a one-time code and the state, and `Volver`
// redeems the code with the verifier. The token goes only to a base that is
// https, or http on 127.0.0.1 (the test fakes): with any other base the
// account is off.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/httpclient.h"
#include "base/json.h"
#include "base/timeutil.h"
#include "account/comunidad.h"

namespace studio {

struct RedesCuenta {
    std::string instagram, tiktok, youtube, web;
    static constexpr auto jsonFields() {
        return std::tuple{field("instagram", &RedesCuenta::instagram), field("tiktok", &RedesCuenta::tiktok),
                          field("youtube", &RedesCuenta::youtube), field("web", &RedesCuenta::web)};
    }
};

struct PerfilCuenta {
    std::string correo;  // the account's e-mail address
    std::string nombre;  // the community name
    RedesCuenta redes;
    static constexpr auto jsonFields() {
        return std::tuple{field("correo", &PerfilCuenta::correo), field("nombre", &PerfilCuenta::nombre),
                          field("redes", &PerfilCuenta::redes)};
    }
};

// The saved sign-in; a record without a token counts as none.
struct sesionCuenta {
    std::string token;
    PerfilCuenta perfil;
    Time desde;       // the moment of sign-in
    Time comprobada;  // the moment the service confirmed it; kept when the record is rewritten
    static constexpr auto jsonFields() {
        return std::tuple{field("token", &sesionCuenta::token), field("perfil", &sesionCuenta::perfil),
                          field("desde", &sesionCuenta::desde), field("comprobada", &sesionCuenta::comprobada)};
    }
};

// A pending browser sign-in, in memory only.
struct entradaCuenta {
    std::string estado;       // the state value sent to the browser (32 characters)
    std::string verificador;  // kept here until the code is redeemed (43 characters)
    Time vence;               // creation plus 10 minutes
};

// The account state the window sees.
struct CuentaEstado {
    bool con = false;       // a valid saved sign-in exists
    bool entrando = false;  // a browser sign-in is pending and not expired
    std::string nombre;
    std::string correo;
    RedesCuenta redes;  // always present
    std::string desde;  // the local date of sign-in, YYYY-MM-DD
    static constexpr auto jsonFields() {
        return std::tuple{field("con", &CuentaEstado::con),
                          field("entrando", &CuentaEstado::entrando),
                          field("nombre", &CuentaEstado::nombre, kOmitEmpty),
                          field("correo", &CuentaEstado::correo, kOmitEmpty),
                          field("redes", &CuentaEstado::redes),
                          field("desde", &CuentaEstado::desde, kOmitEmpty)};
    }
};

// One live class as the service lists it.
struct ClaseCurso {
    std::string id;
    std::string cuando;  // ISO 8601 date and time
    int64_t cupos = 0;   // seats in all
    int64_t libres = 0;  // seats still free
    bool mia = false;    // this account holds a seat in it
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &ClaseCurso::id), field("cuando", &ClaseCurso::cuando),
                          field("cupos", &ClaseCurso::cupos), field("libres", &ClaseCurso::libres),
                          field("mia", &ClaseCurso::mia)};
    }
};

// The profile as the window sends it and the service takes it.
struct PerfilEnviado {
    std::string nombre;
    RedesCuenta redes;
    static constexpr auto jsonFields() {
        return std::tuple{field("nombre", &PerfilEnviado::nombre), field("redes", &PerfilEnviado::redes)};
    }
};

// The classes as the service lists them and the routes answer them; an
// absent or null list reads as empty.
struct ListaClases {
    std::vector<ClaseCurso> clases;
    static constexpr auto jsonFields() { return std::tuple{field("clases", &ListaClases::clases)}; }
};

// The detail of a refused call (a status outside 2xx): `err.as<errEstadoHTTP>()`.
struct errEstadoHTTP : ErrorDetail {
    int estado = 0;       // the HTTP status the service answered
    std::string mensaje;  // the service's own error text, possibly empty
    errEstadoHTTP(int e, std::string m) : estado(e), mensaje(std::move(m)) {}
};

// The record file in the data folder.
inline constexpr std::string_view kArchivoCuenta = "cuenta.json";
// How long a browser sign-in stays open, in seconds.
inline constexpr double kVenceEntrada = 600;
// The overall limit of one call to the service, in seconds, and the most of an answer read.
inline constexpr double kLimiteCuenta = 15;
inline constexpr size_t kMaxRespuestaCuenta = 65536;

// The base address as the client uses it (a final "/" dropped), or "" when it
// is not https with a host, nor http on 127.0.0.1: the token never travels
// in the clear.
std::string baseCuenta(std::string_view base);

// n bytes of the secure random source, URL-safe Base64 without padding.
std::string azar(size_t n);
// The S256 challenge of a verifier: its SHA-256 in the same encoding.
std::string retoDe(std::string_view verificador);
// The text with &, <, > and " written as HTML entities.
std::string htmlEsc(std::string_view s);
// The text trimmed at both ends and cut to its first n letters.
std::string recortar(std::string_view s, size_t n);

class Cuenta {
public:
    // dir: the data folder; base: the service's base address (one that
    // baseCuenta refuses leaves the account off); avisar: the change notifier.
    Cuenta(std::string dir, std::string_view base, std::function<void()> avisar);

    // The clock and the browser opener (OpenURL), replaceable by tests.
    std::function<Time()> ahora;
    std::function<Result<void>(const std::string&)> abrir;

    const std::string& base() const { return base_; }
    // The build has a usable base address.
    bool configurada() const { return !base_.empty(); }

    // Starts a browser sign-in that returns to the loopback server at puerto.
    Result<void> Entrar(int puerto);
    // Drops the pending sign-in, if any.
    void CancelarEntrada();
    // Ends a browser sign-in: checks the state value, redeems the code and
    // saves the record.
    Result<void> Volver(const Context& ctx, std::string_view codigo, std::string_view estado);
    // Signs out: tells the service when it can, and always removes the record.
    Result<void> Salir(const Context& ctx);
    // The state the window sees (reads the record; no network call).
    CuentaEstado Estado();

    // Saves the community profile on the service and in the record.
    Result<void> GuardarPerfil(const Context& ctx, std::string_view nombre, std::string_view instagram,
                               std::string_view tiktok, std::string_view youtube, std::string_view web);
    // The live classes.
    Result<std::vector<ClaseCurso>> Clases(const Context& ctx);
    // Books (or moves) a seat in a class; the list afterwards.
    Result<std::vector<ClaseCurso>> Reservar(const Context& ctx, std::string_view id);
    // Opens an account page of the table (paginasCuenta) in the browser.
    Result<void> AbrirPagina(std::string_view clave);

    // The saved sign-in, read afresh; none when missing, broken, foreign or without a token.
    std::optional<sesionCuenta> leerSesion() const;
    // Writes the record, or removes it for none.
    Result<void> guardarSesion(const std::optional<sesionCuenta>& s) const;
    // One call to the service: base + ruta, the bearer token when given, the
    // body as JSON when given. The body of a 2xx answer; a refusal is an
    // error with an errEstadoHTTP detail.
    Result<std::string> pedir(const Context& ctx, std::string_view metodo, std::string_view ruta,
                              std::string_view token, const std::optional<std::string>& cuerpo = std::nullopt) const;
    // pedir with the saved sign-in's token; a 401 or 403 removes the record.
    // The record used; the answer's body goes to respuesta when given.
    Result<sesionCuenta> conSesion(const Context& ctx, std::string_view metodo, std::string_view ruta,
                                   const std::optional<std::string>& cuerpo = std::nullopt,
                                   std::string* respuesta = nullptr);

    // ---- the community (account/comunidad.cpp)
    // One call with the saved sign-in's token to base + ruta, without an
    // overall limit (videos and uploads take long): only ctx bounds it. The
    // open answer, whatever its status but 401, which removes the sign-in.
    Result<std::unique_ptr<RespuestaAbierta>> pedirConSesion(const Context& ctx, std::string_view metodo,
                                                             std::string_view ruta,
                                                             const std::optional<std::string>& cuerpo = std::nullopt,
                                                             std::string_view tipo = {}, std::string_view rango = {});
    // A JSON call below the community root; the body of its 2xx answer (at
    // most 1 MiB). A refusal carries errEstadoHTTP.
    Result<std::string> comunidadJSON(const Context& ctx, std::string_view metodo, std::string_view ruta,
                                      const std::optional<std::string>& cuerpo = std::nullopt);
    template <class T>
    Result<void> comunidadJSON(const Context& ctx, std::string_view metodo, std::string_view ruta,
                               const std::optional<std::string>& cuerpo, T& respuesta) {
        auto texto = TRY(comunidadJSON(ctx, metodo, ruta, cuerpo));
        return decodeJsonInto(texto, respuesta);
    }
    // A PUT of bytes below the community root.
    Result<void> comunidadSubir(const Context& ctx, std::string_view ruta, std::string_view tipo, std::string bytes);

private:
    std::string archivo() const;
    // The host name of the base address, as the connection errors name it.
    std::string host() const;
    Result<void> configuradaOError() const;

    std::string dir_;
    std::string base_;
    std::function<void()> avisar_;
    HttpClient http_{kLimiteCuenta};
    HttpClient httpComunidad_{0};  // no overall limit: the caller's context bounds each call
    std::mutex mu_;  // guards entrada_ and nothing else
    std::unique_ptr<entradaCuenta> entrada_;
};

// A 2xx answer of the service read into a record.
template <class T>
Result<void> entender(std::string_view respuesta, T& destino) {
    if (!decodeJsonInto(respuesta, destino)) return fail("el servidor de cuentas respondió algo que no entendí");
    return {};
}

// The account pages opened in the browser: key and path below the base.
struct PaginaCuenta {
    std::string_view clave, ruta;
};
const std::vector<PaginaCuenta>& paginasCuenta();

}  // namespace studio
