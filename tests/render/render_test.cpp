// Graphs rendered by the real ffmpeg on media generated for the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/ffmpeg.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "render/graph_fixture.h"
#include "support/media.h"

using namespace studio;
using namespace studio::testing;

namespace {

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A grey picture, one byte per pixel.
struct Gray {
    // Pixels lie row by row without padding, so px holds w * h bytes.
    int w = 0, h = 0;
    std::string px;
    // The cast matters where char is signed: a bright byte such as 200 would otherwise read as -56
    // and fail every brightness test. There is no range check, so callers keep x below w and y
    // below h.
    int at(int x, int y) const { return static_cast<unsigned char>(px[size_t(y) * size_t(w) + size_t(x)]); }
};

}  // namespace

// Runs the graphs of GraphTest through a real ffmpeg. SetUp ties the graph environment to the test
// binaries, render() writes a file, and frame() and probe() read it back, so the tests judge
// pixels and stream data as well as the graph's labels.
class RenderTest : public GraphTest {
protected:
    FF ff;
    std::string in;  // the media folder inside the work folder

    void SetUp() override {
        GraphTest::SetUp();
        ff.ffmpeg = testFFmpeg();
        ff.ffprobe = testFFprobe();
        ASSERT_FALSE(ff.ffmpeg.empty());
        ASSERT_FALSE(ff.ffprobe.empty());
        // Probing runs only when a graph is built, by which time both paths in ff are set. The
        // lambda holds this, so env must not be used after the fixture is gone.
        env.info = [this](const Context& ctx, const std::string& abs) { return ff.Probe(ctx, abs); };
        // Asked of the same binary that renders, so the graph is built for what this ffmpeg can do
        // with text.
        env.textAlign = capacidadesFF(ff.ffmpeg).textAlign;
        in = env.ws.Root + "/Importados";
        ASSERT_TRUE(mkdirAll(in).has_value());
        auto font = readFile(kFont);
        ASSERT_TRUE(font.has_value()) << "the render font of the tests comes from fonts-dejavu-core";
        ASSERT_TRUE(writeFile(work + "/font.ttf", *font).has_value());
    }

    // Makes a path relative to the work root; the extra 1 drops the slash. With root /w,
    // /w/Importados/a.mp4 becomes Importados/a.mp4. The path must lie under the root, since
    // nothing checks it.
    std::string rel(const std::string& path) const { return path.substr(env.ws.Root.size() + 1); }

    // Renders p into out (a file of the work folder) the way an export runs
    // the graph: in the work folder, both final labels mapped, the output cut
    // to the graph's total (xfade of this ffmpeg gives one frame more).
    Result<graph> render(const Project& p, const std::string& out) {
        // TRY hands a build error straight back to the caller, so ffmpeg never starts on a graph
        // that could not be built.
        graph g = TRY(buildArgs(Context::background(), env, p, work));
        std::vector<std::string> args = g.in;
        args.insert(args.end(), {"-filter_complex",
                                 g.filter(),
                                 "-map",
                                 "[" + g.vout + "]",
                                 "-map",
                                 "[" + g.aout + "]",
                                 "-c:v",
                                 "libx264",
                                 "-preset",
                                 "ultrafast",
                                 "-crf",
                                 "12",
                                 "-pix_fmt",
                                 "yuv420p",
                                 "-c:a",
                                 "aac",
                                 "-ar",
                                 "48000",
                                 "-ac",
                                 "2",
                                 "-t",
                                 f3(g.total),
                                 out});
        TRY(ff.RunProgressEspera(Context::background(), work, nullptr, g.total, args, 0));
        return g;
    }

    // Decodes one picture at t seconds into raw grey bytes. Nothing is scaled, so w and h must be
    // the video's own size. The file name holds only the time: two videos read at 2.0 s both use
    // cuadro-2000.gray, which works because the bytes are loaded before returning.
    Gray frame(const std::string& video, double t, int w, int h) {
        std::string raw = work + Sprintf("/cuadro-%d.gray", int(t * 1000));
        EXPECT_TRUE(
            runTestFFmpeg({"-ss", f3(t), "-i", video, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", raw}));
        // A failed read leaves px empty and only records a failure, so callers assert that px is
        // not empty before calling at().
        Gray g{w, h, readFile(raw).value_or("")};
        EXPECT_EQ(g.px.size(), size_t(w) * size_t(h));
        return g;
    }

    Json probe(const std::string& file) {
        auto out = ff.run(Context::background(), ff.ffprobe,
                          {"-v", "error", "-show_entries", "format=duration:stream=codec_type,sample_rate,channels",
                           "-of", "json", file});
        EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().text());
        return Json::parse(out.value_or("{}"));
    }

    // The clips last 3, 2.5 and 3 s, which puts the cuts at 3 and 5.5 s and the end at 8.5 s.
    // Centred on their cuts, the fades cover 2.7 to 3.3 s and 5.1 to 5.9 s. The overlay runs from
    // 4 to 6 s, across the second fade, and the music from 1 to 7 s.
    Project threeClips() {
        std::string a = makeTestVideo(in, 4, 640, 360, {30, true, "a.mp4"});
        std::string b = makeTestPNG(in, 640, 360, "b.png");
        std::string c = makeTestVideo(in, 4, 640, 360, {30, true, "c.mp4"});
        std::string o = makeTestVideo(in, 3, 160, 90, {30, true, "encima.mp4"});
        std::string m = makeTestTone(in, 6, 660, "musica.wav");
        Project p = project();
        p.width = 640;
        p.height = 360;
        p.tracks.push_back(track("V2", "video"));
        p.tracks.push_back(track("T1", "text"));
        p.tracks.push_back(track("A2", "audio"));
        p.clips = {clip(rel(a), 0.5, 3.5), clip(rel(b), 0, 2.5), clip(rel(c), 0, 3)};
        p.clips[0].trans = trans("fade", 0.6);
        p.clips[1].trans = trans("fade", 0.8);
        p.clips[2].look = Look{"pelicula"};
        Overlay ov;
        ov.src = rel(o);
        ov.start = 4;
        ov.in = 0;
        ov.out = 2;
        ov.rect = {0.7, 0.05, 0.25, 0.25};
        ov.opacity = 1;
        ov.volume = 0.5;
        ov.track = "V2";
        ov.shape = "round";
        p.overlays = {ov};
        AudioItem au;
        au.src = rel(m);
        au.start = 1;
        au.in = 0;
        au.out = 6;
        au.volume = 0.6;
        au.fadeIn = 0.5;
        au.fadeOut = 1;
        au.track = "A2";
        p.audio = {au};
        TextItem t;
        // The percent sign is special to ffmpeg's drawtext, so this text also tests the escaping.
        t.text = "50% menos";
        t.start = 1;
        t.end = 3;
        t.position = "center";
        // Sizes are for 1080 lines, so on 360 lines this is 150 * 360 / 1080 = 50 pixels.
        t.size = 150;
        // A box behind the text would change pixels too, and the test would measure the box
        // instead of the glyphs.
        t.box = false;
        t.track = "T1";
        p.texts = {t};
        return p;
    }
};

TEST_F(RenderTest, ThreeClipsWithCrossFadesTextOverlayAndMusic) {
    Project p = threeClips();
    std::string out = work + "/salida.mp4";
    auto g = render(p, out);
    ASSERT_TRUE(g.has_value()) << g.error().text();
    EXPECT_EQ(g->aout, "amix");
    EXPECT_NEAR(g->total, 3 + 2.5 + 3, 1e-9);

    Json info = probe(out);
    // ffprobe writes the duration and the sample rate as JSON strings but the channel count as a
    // number, hence the different comparisons here and below.
    double dur = std::stod(info["format"]["duration"].get<std::string>());
    // Each transition lies centred on its cut, so the file lasts the sum of
    // the clips' lengths, within one frame.
    EXPECT_NEAR(dur, g->total, 1.0 / 30) << info.dump();
    bool sawAudio = false;
    for (const auto& s : info["streams"]) {
        if (s["codec_type"] == "audio") {
            sawAudio = true;
            EXPECT_EQ(s["sample_rate"], "48000");
            EXPECT_EQ(s["channels"], 2);
        }
    }
    EXPECT_TRUE(sawAudio);

    // The same project without its text: the two pictures differ where the
    // text is drawn (the middle of the frame) and nowhere else.
    Project plain = p;
    plain.texts.clear();
    std::string out2 = work + "/sin-texto.mp4";
    auto g2 = render(plain, out2);
    ASSERT_TRUE(g2.has_value()) << g2.error().text();
    // At 2.0 s the text is showing, while both fades and the overlay are elsewhere, so the text is
    // the only intended difference.
    Gray with = frame(out, 2.0, 640, 360), without = frame(out2, 2.0, 640, 360);
    ASSERT_FALSE(with.px.empty());
    ASSERT_FALSE(without.px.empty());
    int inside = 0, outside = 0;
    // If no pixel changed, these starting values would average to 320 and pass the centring check
    // alone; the pixel count and the width check below rule that out.
    int minX = 640, maxX = 0;
    for (int y = 0; y < 360; y++) {
        for (int x = 0; x < 640; x++) {
            // The two files are encoded separately, so small differences are expected; only a
            // change of more than 60 grey levels counts.
            bool changed = std::abs(with.at(x, y) - without.at(x, y)) > 60;
            if (!changed) continue;
            // The box reaches 170 pixels to each side of the frame's centre and 40 above and below
            // it.
            bool inBox = y >= 140 && y <= 220 && x >= 150 && x <= 490;
            (inBox ? inside : outside)++;
            if (inBox) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
    }
    // "50% menos" at 50 px: several thousand pixels of glyphs, centred.
    EXPECT_GT(inside, 1500);
    EXPECT_LT(outside, 50);
    EXPECT_NEAR((minX + maxX) / 2.0, 320, 6);
    EXPECT_GT(maxX - minX, 180);  // the whole text, "%" and all, not a part of it
}

TEST_F(RenderTest, MultiLineTextIsCentredLineByLine) {
    // On a black picture, any bright pixel must belong to the text.
    std::string black = in + "/negro.png";
    ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "color=c=black:s=640x360", "-frames:v", "1", black}));
    Project p = project();
    p.width = 640;
    p.height = 360;
    p.clips = {clip(rel(black), 0, 1)};
    TextItem t;
    t.text = "ab\nuna línea más larga";
    t.start = 0;
    t.end = 1;
    t.position = "center";
    t.size = 120;
    t.box = true;  // black on black: only ffmpeg's acceptance shows here
    p.texts = {t};
    std::string out = work + "/lineas.mp4";
    auto g = render(p, out);
    ASSERT_TRUE(g.has_value()) << g.error().text();
    Gray f = frame(out, 0.5, 640, 360);
    ASSERT_FALSE(f.px.empty());

    // The rows holding text form two bands; each band's ink is centred.
    std::vector<int> rows;
    // Each row is added once, at its first bright pixel, so rows comes out in ascending order, as
    // the grouping below needs.
    for (int y = 0; y < 360; y++) {
        for (int x = 0; x < 640; x++) {
            if (f.at(x, y) > 128) {
                rows.push_back(y);
                break;
            }
        }
    }
    ASSERT_FALSE(rows.empty());
    std::vector<std::pair<int, int>> bands{{rows[0], rows[0]}};
    for (int y : rows) {
        // Up to two empty rows stay inside a band: after row 100, row 103 joins it and row 104
        // opens a new one.
        if (y > bands.back().second + 3) bands.push_back({y, y});
        bands.back().second = y;
    }
    ASSERT_EQ(bands.size(), 2u);
    std::vector<double> widths;
    for (const auto& [y0, y1] : bands) {
        int minX = 640, maxX = 0;
        for (int y = y0; y <= y1; y++) {
            for (int x = 0; x < 640; x++) {
                if (f.at(x, y) > 128) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
            }
        }
        // Checked for each band because lines aligned left within a centred block would leave the
        // short first one well left of 320.
        EXPECT_NEAR((minX + maxX) / 2.0, 320, 4) << y0 << "-" << y1;
        widths.push_back(maxX - minX);
    }
    // Confirms that the short line is on top and the long one below, each measured by itself.
    EXPECT_GT(widths[1], 3 * widths[0]);
    // The block sits in the middle of the frame.
    EXPECT_NEAR((bands[0].first + bands[1].second) / 2.0, 180, 12);
}
