/*
 * Shows the interface in a desktop window and ends it in order. runWindow returns false when there
 * is no display or the web view cannot be made, so its caller can turn to another way of showing
 * the address. Ending signals travel through a pipe: the handler writes a byte, and a waiting
 * thread reads it and asks the window to close. takeEndingSignals makes that pipe, so it has to
 * run before anything waits on it. Page failures go through Caidas, which chooses between
 * reloading and giving up.
 */
#include "app/ventana.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/filepath.h"
#include "base/files.h"
#include "base/log.h"
#include "platform/desktop.h"
#include "webview/webview.h"

namespace studio {

namespace {

constexpr double kReloadSpan = 120;  // seconds
constexpr size_t kReloadsPerSpan = 3;

constexpr const char* kCrashMessage =
    "La interfaz de Tolvane se cerró de forma inesperada y no se pudo recuperar sola.\n\n"
    "Cierra Tolvane y ábrelo de nuevo. Tus proyectos están guardados: no se perdió nada.";

// The window's icon: "Tolvane.png" beside the program.
std::string iconPath() {
    char buf[4096];
    // readlink writes no terminator; the length it returns sets where the string ends.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    return pathJoin(pathDir(std::string(buf, size_t(n))), "Tolvane.png");
}

// The ends of the pipe through which the handler passes the signals on.
std::atomic<int> g_read{-1}, g_wake{-1};
constexpr char kSignalByte = 1;
constexpr char kEndByte = 0;

// Async-signal-safe: one byte into the pipe.
void onEndingSignal(int) {
    // The handler may run between a failed call and the look at its errno, so the old value is put
    // back.
    int saved = errno;
    int fd = g_wake.load();
    char c = kSignalByte;
    if (fd >= 0) (void)!::write(fd, &c, 1);
    errno = saved;
}

}  // namespace

// Allows three reloads within 120 seconds. Failures at 0, 10 and 20 s reload and one at 30 s gives
// up without being recorded; at 120 s the first has left the span, so a reload is allowed again. A
// lost browser process gives up at once, as there is no page left to reload.
int Caidas::Decide(uint32_t kind, Time now) {
    if (kind == kBrowserProcessExited) return kDecisionGiveUp;
    if (kind != kRenderProcessExited && kind != kFrameRenderProcessExited) return kDecisionIgnore;
    std::lock_guard lk(mu);
    std::vector<Time> recent;
    for (const Time& t : recargas) {
        // A moment later than now counts as recent.
        if (now.sub(t) < kReloadSpan) recent.push_back(t);
    }
    int decision = kDecisionGiveUp;
    if (recent.size() < kReloadsPerSpan) {
        recent.push_back(now);
        decision = kDecisionReload;
    }
    recargas = std::move(recent);
    return decision;
}

// The lower bound is applied last, so it wins when low is above high, as on a very small screen.
int clamp(int v, int low, int high) {
    if (v > high) v = high;
    if (v < low) v = low;
    return v;
}

// A screen of 1366 by 768 at scale 1 gives a window of 1284 by 691, cut from 1440 by 920, with a
// minimum of 1040 by 660. The minimum is clamped to the size just computed, so it exceeds it in
// neither direction.
WindowSize sizeRule(int sw, int sh, double scale) {
    if (sw < 1 || sh < 1) {
        sw = 1366;
        sh = 768;
    }
    WindowSize s;
    s.width = clamp(int(1440 * scale), 640, sw * 94 / 100);
    s.height = clamp(int(920 * scale), 480, sh * 90 / 100);
    s.minWidth = clamp(int(1040 * scale), 640, s.width);
    s.minHeight = clamp(int(660 * scale), 480, s.height);
    return s;
}

std::string mediaOrigin(const std::string& address) {
    for (unsigned char c : address) {
        if (c < 0x20 || c == 0x7f) return "";
    }
    auto sep = address.find("://");
    if (sep == std::string::npos || sep == 0) return "";
    std::string scheme = address.substr(0, sep);
    for (size_t i = 0; i < scheme.size(); i++) {
        char c = scheme[i];
        bool ok = std::isalpha((unsigned char)c) ||
                  (i > 0 && (std::isdigit((unsigned char)c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return "";
    }
    std::string rest = address.substr(sep + 3);
    std::string host = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    // A port, when there is one, is all digits.
    auto colon = host.rfind(':');
    // A bracket after the last colon means that the colon is part of an IPv6 address such as
    // [::1], with no port to check.
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        for (char c : host.substr(colon + 1)) {
            if (!std::isdigit((unsigned char)c)) return "";
        }
    }
    if (host.empty()) return "";
    return scheme + "://" + host + "/";
}

void takeEndingSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        g_read.store(fds[0]);
        g_wake.store(fds[1]);
        struct sigaction sa {};
        sa.sa_handler = onEndingSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
    });
}

bool nextEndingSignal() {
    // The waiting thread takes them itself: the program's other threads keep
    // them blocked, and so may every thread of the browser.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    int fd = g_read.load();
    char c = kEndByte;
    return fd >= 0 && ::read(fd, &c, 1) == 1 && c == kSignalByte;
}

// The end byte makes nextEndingSignal return false, which is how its thread leaves the loop
// without a signal.
void stopWaitingForSignals() {
    int fd = g_wake.load();
    char c = kEndByte;
    if (fd >= 0) (void)!::write(fd, &c, 1);
}

bool runWindow(const std::string& address, const std::string& dataDir) {
    if (!hasDisplay()) return false;
    auto screen = ScreenSize();
    WindowSize size = sizeRule(screen.first, screen.second, DPIScale());
    auto caidas = std::make_shared<Caidas>();

    WebViewOptions o;
    const char* debug = std::getenv("BRENK_DEBUG");
    o.Debug = debug && std::string_view(debug) == "1";
    o.DataPath = pathJoin(dataDir, "webview2");
    o.AutoFocus = true;
    o.Window.Title = windowTitle();
    o.Window.Width = unsigned(size.width);
    o.Window.Height = unsigned(size.height);
    o.Window.Icon = iconPath();
    o.Window.Center = true;
    o.MediaOrigin = mediaOrigin(address);
    o.ProcessFailed = [caidas](uint32_t kind, std::function<void()> reload) {
        int d = caidas->Decide(kind, Time::now());
        logError("ventana: la página falló (tipo %d): %s", kind,
             d == kDecisionReload   ? "la recargo"
             : d == kDecisionGiveUp ? "me rindo"
                                    : "sigo");
        if (d == kDecisionReload) {
            reload();
        } else if (d == kDecisionGiveUp) {
            // Its own task: the window keeps turning while the message is open.
            std::thread([] { MessageBox(windowTitle(), kCrashMessage, "warning"); }).detach();
        }
    };
    auto w = NewWithOptions(o);
    if (!w) return false;

    WebView* view = w.get();
    SetUIHooks(w->Window(), [view](std::function<void()> fn) { view->Dispatch(std::move(fn)); });
    w->SetSize(size.minWidth, size.minHeight, Hint::Min);
    w->Navigate(address);

    // SIGTERM and SIGINT close the window, which ends the program through its
    // usual shutdown.
    takeEndingSignals();
    std::thread closer([view] {
        while (nextEndingSignal()) view->Dispatch([view] { view->Destroy(); });
    });
    w->Run();
    // The closer thread holds a bare pointer to the view, so it is woken and joined while w still
    // exists. Without the end byte, the join would wait for a signal that may not come.
    stopWaitingForSignals();
    closer.join();
    w->Destroy();
    return true;
}

}  // namespace studio
