// The desktop program and several console tools editing one project at once.
#include <gtest/gtest.h>

#include <thread>

#include "agents/brenk.h"
#include "base/gofmt.h"
#include "project/projects.h"
#include "support/media.h"
#include "support/procs.h"
#include "support/programa.h"

using namespace studio;
using namespace studio::testing;

TEST(Concurrencia, TheDesktopProgramAndFourToolsLoseNoBatch) {
    TempApp t;
    std::string v = makeTestVideo(t.ws + "/Videos importados", 10, 96, 64, {.fps = 5});
    auto [ctx, cancel] = withCancel(Context::background());
    auto p = t->Projects->Create(ctx, "Juntos", {*t->WS.Rel(v)}, "Claude");
    ASSERT_TRUE(p) << p.error().text();

    // The desktop program, without a display, opens its address with the fake xdg-open.
    Programa gui(t);
    ASSERT_TRUE(gui.started());

    constexpr int kTools = 4, kBatches = 6;
    std::vector<std::thread> workers;
    // Five threads share this counter. Failures are added up here and checked once all of them
    // have been joined.
    std::atomic<int> failed{0};
    for (int w = 0; w < kTools; w++) {
        // w is captured by value because the loop goes on changing it; everything else is captured
        // by reference and outlives the join.
        workers.emplace_back([&, w] {
            for (int b = 0; b < kBatches; b++) {
                std::string op = Sprintf(R"({"op":"add_marker","t":%d,"text":"brenk %d.%d"})", b, w, b);
                if (brenk({"proyecto", "ops", p->id, "--json", op}).code != 0) failed++;
            }
        });
    }
    workers.emplace_back([&] {
        for (int b = 0; b < kBatches; b++) {
            // Revision 0 means no check against the current one; a real number would be refused
            // whenever another writer got in first.
            std::string body = Sprintf(R"({"ops":[{"op":"add_marker","t":%d,"text":"ventana %d"}],"rev":0})", b, b);
            auto r = gui.api("POST", "/api/projects/" + p->id + "/ops", body);
            if (r.status != 200) failed++;
        }
    });
    for (auto& w : workers) w.join();
    (void)gui.stop();

    EXPECT_EQ(failed, 0);
    auto after = t->Projects->Load(p->id);
    ASSERT_TRUE(after);
    // Five writers with 6 batches each make 30 markers, and the revision rises by one per batch. A
    // batch overwritten by another writer would leave either count short.
    EXPECT_EQ(after->markers.size(), size_t((kTools + 1) * kBatches));
    EXPECT_EQ(after->rev, p->rev + (kTools + 1) * kBatches);
}
