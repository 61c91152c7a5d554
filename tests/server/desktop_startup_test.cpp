// The start-up as a function, with the window step replaced, and the folder watcher.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "app/app.h"
#include "app/arranque.h"
#include "base/files.h"
#include "base/filepath.h"
#include "http/http.h"
#include "server/server.h"
#include "support/http_test.h"
#include "support/procs.h"
#include "support/fake_clock.h"
#include "support/sandbox.h"

using namespace studio;
using studio::testing::FakeClock;
using studio::testing::Sandbox;

namespace {

void privateSandbox(Sandbox& sb) {
    sb.setEnv("BRENK_HOME", sb.sub("datos"));
    sb.setEnv("XDG_RUNTIME_DIR", sb.sub("run"));
    (void)mkdirAll(sb.sub("run"), 0700);
    sb.setEnv("DISPLAY", std::nullopt);
    sb.setEnv("WAYLAND_DISPLAY", std::nullopt);
    // A port that was free a moment ago (a taken one only moves the program to another).
    HttpServer probe([](Response&, Request&) {});
    sb.setEnv("BRENK_PORT", std::to_string(*probe.bind("127.0.0.1", 0)));
}

}  // namespace

TEST(DesktopStartup, TheWindowStepGetsTheAddressAndShutdownSaves) {
    Sandbox sb;
    privateSandbox(sb);
    std::string seen, dir;
    int status = 0;
    DesktopOptions opts;
    opts.window = [&](const std::string& address, const std::string& dataDir) {
        seen = address;
        dir = dataDir;
        std::smatch m;
        std::regex re("^http://127\\.0\\.0\\.1:([0-9]+)/#t=[0-9a-f]{48}$");
        ASSERT_TRUE(std::regex_match(address, m, re)) << address;
        status = testsupport::get(std::stoi(m[1]), "/").status;
        (void)std::remove((dataDir + "/config.json").c_str());
    };
    EXPECT_EQ(runDesktop(opts), 0);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(dir, sb.sub("datos"));
    EXPECT_TRUE(fileExists(dir + "/config.json"));  // saved at shutdown
    EXPECT_NE(readFile(dir + "/brenk.log").value_or("").find("Tolvane 6.2.0 en el puerto"), std::string::npos);
}

TEST(DesktopStartup, ASecondRunOfTheEditionEndsAtOnce) {
    Sandbox sb;
    privateSandbox(sb);
    int inner = -1;
    DesktopOptions opts;
    opts.window = [&](const std::string&, const std::string&) {
        DesktopOptions again;
        again.window = [](const std::string&, const std::string&) { ADD_FAILURE() << "second instance started"; };
        inner = runDesktop(again);
    };
    EXPECT_EQ(runDesktop(opts), 0);
    EXPECT_EQ(inner, 0);
}

TEST(Watcher, AFileInEditadosRaisesRevOnce) {
    Sandbox sb;
    privateSandbox(sb);
    auto app = NewApp("gui");
    ASSERT_TRUE(app) << app.error().text();
    App& a = **app;
    std::string editados = a.WS.Folder("editados");
    ASSERT_TRUE(mkdirAll(editados + "/a/b/c"));
    ASSERT_TRUE(writeFile(editados + "/a/b/viejo.mp4", "v"));
    auto server = NewServer(serviciosDe(a), "t", 1);
    auto [ctx, cancel] = withCancel(Context::background());
    FakeClock clock;
    std::thread w([&, ctx = ctx] { server->Watch(ctx, clock); });
    struct Stop {
        std::function<void()> fn;
        ~Stop() { fn(); }
    } stop{[&] {
        cancel();
        w.join();
    }};
    // The first tick only records what is there.
    ASSERT_TRUE(clock.waitForSleepers(1));
    ASSERT_TRUE(clock.advanceAndWait(1.5));
    int64_t r0 = a.Rev();

    // The file system's clock moves in steps of a few milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(writeFile(editados + "/nuevo.mp4", "x"));
    ASSERT_TRUE(clock.advanceAndWait(1.5));
    EXPECT_EQ(a.Rev(), r0 + 1);
    ASSERT_TRUE(clock.advanceAndWait(1.5));
    ASSERT_TRUE(clock.advanceAndWait(1.5));
    EXPECT_EQ(a.Rev(), r0 + 1);

    // Three levels deeper, and a file changed in place below the second level: unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(writeFile(editados + "/a/b/c/hondo.mp4", "x"));
    ASSERT_TRUE(writeFile(editados + "/a/b/viejo.mp4", "cambiado"));
    ASSERT_TRUE(clock.advanceAndWait(1.5));
    ASSERT_TRUE(clock.advanceAndWait(1.5));
    EXPECT_EQ(a.Rev(), r0 + 1);

    // A late tick drops the missed ones: one scan, no catching up.
    ASSERT_TRUE(clock.advanceAndWait(10));
    ASSERT_EQ(clock.sleepers(), 1u);
}
