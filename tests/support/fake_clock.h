#pragma once
// A clock for tests that moves only when told: sleepers wake when advance()
// carries it past their time or when their context ends.
#include <condition_variable>
#include <mutex>

#include "base/clock.h"

namespace studio::testing {

class FakeClock : public Clock {
public:
    explicit FakeClock(double start = 0) : now_(start) {}

    double now() override;
    bool sleepUntil(const Context& ctx, double t) override;

    void advance(double seconds);
    // Advances and blocks until a sleeper that woke has gone to sleep again
    // (false after a generous real-time wait): one whole tick of a ticker.
    bool advanceAndWait(double seconds);
    // How many callers are asleep on this clock now.
    size_t sleepers();
    // Blocks until at least n callers sleep (false after a generous real-time wait).
    bool waitForSleepers(size_t n);

private:
    std::mutex mu_;
    std::condition_variable cv_;
    double now_;
    size_t sleepers_ = 0;
    size_t naps_ = 0;  // sleeps begun, ever
};

}  // namespace studio::testing
