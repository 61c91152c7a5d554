#include "platform/desktop.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "base/filelock.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/edition.h"
#include "platform/abrir.h"
#include "platform/process.h"
#include "platform/ui_gtk.h"

namespace studio {

namespace {

std::mutex g_hooksMu;
std::shared_ptr<const UIHooks> g_hooks;

std::shared_ptr<const UIHooks> hooks() {
    std::lock_guard lk(g_hooksMu);
    return g_hooks;
}

// Asks the window (when there is one) to come to the front.
void presentWindow() {
    auto h = hooks();
    if (!h || !h->dispatch || !h->present) return;
    auto present = h->present;
    h->dispatch([present] { present(); });
}

// The instance that holds the lock listens here for later starts.
void listenForOthers(const std::string& sockPath) {
    sockaddr_un addr{};
    if (sockPath.size() >= sizeof addr.sun_path) return;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
    // Holding the lock makes any socket file left there a stale one.
    ::unlink(sockPath.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    ::chmod(sockPath.c_str(), 0600);
    std::thread([fd] {
        while (true) {
            int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            char buf[16];
            (void)::read(c, buf, sizeof buf);
            ::close(c);
            presentWindow();
        }
    }).detach();
}

void tellTheOther(const std::string& sockPath) {
    sockaddr_un addr{};
    if (sockPath.size() >= sizeof addr.sun_path) return;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        (void)::send(fd, "mostrar\n", 8, MSG_NOSIGNAL);
    }
    ::close(fd);
}

void toStderr(const std::string& title, const std::string& text) {
    std::string out = title + ": " + text;
    if (out.empty() || out.back() != '\n') out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string windowTitle() { return std::string(kEdition.title); }

bool hasDisplay() {
    for (const char* v : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* s = std::getenv(v);
        if (s && *s) return true;
    }
    return false;
}

bool SingleInstance(const std::string& fallbackDir) {
    std::string dir;
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt && dirExists(rt)) {
        dir = rt;
    } else {
        dir = fallbackDir;
        if (dir.empty() || !mkdirAll(dir, 0700)) return true;
    }
    std::string name = "Tolvane-SingleInstance" + std::string(kEdition.word);
    std::string lockPath = dir + "/" + name + ".lock";
    std::string sockPath = dir + "/" + name + ".sock";
    auto lock = FileLock::tryAcquire(lockPath);
    if (!lock) return true;  // no lock to be had: run rather than refuse to start
    if (lock->held()) {
        // Kept, and so locked, for the life of the process.
        static FileLock held;
        held = std::move(*lock);
        listenForOthers(sockPath);
        return true;
    }
    tellTheOther(sockPath);
    return false;
}

void SetUIHooks(UIHooks h) {
    auto p = std::make_shared<const UIHooks>(std::move(h));
    std::lock_guard lk(g_hooksMu);
    g_hooks = std::move(p);
}

UIHooks currentUIHooks() {
    auto h = hooks();
    return h ? *h : UIHooks{};
}

void MessageBox(const std::string& title, const std::string& text, const std::string& icon) {
    auto h = hooks();
    if (h && h->messageBox && hasDisplay()) {
        h->messageBox(title, text, icon);
        return;
    }
    if (onMainThread() && uiInit()) {
        gtkMessage(0, title, text, icon);
        return;
    }
    toStderr(title, text);
}

void showFatal(const std::string& text) {
    // A start-up failure stays in the log too (without a log file the
    // message itself already goes to standard error). Plain messages are not
    // logged: one of them carries the window's address with its token.
    if (logHasFile()) logError("%s", text);
    MessageBox(windowTitle(), text, "error");
}

void FatalBox(const std::string& text) {
    showFatal(text);
    std::exit(1);
}

namespace {

// What the person is told when the opener fails, by what it was to open; the
// log gets the opener's words with the target, a web address without its
// query and fragment (a sign-in state, the window's token).
Error noSeAbrio(const std::string& target, const Error& cause) {
    size_t colon = target.find(':');
    std::string scheme = toLowerASCII(colon == std::string::npos ? "" : target.substr(0, colon));
    bool web = scheme == "http" || scheme == "https";
    std::string shown = web || scheme == "mailto" ? target.substr(0, target.find_first_of("?#")) : target;
    logWarning("xdg-open %q: %v", shown, cause);
    std::string text = web                 ? "No se pudo abrir la página en el navegador"
                       : scheme == "mailto" ? "No se pudo abrir el programa de correo"
                       : dirExists(target)  ? "No se pudo abrir la carpeta"
                                            : "No se pudo abrir el archivo con otra aplicación";
    return Error(std::move(text), kNoSeAbrio);
}

}  // namespace

Result<void> shellOpen(const std::string& target) {
    ProcessSpec spec;
    spec.path = "xdg-open";
    spec.args = {target};
    spec.out = Output::discard();
    spec.err = Output::discard();
    // Not tied to the program: the browser it starts outlives us.
    auto started = startProcess(Context::background(), std::move(spec));
    if (!started) return fail(noSeAbrio(target, started.error()));
    auto& p = *started;
    // The opener usually hands over and ends at once; when it refuses, it says
    // so by its exit code. One that stays (a browser in the foreground) is
    // left to run and reaped later.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!p.exited() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!p.exited()) {
        p.detach();
        return {};
    }
    auto r = p.wait();
    if (!r) return fail(noSeAbrio(target, r.error()));
    return {};
}

Result<void> OpenURL(const std::string& url) {
    std::string scheme = toLowerASCII(url.substr(0, url.find(':') == std::string::npos ? 0 : url.find(':')));
    if (scheme != "http" && scheme != "https") {
        return fail(Errorf("solo se abren direcciones web (http o https): %q", url));
    }
    return shellOpen(url);
}

void destacarBarra(bool on) {
    auto h = hooks();
    if (!h || !h->dispatch) return;
    auto urgency = h->urgency;
    auto foreground = h->isForeground;
    h->dispatch([on, urgency, foreground] {
        if (!urgency) return;
        // The person is already looking at the window: nothing to ask for.
        if (on && foreground && foreground()) return;
        urgency(on);
    });
}

}  // namespace studio
