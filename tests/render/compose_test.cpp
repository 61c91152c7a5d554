// The stages over the joined sequence: overlays, zone effects, texts,
// word-highlight subtitles, audio items.
#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "project/looks.h"
#include "render/graph_fixture.h"

using namespace studio;
using namespace studio::testing;

namespace {

// Start is a place on the finished timeline, while in and out cut the source, and the rect is in
// fractions of the frame. Volume and track keep their defaults, so a test that depends on an
// overlay's sound or track sets them itself.
Overlay overlay(std::string src, double start, double in, double out, Rect rect) {
    Overlay o;
    o.src = std::move(src);
    o.start = start;
    o.in = in;
    o.out = out;
    o.rect = rect;
    o.opacity = 1;
    return o;
}

// The default times are what the 1.000 to 2.000 enable windows in the expected chains come from.
Effect effect(std::string type, Rect rect, double start = 1, double end = 2) {
    Effect e;
    e.type = std::move(type);
    e.rect = rect;
    e.start = start;
    e.end = end;
    return e;
}

// The size is given for a 1080-line frame: the tests at 1280x720 expect 64 to come out as 42, from
// 64 * 720 / 1080 = 42.67 with the fraction dropped.
TextItem text(std::string s, std::string position = "bottom", int64_t size = 64) {
    TextItem t;
    t.text = std::move(s);
    t.start = 0.5;
    t.end = 2.5;
    t.position = std::move(position);
    t.size = size;
    return t;
}

// Volume 1 leaves the level to the item's track and to whatever the test sets, since the two are
// multiplied.
AudioItem audio(std::string src, double start, double in, double out) {
    AudioItem a;
    a.src = std::move(src);
    a.start = start;
    a.in = in;
    a.out = out;
    a.volume = 1;
    return a;
}

}  // namespace

// Each test builds a graph over one plain clip and compares the filter text with what is expected,
// so a change of spelling, order or numbering in the graph breaks it. The clip stage ends in the
// labels vc for picture and ac for sound, and these are what the first stage under test must read.
class ComposeTest : public GraphTest {
protected:
    // One silent 4 s clip (fc[0..2], input 0).
    Project base(int w = 1920, int h = 1080) {
        // The cut of 0 to 4 s makes the whole sequence 4 s long, and the tests of late items count
        // on that end. The source has no sound, so input 0 gives the mixes nothing but the clip
        // stage's ac.
        Project p = project();
        p.width = w;
        p.height = h;
        p.clips = {clip(media("v/base.mp4", 10, false), 0, 4)};
        return p;
    }
    // The chains after the clip stage.
    static std::vector<std::string> after(const graph& g) { return {g.fc.begin() + 3, g.fc.end()}; }
};

// The width is 0.333 * 1920 = 639.36 and comes out as 640, where dropping the fraction would give
// an odd 639. The place is 0.1 * 1920 = 192 and 0.2 * 1080 = 216.
TEST_F(ComposeTest, OverlayBoxRoundsToEvenSizes) {
    Project p = base();
    p.overlays = {overlay(media("i/logo.png"), 1, 0, 2, {0.1, 0.2, 0.333, 0.25})};
    graph g = mustBuild(p);
    // The base clip takes the first six arguments, so the overlay's own begin at index 6. A still
    // image has no length, hence the loop at the project's rate, bounded by -t.
    EXPECT_EQ(std::vector<std::string>(g.in.begin() + 6, g.in.end()),
              (std::vector<std::string>{"-loop", "1", "-framerate", "30", "-t", "2.000", "-i", abs("i/logo.png")}));
    // The trimmed picture starts at zero, so tpad puts 1 s of transparent frames before it to
    // bring its first frame to the overlay's start. The enable window then shows it from 1 to 3 s,
    // and eof_action=pass lets the base run on after the overlay has ended.
    EXPECT_EQ(after(g), (std::vector<std::string>{
                            "[1:v]fps=30,scale=640:270:force_original_aspect_ratio=increase,crop=640:270,format=rgba,"
                            "setsar=1,format=rgba,trim=duration=2.000,setpts=PTS-STARTPTS,tpad=start_duration=1.000:"
                            "color=black@0[ov0]",
                            "[vc][ov0]overlay=192:216:format=auto:eof_action=pass:enable='between(t\\,1.000\\,3.000)'"
                            "[vo0]",
                        }));
    EXPECT_EQ(g.vout, "vo0");
    EXPECT_EQ(g.aout, "ac");  // an image has no sound
}

TEST_F(ComposeTest, RoundOverlayGetsItsMaskAndLook) {
    Project p = base();
    p.overlays = {overlay(media("i/cara.png"), 0, 0, 3, {0.5, 0.5, 0.25, 0.25})};
    p.overlays[0].shape = "round";
    p.overlays[0].look = Look{"calido"};
    p.overlays[0].opacity = 0.25;
    graph g = mustBuild(p);
    std::string mask = work + "/forma0.png";
    // Bytes 1 to 3 of a PNG file spell its name, which is enough to tell that the build wrote a
    // real image into the work folder.
    EXPECT_EQ(readFile(mask).value_or("").substr(1, 3), "PNG");
    // Index 14 is six arguments for the clip plus eight for the looped image. The mask is an input
    // of its own, number 2, and lasts as long as the overlay it shapes.
    EXPECT_EQ(std::vector<std::string>(g.in.begin() + 14, g.in.end()),
              (std::vector<std::string>{"-loop", "1", "-framerate", "30", "-t", "3.000", "-i", mask}));
    // The order matters: alphamerge replaces the alpha of the picture with the mask, so the
    // opacity has to be applied after it or it would be lost. The look comes earlier and works on
    // the picture alone. The three chains are joined in a single entry of the list.
    EXPECT_EQ(after(g)[0],
              "[1:v]fps=30,scale=480:270:force_original_aspect_ratio=increase,crop=480:270,format=rgba,"
              "setsar=1" +
                  lookChain(p.overlays[0].look) +
                  ",format=rgba[ovb0];[2:v]format=gray[ovm0];[ovb0][ovm0]alphamerge,"
                  "colorchannelmixer=aa=0.250,trim=duration=3.000,setpts=PTS-STARTPTS,"
                  "tpad=start_duration=0.000:color=black@0[ov0]");
}

TEST_F(ComposeTest, OverlaysNearTheEndAndMissingFiles) {
    Project p = base();
    std::string v = media("v/encima.mp4", 10, true);
    // The sequence ends at 4 s. The first overlay would have 0.005 s left and is dropped, the last
    // has 0.020 s and stays, so the shortest length kept lies between the two.
    p.overlays = {overlay(v, 3.995, 0, 5, {0, 0, 0.5, 0.5}),            // skipped
                  overlay("v/falta.mp4", 4.5, 0, 5, {0, 0, 0.5, 0.5}),  // after the end: skipped, no error
                  overlay(v, 3.98, 2, 5, {0, 0, 0.5, 0.5})};
    p.overlays[2].fit = "contain";
    graph g = mustBuild(p);
    // The source cut offers 3 s, from 2 to 5, but just 4 - 3.98 = 0.020 s fit before the end, and
    // that is all that gets read.
    EXPECT_EQ(std::vector<std::string>(g.in.begin() + 6, g.in.end()),
              (std::vector<std::string>{"-ss", "2.000", "-t", "0.020", "-i", abs(v)}));
    // The label ov2 follows the overlay's place in the list, while the input is 1 because the two
    // skipped overlays opened none. With contain the picture is shrunk to fit and padded with
    // transparency instead of being cropped.
    EXPECT_EQ(after(g)[0],
              "[1:v]fps=30,scale=960:540:force_original_aspect_ratio=decrease,format=rgba,pad=960:540:(ow-iw)/2:"
              "(oh-ih)/2:color=black@0,setsar=1,format=rgba,trim=duration=0.020,setpts=PTS-STARTPTS,"
              "tpad=start_duration=3.980:color=black@0[ov2]");
    EXPECT_EQ(after(g)[1], "[vc][ov2]overlay=0:0:format=auto:eof_action=pass:enable='between(t\\,3.980\\,4.000)'[vo2]");

    // Moved inside the sequence, the same missing file is now needed and stops the build.
    p.overlays[1].start = 1;
    auto bad = build(p);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().text(), "falta el archivo del video encima: v/falta.mp4");
}

TEST_F(ComposeTest, OverlayOpacityAndSound) {
    struct Case {
        double opacity, volume;
        bool audio;
        std::string mixer;
        bool sounds;
    };
    // Opacity 0 is taken as not set and gives the same chain as 1, with no mixer. Sound needs both
    // an audio stream in the file and a volume above 0: the last two cases lack one each.
    for (const auto& c : std::vector<Case>{{0, 0.7, true, "", true},
                                           {1, 0.7, true, "", true},
                                           {0.5, 0.7, true, ",colorchannelmixer=aa=0.500", true},
                                           {1, 0, true, "", false},
                                           {1, 0.7, false, "", false}}) {
        Project p = base();
        p.tracks.push_back(track("V2", "video"));
        p.overlays = {overlay(media("v/o.mp4", 10, c.audio), 1.5, 0, 2, {0, 0, 0.5, 0.5})};
        p.overlays[0].opacity = c.opacity;
        p.overlays[0].volume = c.volume;
        p.overlays[0].track = "V2";
        graph g = mustBuild(p);
        std::string name = Sprintf("opacity %v volume %v audio %v", c.opacity, c.volume, c.audio);
        // The text before and after the mixer is part of the search, so an unexpected mixer makes
        // the cases with an empty one fail too.
        EXPECT_NE(after(g)[0].find("setsar=1,format=rgba" + c.mixer + ",trim=duration=2.000"), std::string::npos)
            << name << ": " << after(g)[0];
        // A silent overlay adds its two picture chains and nothing else, and the sound stays on
        // the clip stage's label without passing through a mix.
        if (!c.sounds) {
            EXPECT_EQ(g.aout, "ac") << name;
            EXPECT_EQ(after(g).size(), 2u) << name;
            continue;
        }
        EXPECT_EQ(g.aout, "amix") << name;
        // The start of 1.5 s becomes a delay of 1500 ms, given once for each stereo channel. In
        // the mix, duration=first keeps the length of the sequence, normalize=0 keeps the levels
        // as they were set, and the limiter holds down the peaks of the sum.
        EXPECT_EQ(std::vector<std::string>(g.fc.end() - 2, g.fc.end()),
                  (std::vector<std::string>{
                      "[1:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo,volume=0.700,atrim=0:"
                      "2.000,asetpts=PTS-STARTPTS,adelay=1500|1500[oa0]",
                      "[ac][oa0]amix=inputs=2:duration=first:normalize=0,alimiter=limit=0.95[amix]"}))
            << name;
    }
}

TEST_F(ComposeTest, ItemsOnMutedOrHiddenTracksAreLeftOut) {
    Project p = base();
    p.tracks.push_back(track("V2", "video"));
    p.tracks.push_back(track("V3", "video"));
    p.tracks.push_back(track("A2", "audio"));
    // The project already has two tracks, so the ones added here are numbers 2, 3 and 4: V2, V3
    // and A2.
    p.tracks[2].muted = true;
    p.tracks[3].hidden = true;
    p.tracks[4].muted = true;
    p.overlays = {overlay(media("v/o.mp4", 10, true), 1, 0, 2, {0, 0, 0.5, 0.5}),
                  overlay(media("v/o.mp4", 10, true), 1, 0, 2, {0, 0, 0.5, 0.5}),
                  overlay(media("v/o.mp4", 10, true), 1, 0, 2, {0, 0, 0.5, 0.5})};
    p.overlays[0].track = "V2";
    p.overlays[1].track = "V3";
    p.overlays[2].track = "gone";  // a track that no longer exists: stays
    p.overlays[2].volume = 1;
    p.audio = {audio(media("a/musica.mp3", 30, true), 0, 0, 10)};
    p.audio[0].track = "A2";
    graph g = mustBuild(p);
    // Muting a video track drops the picture of its overlays as well as their sound. Items are
    // filtered by track before they are numbered, unlike those skipped for lying near the end,
    // which keep their number.
    EXPECT_EQ(g.vout, "vo0");  // the only overlay left is number 0 of the filtered list
    // The two inputs are the sequence and the remaining overlay. The music on the muted A2 would
    // have made a third.
    EXPECT_EQ(g.fc.back(), "[ac][oa0]amix=inputs=2:duration=first:normalize=0,alimiter=limit=0.95[amix]");
}

TEST_F(ComposeTest, ZoneEffects) {
    struct Case {
        std::string name;
        Effect e;
        std::string chain;
    };
    // On the 1000x1000 frame used below, a fraction times 1000 is the pixel value. Pixelate and
    // blur split the picture, treat a crop of one copy and lay it back over the other, while cover
    // draws straight on it. Pixel blocks are 20 px in the larger zone and 8 px in the smaller, the
    // blur radius follows the zone's size, and cover's odd corner of 11, 21 moves to the even 10,
    // 20.
    std::vector<Case> cases = {
        {"pixelate 280x140", effect("pixelate", {0.1, 0.2, 0.28, 0.14}),
         "[vc]split[b0][s0];[s0]crop=280:140:100:200,scale=14:7:flags=area,scale=280:140:flags=neighbor[p0];[b0][p0]"
         "overlay=100:200:enable='between(t\\,1.000\\,2.000)'[ve0]"},
        {"pixelate 80x40", effect("pixelate", {0, 0, 0.08, 0.04}),
         "[vc]split[b0][s0];[s0]crop=80:40:0:0,scale=10:5:flags=area,scale=80:40:flags=neighbor[p0];[b0][p0]"
         "overlay=0:0:enable='between(t\\,1.000\\,2.000)'[ve0]"},
        {"blur 30x12", effect("blur", {0, 0, 0.03, 0.012}),
         "[vc]split[b0][s0];[s0]crop=30:12:0:0,boxblur=4:3[p0];[b0][p0]overlay=0:0:enable='between(t\\,1.000\\,"
         "2.000)'[ve0]"},
        {"blur 300x600", effect("blur", {0.5, 0.25, 0.3, 0.6}),
         "[vc]split[b0][s0];[s0]crop=300:600:500:250,boxblur=50:3[p0];[b0][p0]overlay=500:250:"
         "enable='between(t\\,1.000\\,2.000)'[ve0]"},
        {"blur 4x4", effect("blur", {0, 0, 0.004, 0.004}),
         "[vc]split[b0][s0];[s0]crop=4:4:0:0,boxblur=1:3[p0];[b0][p0]overlay=0:0:enable='between(t\\,1.000\\,2.000)'"
         "[ve0]"},
        {"cover blank", effect("cover", {0.011, 0.021, 0.1, 0.1}),
         "[vc]drawbox=x=10:y=20:w=100:h=100:color=0x000000@1:t=fill:enable='between(t\\,1.000\\,2.000)'[ve0]"},
    };
    // The colour's # becomes 0x and its letters keep their case.
    Effect colored = effect("cover", {0, 0, 0.1, 0.1}, 0.25, 3.5);
    colored.color = "#A1b2C3";
    cases.push_back({"cover colour", colored,
                     "[vc]drawbox=x=0:y=0:w=100:h=100:color=0xA1b2C3@1:t=fill:enable='between(t\\,0.250\\,3.500)'"
                     "[ve0]"});
    for (const auto& c : cases) {
        Project p = base(1000, 1000);
        p.effects = {c.e};
        graph g = mustBuild(p);
        EXPECT_EQ(after(g), std::vector<std::string>{c.chain}) << c.name;
        EXPECT_EQ(g.vout, "ve0") << c.name;
    }
}

TEST_F(ComposeTest, TinyZonesAreSkippedButKeepTheirNumber) {
    Project p = base(1000, 1000);
    // The first zone is 2.9 px wide and the second 3.9 px high, both under the 4 px that
    // ZoneEffects shows still being blurred. Neither adds a chain, so the third reads vc directly
    // but is still called ve2.
    p.effects = {effect("blur", {0, 0, 0.0029, 0.5}), effect("blur", {0, 0, 0.5, 0.0039}),
                 effect("cover", {0, 0, 0.1, 0.1})};
    graph g = mustBuild(p);
    EXPECT_EQ(after(g), std::vector<std::string>{"[vc]drawbox=x=0:y=0:w=100:h=100:color=0x000000@1:t=fill:"
                                                 "enable='between(t\\,1.000\\,2.000)'[ve2]"});
}

TEST_F(ComposeTest, HandWrittenColoursAreRefused) {
    Project p = base();
    p.effects = {effect("cover", {0, 0, 0.5, 0.5})};
    // Colours are pasted into the filter text, where a colon ends an option and a bracket opens a
    // label, so anything but #rrggbb must stop the build. The message counts zones from 1.
    p.effects[0].color = "red@1:t=fill[x];[x]";
    auto g = build(p);
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().text(), "la zona 1 tiene un color inválido: \"red@1:t=fill[x];[x]\" (usa #rrggbb)");

    // A fresh project, because the bad zone would fail the build before the texts were reached.
    // Here the colour begins well and goes wrong later, which shows that the whole string is
    // checked.
    p = base();
    p.texts = {text("hola"), text("adiós")};
    p.texts[1].color = "#ffffff:fontfile=/etc/passwd";
    g = build(p);
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().text(), "el texto 2 tiene un color inválido: \"#ffffff:fontfile=/etc/passwd\" (usa #rrggbb)");
}

TEST_F(ComposeTest, TextsAreDrawnAsStored) {
    // The text_align option is written just when the environment says it can be used. For
    // single-line texts nothing else changes.
    for (bool align : {true, false}) {
        env.textAlign = align;
        Project p = base(1280, 720);
        // Percent signs, braces, quotes and brackets mean something to drawtext or to the filter
        // text. Keeping the text in a file with expansion=none means none of them has to be
        // escaped.
        p.texts = {text("50% menos", "top"), text("%{localtime} \\N 'x' [a];[b]", "center", 100)};
        p.texts[1].color = "#00FF00";
        p.texts[1].box = true;
        graph g = mustBuild(p);
        std::string ta = align ? ":text_align=C" : "";
        // At 720 lines the sizes 64 and 100 become 42 and 66. Line spacing is a quarter of that,
        // 10 and 16, but the box border is 12 for size 66 as it is 18 for 64 at 1080 lines, so it
        // follows the frame and not the font.
        EXPECT_EQ(after(g),
                  (std::vector<std::string>{
                      "[vc]drawtext=fontfile=font.ttf:textfile=t0.txt:expansion=none:fontsize=42:fontcolor=0xffffff:"
                      "line_spacing=10" +
                          ta + ":x=(w-text_w)/2:y=h*0.08:enable='between(t\\,0.500\\,2.500)'[vt0]",
                      "[vt0]drawtext=fontfile=font.ttf:textfile=t1.txt:expansion=none:fontsize=66:fontcolor=0x00FF00:"
                      "line_spacing=16" +
                          ta +
                          ":x=(w-text_w)/2:y=(h-text_h)/2:box=1:boxcolor=black@0.55:boxborderw=12:"
                          "enable='between(t\\,0.500\\,2.500)'[vt1]",
                  }))
            << align;
        EXPECT_EQ(readFile(work + "/t0.txt").value_or("?"), "50% menos");
        EXPECT_EQ(readFile(work + "/t1.txt").value_or("?"), "%{localtime} \\N 'x' [a];[b]");
        EXPECT_EQ(g.vout, "vt1");
    }
}

TEST_F(ComposeTest, MultiLineTextsWithoutTextAlignGoLineByLine) {
    Project p = base();
    // One text breaks its lines with CR LF, which must count as a single break, and the other has
    // an empty line in the middle.
    p.texts = {text("Hola\r\nmundo entero"), text("uno\n\ntres", "top")};
    p.texts[0].box = true;

    env.textAlign = true;
    graph g = mustBuild(p);
    EXPECT_EQ(after(g)[0],
              "[vc]drawtext=fontfile=font.ttf:textfile=t0.txt:expansion=none:fontsize=64:fontcolor=0xffffff:"
              "line_spacing=16:text_align=C:x=(w-text_w)/2:y=h-text_h-h*0.09:box=1:boxcolor=black@0.55:"
              "boxborderw=18:enable='between(t\\,0.500\\,2.500)'[vt0]");

    // Without text_align, drawtext would set the lines of a block flush left, so each line is
    // drawn by its own filter and centred by its own width.
    env.textAlign = false;
    g = mustBuild(p);
    // Lines of 64 px: ascent 51, descent 12, pitch 79; two lines make a block
    // of 142 px. The whole text, invisible, draws the one box of the block.
    EXPECT_EQ(after(g)[0],
              "[vc]drawtext=fontfile=font.ttf:textfile=t0.txt:expansion=none:fontsize=64:fontcolor=0xffffff@0:"
              "line_spacing=16:x=(w-text_w)/2:y=h-142-h*0.09+51-ascent:box=1:boxcolor=black@0.55:boxborderw=18:"
              "enable='between(t\\,0.500\\,2.500)',"
              "drawtext=fontfile=font.ttf:textfile=t0_0.txt:expansion=none:fontsize=64:fontcolor=0xffffff:"
              "x=(w-text_w)/2:y=h-142-h*0.09+51-ascent:enable='between(t\\,0.500\\,2.500)',"
              "drawtext=fontfile=font.ttf:textfile=t0_1.txt:expansion=none:fontsize=64:fontcolor=0xffffff:"
              "x=(w-text_w)/2:y=h-142-h*0.09+130-ascent:enable='between(t\\,0.500\\,2.500)'[vt0]");
    // The line pitch is 51 + 12 + 16 = 79, so the baselines lie at 51, 130 and 209 and two lines
    // take 79 + 63 = 142. Subtracting ascent in y puts each line on its baseline whatever the
    // height of its letters. The stored text keeps its CR, and the files for single lines have
    // none.
    EXPECT_EQ(readFile(work + "/t0.txt").value_or("?"), "Hola\r\nmundo entero");
    EXPECT_EQ(readFile(work + "/t0_0.txt").value_or("?"), "Hola");
    EXPECT_EQ(readFile(work + "/t0_1.txt").value_or("?"), "mundo entero");
    // An empty line keeps its place.
    EXPECT_EQ(after(g)[1],
              "[vt0]drawtext=fontfile=font.ttf:textfile=t1_0.txt:expansion=none:fontsize=64:fontcolor=0xffffff:"
              "x=(w-text_w)/2:y=h*0.08+51-ascent:enable='between(t\\,0.500\\,2.500)',"
              "drawtext=fontfile=font.ttf:textfile=t1_2.txt:expansion=none:fontsize=64:fontcolor=0xffffff:"
              "x=(w-text_w)/2:y=h*0.08+209-ascent:enable='between(t\\,0.500\\,2.500)'[vt1]");
}

TEST_F(ComposeTest, TextStyles) {
    // The looks come back keyed by style name, holding a font file, a text colour and a box
    // colour. The second style has a colon in its font name, a colour that cannot be read and no
    // box colour.
    env.estilos = [](const std::vector<TextItem>&, const std::string&) {
        return std::map<std::string, TextLook>{{"caja", {"estilo-caja.ttf", "#FF0000", "#112233"}},
                                               {"sin-caja", {"estilo-sin:caja.otf", "no es color", ""}}};
    };
    Project p = base(1280, 720);
    // The four texts cover a style with the box off, the same style with it on, a style whose
    // unreadable colour gives way to the text's own, and a style that does not exist.
    p.texts = {text("a"), text("b"), text("c"), text("d")};
    p.texts[0].estilo = "caja";
    p.texts[1].estilo = "caja";
    p.texts[1].box = true;
    p.texts[2].estilo = "sin-caja";
    p.texts[2].color = "#123456";
    p.texts[3].estilo = "desconocido";
    graph g = mustBuild(p);
    auto chains = after(g);
    ASSERT_EQ(chains.size(), 4u);
    // A box colour with the box off draws an outline in that colour.
    EXPECT_EQ(chains[0],
              "[vc]drawtext=fontfile=estilo-caja.ttf:textfile=t0.txt:expansion=none:fontsize=42:fontcolor=0xff0000:"
              "line_spacing=10:x=(w-text_w)/2:y=h-text_h-h*0.09:borderw=2:bordercolor=0x112233@1:"
              "enable='between(t\\,0.500\\,2.500)'[vt0]");
    // With the box on, the style's colour fills it fully opaque, in place of the usual black at
    // 0.55.
    EXPECT_NE(chains[1].find(":box=1:boxcolor=0x112233@1:boxborderw=12:"), std::string::npos) << chains[1];
    // A font name from a style is escaped for the filter text.
    EXPECT_NE(chains[2].find("drawtext=fontfile=estilo-sin\\\\:caja.otf:textfile=t2.txt:expansion=none:fontsize=42:"
                             "fontcolor=0x123456:line_spacing=10:x=(w-text_w)/2:y=h-text_h-h*0.09:enable="),
              std::string::npos)
        << chains[2];
    // An unknown style is no error: the text falls back to the default font.
    EXPECT_NE(chains[3].find("fontfile=font.ttf:"), std::string::npos) << chains[3];
}

TEST_F(ComposeTest, HighlightedTextsGoToTheSubtitles) {
    std::vector<std::string> written;
    // The subtitles get the looks the styles gave, asked for once.
    int asked = 0;
    // Both callbacks hold references to locals of this test, so the builds that call them have to
    // happen within its body.
    env.estilos = [&](const std::vector<TextItem>&, const std::string&) {
        asked++;
        return std::map<std::string, TextLook>{{"marca", TextLook{.familia = "Marca Sans", .resaltado = "#00ff00"}}};
    };
    // This stands in for the subtitle writer: it records what it was given and leaves a small file
    // at the path. The looks are read with at, which throws if the style is not handed over.
    env.subtitulos = [&](const std::string& path, const std::vector<TextItem>& texts, int w, int h,
                         const std::map<std::string, TextLook>& looks) -> Result<void> {
        written.push_back(Sprintf("%s %d %dx%d %s %s", path, texts.size(), w, h, texts[0].text,
                                  looks.at("marca").familia));
        return writeFile(path, "[Script Info]\n");
    };
    Project p = base();
    p.texts = {text("palabras resaltadas"), text("normal")};
    p.texts[0].highlight = true;
    p.texts[0].words = {{0, 0.5, "palabras"}, {0.5, 1, "resaltadas"}};
    graph g = mustBuild(p);
    ASSERT_EQ(written.size(), 1u);
    // Just the highlighted text is passed on. The writer gets a full path, while the filter names
    // subs.ass and t1.txt without a folder, so ffmpeg has to run inside the work folder.
    EXPECT_EQ(written[0], work + "/subs.ass 1 1920x1080 palabras resaltadas Marca Sans");
    EXPECT_EQ(asked, 1);
    auto chains = after(g);
    // The plain text is drawn first, keeping its number 1, and the subtitles go over it. Text 0
    // gets neither a chain nor a file.
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_NE(chains[0].find("textfile=t1.txt"), std::string::npos);
    EXPECT_EQ(chains[1], "[vt1]subtitles=filename=subs.ass:fontsdir=.[vsub]");
    EXPECT_FALSE(fileExists(work + "/t0.txt"));
    EXPECT_EQ(g.vout, "vsub");

    // A highlight flag without timed words is a plain text.
    p.texts[0].words.clear();
    written.clear();
    g = mustBuild(p);
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(g.vout, "vt1");
}

TEST_F(ComposeTest, AudioItems) {
    Project p = base();
    p.tracks.push_back(track("A2", "audio"));
    p.tracks.back().volume = 0.5;
    // Of the first item's 5 s, 4 - 1.2345 = 2.7655 s fit before the end. The fade-in of 5 s is cut
    // to that length, the fade-out of 1 s starts at 1.7655, and the volume is the item's 0.8 times
    // the track's 0.5.
    p.audio = {audio(media("a/voz.wav", 10, true), 1.2345, 2, 7), audio(media("a/tarde.wav", 10, true), 4, 0, 3)};
    p.audio[0].track = "A2";
    p.audio[1].track = "A2";
    p.audio[0].volume = 0.8;
    p.audio[0].fadeIn = 5;
    p.audio[0].fadeOut = 1;
    graph g = mustBuild(p);
    // The second item starts at the end: no input, but the mix is made.
    EXPECT_EQ(std::vector<std::string>(g.in.begin() + 6, g.in.end()),
              (std::vector<std::string>{"-ss", "2.000", "-t", "2.766", "-i", abs("a/voz.wav")}));
    EXPECT_EQ(after(g), (std::vector<std::string>{
                            "[1:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo,volume=0.400,"
                            "afade=t=in:st=0:d=2.766,afade=t=out:st=1.766:d=1.000,adelay=1234|1234[m0]",
                            "[ac][m0]amix=inputs=2:duration=first:normalize=0,alimiter=limit=0.95[amix]",
                        }));
    EXPECT_EQ(g.aout, "amix");

    // With its one item past the end, the mix has the sequence as its single input, and the output
    // label is still amix.
    p.audio = {audio(media("a/tarde.wav", 10, true), 9, 0, 3)};
    g = mustBuild(p);
    EXPECT_EQ(after(g),
              std::vector<std::string>{"[ac]amix=inputs=1:duration=first:normalize=0,alimiter=limit=0.95[amix]"});
    EXPECT_EQ(g.aout, "amix");

    // A missing file fails wherever the item lies.
    p.audio[0].src = "a/no-esta.wav";
    // Overlays differ here: one past the end is skipped without its file being looked for.
    auto bad = build(p);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().text(), "falta el audio a/no-esta.wav");
}

TEST_F(ComposeTest, StagesFollowEachOtherThroughTheCurrentLabel) {
    Project p = base(1000, 1000);
    p.overlays = {overlay(media("i/logo.png"), 1, 0, 2, {0, 0, 0.5, 0.5})};
    p.effects = {effect("cover", {0, 0, 0.1, 0.1})};
    p.texts = {text("hola")};
    graph g = mustBuild(p);
    auto chains = after(g);
    // Two chains for the overlay, one for the zone and one for the text. Each stage reads the
    // label the one before it left, so a zone also covers overlays and texts stay on top of both.
    ASSERT_EQ(chains.size(), 4u);
    EXPECT_EQ(chains[1].rfind("[vc][ov0]overlay=", 0), 0u);
    EXPECT_EQ(chains[2].rfind("[vo0]drawbox=", 0), 0u);
    EXPECT_EQ(chains[3].rfind("[ve0]drawtext=", 0), 0u);
    EXPECT_EQ(g.vout, "vt0");
}

// The layer names a folder for which no frames have been made. The build has to fail with a
// message telling the user what to do, since the export would otherwise lack the animation.
TEST_F(ComposeTest, VisibleLayersWithoutFramesStopTheBuild) {
    Project p = base();
    p.tracks.push_back(track("AN1", "anim"));
    Layer l;
    l.name = "Título animado";
    l.dir = "titulo";
    l.start = 0;
    l.end = 2;
    l.track = "AN1";
    p.layers = {l};
    auto g = build(p);
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().text(),
              "la animación «Título animado» todavía no tiene sus fotogramas: ábrela en el Editor de Tolvane y espera a "
              "que termine «Preparando animaciones»");

    // Hiding the track takes the layer out before its frames are looked for, so the same project
    // builds.
    p.tracks.back().hidden = true;
    EXPECT_TRUE(build(p).has_value());
}
