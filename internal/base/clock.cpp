/*
 * Provides two process-wide clocks, one monotonic and one following the system date. Both wait by
 * sleeping the time left through the context and then measuring again, so now() decides when t is
 * reached.
 */
#include "base/clock.h"

#include "base/timeutil.h"

namespace studio {

namespace {

class SystemClock : public Clock {
public:
    double now() override { return monotonicSeconds(); }
    bool sleepUntil(const Context& ctx, double t) override {
        for (;;) {
            double left = t - monotonicSeconds();
            if (left <= 0) return true;
            if (!ctx.sleep(left)) return false;
        }
    }
};

class WallClock : public Clock {
public:
    double now() override { return double(Time::now().unixNano()) / 1e9; }
    bool sleepUntil(const Context& ctx, double t) override {
        for (;;) {
            // Measured afresh on each pass, so a change of the system date during a sleep is taken
            // into account.
            double left = t - now();
            if (left <= 0) return true;
            if (!ctx.sleep(left)) return false;
        }
    }
};

}  // namespace

Clock& wallClock() {
    static WallClock c;
    return c;
}

Clock& systemClock() {
    static SystemClock c;
    return c;
}

}  // namespace studio
