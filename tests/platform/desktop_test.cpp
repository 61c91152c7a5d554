#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/files.h"
#include "base/strings.h"
#include "platform/desktop.h"
#include "support/fakes.h"
#include "support/procs.h"
#include "support/sandbox.h"

using namespace studio;
using studio::testing::Sandbox;

TEST(Desktop, OneInstancePerEditionAndTheSecondRaisesTheFirst) {
    Sandbox sb;
    sb.setEnv("XDG_RUNTIME_DIR", sb.root());
    std::atomic<int> raised{0};
    UIHooks h;
    h.dispatch = [](std::function<void()> fn) { fn(); };
    h.present = [&] { raised++; };
    SetUIHooks(h);

    EXPECT_TRUE(SingleInstance(sb.sub("datos")));
    EXPECT_TRUE(fileExists(sb.root() + "/Tolvane-SingleInstance.lock"));
    // A second start (a new lock on the same file) finds it held.
    EXPECT_FALSE(SingleInstance(sb.sub("datos")));
    EXPECT_TRUE(waitUntil([&] { return raised.load() == 1; }, 10));
    SetUIHooks({});
}

TEST(Desktop, WithoutRuntimeFolderTheDataFolderHoldsTheLock) {
    Sandbox sb;
    sb.setEnv("XDG_RUNTIME_DIR", std::nullopt);
    std::string datos = sb.sub("otros/datos");
    EXPECT_TRUE(SingleInstance(datos));
    EXPECT_TRUE(fileExists(datos + "/Tolvane-SingleInstance.lock"));
}

TEST(Desktop, OpensLinksWithXdgOpen) {
    Sandbox sb;
    fakesOnPath(sb, {"xdg-open"});
    std::string log = sb.sub("abiertos.txt");
    sb.setEnv("TOLVANE_FAKE_ABRIR", log);
    ASSERT_TRUE(shellOpen("http://127.0.0.1:47831/#t=abc"));
    ASSERT_TRUE(OpenURL("https://example.com/a b"));
    EXPECT_EQ(*readFile(log), "http://127.0.0.1:47831/#t=abc\nhttps://example.com/a b\n");

    sb.setEnv("TOLVANE_FAKE_ABRIR_CODIGO", "3");
    auto r = shellOpen("/no/existe");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("exit status 3"), std::string::npos) << r.error().text();

    sb.setEnv("PATH", sb.sub("vacio"));
    auto none = shellOpen("x");
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().text().find("xdg-open"), std::string::npos);
}

TEST(Desktop, TaskbarCallsGoThroughTheWindow) {
    std::vector<bool> urgent;
    bool front = false;
    destacarBarra(true);  // no window yet: nothing happens
    UIHooks h;
    h.dispatch = [](std::function<void()> fn) { fn(); };
    h.urgency = [&](bool on) { urgent.push_back(on); };
    h.isForeground = [&] { return front; };
    SetUIHooks(h);
    destacarBarra(true);
    front = true;
    destacarBarra(true);  // the person is looking: no call
    destacarBarra(false);
    EXPECT_EQ(urgent, (std::vector<bool>{true, false}));
    SetUIHooks({});
}

TEST(Desktop, MessagesWithoutADisplayGoToStandardError) {
    Sandbox sb;
    sb.setEnv("DISPLAY", std::nullopt);
    sb.setEnv("WAYLAND_DISPLAY", std::nullopt);
    ::testing::internal::CaptureStderr();
    showFatal("No se pudo abrir Tolvane:\nfalla");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Tolvane: No se pudo abrir Tolvane:\nfalla\n");
    EXPECT_EQ(windowTitle(), "Tolvane");
}
