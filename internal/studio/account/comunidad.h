#pragma once
// The community client: everything the window asks of the community
// (results, questions, profiles, messages) goes through the loopback server,
// which adds the saved sign-in's token here and forwards. The window never
// sees the token.
//
//   auto r = TRY(cuenta.pedirConSesion(ctx, "GET", "/api/app/comunidad/resultados/7/video", {}, "", "bytes=0-"));
//   while (size_t n = TRY(r->leer(buf, sizeof buf))) ...
//   r->cerrar();
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/httpclient.h"
#include "base/json.h"
#include "core/ffmpeg.h"

namespace studio {

// A community request made without a saved sign-in; routes tell it by kind.
inline constexpr ErrorKind kPrimeroEntra{"primero entra con tu cuenta"};
inline constexpr std::string_view kTextoPrimeroEntra = "primero entra con tu cuenta";

// The community root on the service.
inline constexpr std::string_view kRaizComunidad = "/api/app/comunidad";
// The most of a JSON answer read, and of an upload's refusal.
inline constexpr size_t kMaxJSONComunidad = 1048576;
inline constexpr size_t kMaxErrorSubida = 65536;

// An answer of the service whose body is still arriving: its status and
// headers are known, the body is read as it comes (a video is never held
// whole). Closing it, or dropping it, ends the transfer.
class RespuestaAbierta {
public:
    ~RespuestaAbierta();
    RespuestaAbierta(const RespuestaAbierta&) = delete;
    RespuestaAbierta& operator=(const RespuestaAbierta&) = delete;

    int estado() const;
    std::string cabecera(std::string_view nombre) const;
    // Up to n bytes of the body; 0 at its end. An error when the transfer broke.
    Result<size_t> leer(char* buf, size_t n);
    // The body's first max bytes; the rest is dropped.
    Result<std::string> leerHasta(size_t max);
    // Ends the transfer (when it still runs) and waits for it.
    void cerrar();

    struct Estado;
    RespuestaAbierta(std::shared_ptr<Estado> e, std::thread t, CancelFunc cancelar);

private:
    std::shared_ptr<Estado> e_;
    std::thread hilo_;
    CancelFunc cancelar_;
};

// A byte stream handed to an operation: up to n bytes into buf, 0 at the end.
using LectorBytes = std::function<Result<size_t>(char* buf, size_t n)>;

// A refusal of the service (a status outside 2xx) with its own error text
// when the body is JSON with a text `error`; it carries errEstadoHTTP.
Error rechazoDeComunidad(int estado, std::string_view cuerpo);

// The HTTP status a community route answers an error with: 403 without a
// sign-in, a refusal's own status between 400 and 499, else 400.
int estadoDeComunidad(const Error& err);

// The address of a social profile ("instagram", "tiktok", "youtube") or of a
// web page ("web") from what the person typed.
Result<std::string> enlaceDeRed(std::string_view red, std::string_view valor);
// A calendar entry of three hours for a live class at cuando (RFC 3339) whose
// meeting is at enlace.
Result<std::string> enlaceCalendario(std::string_view cuando, std::string_view enlace);

// Only the ASCII letters and digits of s, at most the first 16.
std::string soloLetras(std::string_view s);
// An id as one path segment of a service address; nothing for an id that
// would still read as "." or ".." (the HTTP client folds those).
std::optional<std::string> segmentoDeId(std::string_view id);

// The image bytes of a data URL the window drew ("png" or "jpeg"), checked
// for its kind's signature and at most 6 MiB; else "la imagen no llegó bien".
Result<std::string> imagenDeLaVentana(std::string_view dataURL, std::string_view tipo);
inline constexpr size_t kMaxImagenVentana = 6291456;

// The size of a shared copy: the shorter side at most 720, both even.
std::pair<int, int> tamanoParaCompartir(int ancho, int alto);
// ffmpeg's arguments for the shared copy of src with the mark laid over its
// lower left corner.
std::vector<std::string> copiaParaCompartir(const std::string& src, const std::string& marca, const std::string& out,
                                            const MediaInfo& info);

// The window's request to share a video (POST /api/comunidad/compartir).
struct CompartirPedido {
    std::string proyecto;  // the project's id; optional
    std::string path;      // the video, a work-folder path; optional with a project (its newest export)
    std::string titulo;
    std::string descripcion;
    bool adultos = false;
    bool acepta = false;
    std::string marca;  // the author's mark, a PNG data URL drawn by the window
    static constexpr auto jsonFields() {
        return std::tuple{field("proyecto", &CompartirPedido::proyecto),
                          field("path", &CompartirPedido::path),
                          field("titulo", &CompartirPedido::titulo),
                          field("descripcion", &CompartirPedido::descripcion),
                          field("adultos", &CompartirPedido::adultos),
                          field("acepta", &CompartirPedido::acepta),
                          field("marca", &CompartirPedido::marca)};
    }
};

// The App's community operations the routes reach (app/app_comunidad.cpp);
// an absent one leaves its route out.
struct ComunidadOps {
    std::function<Result<std::string>(const Context&, const CompartirPedido&)> compartir;
    std::function<Result<Json>(const Context&, std::string_view tipo, std::string_view id, std::string_view nombre,
                               const LectorBytes&)>
        adjuntar;
    std::function<Result<void>(const Context&, std::string_view nombre, const LectorBytes&)> cambiarFoto;
    std::function<Result<std::string>(const Context&, std::string_view id, std::string_view imagen, double momento)>
        tomarReferencia;
};

}  // namespace studio
