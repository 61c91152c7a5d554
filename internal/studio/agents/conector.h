#pragma once
// The chat connector brenk-ravidor: the stdio tool protocol (JSON-RPC 2.0, one
// compact message per line) spoken to the chat assistant's desktop client.
// It lists the tools itself, answers herramientas_brenk alone, and forwards
// every other call to the running desktop program: a call that carries a
// temporary code as plain JSON to POST /enlace/frases (X-Brenk-Pase), any
// other through the permanent link (SolicitarChat) to POST /enlace/estudio.
// It keeps nothing between calls and writes no files.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace studio {

// Where the connector reaches the desktop program.
struct DestinoChat {
    std::string frases;   // the code-mode address: ".../enlace/frases"
    std::string estudio;  // the permanent link's: ".../enlace/estudio"
    std::string llaves;   // the key file of the permanent link
};

// The build's address (empty by default: 127.0.0.1 at the port the desktop
// program asks for) and the key file of this user's data folder.
DestinoChat destinoChat();
// The permanent link's address for a code-mode address: its final "/frases"
// (when it ends so) replaced by "/estudio".
std::string direccionEstudio(const std::string& frases);

// The 36 tools as the chat client lists them: the connector's five, then the
// permanent link's (CatalogoChat).
std::vector<Json> catalogo();

// One answer of tools/call: a tool result, or a protocol error.
struct RespuestaConector {
    Json result = nullptr;  // {content, isError}; null when error is set
    int code = 0;           // a JSON-RPC error's code (0: none)
    std::string message{};
};

// One tools/call: the tool and its arguments as raw JSON texts, exactly as
// the client wrote them.
RespuestaConector llamada(const DestinoChat& d, const std::string& tool, const std::map<std::string, std::string>& args);

// The message loop over in and out until in ends, a line is longer than
// 1 MiB or an answer cannot be written. Returns the exit code (0).
int servir(int in, int out, const DestinoChat& d);

}  // namespace studio
