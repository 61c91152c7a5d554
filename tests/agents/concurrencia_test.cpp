// The desktop program and several console tools editing one project at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <thread>

#include "agents/brenk.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "project/projects.h"
#include "server/http.h"
#include "support/fakes.h"
#include "support/http_test.h"
#include "support/media.h"
#include "support/procs.h"

using namespace studio;
using namespace studio::testing;

TEST(Concurrencia, TheDesktopProgramAndFourToolsLoseNoBatch) {
    TempApp t;
    t->Store->UpdateConfig([&](Config& c) { c.Workspace = t.ws; });
    EXPECT_TRUE(t->Store->Save());
    std::string v = makeTestVideo(t.ws + "/Videos importados", 10, 96, 64, {.fps = 5});
    auto [ctx, cancel] = withCancel(Context::background());
    auto p = t->Projects->Create(ctx, "Juntos", {*t->WS.Rel(v)}, "Claude");
    ASSERT_TRUE(p) << p.error().text();

    // The desktop program, without a display, opens its address with the fake xdg-open.
    std::string abiertos = t.dir + "/abiertos.txt";
    t.sandbox.setEnv("XDG_RUNTIME_DIR", t.dir + "/run");
    ASSERT_TRUE(mkdirAll(t.dir + "/run", 0700));
    t.sandbox.setEnv("DISPLAY", std::nullopt);
    t.sandbox.setEnv("WAYLAND_DISPLAY", std::nullopt);
    // A free port of its own, so the tests that want the edition's port keep it.
    int libre = 0;
    {
        HttpServer probe([](Response&, Request&) {});
        libre = probe.bind("127.0.0.1", 0).value_or(0);
    }
    ASSERT_GT(libre, 0);
    t.sandbox.setEnv("BRENK_PORT", std::to_string(libre));
    t.sandbox.setEnv("TOLVANE_FAKE_ABRIR", abiertos);
    fakesOnPath(t.sandbox, {"xdg-open"});
    ProcessSpec spec;
    spec.path = binDir() + "/Tolvane";
    spec.out = Output::discard();
    spec.err = Output::discard();
    auto gui = startProcess(Context::background(), std::move(spec));
    ASSERT_TRUE(gui) << gui.error().text();
    std::smatch m;
    std::string address;
    std::regex re("^http://127\\.0\\.0\\.1:([0-9]+)/#t=([0-9a-f]{48})$");
    ASSERT_TRUE(waitUntil(
        [&] {
            address = trimSpace(readFile(abiertos).value_or(""));
            return std::regex_match(address, m, re);
        },
        30))
        << address;
    int port = std::stoi(m[1]);
    std::string token = m[2];

    constexpr int kTools = 4, kBatches = 6;
    std::vector<std::thread> workers;
    std::atomic<int> failed{0};
    for (int w = 0; w < kTools; w++) {
        workers.emplace_back([&, w] {
            for (int b = 0; b < kBatches; b++) {
                std::string op = Sprintf(R"({"op":"add_marker","t":%d,"text":"brenk %d.%d"})", b, w, b);
                if (brenk({"proyecto", "ops", p->id, "--json", op}).code != 0) failed++;
            }
        });
    }
    workers.emplace_back([&] {
        for (int b = 0; b < kBatches; b++) {
            std::string body = Sprintf(R"({"ops":[{"op":"add_marker","t":%d,"text":"ventana %d"}],"rev":0})", b, b);
            auto r = testsupport::call(
                port, {.method = "POST",
                       .target = "/api/projects/" + p->id + "/ops",
                       .headers = {{"X-Token", token}, {"Content-Type", "application/json"}, {"Connection", "close"}},
                       .body = body});
            if (r.status != 200) failed++;
        }
    });
    for (auto& w : workers) w.join();
    ::kill(gui->pid(), SIGTERM);
    if (!waitUntil([&] { return gui->exited(); }, 15)) ::kill(gui->pid(), SIGKILL);
    (void)gui->wait();

    EXPECT_EQ(failed, 0);
    auto after = t->Projects->Load(p->id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->markers.size(), size_t((kTools + 1) * kBatches));
    EXPECT_EQ(after->rev, p->rev + (kTools + 1) * kBatches);
}
