#pragma once
// Repairs of the system check's rows: which repair each row offers, and
// starting one by its id, with a running state per id that the next check
// shows (running, progress, the error of the last run).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/tareas.h"
#include "base/timeutil.h"
#include "core/sistema.h"
#include "platform/process.h"

namespace studio {

class Core;

// The running state of one repair id (in memory only).
struct fixState {
    std::string Accion;
    bool Running = false;
    Time Started;
    std::string Error;
    double Progress = 0;
};

// The work of repairs that belongs to other services, handed in by them.
struct ReparacionHooks {
    std::function<Result<void>()> claudeLogin;                        // starts the Claude Code sign-in
    std::function<void()> claudeReset;                                // forgets Claude Code's remembered state
    std::function<Result<std::string>(const Context&)> claudePath;    // where Claude Code is
    // Downloads that report progress, by repair id ("ffmpeg", "ytdlp", "whisper", ...).
    std::map<std::string, std::function<Result<void>(const Context&, const std::function<void(double)>&)>> descargas;
    // Whether a download has a reviewed file to fetch on this system, by
    // repair id: a row whose download cannot succeed here is offered none.
    std::map<std::string, std::function<bool()>> descargables;
    // The confirmation text of a repair whose words belong to its service, by repair id.
    std::map<std::string, std::function<std::string()>> confirmaciones;
    // The sound tool's install script (its folder, skills folder, log, listening mode).
    std::function<Result<std::string>(bool escucha, const std::string& log)> vozeverScript;
    std::function<bool()> vozeverEscucha;  // the listening mode is installed
};

// A variable for tests: when set, every console repair runs its text with sh instead.
inline constexpr const char* kFixCmdTestHook = "BRENK_FIX_CMD";

class Reparaciones {
public:
    explicit Reparaciones(Core& core);
    // Repairs still running in the background go on without touching the
    // application any more.
    ~Reparaciones();
    Reparaciones(const Reparaciones&) = delete;
    Reparaciones& operator=(const Reparaciones&) = delete;

    ReparacionHooks hooks;
    // Whether installs run apt-get as they are (this program runs as root)
    // or through pkexec; tests choose either.
    bool asRoot;

    // Sets each row's repair and copies the running state of the chosen ids.
    void attachFixes(std::vector<CheckItem>& rows);

    // Starts a repair: the kind of what started ("settings", "url", "login",
    // "download", "silencio", "console"), or the error.
    Result<std::string> RunFix(std::string_view id);

    // A copy of an id's state (none: never run).
    std::optional<fixState> state(std::string_view id) const;

    // The console process of a repair, prepared, not started.
    Result<ProcessSpec> fixCommand(std::string_view id);
    // A silent install of a tool of the table with apt-get (through pkexec
    // unless asRoot), its output logged at log.
    static Result<void> instalarConApt(const Context& ctx, const std::string& id, const std::string& log,
                                       bool asRoot);

    // The states and what a finished run reports to; shared with the runs.
    struct Tabla;
    // The owner of the runs.
    Tareas& tareas() { return tareas_; }

private:
    std::string tmpPath(std::string_view name) const;
    // Whether the id has a download here with something reviewed to fetch.
    bool descargable(const std::string& id) const;

    Core& core_;
    std::shared_ptr<Tabla> t_;
    // Last: the runs are joined before the repairs go.
    Tareas tareas_{"reparaciones"};
};

// ": " and the last line of a tool's output that holds a letter (cut to 160
// letters and "…"); "" when none does.
std::string ultimaLineaUtil(std::string_view output);

}  // namespace studio
