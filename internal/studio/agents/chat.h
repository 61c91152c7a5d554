#pragma once
// The tool side of the chat assistant's permanent link: the desktop program
// installs ejecutarChat into its loopback server (instalarChat), which runs
// the agent tools of the tool table on the program's own App (author
// "RaviDOR") and the seven tools that exist only on this link, asking the
// window first where a call changes media, replaces content, renders or
// sends text to an online voice. The connector's side is SolicitarChat
// (agents/enlace_cliente.h).
#include <string>
#include <string_view>
#include <vector>

#include "agents/mcp.h"
#include "core/workspace.h"
#include "server/chat.h"

namespace studio {

class App;

// The seven tools of the link only, in their order (no handler here: the
// link's table in ejecutarChat carries them out).
const std::vector<mcpTool>& herramientasChat();
// Whether the link answers the tool itself (every link tool and "estado")
// rather than the agent tool's runner.
bool respondeChat(std::string_view name);
// A tool of either table, nullptr when neither has it.
const mcpTool* toolChat(std::string_view name);

// The arguments against the tool's parameters: unknown names, wrong kinds,
// option-like or NUL-bearing texts, values outside the allowed ones, then
// the first required parameter missing.
Result<void> validarChat(const Json& args, const mcpTool& tool);

// A media file of the Library named relative to the work folder, directly
// inside one of the media folders: its absolute path, or "elige un archivo de
// medios de la Biblioteca".
Result<std::string> rutaMedioChat(const Workspace& ws, std::string_view path);

// The link's tool runner over app, for the server's EjecutorChat.
class HerramientasChat {
public:
    explicit HerramientasChat(App& app);
    Result<Contenido> ejecutarChat(const Context& ctx, ChatLink& link, const CanalPtr& canal,
                                   const std::string& nombre, const Json& args);
    mcpServer& motor() { return *motor_; }

private:
    App& app_;
    std::unique_ptr<mcpServer> motor_;
};

// Installs the link's tools in the App (the desktop program does, as it installs Claude Code).
void instalarChat(App& app);

}  // namespace studio
