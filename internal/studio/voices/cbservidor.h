#pragma once
// The local engine's server: servidor.py of the engine folder, run by the
// engine's Python as a companion process that keeps one voice model loaded,
// listens on the loopback address alone, answers only requests carrying the
// token it was started with, and ends by itself after 15 minutes without
// requests. The studio starts it on the first narration, reuses it while it
// answers its health check, and sends it one request per narration.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/tareas.h"

namespace studio {

class Core;

// How long a start may take before the server is given up.
inline constexpr double kCbArranque = 180;
// How long a recorded server has to answer its health check before it is
// killed and replaced.
inline constexpr double kCbSalud = 5;

// The server of this program (the App's cbSrv).
struct cbServidor {
    struct Proceso;  // the running process, its port and the tail of its errors
    std::mutex mu;   // held across a whole start-or-reuse, the wait included
    std::shared_ptr<Proceso> cmd;
    int puerto = 0;
    std::string token;  // 32 hexadecimal digits, new for every start

    // The waiters of its processes; last, so that they are joined first
    // (the end of the server ends them).
    Tareas tareas{"voz local"};

    cbServidor();
    ~cbServidor();  // ends the server
    cbServidor(const cbServidor&) = delete;
    cbServidor& operator=(const cbServidor&) = delete;
};

struct cbConexion {
    std::string base;   // "http://127.0.0.1:<port>"
    std::string token;
};

// Starts the server, or reuses the recorded one when it answers.
Result<cbConexion> cbArrancarServidor(cbServidor& srv);

// Speaks texto with the local engine into a temporary WAV of .brenk/tmp and
// returns its path. voz is a sample name of Voces, or "" for the model's own
// voice; idioma picks the model ("es": "es-latam", else "v3").
Result<std::string> vozChatterbox(Core& core, cbServidor& srv, const Context& ctx, std::string_view voz,
                                  std::string_view idioma, std::string_view texto);

}  // namespace studio
