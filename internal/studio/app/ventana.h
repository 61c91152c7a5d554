#pragma once
// The desktop program's window: its size from the screen, the browser's data
// folder, the one origin that may use the microphone, the camera and the
// clipboard, and what a failed page process leads to (the crash policy).
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/timeutil.h"

namespace studio {

// What the window does after a page process failed.
inline constexpr int kDecisionIgnore = 0;
inline constexpr int kDecisionReload = 1;  // reload the page at once
inline constexpr int kDecisionGiveUp = 2;  // show the crash message, no reload

// The crash record of one run of the window.
class Caidas {
public:
    // The crash policy: a failed page process (kinds 1 and 3) reloads, at
    // most three times within any 120 s; a fourth gives up. The browser's own
    // process (kind 0) gives up at once; every other kind is ignored.
    int Decide(uint32_t kind, Time now);

private:
    std::mutex mu;
    std::vector<Time> recargas;  // the reloads younger than 120 s, oldest first
};

// v lowered to high, then raised to low (low wins when high is below it).
int clamp(int v, int low, int high);

struct WindowSize {
    int width = 0, height = 0;
    int minWidth = 0, minHeight = 0;
};
// The window's size on a screen of sw × sh at a scale: 1440 × 920 at scale
// 1, at most 94 % × 90 % of the screen, never below 640 × 480; the minimum
// 1040 × 660 at scale 1, never above the size. A screen below 1 pixel counts
// as 1366 × 768.
WindowSize sizeRule(int sw, int sh, double scale);

// "scheme://host:port/" of an address; empty when it does not parse or has
// no host.
std::string mediaOrigin(const std::string& address);

// From the first call on, SIGTERM and SIGINT are taken by a handler, on
// whichever thread they land (the browser's threads, some of them started
// when its libraries load, do not keep them blocked), and queued for
// nextEndingSignal. Idempotent.
void takeEndingSignals();
// Waits for the next one (the calling thread takes them from now on): true;
// false once stopWaitingForSignals was called.
bool nextEndingSignal();
void stopWaitingForSignals();

// The window on the address; returns once it has closed. False, at once,
// when no window can be shown here (no display).
bool runWindow(const std::string& address, const std::string& dataDir);

}  // namespace studio
