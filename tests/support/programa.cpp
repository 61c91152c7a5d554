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

namespace studio::testing {

Programa::Programa(TempApp& t, const std::function<void()>& antes, const std::string& programa) {
    (void)t->Store->Save();
    std::string abiertos = t.dir + "/abiertos.txt";
    t.sandbox.setEnv("XDG_RUNTIME_DIR", t.dir + "/run");
    (void)mkdirAll(t.dir + "/run", 0700);
    t.sandbox.setEnv("DISPLAY", std::nullopt);
    t.sandbox.setEnv("WAYLAND_DISPLAY", std::nullopt);
    // A free port of its own, so the tests that want the edition's port keep it.
    {
        HttpServer probe([](Response&, Request&) {});
        t.sandbox.setEnv("BRENK_PORT", std::to_string(probe.bind("127.0.0.1", 0).value_or(0)));
    }
    t.sandbox.setEnv("TOLVANE_FAKE_ABRIR", abiertos);
    fakesOnPath(t.sandbox, {"xdg-open"});
    // A new address each start.
    ::unlink(abiertos.c_str());
    if (antes) antes();
    ProcessSpec spec;
    const char* bin = std::getenv("TOLVANE_BIN_DIR");
    spec.path = programa.empty() ? std::string(bin ? bin : "") + "/Tolvane" : programa;
    spec.out = Output::discard();
    spec.err = Output::collect();
    auto p = startProcess(Context::background(), std::move(spec));
    if (!p) return;
    proc = std::move(*p);
    std::smatch m;
    std::string address;
    std::regex re("^http://127\\.0\\.0\\.1:([0-9]+)/#t=([0-9a-f]{48})$");
    bool told = waitUntil(
        [&] {
            address = trimSpace(readFile(abiertos).value_or(""));
            return std::regex_match(address, m, re) || proc.exited();
        },
        30);
    if (!told || !std::regex_match(address, m, re)) return;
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
    if (!proc || ended_) return code_;
    if (!proc.exited()) {
        ::kill(proc.pid(), SIGTERM);
        if (!waitUntil([&] { return proc.exited(); }, 15)) ::kill(proc.pid(), SIGKILL);
    }
    (void)proc.wait();
    ended_ = true;
    code_ = proc.exitCode();
    return code_;
}

void Programa::matar() {
    if (proc && !ended_ && !proc.exited()) ::kill(proc.pid(), SIGKILL);
    (void)stop();
}

}  // namespace studio::testing
