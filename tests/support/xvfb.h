#pragma once
// A private X server for window tests (Xvfb on a free display number), with
// the X tools the tests look through: xprop, xwininfo, xdotool, and ffmpeg's
// screen grab for screenshots.
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"

namespace studio::testing {

class Xvfb {
public:
    explicit Xvfb(int width = 1920, int height = 1080);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }  // ":N"
    int width() const { return width_; }
    int height() const { return height_; }

    // Runs an X tool on this display; its standard output, or "" when it failed.
    std::string run(const std::string& tool, std::vector<std::string> args) const;
    // The visible windows whose name matches the pattern (xdotool's regex).
    std::vector<std::string> windows(const std::string& name) const;
    // Waits (up to seconds) for one such window; "" when none came.
    std::string waitWindow(const std::string& name, double seconds = 30) const;
    std::string xprop(const std::string& window, const std::string& prop) const;
    // xwininfo's "Width" and "Height".
    std::pair<int, int> size(const std::string& window) const;
    // xwininfo's "Absolute upper-left X" and "Y".
    std::pair<int, int> position(const std::string& window) const;
    // The window that has the keyboard focus.
    std::string focused() const;
    // The whole screen as RGB bytes, width × height × 3.
    std::string pixels() const;
    // A PNG of the screen at path (folders made).
    bool screenshot(const std::string& path) const;

private:
    std::pair<int, int> winInfo(const std::string& window, const std::string& a, const std::string& b) const;
    Process server_;
    std::string display_;
    int width_, height_;
};

// Another program's window on the display, holding the keyboard focus while
// it lives (an xmessage); id is empty when it did not come up.
struct OtherWindow {
    explicit OtherWindow(const Xvfb& x);
    ~OtherWindow();
    Process program;
    std::string id;
};

// One X server for the whole test program: GTK binds to one display for the
// life of a process. DISPLAY points at it from the first call on.
Xvfb& sharedXvfb();

// Where interface tests leave their screenshots for review: build/screenshots.
std::string screenshotDir();

// The RGB colour at (x, y) of a pixels() grab of width w.
struct Rgb {
    int r = 0, g = 0, b = 0;
};
Rgb pixelAt(const std::string& pixels, int w, int x, int y);

}  // namespace studio::testing
