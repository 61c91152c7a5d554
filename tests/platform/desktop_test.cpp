/*
 * Checks how the program deals with the Linux desktop: a single running instance, opening links
 * and files, the taskbar highlight, the fatal message and showing a file in its folder. A fake
 * xdg-open placed on the search path writes each target to the file named by TOLVANE_FAKE_ABRIR,
 * so no real application starts and the test can read what was asked for. Window effects pass
 * through the hooks given to SetUIHooks, which are shared by the whole process, so a test that
 * sets them clears them at its end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/files.h"
#include "base/log.h"
#include "base/strings.h"
#include "platform/abrir.h"
#include "platform/desktop.h"
#include "platform/process.h"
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
    // Runs the work at once, in place of handing it to a window's main loop.
    h.dispatch = [](std::function<void()> fn) { fn(); };
    h.present = [&] { raised++; };
    SetUIHooks(h);

    EXPECT_TRUE(SingleInstance(sb.sub("datos")));
    EXPECT_TRUE(fileExists(sb.root() + "/Tolvane-SingleInstance.lock"));
    // A second start (a new lock on the same file) finds it held.
    EXPECT_FALSE(SingleInstance(sb.sub("datos")));
    // The first instance hears of the second start with some delay, so the test waits up to 10
    // seconds for it.
    EXPECT_TRUE(waitUntil([&] { return raised.load() == 1; }, 10));
    // The hooks hold references to local variables and must be gone before those are.
    SetUIHooks({});
}

TEST(Desktop, WithoutRuntimeFolderTheDataFolderHoldsTheLock) {
    Sandbox sb;
    // With no runtime folder set, the lock goes into the data folder that was passed in.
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
    // One line per target, unchanged: the fragment is kept and the space stays inside a single
    // argument.
    EXPECT_EQ(*readFile(log), "http://127.0.0.1:47831/#t=abc\nhttps://example.com/a b\n");

}

TEST(Desktop, AnOpenerThatFailsIsToldInASentenceAndItsWordsGoToTheLog) {
    Sandbox sb;
    fakesOnPath(sb, {"xdg-open"});
    sb.setEnv("TOLVANE_FAKE_ABRIR", sb.sub("abiertos.txt"));
    ASSERT_TRUE(mkdirAll(sb.sub("Videos editados"), 0755));
    std::string file = sb.sub("Videos editados/corte.mp4");
    ASSERT_TRUE(writeFileAtomic(file, "x"));
    std::string logPath = sb.sub("brenk.log");
    ASSERT_TRUE(logToFile(logPath, false));
    // What is opened, the exit status the fake opener shall give, and the sentence expected for
    // it. The sentence depends on the kind of target, not on the status.
    struct Case {
        std::string target, code, said;
    } cases[] = {
        {file, "3", "No se pudo abrir el archivo con otra aplicación"},
        {sb.sub("Videos editados"), "3", "No se pudo abrir la carpeta"},
        {"https://claude.ai/download?estado=secreto#t=ficha", "4", "No se pudo abrir la página en el navegador"},
        {"mailto:a@b.c?body=informe", "4", "No se pudo abrir el programa de correo"},
        // No opener at all on the search path.
        {file, "", "No se pudo abrir el archivo con otra aplicación"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " " + c.code);
        sb.setEnv("TOLVANE_FAKE_ABRIR_CODIGO", c.code);
        // The search path is not put back inside the loop, so the case without an opener has to
        // come last.
        if (c.code.empty()) sb.setEnv("PATH", sb.sub("vacio"));
        auto r = shellOpen(c.target);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.said);
        // Besides the sentence, the error has a kind that callers can test for without comparing
        // text.
        EXPECT_TRUE(r.error().is(kNoSeAbrio));
    }
    // Closed first, so that everything is in the file when it is read.
    logClose();
    std::string log = *readFile(logPath);
    EXPECT_NE(log.find("xdg-open \"" + file + "\": exit status 3"), std::string::npos) << log;
    EXPECT_NE(log.find("xdg-open \"https://claude.ai/download\": exit status 4"), std::string::npos) << log;
    EXPECT_NE(log.find("xdg-open \"mailto:a@b.c\": exit status 4"), std::string::npos) << log;
    // What a web address carries after its path stays out of the log.
    for (const char* hidden : {"secreto", "ficha", "informe"}) EXPECT_EQ(log.find(hidden), std::string::npos) << hidden;
}

TEST(Desktop, TaskbarCallsGoThroughTheWindow) {
    std::vector<bool> urgent;
    bool front = false;
    destacarBarra(true);  // no window yet: nothing happens
    UIHooks h;
    h.dispatch = [](std::function<void()> fn) { fn(); };
    h.urgency = [&](bool on) { urgent.push_back(on); };
    // Reads front at the time of the call, so changing the variable below is enough to bring the
    // window to the front.
    h.isForeground = [&] { return front; };
    SetUIHooks(h);
    destacarBarra(true);
    front = true;
    destacarBarra(true);  // the person is looking: no call
    // Switching the highlight off goes through even while the window is in front; only switching
    // it on is held back.
    destacarBarra(false);
    EXPECT_EQ(urgent, (std::vector<bool>{true, false}));
    SetUIHooks({});
}

TEST(Desktop, MessagesWithoutADisplayGoToStandardError) {
    Sandbox sb;
    // Both variables have to go, since either X11 or Wayland would count as a display.
    sb.setEnv("DISPLAY", std::nullopt);
    sb.setEnv("WAYLAND_DISPLAY", std::nullopt);
    ::testing::internal::CaptureStderr();
    showFatal("No se pudo abrir Tolvane:\nfalla");
    // The program's name is put before the text, a newline is added at the end, and the newline
    // inside is kept.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Tolvane: No se pudo abrir Tolvane:\nfalla\n");
    EXPECT_EQ(windowTitle(), "Tolvane");
}

TEST(Desktop, OnlyWebAddressesOpenAsPages) {
    Sandbox sb;
    fakesOnPath(sb, {"xdg-open"});
    std::string log = sb.sub("abiertos.txt");
    sb.setEnv("TOLVANE_FAKE_ABRIR", log);
    // Refused are other schemes, a bare path and the empty string. Even mailto is refused here,
    // although shellOpen takes it.
    for (const char* bad : {"file:///etc/passwd", "/home/x/video.mp4", "javascript:alert(1)", "mailto:a@b.c", ""}) {
        auto r = OpenURL(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_NE(r.error().text().find("solo se abren direcciones web"), std::string::npos) << r.error().text();
    }
    // The log was never created, so the opener did not run for a single one of them.
    EXPECT_FALSE(fileExists(log));
    // The scheme is compared without regard to case, and the address is passed on as it was
    // written.
    ASSERT_TRUE(OpenURL("HTTPS://ejemplo.org/x"));
    EXPECT_EQ(*readFile(log), "HTTPS://ejemplo.org/x\n");
}

TEST(Desktop, ShowInFolderAsksTheFileManagerElseOpensTheFolder) {
    Sandbox sb;
    fakesOnPath(sb, {"xdg-open"});
    std::string log = sb.sub("abiertos.txt");
    sb.setEnv("TOLVANE_FAKE_ABRIR", log);
    ASSERT_TRUE(mkdirAll(sb.sub("Videos editados"), 0755));
    std::string file = sb.sub("Videos editados/mi vídeo.mp4");
    ASSERT_TRUE(writeFileAtomic(file, "x"));

    // No session bus: the folder opens.
    sb.setEnv("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    // The session bus can also be found as a socket in the runtime folder, so that has to point
    // elsewhere too.
    sb.setEnv("XDG_RUNTIME_DIR", sb.sub("run-vacio"));
    ASSERT_TRUE(ShowInFolder(file));
    EXPECT_EQ(*readFile(log), sb.sub("Videos editados") + "\n");

    // A bus of its own, watched: the file manager's call goes out with the
    // file's address; nobody answers it there, so the folder opens again.
    std::mutex mu;
    // Both lists are filled from the output of the child processes while the test reads them, so
    // each access takes mu.
    std::vector<std::string> bus, seen;
    ProcessSpec daemon;
    daemon.path = "dbus-daemon";
    // The daemon prints its address on standard output, where the test picks it up, and stays in
    // the foreground so that KillTree can end it later.
    daemon.args = {"--session", "--nofork", "--print-address=1", "--address=unix:path=" + sb.sub("bus")};
    daemon.out = Output::lines([&](std::string_view l) {
        std::lock_guard lk(mu);
        bus.emplace_back(l);
    });
    daemon.err = Output::discard();
    auto d = startProcess(Context::background(), std::move(daemon));
    ASSERT_TRUE(d) << d.error().text();
    std::string address;
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lk(mu);
        if (bus.empty()) return false;
        address = bus.front();
        return true;
    }));
    ProcessSpec monitor;
    monitor.path = "dbus-monitor";
    monitor.args = {"--address", address, "interface='org.freedesktop.FileManager1'"};
    monitor.out = Output::lines([&](std::string_view l) {
        std::lock_guard lk(mu);
        seen.emplace_back(l);
    });
    monitor.err = Output::discard();
    auto m = startProcess(Context::background(), std::move(monitor));
    ASSERT_TRUE(m);
    // dbus-monitor says who it is once it watches.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lk(mu);
        return !seen.empty();
    }));
    // Set only now that the monitor is watching; a call sent earlier could be missed.
    sb.setEnv("DBUS_SESSION_BUS_ADDRESS", address);
    ASSERT_TRUE(ShowInFolder(file));
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lk(mu);
        // The address must be percent-encoded by UTF-8 byte: the space becomes %20 and the
        // accented i, two bytes long, becomes %C3%AD.
        std::string all = join(seen, "\n");
        return contains(all, "member=ShowItems") &&
               contains(all, "file://" + replaceAll(sb.sub("Videos editados"), " ", "%20") + "/mi%20v%C3%ADdeo.mp4");
    })) << join(seen, "\n");
    // The same folder twice: once from the run without a bus, and once because the call on this
    // bus got no answer.
    EXPECT_EQ(*readFile(log), sb.sub("Videos editados") + "\n" + sb.sub("Videos editados") + "\n");
    (void)KillTree(&*m);
    (void)KillTree(&*d);
}
