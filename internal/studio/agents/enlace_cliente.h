#pragma once
// The chat connector's side of the permanent link: one sealed POST per tool
// call to the desktop program's /enlace/estudio, with the key read from the
// key file on every call (a reconnect's new key is used at once), and the
// list of the tools the link offers to the chat client.
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace studio {

inline constexpr std::string_view kAbreCopiaVinculada =
    "Abre la copia de Tolvane vinculada con RaviDOR y comprueba la conexión en Ajustes.";

struct SolicitudChat {
    std::vector<Json> contenido;  // the reply's content items
    std::string error;            // the tool's own failure; empty when it succeeded
};

// Seals one tool call with the key of keyFile and posts it to address
// ("http://127.0.0.1:<port>/enlace/estudio"). args: argument name → raw JSON
// text, passed on as written. A failure of the call itself is one of the two
// sentences of the link (no key here; the program unreachable, refusing or
// answering what does not open) or the arguments' encoding error.
Result<SolicitudChat> SolicitarChat(const Context& ctx, const std::string& address, const std::string& keyFile,
                                    const std::string& tool, const std::map<std::string, std::string>& args);

// The 24 agent tools, then the 7 link tools, as the chat client lists them.
std::vector<Json> CatalogoChat();

}  // namespace studio
