// A clip's look and zoom through set_clip, and its zoom divided by a split.
#include <gtest/gtest.h>

#include "project/zoom.h"
#include "sequence.h"

using namespace studio;
using namespace studio::testing;

namespace {

struct ClipZoom : SequenceTest {};

}  // namespace

TEST_F(ClipZoom, SetClipStoresTheCheckedForms) {
    Project p = seq({clip("c1", "Videos importados/x.mp4", 0, 4)});
    ASSERT_TRUE(run(p, R"({"op":"set_clip","id":"c1","look":{"preset":"Blanco y negro"},"zoom":{"from":1,"to":1.3}})"));
    ASSERT_TRUE(p.clips[0].look);
    EXPECT_EQ(*marshal(*p.clips[0].look), R"({"preset":"byn","contrast":0.15,"saturation":-1})");
    ASSERT_TRUE(p.clips[0].zoom);
    EXPECT_EQ(*marshal(*p.clips[0].zoom), R"({"from":1,"to":1.3,"x":0.5,"y":0.5,"ease":"suave"})");
    EXPECT_EQ(runErr(p, R"({"op":"set_clip","id":"c1","zoom":{"from":5}})"), "el acercamiento va de 1 (normal) a 4");
    ASSERT_TRUE(run(p, R"({"op":"set_clip","id":"c1","look":{"preset":"natural"},"zoom":{"from":1,"to":1}})"));
    EXPECT_FALSE(p.clips[0].look);
    EXPECT_FALSE(p.clips[0].zoom);
}

// An eased push-in split in the middle keeps moving through the cut.
TEST_F(ClipZoom, SplitContinuesTheMovement) {
    Project p = seq({clip("c1", "Videos importados/x.mp4", 0, 4)});
    ASSERT_TRUE(run(p, R"({"op":"set_clip","id":"c1","zoom":{"from":1,"to":2}})"));
    Zoom whole = *p.clips[0].zoom;
    ASSERT_TRUE(run(p, R"({"op":"split","t":2})"));
    ASSERT_EQ(p.clips.size(), 2u);
    ASSERT_TRUE(p.clips[0].zoom && p.clips[1].zoom);
    const Zoom &a = *p.clips[0].zoom, &b = *p.clips[1].zoom;
    EXPECT_EQ(a.from, 1);
    EXPECT_EQ(a.to, 1.5);
    EXPECT_EQ(b.from, 1.5);
    EXPECT_EQ(b.to, 2);
    // Around the cut the picture moves at the speed of the whole movement,
    // where two eased halves would stand still.
    double whole_speed = (zoomEn(whole, 2.1, 4).z - zoomEn(whole, 1.9, 4).z) / 0.2;
    double before = (zoomEn(a, 2, 2).z - zoomEn(a, 1.9, 2).z) / 0.1;
    double after = (zoomEn(b, 0.1, 2).z - zoomEn(b, 0, 2).z) / 0.1;
    EXPECT_NEAR(before, whole_speed, whole_speed * 0.1);
    EXPECT_NEAR(after, whole_speed, whole_speed * 0.1);
    EXPECT_NEAR(zoomEn(a, 1, 2).z, zoomEn(whole, 1, 4).z, 0.005);
    EXPECT_NEAR(zoomEn(b, 1, 2).z, zoomEn(whole, 3, 4).z, 0.005);
    // What the halves hold can be sent back unchanged.
    EXPECT_TRUE(run(p, "{\"op\":\"set_clip\",\"id\":\"" + p.clips[1].id + "\",\"zoom\":" + *marshal(b) + "}"));

    // A steady zoom stays as it is on both halves.
    Project q = seq({clip("c1", "Videos importados/x.mp4", 0, 4)});
    ASSERT_TRUE(run(q, R"({"op":"set_clip","id":"c1","zoom":{"from":1.5,"to":1.5}})"));
    ASSERT_TRUE(run(q, R"({"op":"split","t":1})"));
    EXPECT_EQ(*marshal(*q.clips[0].zoom), *marshal(*q.clips[1].zoom));
    EXPECT_EQ(q.clips[1].zoom->from, 1.5);
}
