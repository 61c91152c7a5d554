/*
 * Checks the gate that spaces out calls to a provider, and the timing table that supplies its
 * gaps. Each Wait takes the next slot and sleeps until that slot comes, so callers on several
 * threads leave one gap apart. Most tests run the waiting caller on its own thread and move a fake
 * clock by hand, which makes the moment of its return exact; the last one uses the real clock.
 */
#include "gen/gate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "base/timeutil.h"
#include "support/fake_clock.h"
#include "support/sandbox.h"

using namespace studio;
using namespace studio::testing;

namespace {

// Runs Wait on its own thread and reports when it returned on the fake clock.
struct Caller {
    std::future<std::pair<bool, double>> done;
    Caller(gate& g, FakeClock& clock, const Context& ctx) {
        // The gate and the clock are captured by reference, so both must outlive the thread; the
        // context is copied.
        done = std::async(std::launch::async, [&g, &clock, ctx] {
            bool ok = bool(g.Wait(ctx));
            return std::pair{ok, clock.now()};
        });
    }
    // A wait of zero only looks at the state of the future and does not block.
    bool finished() { return done.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }
};

}  // namespace

TEST(Timing, FastColumnOnlyForExactlyOne) {
    std::optional<ScopedEnv> env;
    env.emplace("BRENK_FAST", std::nullopt);
    Timing normal = defaultTiming();
    EXPECT_EQ(normal.ReadGap, 3.5);
    EXPECT_EQ(normal.ORReadGap, 1.5);
    EXPECT_EQ(normal.CreateGap, 3.1);
    EXPECT_EQ(normal.UploadGap, 3.1);
    EXPECT_EQ(normal.PollInterval, 10);
    EXPECT_EQ(normal.BackoffBase, 10);
    EXPECT_EQ(normal.BackoffMax, 60);
    EXPECT_EQ(normal.ScanEvery, 3);

    // The old setting is ended before the next one is made, so the two never overlap.
    env.reset();
    env.emplace("BRENK_FAST", "1");
    Timing fast = defaultTiming();
    EXPECT_EQ(fast.ReadGap, 0.15);
    EXPECT_EQ(fast.ORReadGap, 0.1);
    EXPECT_EQ(fast.CreateGap, 0.1);
    EXPECT_EQ(fast.UploadGap, 0.1);
    EXPECT_EQ(fast.PollInterval, 0.6);
    EXPECT_EQ(fast.BackoffBase, 0.3);
    EXPECT_EQ(fast.BackoffMax, 2);
    EXPECT_EQ(fast.ScanEvery, 0.5);

    env.reset();
    env.emplace("BRENK_FAST", "true");
    // Only the exact value "1" selects the fast column; "true" leaves the normal gaps.
    EXPECT_EQ(defaultTiming().ReadGap, 3.5);
}

TEST(Gate, CallersGoOneGapApartAndLateComersAtOnce) {
    FakeClock clock;
    gate g(3.5, clock);
    auto ctx = Context::background();

    ASSERT_TRUE(g.Wait(ctx));  // a fresh gate lets the first caller through at once
    EXPECT_EQ(clock.now(), 0);

    Caller second(g, clock, ctx);
    // The clock may move only once the caller is asleep; otherwise it could take its slot after
    // the advance and wait for a later time.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(3.4);
    EXPECT_FALSE(second.finished());
    clock.advance(0.1);
    auto [ok, at] = second.done.get();
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(at, 3.5);

    // The clock now stands at 13.5 and the next slot was at 7, so there is nothing to wait for.
    clock.advance(10);  // a caller long after the last slot goes at once
    ASSERT_TRUE(g.Wait(ctx));
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(Gate, CancelledWaiterReturnsTheContextErrorAndKeepsItsSlot) {
    FakeClock clock;
    gate g(3.5, clock);
    ASSERT_TRUE(g.Wait(Context::background()));  // slot 0

    auto [ctx, cancel] = withCancel(Context::background());
    std::future<Result<void>> waiter = std::async(std::launch::async, [&g, ctx = ctx] { return g.Wait(ctx); });
    ASSERT_TRUE(clock.waitForSleepers(1));  // holds slot 3.5
    cancel();
    Result<void> r = waiter.get();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(kCanceled));

    // The given-up slot stays taken: the next caller waits for 7.
    Caller next(g, clock, Context::background());
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(3.5);
    EXPECT_FALSE(next.finished());
    clock.advance(3.5);
    auto [ok, at] = next.done.get();
    EXPECT_TRUE(ok);
    // The slots were 0, 3.5 for the cancelled caller and 7 for this one.
    EXPECT_DOUBLE_EQ(at, 7);
}

TEST(Gate, PenalizeOnlyPushesTheNextSlotLater) {
    FakeClock clock;
    gate idle(3.5, clock);
    // On an unused gate the next slot is now, so the penalty moves it to 20 and even the first
    // caller has to wait.
    idle.Penalize(20);
    Caller waits(idle, clock, Context::background());
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(19.9);
    EXPECT_FALSE(waits.finished());
    clock.advance(0.1);
    EXPECT_DOUBLE_EQ(waits.done.get().second, 20);

    FakeClock c2;
    gate busy(30, c2);
    ASSERT_TRUE(busy.Wait(Context::background()));  // next slot at 30
    busy.Penalize(20);                              // earlier than 30: nothing changes
    Caller after(busy, c2, Context::background());
    ASSERT_TRUE(c2.waitForSleepers(1));
    c2.advance(30);
    EXPECT_DOUBLE_EQ(after.done.get().second, 30);
}

TEST(Gate, RealClockPacesCallers) {
    gate g(0.05);
    auto ctx = Context::background();
    double t0 = monotonicSeconds();
    for (int i = 0; i < 3; i++) ASSERT_TRUE(g.Wait(ctx));
    // The three calls go at about 0, 0.05 and 0.1 s. Only the lower bound is checked, since a busy
    // machine may take longer.
    EXPECT_GE(monotonicSeconds() - t0, 0.1);
}
