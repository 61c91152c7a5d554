#include "support/xvfb.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "platform/userdirs.h"
#include "support/procs.h"

namespace studio::testing {

namespace {

// Whether an X server holds display n: its lock file names a process that is
// still alive. A server killed without its shutdown leaves the lock and the
// socket behind; the next server on that number clears them itself.
bool displayTaken(int n) {
    auto lock = readFile("/tmp/.X" + std::to_string(n) + "-lock");
    if (!lock) return false;
    long pid = std::strtol(trimSpace(*lock).c_str(), nullptr, 10);
    if (pid <= 0) return true;  // being written by a server starting now
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

Xvfb::Xvfb(int width, int height) : width_(width), height_(height) {
    // Display numbers are tried from one that depends on this process, so
    // that test programs running side by side seldom meet; one taken by
    // another server makes this one give up at once, and the next is tried.
    int first = 200 + int(::getpid() % 600);
    for (int n = first; n < first + 60; n++) {
        std::string d = ":" + std::to_string(n);
        if (displayTaken(n)) continue;
        ProcessSpec spec;
        spec.path = "Xvfb";
        spec.args = {d,           "-screen", "0",       std::to_string(width) + "x" + std::to_string(height) + "x24",
                     "-nolisten", "tcp",     "-noreset"};
        spec.out = Output::discard();
        spec.err = Output::discard();
        // The server ends with the test program, however that ends.
        setAtarActivo(true);
        spec.atarAlPrograma = true;
        auto p = startProcess(Context::background(), std::move(spec));
        if (!p) return;
        bool up = waitUntil(
            [&] {
                if (p->exited()) return true;
                ProcessSpec probe;
                probe.path = "xdpyinfo";
                probe.args = {"-display", d};
                probe.out = Output::discard();
                probe.err = Output::discard();
                return runProcess(Context::background(), std::move(probe)).ok();
            },
            20);
        if (up && !p->exited()) {
            server_ = std::move(*p);
            display_ = d;
            return;
        }
    }
}

Xvfb::~Xvfb() {
    if (!server_) return;
    (void)KillTree(&server_);
    (void)server_.wait();
}

std::string Xvfb::run(const std::string& tool, std::vector<std::string> args) const {
    ProcessSpec spec;
    spec.path = tool;
    spec.args = std::move(args);
    spec.env = {{"DISPLAY", display_}};
    spec.err = Output::discard();
    auto r = runProcess(Context::background(), std::move(spec));
    return r.ok() ? r.out : "";
}

std::vector<std::string> Xvfb::windows(const std::string& name) const {
    return fields(run("xdotool", {"search", "--onlyvisible", "--name", name}));
}

std::string Xvfb::waitWindow(const std::string& name, double seconds) const {
    std::string got;
    waitUntil(
        [&] {
            auto ws = windows(name);
            if (ws.empty()) return false;
            got = ws.front();
            return true;
        },
        seconds);
    return got;
}

std::string Xvfb::xprop(const std::string& window, const std::string& prop) const {
    return run("xprop", {"-id", window, prop});
}

// Two numbers of xwininfo's report on a window, by their labels.
std::pair<int, int> Xvfb::winInfo(const std::string& window, const std::string& a, const std::string& b) const {
    std::pair<int, int> got{0, 0};
    for (const auto& line : split(run("xwininfo", {"-id", window}), "\n")) {
        std::string t = trimSpace(line);
        if (hasPrefix(t, a + ":")) got.first = std::atoi(t.c_str() + a.size() + 1);
        if (hasPrefix(t, b + ":")) got.second = std::atoi(t.c_str() + b.size() + 1);
    }
    return got;
}

std::pair<int, int> Xvfb::size(const std::string& window) const { return winInfo(window, "Width", "Height"); }

std::pair<int, int> Xvfb::position(const std::string& window) const {
    return winInfo(window, "Absolute upper-left X", "Absolute upper-left Y");
}

std::string Xvfb::focused() const {
    return trimSpace(run("xdotool", {"getwindowfocus"}));
}

std::string Xvfb::pixels() const {
    return run("ffmpeg", {"-loglevel", "error", "-f", "x11grab", "-video_size",
                          std::to_string(width_) + "x" + std::to_string(height_), "-i", display_, "-frames:v", "1",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
}

bool Xvfb::screenshot(const std::string& path) const {
    if (!mkdirAll(pathDir(path), 0755)) return false;
    ProcessSpec spec;
    spec.path = "ffmpeg";
    spec.args = {"-y",
                 "-loglevel",
                 "error",
                 "-f",
                 "x11grab",
                 "-video_size",
                 std::to_string(width_) + "x" + std::to_string(height_),
                 "-i",
                 display_,
                 "-frames:v",
                 "1",
                 path};
    spec.out = Output::discard();
    spec.err = Output::discard();
    return runProcess(Context::background(), std::move(spec)).ok();
}

OtherWindow::OtherWindow(const Xvfb& x) {
    ProcessSpec spec;
    spec.path = "xmessage";
    spec.args = {"-name", "otra-ventana", "otra ventana"};
    spec.env = {{"DISPLAY", x.display()}};
    spec.out = Output::discard();
    spec.err = Output::discard();
    auto p = startProcess(Context::background(), std::move(spec));
    if (!p) return;
    program = std::move(*p);
    id = x.waitWindow("^otra-ventana$");
    if (!id.empty()) x.run("xdotool", {"windowfocus", "--sync", id});
}

OtherWindow::~OtherWindow() {
    if (program) (void)KillTree(&program);
}

Xvfb& sharedXvfb() {
    // Never destroyed: the server ends with this program (its child).
    static Xvfb* x = [] {
        auto* s = new Xvfb();
        if (s->ok()) ::setenv("DISPLAY", s->display().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        return s;
    }();
    return *x;
}

std::string screenshotDir() {
    // The tests run from the build's bin folder; ctest also names it.
    const char* b = std::getenv("TOLVANE_BIN_DIR");
    std::string bin = b && *b ? std::string(b) : pathDir(executablePath().value_or("./x"));
    return pathJoin(pathDir(bin), "screenshots");
}

Rgb pixelAt(const std::string& px, int w, int x, int y) {
    size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
    if (i + 2 >= px.size()) return {};
    return {(unsigned char)px[i], (unsigned char)px[i + 1], (unsigned char)px[i + 2]};
}

}  // namespace studio::testing
