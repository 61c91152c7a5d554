// The first two stages of the export graph: one chain per clip, and the
// clips joined by cuts and transitions into "vc" and "ac".
#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "project/escenas.h"
#include "project/looks.h"
#include "project/ritmo.h"
#include "project/zoom.h"
#include "render/graph_fixture.h"

using namespace studio;
using namespace studio::testing;

namespace {

// Expected text of the fit step at 1920×1080: scale down or up until the picture fits inside,
// centre it on black bars, and set square pixels. The tests compare whole filter strings, so a
// change in how the builder words this step has to be repeated here.
const std::string kFit1080 =
    "scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2:color=black,setsar=1";

// Expected sound chain for a clip that plays none. The joins take an audio stream per clip, so a
// silent clip still needs one of the right length. len is text already formatted to three
// decimals, and i is the clip's index, which names the label.
std::string silence(const std::string& len, int i) {
    return Sprintf(
        "anullsrc=channel_layout=stereo:sample_rate=48000,atrim=0:%s,aformat=sample_fmts=fltp:"
        "channel_layouts=stereo[a%d]",
        len, i);
}

// Expected tail of a clip's video chain: cut to the exact length, restart timestamps at zero, and
// set the time base to 1/30. The time base matters because xfade refuses two inputs whose time
// bases differ. The 1/30 is fixed here, so this helper only suits projects at 30 fps.
std::string finish(const std::string& chain, const std::string& len, const std::string& label) {
    return chain + ",format=yuv420p,trim=duration=" + len + ",setpts=PTS-STARTPTS,format=yuv420p,settb=1/30[" + label +
           "]";
}

}  // namespace

// Width 0 becomes 1920 and fps 0 becomes 30. The height keeps the fixture's 1080, so its own
// default is not exercised here.
TEST_F(GraphTest, SizeAndRateDefaultWhenUnset) {
    Project p = project();
    p.width = 0;
    p.fps = 0;
    p.clips = {clip(media("imagenes/foto.png"), 0, 3)};
    graph g = mustBuild(p);
    // A still has no duration of its own, so it is looped at the project's rate and -t gives it
    // the clip's 3 seconds.
    EXPECT_EQ(g.in, (std::vector<std::string>{"-loop", "1", "-framerate", "30", "-t", "3.000", "-i",
                                              abs("imagenes/foto.png")}));
    ASSERT_EQ(g.fc.size(), 3u);
    EXPECT_EQ(g.fc[0], finish("[0:v]" + kFit1080 + ",fps=30,format=yuv420p", "3.000", "v0"));
    EXPECT_EQ(g.fc[1], silence("3.000", 0));
    EXPECT_EQ(g.fc[2], "[v0][a0]concat=n=1:v=1:a=1[vc][ac]");
    EXPECT_EQ(g.vout, "vc");
    EXPECT_EQ(g.aout, "ac");
    EXPECT_DOUBLE_EQ(g.total, 3);
}

// The seek and length sit before each -i, so only the clip's window is read: in 1 and out 4 become
// -ss 1.000 -t 3.000.
TEST_F(GraphTest, VideoClipReadsItsWindowAndItsSound) {
    Project p = project();
    p.tracks[1].volume = 0.8;
    p.clips = {clip(media("v/a.mp4", 10, true), 1, 4), clip(media("v/b.mp4", 10, false), 0, 2)};
    p.clips[0].volume = 0.5;
    graph g = mustBuild(p);
    EXPECT_EQ(g.in, (std::vector<std::string>{"-ss", "1.000", "-t", "3.000", "-i", abs("v/a.mp4"), "-ss", "0.000", "-t",
                                              "2.000", "-i", abs("v/b.mp4")}));
    // Two chains per clip, video then sound, and one join at the end: 2 × 2 + 1 = 5. The fixed
    // indexes below rely on that order.
    ASSERT_EQ(g.fc.size(), 5u);
    EXPECT_EQ(g.fc[0], finish("[0:v]" + kFit1080 + ",format=yuv420p,setpts=PTS-STARTPTS,fps=30", "3.000", "v0"));
    // Clip volume times track volume, 0.5 × 0.8 = 0.400. The apad followed by atrim makes the
    // sound exactly 3 seconds long even when the file's audio ends early; otherwise sound and
    // picture could drift apart at the join.
    EXPECT_EQ(g.fc[1],
              "[0:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo,volume=0.400,apad,atrim=0:3.000,"
              "asetpts=PTS-STARTPTS[a0]");
    EXPECT_EQ(g.fc[3], silence("2.000", 1));  // a file without sound
    EXPECT_EQ(g.fc[4], "[v0][a0][v1][a1]concat=n=2:v=1:a=1[vc][ac]");
    EXPECT_DOUBLE_EQ(g.total, 5);
}

// Clip volume 0, a muted clip and a muted clips track must each give generated silence. The file
// is declared with sound, so the silence can only come from the setting under test.
TEST_F(GraphTest, SilentClips) {
    struct Case {
        std::string name;
        double volume;
        bool muted, trackMuted;
    };
    for (const auto& c : std::vector<Case>{
             {"volume 0", 0, false, false}, {"muted clip", 1, true, false}, {"muted clips track", 1, false, true}}) {
        Project p = project();
        p.clips = {clip(media("v/a.mp4", 10, true), 0, 2)};
        p.clips[0].volume = c.volume;
        p.clips[0].muted = c.muted;
        p.tracks[1].muted = c.trackMuted;
        graph g = mustBuild(p);
        ASSERT_EQ(g.fc.size(), 3u) << c.name;
        EXPECT_EQ(g.fc[1], silence("2.000", 0)) << c.name;
    }
}

// A hold seeks to holdAt and keeps one frame of a half-second window. That frame is cloned for
// 2.100 s, the clip's 2 s plus a 0.1 s margin, and then trimmed to 2.000. Here in and out only
// give the length. Had speed 3 applied, the clip would last about 0.667 s.
TEST_F(GraphTest, HoldClipRepeatsOneFrame) {
    Project p = project();
    p.clips = {clip(media("v/h.mp4", 10, true), 0, 2)};
    p.clips[0].hold = true;
    p.clips[0].holdAt = 2.5;
    p.clips[0].speed = 3;  // a hold has no speed
    graph g = mustBuild(p);
    EXPECT_EQ(g.in, (std::vector<std::string>{"-ss", "2.500", "-t", "0.500", "-i", abs("v/h.mp4")}));
    EXPECT_EQ(g.fc[0], finish("[0:v]trim=end_frame=1,setpts=PTS-STARTPTS," + kFit1080 +
                                  ",format=yuv420p,tpad=stop_mode=clone:stop_duration=2.100,fps=30",
                              "2.000", "v0"));
    // Silent although the file has sound: a single frozen frame has no stretch of audio to play.
    EXPECT_EQ(g.fc[1], silence("2.000", 0));
}

// The message counts clips from 1, so the second clip, index 1, is reported as clip 2, followed by
// its src as written in the project.
TEST_F(GraphTest, MissingClipFiles) {
    Project p = project();
    p.clips = {clip(media("v/a.mp4", 10, true), 0, 2), clip("videos/nada.mp4", 0, 2)};
    auto g = build(p);
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().text(), "falta el archivo del clip 2: videos/nada.mp4");

    // A source outside the work folder counts as missing, even when it exists.
    TempDir other;
    ASSERT_TRUE(writeFile(other.join("fuera.mp4"), "x").has_value());
    p.clips[1].src = other.join("fuera.mp4");
    g = build(p);
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().text(), "falta el archivo del clip 2: " + other.join("fuera.mp4"));
}

TEST_F(GraphTest, ProbeErrorsEndTheBuild) {
    Project p = project();
    p.clips = {clip(media("v/a.mp4", 10, true), 0, 2)};
    // media() has already written the file, so the existence check passes and the build gets as
    // far as the probe, which no longer knows the path. Its error must come out unchanged.
    probes.clear();
    auto g = build(p);
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().text(), "ffprobe: no such file: " + abs("v/a.mp4"));
}

// ---- transitions ----

TEST_F(GraphTest, ImageBetweenTwoTransitionsIsPaddedByBothHalves) {
    // A transition of d seconds takes d/2 from each side of the cut. The still needs a half at
    // both ends, 3 + 0.5 + 0.5 = 4 seconds, and since it has no source limits it is simply looped
    // for longer.
    Project p = project();
    p.clips = {clip(media("v/a.mp4", 10), 0, 5), clip(media("i/b.jpg"), 0, 3), clip(media("v/c.mp4", 10), 0, 5)};
    p.clips[0].trans = trans("fade", 1);
    p.clips[1].trans = trans("fade", 1);
    graph g = mustBuild(p);
    // The first clip takes six arguments (-ss, -t and -i with their values) and the still takes
    // eight, so its block is 6 to 14.
    EXPECT_EQ(std::vector<std::string>(g.in.begin() + 6, g.in.begin() + 14),
              (std::vector<std::string>{"-loop", "1", "-framerate", "30", "-t", "4.000", "-i", abs("i/b.jpg")}));
    EXPECT_EQ(chainWith(g, "[v1]"), finish("[1:v]" + kFit1080 + ",fps=30,format=yuv420p", "4.000", "v1"));
    // Transitions do not shorten the timeline: 5 + 3 + 5 = 13. The extra halves are what the
    // overlaps use up: 5.5 + 4 + 5.5 − 2 = 13.
    EXPECT_DOUBLE_EQ(g.total, 13);
}

TEST_F(GraphTest, TransitionHalfBeforeTheSourceStartIsFilled) {
    Project p = project();
    p.clips = {clip(media("v/a.mp4", 10, true), 0, 3), clip(media("v/b.mp4", 10, true), 0.2, 3)};
    p.clips[0].trans = trans("fade", 1);
    graph g = mustBuild(p);
    EXPECT_EQ(g.in, (std::vector<std::string>{"-ss", "0.000", "-t", "3.500", "-i", abs("v/a.mp4"), "-ss", "0.000", "-t",
                                              "3.000", "-i", abs("v/b.mp4")}));
    EXPECT_EQ(chainWith(g, "[v1]"),
              finish("[1:v]" + kFit1080 +
                         ",format=yuv420p,setpts=PTS-STARTPTS,fps=30,tpad=start_mode=clone:start_duration=0.300:"
                         "stop_mode=clone:stop_duration=0.100",
                     "3.300", "v1"));
    EXPECT_EQ(chainWith(g, "[a1]"),
              "[1:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo,volume=1.000,adelay=300|300,apad,"
              "atrim=0:3.300,asetpts=PTS-STARTPTS[a1]");
    EXPECT_EQ(g.fc[g.fc.size() - 3], "[v0]tpad=stop=3:stop_mode=clone[v0x]");
    // The offset is the first stream's length less the transition: 3.5 − 1 = 2.5.
    EXPECT_EQ(g.fc[g.fc.size() - 2], "[v0x][v1]xfade=transition=fade:duration=1.000:offset=2.500[vc]");
    EXPECT_EQ(g.fc.back(), "[a0][a1]acrossfade=d=1.000:c1=tri:c2=tri[ac]");
    // 3 + 2.8 seconds; 2.8 comes from 3 − 0.2, which is not exact in floating point, hence the
    // tolerance.
    EXPECT_NEAR(g.total, 5.8, 1e-9);
}

TEST_F(GraphTest, ReversedClipReadsPastItsOutPoint) {
    Project p = project();
    p.clips = {clip(media("v/a.mp4", 10, true), 0, 3), clip(media("v/b.mp4", 10, true), 0.2, 9.8)};
    p.clips[0].trans = trans("fade", 1);
    // Reversed, the clip's first picture is the file's last one, so the lead half lies after out
    // and not before in. The read runs from 0.2 to the file's end at 10, 9.8 s, and with the 0.3 s
    // fill gives 10.1 = 9.6 + 0.5. The reverse filter has to come before tpad, or the fill would
    // land at the wrong end.
    p.clips[1].reverse = true;
    graph g = mustBuild(p);
    // The lead half comes from after out (9.8 + 0.5 = 10.3): 0.3 s the file
    // lacks, filled at the stream's start.
    EXPECT_EQ(std::vector<std::string>(g.in.begin() + 6, g.in.end()),
              (std::vector<std::string>{"-ss", "0.200", "-t", "9.800", "-i", abs("v/b.mp4")}));
    EXPECT_EQ(chainWith(g, "[v1]"),
              finish("[1:v]" + kFit1080 +
                         ",format=yuv420p,reverse,setpts=PTS-STARTPTS,fps=30,tpad=start_mode=clone:"
                         "start_duration=0.300:stop_mode=clone:stop_duration=0.100",
                     "10.100", "v1"));
    EXPECT_EQ(chainWith(g, "[a1]"),
              "[1:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo,areverse,volume=1.000,"
              "adelay=300|300,apad,atrim=0:10.100,asetpts=PTS-STARTPTS[a1]");
}

// Halves are measured on the timeline, so at speed 2 a half of 0.5 s costs 1 s of source: 4 + 1 =
// 5 s read, (4 + 1) / 2 = 2.5 s played. Picture (setpts) and sound (atempo) must use the same
// factor.
TEST_F(GraphTest, DoubleSpeedReadsTwiceTheHalves) {
    Project p = project();
    p.clips = {clip(media("v/a.mp4", 10, true), 2, 6), clip(media("v/b.mp4", 10, true), 0, 4)};
    p.clips[0].speed = 2;
    p.clips[0].trans = trans("fade", 1);
    graph g = mustBuild(p);
    EXPECT_EQ(std::vector<std::string>(g.in.begin(), g.in.begin() + 6),
              (std::vector<std::string>{"-ss", "2.000", "-t", "5.000", "-i", abs("v/a.mp4")}));
    EXPECT_EQ(chainWith(g, "[v0]"),
              finish("[0:v]" + kFit1080 + ",format=yuv420p,setpts=(PTS-STARTPTS)/2.000,fps=30", "2.500", "v0"));
    EXPECT_EQ(chainWith(g, "[a0]"),
              "[0:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo,atempo=2.000,volume=1.000,apad,"
              "atrim=0:2.500,asetpts=PTS-STARTPTS[a0]");
}

// Speed going from 1 to 4 over 3 source seconds plays in 3 × ln(4) / 3 = 1.386 s, and the half
// makes 1.886. The source window is not widened for the half: the last frame is cloned for 0.5 s
// plus the 0.1 s margin.
TEST_F(GraphTest, SpeedRampIsSilentAndClonesItsHalves) {
    for (bool mezcla : {true, false}) {
        Project p = project();
        p.clips = {clip(media("v/r.mp4", 10, true), 1, 4), clip(media("v/b.mp4", 10, true), 0, 4)};
        p.clips[0].rampa = Rampa{1, 4, false, mezcla};
        p.clips[0].trans = trans("fade", 1);
        graph g = mustBuild(p);
        EXPECT_EQ(std::vector<std::string>(g.in.begin(), g.in.begin() + 6),
                  (std::vector<std::string>{"-ss", "1.000", "-t", "3.000", "-i", abs("v/r.mp4")}));
        // The blend comes before the retiming, while t still counts source seconds. Speed there is
        // 1 + 3t/3, so the first tmix starts at t = 0.8 (speed 1.8) and the second joins it at t =
        // 2 (speed 3).
        std::string blend = mezcla ? ",setpts=PTS-STARTPTS,tmix=frames=2:enable='gte((1.000000+3.000000*t/3.000000)\\,"
                                     "1.8)',tmix=frames=2:enable='gte((1.000000+3.000000*t/3.000000)\\,3)'"
                                   : "";
        EXPECT_EQ(chainWith(g, "[v0]"),
                  finish("[0:v]" + kFit1080 + ",format=yuv420p" + blend +
                             ",setpts='(1.000000)*log(1+(3.000000)*(PTS-STARTPTS)*TB/3.000000)/TB',fps=30,"
                             "tpad=start_mode=clone:start_duration=0.000:stop_mode=clone:stop_duration=0.600",
                         "1.886", "v0"))
            << mezcla;
        EXPECT_EQ(chainWith(g, "[a0]"), silence("1.886", 0));
    }
}

// Each join works on the result of the one before. The first offset is 4.5 − 1 = 3.5. The middle
// clip carries two halves, 5 s, so the joined stream lasts 4.5 + 5 − 1 = 8.5 and the second offset
// is 7.5. The last clip enters no later transition and gets no tpad.
TEST_F(GraphTest, ThreeClipsWithTwoTransitions) {
    Project p = project();
    p.clips = {clip(media("v/a.mp4", 10, true), 0, 4), clip(media("v/b.mp4", 10, true), 0, 4),
               clip(media("v/c.mp4", 10, true), 0, 4)};
    p.clips[0].trans = trans("fade", 1);
    p.clips[1].trans = trans("wipeleft", 1);
    graph g = mustBuild(p);
    // Each stream that enters an xfade first runs on past the transition's end.
    std::vector<std::string> joins(g.fc.end() - 6, g.fc.end());
    EXPECT_EQ(joins, (std::vector<std::string>{
                         "[v0]tpad=stop=3:stop_mode=clone[v0x]",
                         "[v1]tpad=stop=3:stop_mode=clone[v1x]",
                         "[v0x][v1x]xfade=transition=fade:duration=1.000:offset=3.500[vx1]",
                         "[a0][a1]acrossfade=d=1.000:c1=tri:c2=tri[ax1]",
                         "[vx1][v2]xfade=transition=wipeleft:duration=1.000:offset=7.500[vc]",
                         "[ax1][a2]acrossfade=d=1.000:c1=tri:c2=tri[ac]",
                     }));
    EXPECT_DOUBLE_EQ(g.total, 12);
}

// Clips joined by plain cuts are first concatenated into one stream, which then enters the
// transition like a single clip: 4 + 4.5 = 8.5 s, offset 7.5. Because concat changes the time
// base, settb restores 1/30 before xfade.
TEST_F(GraphTest, CutsInsideARunAreConcatenated) {
    Project p = project();
    p.clips = {clip(media("v/a.mp4", 10, true), 0, 4), clip(media("v/b.mp4", 10, true), 0, 4),
               clip(media("v/c.mp4", 10, true), 0, 4)};
    p.clips[1].trans = trans("circleopen", 1);
    p.clips[2].trans = trans("fade", 1);  // after the last clip: no effect
    graph g = mustBuild(p);
    std::vector<std::string> joins(g.fc.end() - 4, g.fc.end());
    EXPECT_EQ(joins, (std::vector<std::string>{
                         "[v0][a0][v1][a1]concat=n=2:v=1:a=1[tv0_c][ta0];[tv0_c]settb=1/30[tv0]",
                         "[tv0]tpad=stop=3:stop_mode=clone[tv0x]",
                         "[tv0x][v2]xfade=transition=circleopen:duration=1.000:offset=7.500[vc]",
                         "[ta0][a2]acrossfade=d=1.000:c1=tri:c2=tri[ac]",
                     }));
}

// This transition is a hard cut under an overlay, not an xfade. The first stream is cut at 4 s and
// the second loses its 0.5 s lead half, so they meet at 4. The veil is delayed by 3.5 s of
// transparent frames and covers the cut from 3.5 to 4.5.
TEST_F(GraphTest, DotVeilTransitionHasLabelsOfItsOwn) {
    Project p = project();
    p.width = 320;
    p.height = 180;
    p.clips = {clip(media("v/a.mp4", 10, true), 0, 4), clip(media("v/b.mp4", 10, true), 0, 4)};
    p.clips[0].trans = trans("puntos", 1);
    graph g = mustBuild(p);
    std::string folder = env.ws.Root + "/.brenk/cache/puntos/320x180-30";
    // Two clips of six arguments each come first, so the veil's image sequence starts at 12 and is
    // input 2.
    EXPECT_EQ(std::vector<std::string>(g.in.begin() + 12, g.in.end()),
              (std::vector<std::string>{"-framerate", "30", "-start_number", "0", "-i", folder + "/v_%05d.png"}));
    // One second at 30 fps is 30 pictures numbered from 0, so 29 is the last. Building the graph
    // leaves them in the work folder's cache.
    EXPECT_TRUE(fileExists(folder + "/v_00029.png"));
    EXPECT_EQ(g.fc[g.fc.size() - 2],
              "[v0]trim=end=4.000,setpts=PTS-STARTPTS[pa1];[v1]trim=start=0.500,setpts=PTS-STARTPTS[pb1];[pa1][pb1]"
              "concat=n=2:v=1:a=0,settb=1/30[px1];[2:v]format=rgba,tpad=start_duration=3.500:color=black@0.0,"
              "setpts=PTS-STARTPTS[pvl1];[px1][pvl1]overlay=0:0:format=auto:eof_action=pass:"
              "enable='between(t\\,3.500\\,4.500)'[vc]");
    EXPECT_EQ(g.fc.back(), "[a0][a1]acrossfade=d=1.000:c1=tri:c2=tri[ac]");
}

// The type is written into the filter text, where ':' and ';' have meaning, so a name outside the
// known ones must stop the build and not reach ffmpeg.
TEST_F(GraphTest, HandWrittenTransitionTypesAreRefused) {
    Project p = project();
    p.clips = {clip(media("v/a.mp4", 10, true), 0, 4), clip(media("v/b.mp4", 10, true), 0, 4)};
    p.clips[0].trans = trans("fade:duration=9[x];[x]", 1);
    auto g = build(p);
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().text(),
              "la transición después del clip 1 es de un tipo desconocido: \"fade:duration=9[x];[x]\"");
}

// The expected pieces come from the same helpers the builder uses, so this checks their place,
// order and arguments, not their wording: ramp blur, padding, zoom, then look, which therefore
// works on the picture at its final size.
TEST_F(GraphTest, ZoomedClipWorksAtTwiceTheSize) {
    Project p = project();
    p.clips = {clip(media("v/z.mp4", 10, false), 1, 4), clip(media("v/b.mp4", 10), 0, 4)};
    p.clips[0].zoom = Zoom{1, 1.5, 0.5, 0.5, "suave", {}};
    p.clips[0].rampa = Rampa{1, 2, true, false};
    p.clips[0].look = Look{"byn"};
    p.clips[0].trans = trans("fade", 1);
    graph g = mustBuild(p);
    const Clip& c = p.clips[0];
    std::string chain = chainWith(g, "[v0]");
    EXPECT_EQ(chain.rfind("[0:v]scale=3840:2160:force_original_aspect_ratio=decrease,pad=3840:2160:", 0), 0u) << chain;
    // The ramp's blur reads the working height; the zoom starts at the clip's
    // own start, after the lead half (none here), and brings it back to W×H.
    EXPECT_NE(chain.find(",fps=30," + rampaBorrosa(2160) + ",tpad="), std::string::npos) << chain;
    EXPECT_NE(chain.find(",setpts=PTS-STARTPTS" + zoomChain(c.zoom, 1920, 1080, 30, c.Dur(), 0) + lookChain(c.look) +
                         ",format=yuv420p,settb=1/30[v0]"),
              std::string::npos)
        << chain;
}

// With a scene, the clip's own chain ends in "v0sin" and the layout's chains turn that into "v0",
// so the join below needs no special case.
TEST_F(GraphTest, SceneLayoutTakesTheClipVideoAndItsOwnInputs) {
    Project p = project();
    p.clips = {clip(media("v/a.mp4", 10, true), 0, 4), clip(media("v/b.mp4", 10, true), 0, 4)};
    Escena e;
    e.tipo = "dividir";
    e.desde = 1;
    e.hasta = 3;
    e.src = media("i/panel.png");
    p.clips[0].escena = e;
    graph g = mustBuild(p);
    EXPECT_NE(chainWith(g, "[v0sin]").find("settb=1/30[v0sin]"), std::string::npos);
    // The layout's panel is input 1; the next clip takes 2.
    auto inputNumber = [&](const std::string& path) {
        // Counts the "-i" flags before the path. The path's own flag is among them, so one is
        // taken off to get ffmpeg's zero-based number; −1 means the path is not an input.
        auto it = std::find(g.in.begin(), g.in.end(), path);
        return it == g.in.end() ? -1 : int(std::count(g.in.begin(), it, "-i")) - 1;
    };
    EXPECT_EQ(inputNumber(abs("i/panel.png")), 1);
    EXPECT_EQ(inputNumber(abs("v/b.mp4")), 2);
    EXPECT_NE(chainWith(g, "[2:v]"), "");

    // Rebuilds the layout with the input counter where the builder had it after reading the first
    // clip. With another start number the labels would not match.
    InputList in;
    in.next = 1;
    auto segs = escenaChain(env.ws, in, e, "v0sin", "v0", 1920, 0, 1080, 30);
    ASSERT_TRUE(segs.has_value());
    // Entries 0 and 1 are the first clip's picture and sound; the layout's chains follow them
    // directly.
    std::vector<std::string> got(g.fc.begin() + 2, g.fc.begin() + 2 + long(segs->size()));
    EXPECT_EQ(got, *segs);
    EXPECT_EQ(g.fc[g.fc.size() - 1], "[v0][a0][v1][a1]concat=n=2:v=1:a=1[vc][ac]");
}

TEST_F(GraphTest, NoClipsJoinNothing) {
    // Callers refuse an empty project themselves; the builder still returns
    // a graph (which ffmpeg refuses) rather than failing on its own.
    graph g = mustBuild(project());
    EXPECT_TRUE(g.in.empty());
    EXPECT_EQ(g.fc, std::vector<std::string>{"concat=n=0:v=1:a=1[vc][ac]"});
    EXPECT_EQ(g.vout, "vc");
    EXPECT_EQ(g.aout, "ac");
}
