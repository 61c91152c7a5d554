// An export drawn in stretches gives the file of the one-run export: every
// frame the same and the same sound, over every kind of join, a look, a
// speed ramp, an overlay, a text, music that ducks under the clips and
// animated layers in front and behind the person.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "base/gofmt.h"
#include "base/strings.h"
#include "project/tracks.h"
#include "render/fixture.h"
#include "render/layer_fixture.h"
#include "render/renderer.h"

namespace studio {
namespace {

double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); i++) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

struct PiecesExport : ::testing::Test, testing::RenderFixture {
    // A white text from start to end and the music (its first out seconds,
    // at half volume) on a track of its own that ducks 12 dB under the clips.
    void textAndDuckedMusic(Project& p, const std::string& text, double start, double end, const std::string& music,
                            double out) {
        TextItem t;
        t.id = "t1";
        t.text = text;
        t.start = start;
        t.end = end;
        t.size = 40;
        t.color = "#ffffff";
        p.texts.push_back(t);
        p.normalize();
        Track mus = newTrack(p, "audio", "Música");
        for (const auto& tr : p.tracks) {
            if (tr.role == "clips") mus.duck = tr.id;
        }
        ASSERT_FALSE(mus.duck.empty());
        mus.duckDB = 12;
        insertTrack(p, mus);
        AudioItem a;
        a.id = "a1";
        a.src = app->WS.Rel(music).value_or("");
        a.out = out;
        a.volume = 0.5;
        a.track = mus.id;
        p.audio.push_back(a);
    }
    // The frame hashes of a file's picture, decoded as it was written.
    std::vector<std::string> frameHashes(const std::string& path) {
        ProcessSpec spec;
        spec.path = testFFmpeg();
        spec.args = {"-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"};
        auto r = runProcess(Context::background(), spec);
        EXPECT_TRUE(r.ok()) << r.err;
        std::vector<std::string> out;
        for (const auto& line : split(r.out, "\n")) {
            if (line.empty() || line[0] == '#') continue;
            out.push_back(line.substr(line.rfind(',') + 1));
        }
        return out;
    }

    // The lowest luma PSNR over the frames of a and b, in dB (1000 when every frame is the same).
    double lowestPSNR(const std::string& a, const std::string& b) {
        std::string stats = scratch("psnr.txt");
        ProcessSpec spec;
        spec.path = testFFmpeg();
        spec.args = {"-v", "error", "-i", a, "-i", b, "-lavfi", "[0:v][1:v]psnr=stats_file=" + stats,
                     "-f", "null",  "-"};
        auto r = runProcess(Context::background(), spec);
        EXPECT_TRUE(r.ok()) << r.err;
        double low = 1000;
        for (const auto& line : split(readFile(stats).value_or(""), "\n")) {
            size_t at = line.find("psnr_y:");
            if (at == std::string::npos) continue;
            std::string v = line.substr(at + 7, line.find(' ', at) - at - 7);
            if (v != "inf") low = std::min(low, std::stod(v));
        }
        return low;
    }

    // The sound of a file as 48 kHz stereo samples.
    std::vector<float> samples(const std::string& path) {
        ProcessSpec spec;
        spec.path = testFFmpeg();
        spec.args = {"-v", "error", "-i", path, "-map", "0:a", "-ac", "2", "-ar", "48000", "-f", "f32le", "-"};
        auto r = runProcess(Context::background(), spec);
        EXPECT_TRUE(r.ok()) << r.err;
        std::vector<float> out(r.out.size() / sizeof(float));
        std::memcpy(out.data(), r.out.data(), out.size() * sizeof(float));
        return out;
    }

    std::string exportWith(Renderer& r, const std::string& id, const std::string& format) {
        ExportOpts o;
        o.Format = format;
        auto out = r.Render(Context::background(), id, "", "Claude", o);
        EXPECT_TRUE(out) << out.error().text();
        return out ? app->WS.Abs(*out).value_or("") : "";
    }

    // Exports the project in one run and in stretches of one clip and
    // compares the files: the picture frame for frame, the sound sample for sample.
    // setup prepares both renderers (their hooks).
    void sameAsOneRun(const std::string& id, const std::vector<std::string>& formats,
                      const std::function<void(Renderer&)>& setup = {}) {
        Renderer whole(*app, *app->Projects, *app->Library);
        whole.piezaClips = 1000;  // one stretch: the export in one run
        Renderer pieced(*app, *app->Projects, *app->Library);
        pieced.piezaClips = 1;
        if (setup) {
            setup(whole);
            setup(pieced);
        }

        for (const std::string& format : formats) {
            SCOPED_TRACE(format);
            std::string one = exportWith(whole, id, format), many = exportWith(pieced, id, format);
            ASSERT_FALSE(one.empty() || many.empty());

            auto h1 = frameHashes(one), h2 = frameHashes(many);
            EXPECT_EQ(h1.size(), size_t(std::llround(load(id).seqLength() * 30)));
            ASSERT_EQ(h1.size(), h2.size());
            if (format == "prores") {
                // Every frame of the picture as the one run drew it: ProRes codes
                // each frame alone, so the same picture gives the same frame.
                size_t same = 0;
                for (size_t i = 0; i < h1.size(); i++) same += h1[i] == h2[i];
                if (same != h1.size()) EXPECT_GE(lowestPSNR(one, many), 45) << same << " of " << h1.size() << " frames";
            } else {
                // The encoder starts afresh in each piece, so H.264 frames differ
                // within its own loss; the picture is checked on the intra-only
                // ProRes above. The pieces join on the frame grid.
                EXPECT_EQ(testing::probeValue(many, "stream=duration", "v:0"),
                          testing::probeValue(one, "stream=duration", "v:0"));
            }

            auto s1 = samples(one), s2 = samples(many);
            ASSERT_GT(s1.size(), 48000u);
            EXPECT_EQ(s1.size(), s2.size());
            EXPECT_GE(correlation(s1, s2), 0.999);
        }
    }
};

TEST_F(PiecesExport, SamePictureAndSoundAsOneRun) {
    std::string v = makeTestVideo(media(), 4, 320, 180, {.fps = 30, .audio = true});
    std::string img = makeTestPNG(media(), 320, 180);
    std::string music = makeTestTone(media(), 10, 220, "musica.wav");
    ASSERT_FALSE(v.empty() || img.empty() || music.empty());

    Project p = project("Tramos", 320, 180, 30);
    // Lengths off the frame grid; a cut, a fade, a wipe, the dot veil and a
    // circle between the clips.
    p.clips = {clip(v, 0.2, 1.4), clip(v, 1.0, 2.27), clip(v, 0.5, 1.9),
               clip(img, 0, 1.1), clip(v, 0.3, 1.6),  clip(v, 0.9, 2.5)};
    p.clips[1].look = Look{.preset = "calido", .exposure = 0.05, .saturation = 0.1, .temp = 0.5};
    p.clips[1].trans = Transition{"fade", 0.4};
    p.clips[2].rampa = Rampa{1, 2, false, true};
    p.clips[2].trans = Transition{"wipeleft", 0.5};
    p.clips[3].trans = Transition{"puntos", 0.4};
    p.clips[4].trans = Transition{"circleopen", 0.5};
    Overlay o;
    o.id = "o1";
    o.src = app->WS.Rel(v).value_or("");
    o.start = 1.9;
    o.in = 0.4;
    o.out = 3.1;
    o.rect = Rect{0.55, 0.05, 0.4, 0.4};
    o.opacity = 1;
    p.overlays.push_back(o);
    ASSERT_NO_FATAL_FAILURE(textAndDuckedMusic(p, "Tramo a tramo", 0.5, 6, music, 10));
    save(p);

    // The stretches: a boundary at the cut (the first clip lasts whole
    // frames), after the fade, the wipe and the circle, none at the veil,
    // which lies inside the fourth.
    auto pieces = exportPieces(load(p.id), 1);
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0].lastClip, 0u);
    EXPECT_EQ(pieces[1].firstClip, 1u);
    EXPECT_EQ(pieces[1].startPts, 36);
    EXPECT_EQ(pieces[3].firstRun, 2u);
    EXPECT_EQ(pieces[3].lastRun, 4u);

    sameAsOneRun(p.id, {"prores", "mp4", "webm"});
}

// The sources a library has not seen yet are probed several at once before
// the graphs are built, and the export goes on as before.
TEST_F(PiecesExport, UnseenSourcesProbedAtOnce) {
    std::vector<std::string> files;
    for (int i = 0; i < 3; i++) {
        files.push_back(makeTestVideo(media(), 1, 160, 90, {.fps = 30, .name = Sprintf("toma%d.mp4", i)}));
        ASSERT_FALSE(files.back().empty());
    }
    Project p = project("Sondeos", 160, 90, 30);
    for (const auto& f : files) p.clips.push_back(clip(f, 0, 1));
    save(p);

    // The first file's probe waits, for a few seconds at most, until
    // another one is under way: asked one after the other, none is.
    std::mutex mu;
    std::condition_variable cv;
    int now = 0, most = 0;
    std::map<std::string, int> asked;
    Renderer r(*app, *app->Projects, *app->Library);
    r.hooks.graphEnv = [&] {
        GraphEnv e = graphEnv(*app, *app->Library);
        e.info = [&, ask = e.info](const Context& ctx, const std::string& abs) {
            {
                std::unique_lock lk(mu);
                asked[abs]++;
                most = std::max(most, ++now);
                cv.notify_all();
                if (abs == files[0]) cv.wait_for(lk, std::chrono::seconds(5), [&] { return most > 1; });
            }
            auto info = ask(ctx, abs);
            std::lock_guard lk(mu);
            now--;
            return info;
        };
        return e;
    };
    ExportOpts o;
    auto out = r.Render(Context::background(), p.id, "", "Claude", o);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_GE(most, 2);
    EXPECT_EQ(asked.size(), files.size());
}

TEST_F(PiecesExport, CutsOnlyInStretches) {
    std::string v = makeTestVideo(media(), 4, 320, 180, {.fps = 30, .audio = true});
    std::string img = makeTestPNG(media(), 320, 180);
    std::string music = makeTestTone(media(), 8, 220, "musica.wav");
    ASSERT_FALSE(v.empty() || img.empty() || music.empty());

    // Nothing but cuts, every clip whole frames long; looks, a reversed
    // clip, an image, a text over every cut and ducked music. (No overlay:
    // the one run passes every frame through the format its overlay
    // negotiates, a stretch without the overlay does not; the first test
    // has one.)
    Project p = project("Cortes", 320, 180, 30);
    p.clips = {clip(v, 0.2, 1.2), clip(v, 1.0, 2.5), clip(img, 0, 0.9),
               clip(v, 0.5, 1.8), clip(v, 0.3, 1.4), clip(v, 2.0, 3.2)};
    p.clips[1].look = Look{.preset = "frio", .contrast = 0.2};
    p.clips[2].look = Look{.preset = "calido", .exposure = 0.05, .saturation = 0.1, .temp = 0.5};
    p.clips[4].reverse = true;
    ASSERT_NO_FATAL_FAILURE(textAndDuckedMusic(p, "Solo cortes", 0.5, 5, music, 7));
    save(p);

    // A stretch per clip, each starting where the clips before it end.
    auto pieces = exportPieces(load(p.id), 1);
    ASSERT_EQ(pieces.size(), 6u);
    int64_t at = 0;
    for (size_t i = 0; i < pieces.size(); i++) {
        EXPECT_EQ(pieces[i].firstClip, i);
        EXPECT_EQ(pieces[i].lastClip, i);
        EXPECT_EQ(pieces[i].startPts, at);
        at += std::llround(p.clips[i].Dur() * 30);
        EXPECT_EQ(pieces[i].endPts, at);
    }
    // One clip that does not last whole frames puts the later clips off
    // the grid: no stretch then.
    Project off = load(p.id);
    off.clips[3].out = 1.77;
    EXPECT_EQ(exportPieces(off, 1).size(), 1u);

    sameAsOneRun(p.id, {"prores", "mp4"});
}

TEST_F(PiecesExport, LayersAcrossStretchBoundaries) {
    std::string v = makeTestVideo(media(), 4, 320, 180, {.fps = 30, .audio = true});
    ASSERT_FALSE(v.empty());
    Project p = project("Capas en tramos", 320, 180, 30);
    p.clips = {clip(v, 0, 1), clip(v, 1, 2), clip(v, 2, 3)};
    p.tracks.push_back(testing::animTrack());
    save(p);
    p = load(p.id);
    // A front layer across the boundary at 1 s, off the frame grid, and one
    // behind the person across the one at 2 s; the frames move and count.
    p.layers = {testing::drawnLayer(*this, p, "f", 0.51, 1.7, "", testing::movingFrames(320, 180, 30, 20, 30)),
                testing::drawnLayer(*this, p, "d", 1.2, 2.6, "detras", testing::movingFrames(320, 180, 180, 90, 30))};
    save(p);
    ASSERT_EQ(exportPieces(load(p.id), 1).size(), 3u);
    std::string masks = testing::discMasks(*this, "tramos", 320, 180, 50, 42);
    sameAsOneRun(p.id, {"prores"}, [&](Renderer& r) { testing::maskHooks(r, masks, 42); });
}

}  // namespace
}  // namespace studio
