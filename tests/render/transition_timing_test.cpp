// Timing of an export across transitions: every frame after a cross-fade or a
// wipe shows the source frame that is due at its time, none is lost or late.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "render/fixture.h"
#include "render/renderer.h"

namespace studio {
namespace {

using testing::RenderFixture;

// A flat picture whose brightness tells its frame number: 16 + 2n.
std::string countingVideo(const std::string& dir) {
    std::string out = dir + "/cuenta.mp4";
    bool ok = runTestFFmpeg({"-f", "lavfi", "-i",
                             "color=c=black:s=64x36:r=25:d=4,format=yuv420p,geq=lum='16+2*N':cb=128:cr=128", "-c:v",
                             "libx264", "-qp", "0", "-pix_fmt", "yuv420p", out});
    return ok ? out : "";
}

// The source frame number that each frame of video shows. The left edge is
// left out: ffmpeg's wipes keep the first column of the outgoing picture
// even at their very end.
std::vector<int> shownFrames(const std::string& video) {
    ProcessSpec spec;
    spec.path = testFFmpeg();
    spec.args = {"-hide_banner", "-i", video, "-vf", "crop=iw-8:ih:8:0,format=yuv420p,showinfo", "-f", "null", "-"};
    auto r = runProcess(Context::background(), spec);
    EXPECT_TRUE(r.ok()) << r.err;
    std::vector<int> out;
    static const std::regex mean(R"(mean:\[([0-9.]+) )");
    for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), mean); it != std::sregex_iterator(); ++it) {
        out.push_back(int(std::lround((std::stod((*it)[1]) - 16) / 2)));
    }
    return out;
}

struct TransitionTimingTest : ::testing::Test, RenderFixture {
    Renderer renderer{*app, *app->Projects, *app->Library};
};

TEST_F(TransitionTimingTest, FramesAfterEachTransitionAreOnTime) {
    std::string v = countingVideo(media());
    ASSERT_FALSE(v.empty());
    Project p = project("Cuenta", 64, 36, 25);
    // Timeline (25 fps): clip 1 alone until 1.4 s, the fade 1.4-2.6, clip 2
    // from source 0.92 + (t - 1.4) until 3.6, the wipe 3.6-4.4, then clip 3
    // from source (t - 3.6) - 0.2 until the end at 6 s.
    p.clips = {clip(v, 0, 2), clip(v, 1.52, 3.52), clip(v, 0.2, 2.2)};
    p.clips[0].trans = Transition{"fade", 1.2};
    p.clips[1].trans = Transition{"wipeleft", 0.8};
    save(p);
    p = load(p.id);

    ExportOpts o;
    o.Format = "prores";
    auto out = renderer.Render(Context::background(), p.id, "", "Claude", o);
    ASSERT_TRUE(out) << out.error().text();
    std::vector<int> shown = shownFrames(app->WS.Root + "/" + *out);
    ASSERT_EQ(shown.size(), 150u);

    struct Span {
        int from, to;  // output frames, to excluded
        int shift;     // output frame minus source frame
        const char* what;
    };
    const Span spans[] = {
        {0, 35, 0, "before the fade"},
        {65, 90, 12, "between the fade and the wipe"},
        {110, 150, 95, "after the wipe"},
    };
    for (const auto& s : spans) {
        for (int n = s.from; n < s.to; n++) {
            ASSERT_EQ(shown[n], n - s.shift) << s.what << ": frame " << n << " at " << n / 25.0 << " s";
        }
    }
}

}  // namespace
}  // namespace studio
