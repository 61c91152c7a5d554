#pragma once
// The system check: one row per outside tool, engine and service key the
// studio can use on this computer, in a fixed order, computed in parallel.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace studio {

class Core;

// The repair offered on a row.
struct Fix {
    std::string ID;
    std::string Label;
    std::string Kind;  // "console", "url", "silencio", "settings", "download" or "login"
    std::string Confirm;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &Fix::ID), field("label", &Fix::Label), field("kind", &Fix::Kind),
                          field("confirm", &Fix::Confirm, kOmitEmpty)};
    }
};

// One row of the system check.
struct CheckItem {
    std::string Key;
    std::string Name;
    std::string Status;  // "ok", "warn" or "missing"
    std::string Detail;
    std::string Help;
    std::optional<studio::Fix> Fix;
    bool Fixing = false;
    std::string FixError;
    double FixProgress = 0;
    static constexpr auto jsonFields() {
        return std::tuple{field("key", &CheckItem::Key),           field("name", &CheckItem::Name),
                          field("status", &CheckItem::Status),     field("detail", &CheckItem::Detail),
                          field("help", &CheckItem::Help, kOmitEmpty), field("fix", &CheckItem::Fix, kOmitEmpty),
                          field("fixing", &CheckItem::Fixing, kOmitEmpty),
                          field("fixError", &CheckItem::FixError, kOmitEmpty),
                          field("fixProgress", &CheckItem::FixProgress, kOmitEmpty)};
    }
};

// The rows that other services fill, each a function of the service that
// owns the tool; a row without its function reads as not installed. The row
// "codex" comes last, and only where its function is given.
struct SystemCheckSources {
    std::function<CheckItem(const Context&)> claude, claudeLogin, explainer, vozever, ytdlp, whisper, codex;
};

class Reparaciones;

// The eleven rows in their order: ffmpeg, claude, claude_login, bash, node,
// python, explainer, keys, vozever, ytdlp, whisper, then codex when its source
// is given, with the repair of each row that needs one when fixes is given.
// Never fails.
std::vector<CheckItem> SystemCheck(Core& core, const Context& ctx, const SystemCheckSources& sources,
                                   Reparaciones* fixes = nullptr);

// Claude Code's sign-in state; also the answer of the sign-in route.
struct ClaudeAuth {
    bool Installed = false, Known = false, LoggedIn = false;
    std::string Method, Account, Plan, Detail;
    static constexpr auto jsonFields() {
        return std::tuple{field("installed", &ClaudeAuth::Installed), field("known", &ClaudeAuth::Known),
                          field("loggedIn", &ClaudeAuth::LoggedIn),   field("method", &ClaudeAuth::Method, kOmitEmpty),
                          field("account", &ClaudeAuth::Account, kOmitEmpty),
                          field("plan", &ClaudeAuth::Plan, kOmitEmpty),
                          field("detail", &ClaudeAuth::Detail, kOmitEmpty)};
    }
};

// Claude Code's sign-in as the services below the agents reach it (the
// routes of the window); the coding-agent runner implements it.
class ClaudeSesion {
public:
    virtual ~ClaudeSesion() = default;
    // The sign-in state: measured again when force is set, else the one
    // remembered for a short while.
    virtual ClaudeAuth AuthStatus(bool force) = 0;
    // Opens the sign-in in a terminal of its own and returns at once.
    virtual Result<void> Login() = 0;
    // Forgets where Claude Code is, its version and its sign-in state.
    virtual void ResetCache() = 0;
};

// The rows of Claude Code for the coding-agent runner to fill its sources
// with: the program found (its path and version) or the locator's error; and
// the sign-in state.
CheckItem claudeRow(const Result<std::pair<std::string, std::string>>& found);
CheckItem claudeLoginRow(const ClaudeAuth& st);
// The detail of a signed-in state: "Sesión iniciada: " and the account and
// the kind of sign-in joined with " · ", or "Sesión iniciada.".
std::string authText(std::string_view account, std::string_view method, std::string_view plan);

// The first line of a program's output to args (hidden, 15 s under ctx), trimmed; or the run's error.
Result<std::string> cmdVersion(const Context& ctx, const std::string& program, const std::vector<std::string>& args);
// The major and minor number of the first version number in a text; 0 and 0 when there is none.
std::pair<int, int> majorMinor(std::string_view text);
// Whether the first major.minor.patch number of a text is at least the one given.
bool versionAtLeast(std::string_view text, int major, int minor, int patch);
// bash: the setting bashPath, CLAUDE_CODE_GIT_BASH_PATH, then "bash" on the
// search path; the first that exists, else "".
std::string FindBash(std::string_view bashPath);

}  // namespace studio
