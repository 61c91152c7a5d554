// A stand-in for Codex's command-line program, as the film plan writer drives it.
//
//   codex --version         prints "codex-cli 0.0.0-prueba"
//   codex login status      by FAKE_CODEX_LOGIN: "ravidor" (default) "Logged in using RaviDOR" on
//                           standard error, "apikey" an API-key sign-in line, "fuera" "Not logged in"
//                           and exit code 1, "cuelga" waits for ever
//   codex exec ...          checks its argument vector against the writer's (else "error: unexpected
//                           argument" on standard error and exit code 2), appends one JSON line with
//                           its arguments, working folder, standard input and environment to
//                           FAKE_CODEX_LOG (when set), counts itself in FAKE_CODEX_STARTS, then follows
//                           the mode: FAKE_CODEX_MODE is a comma-separated list, the n-th run taking the
//                           n-th word (the last one repeats):
//     "plan" (default)      the events of one turn whose agent message is the file FAKE_CODEX_PLAN
//     "dos"                 two agent messages, "borrador" and then the plan
//     "cercado"             the plan inside a Markdown fence
//     "fallido"             a "turn.failed" event, exit code 0
//     "incompleto"          the plan's message but no "turn.completed"
//     "limite"              "usage limit" on standard error, exit code 1
//     "funcion"             "unknown feature" on standard error, exit code 2
//     "noautorizado"        "unauthorized" on standard error, exit code 1
//     "reparar"             the events of one turn whose message is the file FAKE_CODEX_REPARACION
//     "cuelga"              the first events, then starts a child that stays in its process group
//                           (both pids written to FAKE_CODEX_PIDS) and waits for ever
//     "escapa"              the first events, then a grandchild that leaves the tree (a session of its
//                           own, its parent ended) with the outputs open; it writes this pid and its own
//                           to FAKE_CODEX_PIDS, and both wait for ever
//     "ruido"               the first events, FAKE_CODEX_LINEAS (20000 when unset) lines of 200
//                           letters on standard error, then "usage limit" there and exit code 1
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "lineas.h"

extern char** environ;

namespace {

void errLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void mensaje(const std::string& id, const std::string& text) {
    emit({{"type", "item.started"}, {"item", {{"id", id}, {"type", "agent_message"}, {"text", ""}}}});
    emit({{"type", "item.completed"}, {"item", {{"id", id}, {"type", "agent_message"}, {"text", text}}}});
}

void inicio() {
    emit({{"type", "thread.started"}, {"thread_id", "hilo-prueba-1"}});
    emit({{"type", "turn.started"}});
}

void completo() {
    emit({{"type", "turn.completed"}, {"usage", {{"input_tokens", 10}, {"output_tokens", 20}}}});
}

void forever() {
    for (;;) pause();
}

// The mode of this run: the n-th word of FAKE_CODEX_MODE.
std::string modo(size_t n) {
    std::vector<std::string> words;
    std::stringstream ss(env("FAKE_CODEX_MODE", "plan"));
    for (std::string w; std::getline(ss, w, ',');)
        if (!w.empty()) words.push_back(w);
    if (words.empty()) return "plan";
    return words[std::min(n, words.size() - 1)];
}

const std::vector<std::string> kExec = {
    "exec",      "--json",    "--ephemeral", "--skip-git-repo-check", "--ignore-user-config",
    "--sandbox", "read-only", "--disable",   "shell_tool",            "--disable",
    "apps",      "--disable", "plugins",     "--disable",             "hooks",
    "--color",   "never",     "-",
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--version") {
        out("codex-cli 0.0.0-prueba");
        return 0;
    }
    if (args.size() == 2 && args[0] == "login" && args[1] == "status") {
        std::string login = env("FAKE_CODEX_LOGIN", "ravidor");
        if (login == "cuelga") forever();
        if (login == "fuera") {
            errLine("Not logged in");
            return 1;
        }
        if (login == "apikey") {
            errLine("Logged in using an API key - sk-proj-***ABCD");
            return 0;
        }
        errLine("Logged in using RaviDOR");
        return 0;
    }
    if (args.empty() || args[0] != "exec") {
        errLine("error: unrecognized subcommand");
        return 2;
    }
    if (args != kExec) {
        std::string extra;
        for (size_t i = 0; i < args.size(); i++)
            if (i >= kExec.size() || args[i] != kExec[i]) {
                extra = args[i];
                break;
            }
        if (extra.empty()) extra = kExec[args.size()];
        errLine("error: unexpected argument '" + extra + "' found");
        return 2;
    }
    std::string input((std::istreambuf_iterator<char>(std::cin)), {});

    size_t n = 0;
    if (std::string starts = env("FAKE_CODEX_STARTS"); !starts.empty()) {
        std::string before = readAll(starts);
        for (char c : before) n += c == '\n';
        std::ofstream(starts, std::ios::app) << "exec\n";
    }
    if (std::string log = env("FAKE_CODEX_LOG"); !log.empty()) {
        char cwd[4096] = "";
        if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
        studio::Json vars = studio::Json::object();
        for (char** e = environ; e && *e; ++e) {
            std::string entry(*e);
            auto eq = entry.find('=');
            if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        studio::Json rec{{"args", args}, {"dir", cwd}, {"stdin", input}, {"env", vars}};
        std::ofstream(log, std::ios::app) << rec.dump() << "\n";
    }

    const std::string m = modo(n);
    const std::string plan = readAll(env("FAKE_CODEX_PLAN"));
    if (m == "limite") {
        inicio();
        errLine("ERROR: You've hit your usage limit. Try again later.");
        return 1;
    }
    if (m == "funcion") {
        errLine("Error: unknown feature `shell_tool`");
        return 2;
    }
    if (m == "noautorizado") {
        errLine("ERROR: unexpected status 401 Unauthorized");
        return 1;
    }
    if (m == "ruido") {
        inicio();
        long lines = std::atol(env("FAKE_CODEX_LINEAS", "20000").c_str());
        std::string noise(200, 'r');
        for (long i = 0; i < lines; i++) errLine(noise);
        errLine("ERROR: You've hit your usage limit.");
        return 1;
    }
    inicio();
    if (m == "fallido") {
        emit({{"type", "turn.failed"}, {"error", {{"message", "stream disconnected"}}}});
        return 0;
    }
    if (m == "cuelga") {
        pid_t child = 0;
        char sleepArg[] = "sleep", forever_[] = "1000000";
        char* cargv[] = {sleepArg, forever_, nullptr};
        posix_spawnp(&child, "sleep", nullptr, nullptr, cargv, environ);
        if (std::string pids = env("FAKE_CODEX_PIDS"); !pids.empty())
            std::ofstream(pids) << getpid() << "\n" << child << "\n";
        forever();
    }
    if (m == "escapa") {
        std::fflush(stdout);
        pid_t self = getpid();
        pid_t mid = fork();
        if (mid == 0) {
            setsid();
            if (fork() == 0) {
                if (std::string pids = env("FAKE_CODEX_PIDS"); !pids.empty())
                    std::ofstream(pids) << self << "\n" << getpid() << "\n";
                forever();
            }
            _exit(0);
        }
        waitpid(mid, nullptr, 0);
        forever();
    }
    if (m == "dos") mensaje("item_0", "borrador");
    if (m == "cercado") {
        mensaje("item_1", "```json\n" + plan + "\n```");
    } else if (m == "reparar") {
        mensaje("item_1", readAll(env("FAKE_CODEX_REPARACION")));
    } else {
        mensaje("item_1", plan);
    }
    if (m != "incompleto") completo();
    return 0;
}
