#pragma once
// The person analyser: its vision packages, installed and verified on first
// need into a folder of the user's cache, and the read-only loopback server
// that serves them with the analyser page to a hidden frame of the window.
//
// The page has an origin of its own ("localhost" and the server's port) and a
// content-security policy that lets it reach only that server, so neither
// the vision library nor a frame of the user's video leaves the machine.
//
// Three npm packages make it up: the face detector and the person segmenter
// (the solutions the web view runs for modes "persona" and "caras") and the
// tasks library whose interactive segmenter follows a marked object, whose
// model comes from the model host. Every file is pinned by its SHA-256 and
// verified again at every use; the verified-file memory keeps that cheap.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "project/persona.h"

namespace studio {

class Core;
class HttpServer;
class Request;
class Response;

// One file of the analyser: where it comes from (its path in its package, or
// below the model base), the name it is kept and served under ("/mp/" + name)
// and its digest.
struct mpArchivo {
    std::string Origen;
    std::string Nombre;
    std::string SHA256;
};

// One package: its registry path (added to the registry base), the
// package's digest and the files taken out of it. A package without a path
// is the object model, fetched from the model base.
struct mpPaquete {
    std::string ruta;
    std::string SHA256;
    std::vector<mpArchivo> archivos;
};

// The face detector's and the segmenter's packages (InstalarMediaPipe), then
// the object group (InstalarObjeto): the tasks library and the model.
const std::vector<mpPaquete>& paquetesMediaPipe();
const std::vector<mpPaquete>& paquetesObjeto();

// The registry base (BRENK_MEDIAPIPE_URL, else the build's) and the model
// base (BRENK_MEDIAPIPE_MODELOS_URL, else the build's), without a trailing "/".
std::string mpRegistro();
std::string mpModelosBase();

// Extracts the files of one package from its archive, each verified before
// it takes its name.
Result<void> extraerMediaPipe(const std::string& archivo, const std::string& dir, const mpPaquete& paquete);

class Analizador {
public:
    explicit Analizador(Core& core);
    ~Analizador();

    // BRENK_MEDIAPIPE_DIR, else "Dravik/mediapipe-1.3.0" in the user's cache.
    std::string MediaPipeDir() const;
    // Whether a file of the table is in the folder with its digest.
    bool mpArchivoOK(const mpArchivo& a) const;
    // Makes the face detector and the segmenter present and verified.
    Result<void> InstalarMediaPipe(const Context& ctx);
    // Makes the object selector (the tasks library and its model) present.
    Result<void> InstalarObjeto(const Context& ctx);
    // Starts the page server when needed: "http://localhost:%d/analizador.html".
    Result<std::string> AnalizadorURL();
    // The page server's handler.
    void ServeHTTP(Response& w, Request& r);

    // The statuses with the analyser page in every url; unchanged when the
    // server cannot start.
    std::vector<PersonaStatus> withAnalizador(std::vector<PersonaStatus> list);

private:
    // Fetches and extracts the packages of which a file fails; bajar words a
    // failed download.
    Result<void> instalarPaquetes(const Context& ctx, const std::vector<mpPaquete>& paquetes,
                                  const std::function<Error(const Error&)>& bajar);
    bool todos(const std::vector<mpPaquete>& paquetes) const;

    Core& core_;
    std::mutex pageMu_;
    int port_ = 0;
    std::vector<std::unique_ptr<HttpServer>> http_;
};

}  // namespace studio
