/*
 * Checks how an end travels through contexts: a cancel goes from parent to child, and a child
 * cannot outlast its parent's deadline. Callbacks left with onDone run once when their context
 * ends, or at once if it already has. Waits and sleeps return early, and err() tells a cancel from
 * an expired deadline.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/timeutil.h"

using namespace studio;

TEST(Context, CancelReachesChildrenAndCallbacks) {
    auto [parent, cancel] = withCancel(Context::background());
    auto [child, cancelChild] = withCancel(parent);
    std::atomic<int> fired{0};
    child.onDone([&] { fired++; });
    EXPECT_FALSE(child.done());
    EXPECT_TRUE(child.err());
    cancel();
    EXPECT_TRUE(child.done());
    EXPECT_EQ(fired.load(), 1);
    EXPECT_TRUE(child.err().error().is(kCanceled));
    EXPECT_EQ(child.err().error().text(), "context canceled");
    cancelChild();  // a second cancel changes nothing
    EXPECT_EQ(fired.load(), 1);
    child.onDone([&] { fired++; });  // already done: runs at once
    EXPECT_EQ(fired.load(), 2);
}

TEST(Context, DeadlineEndsWaitsAndFiresWithoutPolling) {
    auto [ctx, cancel] = withTimeout(Context::background(), 0.05);
    CancelOnExit c{cancel};
    std::atomic<bool> fired{false};
    ctx.onDone([&] { fired = true; });
    double t0 = monotonicSeconds();
    EXPECT_FALSE(ctx.sleep(10));
    // The limit sits far above the 0.05 s deadline, for slow machines, and well below the 10 s
    // asked for.
    EXPECT_LT(monotonicSeconds() - t0, 5.0);
    EXPECT_TRUE(fired.load());
    EXPECT_TRUE(ctx.err().error().is(kDeadlineExceeded));
}

TEST(Context, ChildKeepsTheEarlierDeadline) {
    auto [outer, c1] = withTimeout(Context::background(), 0.05);
    auto [inner, c2] = withTimeout(outer, 100);
    EXPECT_LT(inner.remaining(), 1.0);
    inner.wait();
    EXPECT_TRUE(inner.err().error().is(kDeadlineExceeded));
    c1();
    c2();
}
