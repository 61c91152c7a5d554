#pragma once
// The desktop's side of the program: its entry in the desktop's application
// menu, whether the Claude desktop app runs, and the connector that lists
// the console tool (brenk, argument "mcp") among the tool servers of the
// Claude desktop app's configuration file.
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/edition.h"
#include "base/error.h"
#include "base/json.h"
#include "platform/procesos.h"

namespace studio {

// ---- the application-menu entry ---------------------------------------------

// Makes sure the desktop's application menu lists this program: an XDG
// desktop entry in the user's applications folder, written again when the
// executable moved or the entry is gone. Never for an executable under the
// temporary folder. Failures are only logged.
void EnsureStartMenuShortcut();

// What EnsureStartMenuShortcut works with, for tests.
struct AccesoDirecto {
    std::string exe;      // the running executable
    std::string datos;    // the data folder (holds the marker "acceso-directo.txt")
    std::string menu;     // the applications folder of the desktop entries
    Edition edition = kEdition;
};
// Writes the entry when needed; true when it wrote one.
Result<bool> asegurarAccesoDirecto(const AccesoDirecto& a);

// ---- the Claude desktop app -------------------------------------------------

// Whether a process of the Claude desktop app runs: an executable named
// "claude" that is not an install of the Claude Code command-line tool (one
// whose path cannot be read counts as the desktop app).
bool ClaudeDesktopRunning();
// The same rule for one listed process.
bool esClaudeDesktop(const ProcesoVivo& p);
// Whether an executable path is an install of Claude Code: under ".local/bin",
// "node_modules" or the native installer's ".local/share/claude".
bool esClaudeCode(std::string_view path);

// ---- the connector ----------------------------------------------------------

// The connector's state, for the window and the console tool.
struct DesktopStatus {
    bool Installed = false;  // the folder of a candidate configuration file exists
    bool Connected = false;  // an entry of this edition runs the console tool beside this program
    bool Other = false;      // an entry of this edition runs something else
    bool Legacy = false;     // an entry under an earlier name (default edition)
    std::string Config;      // the configuration file the state refers to
    std::string Command;     // the console tool beside this program; "" when missing
    std::string Nombre;      // this edition's entry name
    static constexpr auto jsonFields() {
        return std::tuple{field("installed", &DesktopStatus::Installed),
                          field("connected", &DesktopStatus::Connected),
                          field("other", &DesktopStatus::Other),
                          field("legacy", &DesktopStatus::Legacy),
                          field("config", &DesktopStatus::Config, kOmitEmpty),
                          field("command", &DesktopStatus::Command, kOmitEmpty),
                          field("nombre", &DesktopStatus::Nombre)};
    }
};

// ConnectDesktop's refusal while the desktop app runs, told by its kind.
inline constexpr ErrorKind kClaudeAbierto{"claude abierto"};
Error errClaudeAbierto();

// The console tool beside the running executable, or "".
std::string CLIPath();
// The candidate configuration files: BRENK_CLAUDE_DESKTOP_CONFIG alone when
// set, else "Claude/claude_desktop_config.json" in the user's configuration folder.
std::vector<std::string> desktopConfigPaths();

// What the connector works with; the defaults are this program's.
struct Conector {
    Edition edition = kEdition;
    std::string cli;                 // the console tool's path ("" when missing)
    std::vector<std::string> paths;  // the candidate configuration files
    bool claudeAbierto = false;      // the desktop app runs
    bool variableFijada = false;     // BRENK_CLAUDE_DESKTOP_CONFIG is set
    static Conector deEstePrograma();
};

DesktopStatus DesktopConnection();
DesktopStatus desktopConnectionFor(const Conector& c);
// Writes this program's entry into every candidate file (or folder) there
// is, keeping everything else of each file and a one-time backup of it;
// returns the state read afresh.
Result<DesktopStatus> ConnectDesktop();
Result<DesktopStatus> connectDesktopFor(const Conector& c);
// At start-up: moves an entry left under an earlier name to this one. Failures are only logged.
void ActualizarConectorViejo();

}  // namespace studio
