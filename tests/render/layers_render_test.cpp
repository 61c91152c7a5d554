// Layers drawn by the real ffmpeg: frames and masks made with lavfi, the
// export's picture read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process.h"
#include "render/layer_fixture.h"

namespace studio {
namespace {

// Exports a project for real and reads single frames back as raw bytes. Encoding is lossy, so the
// tests compare pixels within a tolerance and not for equality.
struct LayerRender : ::testing::Test, testing::RenderFixture {
    // The RGB bytes of the frame of a video at t.
    std::string rgbAt(const std::string& video, double t) {
        ProcessSpec spec;
        spec.path = testFFmpeg();
        // Raw rgb24 on standard output has no header or row padding, so a frame is exactly w × h ×
        // 3 bytes: 172800 for 320×180.
        spec.args = {"-v", "error", "-ss", Sprintf("%.3f", t), "-i", video, "-frames:v", "1",
                     "-f", "rawvideo", "-pix_fmt", "rgb24", "-"};
        auto r = runProcess(Context::background(), spec);
        EXPECT_TRUE(r.ok()) << r.err;
        return r.out;
    }
    // Gives the absolute path of the export, or "" after recording a failure. EXPECT does not stop
    // the test, so callers must check for "" before reading frames.
    std::string exported(Renderer& r, const std::string& id) {
        ExportOpts o;
        o.Format = "prores";
        auto out = r.Render(Context::background(), id, "", "Claude", o);
        EXPECT_TRUE(out) << out.error().text();
        return out ? app->WS.Abs(*out).value_or("") : "";
    }
};

// Largest difference among the three channels of one pixel. The cast to uint8_t is needed because
// char may be signed: 200 would read as −56. Nothing checks the index, so both buffers must be
// known to hold the pixel.
int channelDiff(const std::string& a, const std::string& b, int w, int x, int y) {
    int d = 0;
    for (int c = 0; c < 3; c++) d = std::max(d, std::abs(int(uint8_t(a[(y * w + x) * 3 + c])) - int(uint8_t(b[(y * w + x) * 3 + c]))));
    return d;
}

TEST_F(LayerRender, TheDiscOfTheMaskKeepsTheClipOverALayerBehind) {
    std::string v = makeTestVideo(media(), 2, 320, 180, {.fps = 30});
    ASSERT_FALSE(v.empty());
    Project p = project("Detrás", 320, 180, 30);
    p.clips = {clip(v, 0, 2)};
    save(p);
    p = load(p.id);
    std::string id = p.id;
    Renderer r(*app, *app->Projects, *app->Library);
    std::string plain = exported(r, id);

    // The track goes in before the layer is drawn, because drawnLayer takes the track id from the
    // project it is given.
    p.tracks.push_back(testing::animTrack());
    p.layers = {testing::drawnLayer(*this, p, "a", 0.5, 1.5, "detras", "color=c=red:s=320x180:r=30,format=rgba")};
    save(p);
    // 30 masks at 30 fps cover the layer's one second. The disc has radius 40 around (160, 90).
    testing::maskHooks(r, testing::discMasks(*this, "disco", 320, 180, 40, 30), 30);
    std::string layered = exported(r, id);
    ASSERT_FALSE(plain.empty() || layered.empty());

    // Second 1.0 is the middle of the layer's span, 0.5 to 1.5.
    std::string a = rgbAt(plain, 1.0), b = rgbAt(layered, 1.0);
    ASSERT_EQ(a.size(), size_t(320 * 180 * 3));
    ASSERT_EQ(b.size(), a.size());
    EXPECT_LE(channelDiff(a, b, 320, 160, 90), 12);  // the person, cut out of the clip
    // About 7 pixels from the centre, well inside the disc.
    EXPECT_LE(channelDiff(a, b, 320, 165, 95), 12);
    // Around the disc the layer covers the clip.
    for (auto [x, y] : {std::pair{10, 10}, std::pair{300, 170}}) {
        // Both points are more than 160 pixels from the centre, so the red layer must show: high
        // red, low green.
        int at = (y * 320 + x) * 3;
        EXPECT_GT(uint8_t(b[at]), 200) << x << "," << y;
        EXPECT_LT(uint8_t(b[at + 1]), 60) << x << "," << y;
    }
    // Outside the layer's span the clip is untouched.
    std::string a2 = rgbAt(plain, 1.8), b2 = rgbAt(layered, 1.8);
    EXPECT_LE(channelDiff(a2, b2, 320, 10, 10), 12);
}

TEST_F(LayerRender, ALayerShortOfFramesIsNotReady) {
    std::string v = makeTestVideo(media(), 3, 160, 90, {.fps = 30});
    Project p = project("Corta", 160, 90, 30);
    p.clips = {clip(v, 0, 3)};
    p.tracks.push_back(testing::animTrack());
    save(p);
    p = load(p.id);
    Layer l = testing::drawnLayer(*this, p, "a", 0, 2.5, "", testing::movingFrames(160, 90, 0, 0, 30));
    LayerStatus st = FrameStatus(*app->Projects, p, l);
    // 2.5 s × 30 fps = 75 frames.
    EXPECT_EQ(st.frames, 75);
    EXPECT_TRUE(st.ready);
    // Records one frame fewer while the 75 pictures stay on disk: readiness follows the recorded
    // count compared with the frames the layer needs.
    ASSERT_TRUE(FinishLayer(*app->Projects, st.key, 74));
    EXPECT_FALSE(FrameStatus(*app->Projects, p, l).ready);
    p.layers = {l};
    Renderer r(*app, *app->Projects, *app->Library);
    std::string dir = scratch("grafo");
    ASSERT_TRUE(mkdirAll(dir, 0755));
    // Building the graph is enough to get the refusal, so no export has to run.
    auto g = r.buildArgs(Context::background(), p, dir);
    ASSERT_FALSE(g);
    EXPECT_TRUE(contains(g.error().text(), "la animación «Capa a» todavía no tiene sus fotogramas")) << g.error().text();
}

}  // namespace
}  // namespace studio
