#pragma once
// The Claude Code runner: finds Claude Code and its version, reports and
// starts its sign-in, runs it headless on one work request with the console
// tool allowed, reads its streaming JSON output into the request's activity
// log and conversation, and settles the request when the run ends. It also
// stops a run and opens a visible terminal on the same conversation.
//
// One lock guards the run table, the stop marks and both caches; it is never
// held while a child runs. A run's slot is reserved under that lock before
// anything is probed, so two calls for one request never start two agents.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/tareas.h"
#include "base/timeutil.h"
#include "core/sistema.h"
#include "requests/requests.h"
#include "requests/runner.h"

namespace studio {

class App;
class Process;

// Where Claude Code is and what it answered to --version.
struct ClaudeFound {
    std::string path, version;
};

// A stream line longer than this is skipped (the reader goes on).
inline constexpr size_t kClaudeMaxLine = size_t(32) << 20;
// How many of the last error-output lines a run keeps.
inline constexpr size_t kClaudeErrLines = 16;

class ClaudeRunner : public RequestRunner, public ClaudeSesion {
public:
    explicit ClaudeRunner(App& app);
    ~ClaudeRunner() override;

    Result<ClaudeFound> Find();
    void ResetCache() override;
    ClaudeAuth AuthStatus(bool force) override;
    Result<void> Login() override;

    Result<void> Run(std::string_view id) override;
    Result<void> Stop(std::string_view id) override;
    Result<void> OpenTerminal(std::string_view id) override;
    bool IsRunning(std::string_view id) override;

    // The prompt of a run, given the working folder and whether the
    // conversation is resumed.
    std::string prompt(const WorkRequest& r, const std::string& dir, bool resume) const;

private:
    struct Run_;
    void consume(std::string id, std::shared_ptr<Run_> run);
    std::string workDir(const WorkRequest& r) const;

    App& app_;
    std::mutex mu_;
    std::map<std::string, std::shared_ptr<Run_>> procs_;
    std::map<std::string, bool> stops_;
    struct Cache {
        Time at;
        std::string path, version, err;
    } cache_;
    ClaudeAuth auth_;
    Time authAt_;
    // Last: the run readers, which write into services of the App, and the
    // sign-in console's watcher are joined before anything of the runner goes.
    Tareas lectores_{"Claude Code"};
};

// Where Claude Code may be installed besides the search path.
std::vector<std::string> claudeCandidates();
// The first non-blank text under the keys (a dotted key walks nested
// objects), trimmed; "" when none.
std::string firstString(const Json& obj, const std::vector<std::string>& keys);
// One line that says what a tool use does.
std::string toolSummary(std::string_view name, const Json& input);

// Puts the runner into the App, fills the system check's two Claude Code
// rows from it, and hands its locator, sign-in and cache reset to the repairs.
void instalarClaude(App& app);

}  // namespace studio
