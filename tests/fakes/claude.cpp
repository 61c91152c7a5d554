// A stand-in for Claude Code's command-line program, as the runner drives it.
//
//   claude --version        prints FAKE_CLAUDE_VERSION ("2.1.259 (Claude Code)" when unset)
//   claude auth status      by FAKE_CLAUDE_AUTH: "in" (default) a signed-in status object,
//                           "out" {"loggedIn":false}, "exit1" / "exit2" nothing and that exit code,
//                           "text" a line that is no JSON
//   claude auth login       ends well
//   claude -p <prompt> ...  a headless run: appends one JSON line with its arguments, working
//                           folder and the variables BRENK_WORKSPACE, BRENK_REQUEST, BRENK_HOME
//                           and PATH to FAKE_CLAUDE_LOG (when set), counts itself in
//                           FAKE_CLAUDE_STARTS (one line per start), then follows FAKE_CLAUDE_MODE:
//     "stream" (default)    init with a session and a plugin, a text, a tool use, a failing tool
//                           result, and a result that ends in "?"
//     "done"                init and a result without a question
//     "hang"                init, then starts a child that stays in its process group (both pids written
//                           to FAKE_CLAUDE_PIDS) and waits for ever
//     "long-line"           a 33 MiB line first, then what "done" prints
//     "flood"               init, FAKE_CLAUDE_LINES (30000 when unset) numbered texts of about 100
//                           letters, then a result
//     "self-status"         runs FAKE_CLAUDE_BRENK ("brenk" when unset) with
//                           pedido estado $BRENK_REQUEST hecho --nota "Lo hizo el agente", then a
//                           result whose text ends in "?"
//     "error"               four lines on standard error, no result, exit code 1
//     "denied"              a result with two refused tool uses and a cost
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "lineas.h"

extern char** environ;

namespace {

void init() {
    emit({{"type", "system"}, {"subtype", "init"}, {"session_id", "ses-fake-1"}, {"plugins", {{{"name", "brenk"}}}}});
}

void result(const std::string& text, double cost = 0.25) {
    emit({{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", text}, {"session_id", "ses-fake-1"},
          {"total_cost_usd", cost}});
}

int run(const std::vector<std::string>& args) {
    pid_t pid = 0;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 127;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void forever() {
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--version") {
        out(env("FAKE_CLAUDE_VERSION", "2.1.259 (Claude Code)"));
        return 0;
    }
    if (args.size() >= 2 && args[0] == "auth" && args[1] == "status") {
        std::string mode = env("FAKE_CLAUDE_AUTH", "in");
        if (mode == "exit1") return 1;
        if (mode == "exit2") return 2;
        if (mode == "text") {
            out("no sé");
            return 0;
        }
        if (mode == "out") {
            out(R"({"loggedIn":false,"authMethod":"none"})");
            return 0;
        }
        out(R"({"loggedIn":true,"authMethod":"claude.ai","account":{"email":"  ana@example.com "},"subscriptionType":"max"})");
        return 0;
    }
    if (args.size() >= 2 && args[0] == "auth" && args[1] == "login") return 0;
    if (args.empty() || args[0] != "-p") return 2;

    if (std::string log = env("FAKE_CLAUDE_LOG"); !log.empty()) {
        char cwd[4096] = "";
        if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
        studio::Json rec{{"args", args},
                         {"dir", cwd},
                         {"BRENK_WORKSPACE", env("BRENK_WORKSPACE")},
                         {"BRENK_REQUEST", env("BRENK_REQUEST")},
                         {"BRENK_HOME", env("BRENK_HOME")},
                         {"PATH", env("PATH")}};
        std::ofstream(log, std::ios::app) << rec.dump() << "\n";
    }
    if (std::string starts = env("FAKE_CLAUDE_STARTS"); !starts.empty()) std::ofstream(starts, std::ios::app) << "run\n";

    std::string mode = env("FAKE_CLAUDE_MODE", "stream");
    if (mode == "stream") {
        init();
        emit({{"type", "assistant"},
              {"message", {{"content", {{{"type", "text"}, {"text", "Miro el cartel del fondo."}}}}}}});
        emit({{"type", "assistant"},
              {"message",
               {{"content",
                 {{{"type", "tool_use"}, {"name", "Bash"}, {"input", {{"command", "brenk proyecto ver p1"}, {"description", " "}}}}}}}}});
        emit({{"type", "assistant"},
              {"parent_tool_use_id", "tu-1"},
              {"message", {{"content", {{{"type", "text"}, {"text", "texto de un subagente"}},
                                        {{"type", "tool_use"}, {"name", "Read"}, {"input", {{"file_path", "PEDIDO.md"}}}}}}}}});
        emit({{"type", "user"},
              {"message", {{"content", {{{"type", "tool_result"}, {"is_error", true}, {"content", "  no existe el proyecto p1  "}}}}}}});
        out("esto no es JSON");
        result("¿Cambio también el del frente?");
        return 0;
    }
    if (mode == "done") {
        init();
        result("Cambié el cartel del fondo.");
        return 0;
    }
    if (mode == "long-line") {
        std::string big(33u << 20, 'x');
        out(big);
        init();
        result("Cambié el cartel del fondo.");
        return 0;
    }
    if (mode == "flood") {
        init();
        long n = std::atol(env("FAKE_CLAUDE_LINES", "30000").c_str());
        std::string filler(90, 'x');
        for (long i = 1; i <= n; i++)
            emit({{"type", "assistant"},
                  {"message", {{"content", {{{"type", "text"}, {"text", "línea " + std::to_string(i) + " " + filler}}}}}}});
        result("Terminé de escribir.");
        return 0;
    }
    if (mode == "hang") {
        init();
        pid_t child = 0;
        char sleepArg[] = "sleep", forever_[] = "1000000";
        char* cargv[] = {sleepArg, forever_, nullptr};
        posix_spawnp(&child, "sleep", nullptr, nullptr, cargv, environ);
        if (std::string pids = env("FAKE_CLAUDE_PIDS"); !pids.empty())
            std::ofstream(pids) << getpid() << "\n" << child << "\n";
        forever();
    }
    if (mode == "self-status") {
        init();
        int rc = run({env("FAKE_CLAUDE_BRENK", "brenk"), "pedido", "estado", env("BRENK_REQUEST"), "hecho", "--nota",
                      "Lo hizo el agente"});
        if (rc != 0) return rc;
        result("¿Algo más?");
        return 0;
    }
    if (mode == "error") {
        init();
        std::fputs("uno\ndos\ntres\ncuatro\ncinco\n", stderr);
        return 1;
    }
    if (mode == "denied") {
        init();
        emit({{"type", "result"},
              {"is_error", false},
              {"result", "Hice lo que pude."},
              {"total_cost_usd", 1.5},
              {"permission_denials",
               {{{"tool_name", "Bash"}, {"tool_input", {{"command", "rm -rf Editados"}}}},
                {{"tool_name", "WebFetch"}, {"tool_input", {{"url", "https://example.com"}}}}}}});
        return 0;
    }
    return 3;
}
