// The owner of background tasks: it counts, cancels and joins what it started.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include <thread>

#include "base/tareas.h"

using namespace studio;

TEST(Tareas, TheOwnerCancelsAndJoinsEveryTaskBeforeItGoes) {
    auto vivas = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> empezadas{0};
    {
        Tareas t;
        for (int i = 0; i < 8; i++) {
            ASSERT_TRUE(t.Go([vivas, &empezadas](const Context& ctx) {
                (*vivas)++;
                empezadas++;
                ctx.wait();  // runs until told to stop
                (*vivas)--;
            }));
        }
        while (empezadas < 8) std::this_thread::yield();
        EXPECT_EQ(t.Running(), 8);
        EXPECT_FALSE(t.Wait(0.05));
    }
    // Gone with its owner: not one task is still running.
    EXPECT_EQ(vivas->load(), 0);
}

TEST(Tareas, ATasksOwnContextEndsWithTheOwnersAndNothingStartsAfterCancel) {
    Tareas t;
    auto [suyo, cancelar] = withCancel(Context::background());
    std::atomic<bool> visto{false};
    ASSERT_TRUE(t.Go(suyo, [&](const Context& ctx) {
        ctx.wait();
        visto = true;
    }));
    cancelar();  // the job's own cancel ends it
    EXPECT_TRUE(t.Wait(30));
    EXPECT_TRUE(visto);
    EXPECT_EQ(t.Running(), 0);

    std::atomic<bool> segundo{false};
    ASSERT_TRUE(t.Go(Context::background(), [&](const Context& ctx) {
        ctx.wait();  // the owner's cancel ends it too
        segundo = true;
    }));
    t.Cancel();
    EXPECT_TRUE(t.Wait(30));
    EXPECT_TRUE(segundo);
    EXPECT_FALSE(t.Go([](const Context&) { ADD_FAILURE() << "started after Cancel"; }));
}

TEST(Tareas, WhatEscapesATaskEndsItAlone) {
    Tareas t;
    ASSERT_TRUE(t.Go([](const Context&) { throw std::runtime_error("x"); }));
    EXPECT_TRUE(t.Wait(30));
    std::atomic<bool> corrio{false};
    ASSERT_TRUE(t.Go([&](const Context&) { corrio = true; }));
    EXPECT_TRUE(t.Wait(30));
    EXPECT_TRUE(corrio);
}

TEST(Tareas, CancelAndWaitCancelsEveryOwnerAndNamesThoseStillRunning) {
    Tareas dura("dura"), breve("breve");
    auto [suelta, soltar] = withCancel(Context::background());
    std::atomic<bool> empezo{false};
    // This one ends only when let go, not when its owner is cancelled.
    ASSERT_TRUE(dura.Go([&empezo, suelta = suelta](const Context&) {
        empezo = true;
        suelta.wait();
    }));
    ASSERT_TRUE(breve.Go([](const Context& ctx) { ctx.wait(); }));
    while (!empezo) std::this_thread::yield();
    // Without a limit for the one that ends on its cancel.
    EXPECT_TRUE(Tareas::CancelAndWait({&breve}, -1).empty());
    EXPECT_EQ(Tareas::CancelAndWait({&dura, &breve}, 0), std::vector<std::string>{"dura"});
    EXPECT_FALSE(dura.Go([](const Context&) { ADD_FAILURE() << "started after Cancel"; }));
    soltar();
    EXPECT_TRUE(Tareas::CancelAndWait({&dura, &breve}, -1).empty());
    EXPECT_EQ(dura.nombre(), "dura");
}

TEST(Tareas, TheCallersCancelReachesATaskAfterTheCallersContextIsGone) {
    // A service keeps only a job's cancel; the context it started the task
    // with goes when Start returns.
    Tareas t;
    CancelFunc cancelar;
    std::atomic<bool> visto{false};
    {
        auto [suyo, c] = withCancel(Context::background());
        cancelar = c;
        ASSERT_TRUE(t.Go(withValue(suyo, "autor", std::string("x")), [&](const Context& ctx) {
            ctx.wait();
            visto = true;
        }));
    }
    cancelar();
    EXPECT_TRUE(t.Wait(30));
    EXPECT_TRUE(visto);
}
