/*
 * Starts the desktop program in a sandboxed environment and drives it over HTTP. EntornoPrograma
 * prepares the variables and starts processes; Programa saves the settings, picks a port, starts
 * the program and takes port and token from the address that the fake xdg-open records. The
 * requests then use that pair. A failed start throws nothing: port stays 0, so a test asks
 * started() first.
 */
#include "support/programa.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "base/files.h"
#include "base/strings.h"
#include "http/http.h"
#include "support/fakes.h"
#include "support/procs.h"
#include "support/sandbox.h"
#include "support/xvfb.h"

namespace studio::testing {

EntornoPrograma::EntornoPrograma(Sandbox& sb, const std::string& dir) : abiertos(dir + "/abiertos.txt") {
    sb.setEnv("XDG_RUNTIME_DIR", dir + "/run");
    (void)mkdirAll(dir + "/run", 0700);
    // Both display variables are removed for the rest of the sandbox's life, so the program can't
    // reach the screen of whoever runs the tests.
    sb.setEnv("DISPLAY", std::nullopt);
    sb.setEnv("WAYLAND_DISPLAY", std::nullopt);
    sb.setEnv("TOLVANE_FAKE_ABRIR", abiertos);
    fakesOnPath(sb, {"xdg-open"});
}

namespace {

Result<Process> startWith(ProcessSpec spec, const std::string& programa) {
    spec.path = programa.empty() ? binDir() + "/Tolvane" : programa;
    spec.out = Output::discard();
    spec.err = Output::collect();
    return startProcess(Context::background(), std::move(spec));
}

}  // namespace

Result<Process> EntornoPrograma::start(const std::string& programa) const {
    return startWith({}, programa);
}

Result<Process> EntornoPrograma::startOn(const Xvfb& x) const {
    ProcessSpec spec;
    // The display is given to this child alone; the sandbox's environment still has none.
    spec.env = {{"DISPLAY", x.display()}};
    spec.unsetEnv = {"WAYLAND_DISPLAY"};
    return startWith(std::move(spec), "");
}

std::string EntornoPrograma::address(int nth, Process* p) const {
    std::string got;
    waitUntil(
        [&] {
            auto t = readFile(abiertos);
            // A line counts once the opener has written all of it.
            if (t && !t->empty() && t->back() == '\n') {
                // The trim drops the final newline, which could otherwise count as one more, empty
                // line. From "a\nb\n" come two lines, and nth 2 takes lines[1], "b"; nth counts
                // from 1.
                auto lines = split(trimSpace(*t), "\n");
                if (int(lines.size()) >= nth) {
                    got = lines[size_t(nth - 1)];
                    return true;
                }
            }
            // A process that has ended stops the wait with got still empty, instead of using up
            // the 30 s.
            return p && p->exited();
        },
        30);
    return got;
}

Programa::Programa(TempApp& t, const std::function<void()>& antes, const std::string& programa) {
    (void)t->Store->Save();
    EntornoPrograma entorno(t.sandbox, t.dir);
    // A free port of its own, so the tests that want the edition's port keep it.
    {
        // Binding port 0 lets the kernel choose a free port. The block ends the probe's life
        // before the program starts, since the program has to listen on that port itself.
        HttpServer probe([](Response&, Request&) {});
        t.sandbox.setEnv("BRENK_PORT", std::to_string(probe.bind("127.0.0.1", 0).value_or(0)));
    }
    // A new address each start.
    ::unlink(entorno.abiertos.c_str());
    // This runs after the save and the removal of the old address list, so what it changes in the
    // data folder is what the program finds.
    if (antes) antes();
    auto p = entorno.start(programa);
    if (!p) return;
    proc = std::move(*p);
    std::smatch m;
    // The match results point into this string, so it must be a named variable that outlives the
    // reads of m below.
    std::string address = entorno.address(1, &proc);
    std::regex re("^http://127\\.0\\.0\\.1:([0-9]+)/#t=([0-9a-f]{48})$");
    // The whole address must fit: loopback, a port and 48 lowercase hexadecimal digits. When it
    // doesn't, port stays 0 but proc is already held, so the destructor still ends the process.
    if (!std::regex_match(address, m, re)) return;
    port = std::stoi(m[1]);
    token = m[2];
}

Programa::~Programa() {
    (void)stop();
}

testsupport::HttpAnswer Programa::api(const std::string& method, const std::string& target, const std::string& body) {
    testsupport::Call c{.method = method, .target = target, .headers = {{"X-Token", token}, {"Connection", "close"}}};
    if (!body.empty()) {
        c.headers.push_back({"Content-Type", "application/json"});
        c.body = body;
    }
    return testsupport::call(port, c);
}

testsupport::HttpAnswer Programa::form(const std::string& target,
                                       const std::vector<std::pair<std::string, std::string>>& files) {
    // The boundary is fixed and names go in as they are: no content may hold the boundary line,
    // and no name a quote or a line break.
    const std::string boundary = "----tolvane-programa";
    std::string body;
    for (const auto& [name, content] : files) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
                "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return testsupport::call(port, {.method = "POST",
                                    .target = target,
                                    .headers = {{"X-Token", token},
                                                {"Connection", "close"},
                                                {"Content-Type", "multipart/form-data; boundary=" + boundary}},
                                    .body = body});
}

bool Programa::answers() {
    return proc && !ended_ && !proc.exited() && api("GET", "/api/state").status == 200;
}

int Programa::stop() {
    // A second call, such as the destructor's after a test's own, returns the kept code and
    // signals nothing, as the pid may belong to another process once waited for. Without a process
    // the code is -1.
    if (!proc || ended_) return code_;
    if (!proc.exited()) {
        ::kill(proc.pid(), SIGTERM);
        // SIGTERM gets 15 s to work; SIGKILL then makes sure that the wait below comes to an end.
        if (!waitUntil([&] { return proc.exited(); }, 15)) ::kill(proc.pid(), SIGKILL);
    }
    (void)proc.wait();
    ended_ = true;
    code_ = proc.exitCode();
    return code_;
}

void Programa::matar() {
    // The kill comes first, so stop() has only to collect the process; a SIGTERM it may still send
    // changes nothing.
    if (proc && !ended_ && !proc.exited()) ::kill(proc.pid(), SIGKILL);
    (void)stop();
}

}  // namespace studio::testing
