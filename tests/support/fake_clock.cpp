/*
 * Time is a plain number behind one mutex, and one condition variable announces each change to it,
 * to the sleeper counts or to a sleeper's context. Sleepers recheck their own wake condition,
 * while the test side waits on the counts.
 */
#include "support/fake_clock.h"

#include <chrono>

namespace studio::testing {

double FakeClock::now() {
    std::lock_guard lk(mu_);
    return now_;
}

bool FakeClock::sleepUntil(const Context& ctx, double t) {
    // Registered before taking the lock: a context already done runs it at once.
    uint64_t reg = ctx.onDone([this] {
        std::lock_guard lk(mu_);
        cv_.notify_all();
    });
    bool reached;
    {
        std::unique_lock lk(mu_);
        sleepers_++;
        naps_++;
        cv_.notify_all();
        cv_.wait(lk, [&] { return now_ >= t || ctx.done(); });
        sleepers_--;
        // Reaching t wins over a context that ended at the same moment.
        reached = now_ >= t;
        cv_.notify_all();
    }
    // The lock is released by now; the callback takes mu_ itself.
    ctx.removeOnDone(reg);
    return reached;
}

void FakeClock::advance(double seconds) {
    std::lock_guard lk(mu_);
    now_ += seconds;
    cv_.notify_all();
}

bool FakeClock::advanceAndWait(double seconds) {
    std::unique_lock lk(mu_);
    // Read under the same lock that moves the time, so a nap begun in response cannot be missed.
    size_t before = naps_;
    now_ += seconds;
    cv_.notify_all();
    return cv_.wait_for(lk, std::chrono::seconds(30), [&] { return naps_ > before; });
}

size_t FakeClock::sleepers() {
    std::lock_guard lk(mu_);
    return sleepers_;
}

bool FakeClock::waitForSleepers(size_t n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(30), [&] { return sleepers_ >= n; });
}

}  // namespace studio::testing
