/*
 * Spaces out provider calls by handing each caller a start time under a lock and letting it sleep
 * outside that lock, so others can queue meanwhile. Penalize moves only slots not yet reserved.
 */
#include "gen/gate.h"

#include <cstdlib>
#include <string_view>

namespace studio {

Timing defaultTiming() {
    const char* fast = std::getenv("BRENK_FAST");
    if (!fast || std::string_view(fast) != "1") return Timing{};
    Timing t;
    t.ReadGap = 0.150;
    t.ORReadGap = 0.100;
    t.CreateGap = 0.100;
    t.UploadGap = 0.100;
    t.PollInterval = 0.600;
    t.BackoffBase = 0.300;
    t.BackoffMax = 2;
    t.ScanEvery = 0.500;
    return t;
}

Result<void> gate::Wait(const Context& ctx) {
    double slot, now;
    {
        std::lock_guard lk(mu_);
        now = clock_->now();
        // With a gap of 3.1, three callers arriving at 100 get 100, 103.1 and 106.2; after an idle
        // spell the slot is now.
        slot = (!started_ || next_ < now) ? now : next_;
        next_ = slot + gap_;
        started_ = true;
    }
    if (slot > now && !clock_->sleepUntil(ctx, slot)) {
        auto err = ctx.err();
        if (!err) return err;
        return fail(Error("context canceled", kCanceled));
    }
    return {};
}

double gate::next() {
    std::lock_guard lk(mu_);
    return started_ ? next_ : 0;
}

void gate::Penalize(double seconds) {
    std::lock_guard lk(mu_);
    double until = clock_->now() + seconds;
    // A penalty never brings the next slot forward.
    if (!started_ || next_ < until) {
        next_ = until;
        started_ = true;
    }
}

}  // namespace studio
