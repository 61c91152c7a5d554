#include "support/programa.h"

#include <signal.h>

#include <regex>

#include "base/files.h"
#include "base/strings.h"
#include "server/http.h"
#include "support/fakes.h"
#include "support/procs.h"

namespace studio::testing {

Programa::Programa(TempApp& t) {
    // The program reads the work folder from the stored settings.
    t->Store->UpdateConfig([&](Config& c) { c.Workspace = t.ws; });
    (void)t->Store->Save();
    std::string abiertos = t.dir + "/abiertos.txt";
    t.sandbox.setEnv("XDG_RUNTIME_DIR", t.dir + "/run");
    (void)mkdirAll(t.dir + "/run", 0700);
    t.sandbox.setEnv("DISPLAY", std::nullopt);
    t.sandbox.setEnv("WAYLAND_DISPLAY", std::nullopt);
    // A free port of its own, so the tests that want the edition's port keep it.
    {
        HttpServer probe([](Response&, Request&) {});
        port = probe.bind("127.0.0.1", 0).value_or(0);
    }
    t.sandbox.setEnv("BRENK_PORT", std::to_string(port));
    t.sandbox.setEnv("TOLVANE_FAKE_ABRIR", abiertos);
    fakesOnPath(t.sandbox, {"xdg-open"});
    ProcessSpec spec;
    spec.path = binDir() + "/Tolvane";
    spec.out = Output::discard();
    spec.err = Output::discard();
    auto p = startProcess(Context::background(), std::move(spec));
    if (!p) {
        port = 0;
        return;
    }
    proc_ = std::move(*p);
    std::smatch m;
    std::regex re("^http://127\\.0\\.0\\.1:([0-9]+)/#t=([0-9a-f]{48})$");
    std::string address;
    bool came = waitUntil(
        [&] {
            address = trimSpace(readFile(abiertos).value_or(""));
            return std::regex_match(address, m, re) || proc_.exited();
        },
        30);
    if (!came || proc_.exited()) {
        port = 0;
        return;
    }
    port = std::stoi(m[1]);
    token = m[2];
}

Programa::~Programa() {
    parar();
}

void Programa::parar() {
    if (!proc_) return;
    if (!proc_.exited()) {
        ::kill(proc_.pid(), SIGTERM);
        if (!waitUntil([&] { return proc_.exited(); }, 15)) ::kill(proc_.pid(), SIGKILL);
    }
    (void)proc_.wait();
}

testsupport::HttpAnswer Programa::api(const std::string& method, const std::string& target, const std::string& body) {
    testsupport::Call c{method, target, {{"X-Token", token}, {"Connection", "close"}}, body, ""};
    if (!body.empty()) c.headers.push_back({"Content-Type", "application/json"});
    return testsupport::call(port, c);
}

void Programa::matar() {
    if (!proc_) return;
    if (!proc_.exited()) ::kill(proc_.pid(), SIGKILL);
    (void)proc_.wait();
}

}  // namespace studio::testing
