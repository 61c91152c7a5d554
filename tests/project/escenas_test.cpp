// Clip scene layouts: the check given to set_clip, the exact graph text of
// each kind, and the graphs run through the real ffmpeg on generated media.
#include "project/escenas.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <filesystem>

#include "base/context.h"
#include "core/ffmpeg.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/workspace.h"
#include "project/projects.h"
#include "base/inputlist.h"
#include "sequence.h"
#include "support/media.h"
#include "support/tempdir.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

// The easing text for a window of three seconds. A ramp climbs during the first 0.450 s and falls
// during the last 0.450 s, is clipped to 0..1, kept in register 0 and smoothed by x*x*(3-2x). At t
// = 0.225 the ramp and the result are both 0.5; at t = 1.5 both are 1. The commas carry a
// backslash because a bare comma in a filter graph separates filters.
const std::string kE3 = "st(0\\,clip(min(t/0.450\\,(3.000-t)/0.450)\\,0\\,1));ld(0)*ld(0)*(3-2*ld(0))";

class EscenasTest : public ::testing::Test {
protected:
    // The workspace has no application behind it: SetUp points its root at this temporary folder,
    // so paths from ws and paths from tmp.join meet in the same place.
    TempDir tmp{"escenas"};
    Workspace ws;

    void SetUp() override {
        ws.Root = tmp.path();
        ASSERT_TRUE(mkdirAll(ws.Folder("importados")));
        ASSERT_TRUE(mkdirAll(ws.Hidden("cache")));
    }

    // A file of the work folder with the given content; its workspace path.
    std::string put(const std::string& rel, std::string_view content = "x") {
        // One byte is enough content for the check to accept a name ending in .mp4 or .png, so
        // these tests need no real media. The files have to exist, though, because a missing
        // source gets its own error.
        EXPECT_TRUE(mkdirAll(pathDir(tmp.join(rel))));
        EXPECT_TRUE(writeFile(tmp.join(rel), content));
        return rel;
    }

    // The other fields keep their defaults, so a test sets just what it is about. A hasta of 0
    // stands for the end of the clip once normEscena has seen it.
    static Escena make(std::string tipo, double desde, double hasta) {
        Escena e;
        e.tipo = std::move(tipo);
        e.desde = desde;
        e.hasta = hasta;
        return e;
    }
};

// Success gives an empty text, so comparing with an expected message also fails when the call was
// meant to be refused and was not.
std::string errText(const Result<std::optional<Escena>>& r) {
    return r ? std::string() : r.error().text();
}

TEST_F(EscenasTest, NormEscenaKindsAndWindow) {
    std::string video = put("importados/a.mp4");

    // Absent, empty and "ninguna" remove the layout.
    for (const char* t : {"", "   ", "Ninguna", "NINGUNA"}) {
        // The result has two layers: the outer one says whether the input was accepted, the inner
        // optional whether a layout remains. Removing a layout is a success with nothing inside.
        // The last argument is the clip's length in seconds.
        auto r = normEscena(ws, make(t, 0, 0), 3);
        ASSERT_TRUE(r) << t;
        EXPECT_FALSE(r->has_value()) << t;
    }
    auto none = normEscena(ws, std::nullopt, 3);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    // Accents, capitals, hyphens and outer spaces in the kind are forgiven, but one fixed spelling
    // is stored, so later code can compare plain strings.
    struct Case {
        std::string tipo, stored;
    } kinds[] = {{"Antes y después", "antesdespues"},
                 {"antes-despues", "antesdespues"},
                 {"Cuadrícula", "cuadricula"},
                 {" MARCO ", "marco"},
                 {"Dividir", "dividir"}};
    for (const auto& c : kinds) {
        Escena e = make(c.tipo, 0, 0);
        // The before and after kind is refused without a source, so all the cases get one and the
        // loop can treat them alike.
        e.src = video;
        auto r = normEscena(ws, e, 3);
        ASSERT_TRUE(r) << c.tipo << ": " << errText(r);
        ASSERT_TRUE(r->has_value());
        EXPECT_EQ((*r)->tipo, c.stored);
    }
    EXPECT_EQ(errText(normEscena(ws, make("grid", 0, 0), 3)), "escena: dividir, marco, cuadricula o antesdespues");

    // The window: hasta 0 or past the clip becomes the clip's length.
    auto r = normEscena(ws, make("marco", 1, 0), 3);
    // With desde 1 and hasta 0 the window becomes 1 to 3, two seconds long. The same holds for a
    // hasta of 7, which is cut back and not refused.
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->hasta, 3);
    r = normEscena(ws, make("marco", 1, 7), 3);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->hasta, 3);
    const std::string corta = "la escena dura al menos 0.9 s dentro del clip (que dura 3.00 s)";
    // The length is measured after hasta is filled in: from 2.5 to 3 leaves 0.5 s, under the
    // minimum of 0.9. A negative start gets the same message even though its window would last 2.5
    // s.
    EXPECT_EQ(errText(normEscena(ws, make("marco", 2.5, 0), 3)), corta);
    EXPECT_EQ(errText(normEscena(ws, make("marco", -0.5, 2), 3)), corta);
    // In doubles 3 - 2.1 comes out a hair below 0.9, so a comparison without some tolerance would
    // refuse this window.
    EXPECT_TRUE(normEscena(ws, make("marco", 2.1, 3), 3)) << "a window of exactly 0.9 s fits";
    // Both ends are rounded to thousandths, 0.12345 to 0.123 and 1.98765 to 1.988. The graph text
    // prints times with three decimals too.
    r = normEscena(ws, make("marco", 0.12345, 1.98765), 3);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->desde, 0.123);
    EXPECT_EQ((*r)->hasta, 1.988);
}

TEST_F(EscenasTest, NormEscenaFieldsByKind) {
    std::string video = put("importados/a.mp4");
    std::string image = put("imagenes/b.png");

    // All the optional fields are filled in, to show that those a frame does not use come back
    // empty and just the colour stays, with its capitals as typed.
    Escena m = make("marco", 0, 0);
    m.color = "#AbCdEf";
    m.src = video;
    m.srcs = {video};
    m.lado = "arriba";
    auto r = normEscena(ws, m, 3);
    ASSERT_TRUE(r) << errText(r);
    EXPECT_EQ((*r)->color, "#AbCdEf");
    EXPECT_EQ((*r)->src, "");
    EXPECT_TRUE((*r)->srcs.empty());
    EXPECT_EQ((*r)->lado, "");

    // A split without a side gets "abajo", and without src it is still accepted, since a panel of
    // plain colour takes its place. The list srcs belongs to the grid and is dropped.
    Escena d = make("dividir", 0, 0);
    d.srcs = {video};
    r = normEscena(ws, d, 3);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->lado, "abajo");
    EXPECT_TRUE((*r)->srcs.empty());
    d.lado = "Izquierda";
    d.src = image;
    r = normEscena(ws, d, 3);
    ASSERT_TRUE(r) << errText(r);
    EXPECT_EQ((*r)->lado, "izquierda");
    EXPECT_EQ((*r)->src, image);
    d.lado = "centro";
    EXPECT_EQ(errText(normEscena(ws, d, 3)), "lado: abajo, arriba, izquierda o derecha (donde queda el video)");
    // The wrong side is cleared first, otherwise its error could hide the one about the colour.
    d.lado = "";
    // In turn: a digit short, no hash sign, a letter that is not hexadecimal, and a colour name.
    // The chain writes the digits straight into the graph, so no other form is let through.
    for (const char* bad : {"#12345", "123456", "#12345g", "red"}) {
        d.color = bad;
        EXPECT_EQ(errText(normEscena(ws, d, 3)), "color como #rrggbb") << bad;
    }

    Escena g = make("cuadricula", 0, 0);
    g.color = "#000000";
    g.src = video;
    // The same image eight times: repeated sources are allowed and counted one by one, and eight
    // is the last accepted size. The ninth, added below, is refused.
    g.srcs = std::vector<std::string>(8, image);
    r = normEscena(ws, g, 3);
    ASSERT_TRUE(r) << errText(r);
    EXPECT_EQ((*r)->color, "");
    EXPECT_EQ((*r)->src, "");
    EXPECT_EQ((*r)->srcs.size(), 8u);
    g.srcs.push_back(video);
    EXPECT_EQ(errText(normEscena(ws, g, 3)), "la cuadrícula lleva hasta 8 cosas alrededor");

    Escena a = make("antesdespues", 0, 0);
    a.color = "#ffffff";
    // A source in srcs does not count as the "before" picture; this kind reads src alone, so the
    // first call is refused and the second, with src set, passes and empties the list.
    a.srcs = {video};
    EXPECT_EQ(errText(normEscena(ws, a, 3)), "el antes y después necesita el «antes»: src, un video o una imagen");
    a.src = video;
    r = normEscena(ws, a, 3);
    ASSERT_TRUE(r) << errText(r);
    EXPECT_EQ((*r)->color, "");
    EXPECT_TRUE((*r)->srcs.empty());
}

TEST_F(EscenasTest, NormEscenaChecksSources) {
    put("notas.txt");
    // A second temporary folder supplies a file that does exist outside the workspace. Its refusal
    // is therefore about where it lies and not about being absent.
    TempDir other{"fuera"};
    std::string outside = other.join("fuera.mp4");
    ASSERT_TRUE(writeFile(outside, "x"));
    struct Case {
        std::string src, want;
    } cases[] = {
        {"../fuera.mp4", "«../fuera.mp4» está fuera de la carpeta de trabajo"},
        {outside, "«" + outside + "» está fuera de la carpeta de trabajo"},
        {"notas.txt", "«notas.txt» no es un video ni una imagen"},
        {"importados/falta.mp4", "no encontré «importados/falta.mp4»"},
    };
    // The same four paths go in once through src and once through srcs, and both ways have to give
    // the same message, with the path quoted as it was written.
    for (const auto& c : cases) {
        Escena a = make("antesdespues", 0, 0);
        a.src = c.src;
        EXPECT_EQ(errText(normEscena(ws, a, 3)), c.want) << c.src;
        Escena g = make("cuadricula", 0, 0);
        g.srcs = {c.src};
        EXPECT_EQ(errText(normEscena(ws, g, 3)), c.want) << c.src;
    }
    // An absolute path inside the work folder is kept as given.
    std::string abs = tmp.join(put("importados/c.mp4"));
    Escena d = make("dividir", 0, 0);
    d.src = abs;
    auto r = normEscena(ws, d, 3);
    ASSERT_TRUE(r) << errText(r);
    EXPECT_EQ((*r)->src, abs);
}

TEST_F(EscenasTest, HelpersAndEasing) {
    // Sizes go down to an even number, because yuv420p halves both dimensions: 1497.6 gives 1496
    // and 23.04 gives 22. The floor is 2, so 1.5 and 0 do not end as an empty picture.
    EXPECT_EQ(evenSize(1497.6), 1496);
    EXPECT_EQ(evenSize(23.04), 22);
    EXPECT_EQ(evenSize(1.5), 2);
    EXPECT_EQ(evenSize(0), 2);
    EXPECT_EQ(etiquetas("v_t", 3), "[v_t0][v_t1][v_t2]");
    EXPECT_EQ(escenaE("t", 3), kE3);
    // The time expression is pasted in as text, so the caller brings its own parentheses. Without
    // them 2.250-(t+0.500) would turn into 2.250-t+0.500 and the closing ramp would come a second
    // late.
    EXPECT_EQ(escenaE("(t+0.500)", 2.25),
              "st(0\\,clip(min((t+0.500)/0.450\\,(2.250-(t+0.500))/0.450)\\,0\\,1));ld(0)*ld(0)*(3-2*ld(0))");
}

TEST_F(EscenasTest, DividirAt1080p30) {
    InputList in;
    in.add({"-i", "clip.mp4"});
    // The numbers after the labels are the width, the lead-in in seconds, the height and the frame
    // rate. The graph reads from [v2sin] and must end in [v2], the label the next stage looks for.
    auto segs = escenaChain(ws, in, make("dividir", 1, 4), "v2sin", "v2", 1920, 0, 1080, 30);
    ASSERT_TRUE(segs) << segs.error().text();
    // Three steps: cut the window out of one copy of the clip, build the layout on it, and lay it
    // over the other copy. At 30 fps seconds 1 to 4 are frames 30 to 119; trim excludes its end,
    // hence 120, while between() includes both ends. The clip slides 270 down, which centres it in
    // the lower half, as the 540 high panel drops from y = -540 to 0. tpad then puts back the 30
    // frames before the window.
    std::vector<std::string> want{
        "[v2sin]split[v2_k][v2_w];[v2_w]trim=start_frame=30:end_frame=120,setpts=PTS-STARTPTS[v2_seg]",
        "[v2_seg]split[v2_1][v2_2];[v2_1]drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill[v2_bk];"
        "color=c=0x16161a:s=1920x540:r=30:d=3.000,format=yuv420p[v2_pn];[v2_bk][v2_2]overlay=x='0':y='270*(" +
            kE3 + ")'[v2_t1];[v2_t1][v2_pn]overlay=x='0':y='540*((" + kE3 + ")-1)'[v2_comp]",
        "[v2_comp]format=yuv420p,tpad=start=30:color=black,setpts=PTS-STARTPTS[v2_c];[v2_k][v2_c]overlay=0:0:"
        "eof_action=pass:enable='between(n\\,30\\,119)',format=yuv420p,settb=1/30[v2]"};
    EXPECT_EQ(*segs, want);
    EXPECT_EQ(in.next, 1) << "a colour panel takes no input";

    // The sides, and the lead-in of an incoming transition moving the window.
    Escena e = make("dividir", 1, 4);
    // The side names where the video stays. On the left it slides by -480 while the panel enters
    // from the right edge, x going from 1920 to 960.
    e.lado = "izquierda";
    e.color = "#FF0000";
    segs = escenaChain(ws, in, e, "v0sin", "v0", 1920, 0.5, 1080, 30);
    ASSERT_TRUE(segs);
    // With a lead-in of 0.5 s the window moves from 1..4 to 1.5..4.5, so frames 45 to 135. The
    // easing text is unchanged, because its time starts at the window and not at the clip.
    std::string all = join(*segs, ";");
    EXPECT_TRUE(contains(all, "trim=start_frame=45:end_frame=135")) << all;
    EXPECT_TRUE(contains(all, "color=c=0xFF0000:s=960x1080:r=30:d=3.000")) << all;
    EXPECT_TRUE(contains(all, "overlay=x='-480*(" + kE3 + ")':y='0'")) << all;
    EXPECT_TRUE(contains(all, "overlay=x='1920-960*(" + kE3 + ")':y='0'")) << all;
    // The four sides share one rule with the signs and axes changed: the clip moves by a quarter
    // of the frame and the panel by half of it, from outside the picture.
    e.lado = "arriba";
    all = join(*escenaChain(ws, in, e, "v0sin", "v0", 1920, 0, 1080, 30), ";");
    EXPECT_TRUE(contains(all, "overlay=x='0':y='-270*(" + kE3 + ")'")) << all;
    EXPECT_TRUE(contains(all, "overlay=x='0':y='1080-540*(" + kE3 + ")'")) << all;
    e.lado = "derecha";
    all = join(*escenaChain(ws, in, e, "v0sin", "v0", 1920, 0, 1080, 30), ";");
    EXPECT_TRUE(contains(all, "overlay=x='480*(" + kE3 + ")':y='0'")) << all;
    EXPECT_TRUE(contains(all, "overlay=x='960*((" + kE3 + ")-1)':y='0'")) << all;
}

TEST_F(EscenasTest, ShortWindowPassesThrough) {
    InputList in;
    // A window of 0.03 s is 0.9 of a frame at 30 fps, too little to build a layout on. normEscena
    // would refuse it, but the chain can be handed one directly and must still produce [v3], so a
    // null filter joins the two labels.
    auto segs = escenaChain(ws, in, make("marco", 1, 1.03), "v3sin", "v3", 1920, 0, 1080, 30);
    ASSERT_TRUE(segs);
    EXPECT_EQ(*segs, std::vector<std::string>{"[v3sin]null[v3]"});
    EXPECT_TRUE(in.args.empty());
}

TEST_F(EscenasTest, GridGeometry) {
    InputList in;
    auto segs = escenaChain(ws, in, make("cuadricula", 1, 4), "v1sin", "v1", 1920, 0, 1080, 30);
    ASSERT_TRUE(segs) << segs.error().text();
    const auto& s = *segs;
    // In order: the cut of the window, the split, the pictures for the cells, eight overlays, the
    // clip in the middle and the merge back. The indexes below follow from this.
    ASSERT_EQ(s.size(), 1u + 1 + 1 + 8 + 1 + 1);
    EXPECT_EQ(s[1], "[v1_seg]split=3[v1_1][v1_2][v1_3];[v1_1]drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill[v1_c0]");
    // Without sources the clip itself fills the cells, from a third copy scaled to cover 610 by
    // 330 and cropped to it.
    EXPECT_EQ(s[2],
              "[v1_3]scale=610:330:force_original_aspect_ratio=increase,crop=610:330,setsar=1,split=8"
              "[v1_t0][v1_t1][v1_t2][v1_t3][v1_t4][v1_t5][v1_t6][v1_t7]");
    // Columns step by 610 + 22 = 632 and rows by 330 + 22 = 352, starting at 22. The middle place,
    // x=654 and y=374, is missing because the clip settles there.
    const char* cells[8] = {"x=22:y=22",    "x=654:y=22", "x=1286:y=22", "x=22:y=374",
                            "x=1286:y=374", "x=22:y=726", "x=654:y=726", "x=1286:y=726"};
    for (int k = 0; k < 8; k++) {
        // The overlays form a chain: cell k is laid on [v1_ck] and gives [v1_ck+1], so the clip in
        // the middle goes on top of [v1_c8].
        EXPECT_EQ(s[size_t(3 + k)], Sprintf("[v1_c%d][v1_t%d]overlay=%s[v1_c%d]", k, k, cells[k], k + 1));
    }
    // The clip shrinks from the full width to that of a cell: 1 - 0.682292 is 610/1920 to six
    // decimals. eval=frame makes scale work the width out again as t moves, and h=-2 follows the
    // proportions with an even height.
    EXPECT_EQ(s[11], "[v1_2]scale=w='trunc(1920*(1-(0.682292)*(" + kE3 +
                         "))/2)*2':h=-2:eval=frame[v1_ct];[v1_c8][v1_ct]overlay=x='(main_w-overlay_w)/2':y='(main_h-"
                         "overlay_h)/2'[v1_comp]");
    EXPECT_TRUE(in.args.empty());
}

TEST_F(EscenasTest, GridWithThreeSources) {
    std::vector<std::string> srcs{put("importados/a.mp4"), put("imagenes/b.png"), put("importados/c.mp4")};
    Escena e = make("cuadricula", 1, 4);
    e.srcs = srcs;
    InputList in;
    // Four inputs are already in the list, so the sources must be numbered from 4; a chain that
    // counted from 0 would show other clips in the cells.
    for (int i = 0; i < 4; i++) in.add({"-i", Sprintf("clip%d.mp4", i)});
    auto segs = escenaChain(ws, in, e, "v1sin", "v1", 1920, 0, 1080, 30);
    ASSERT_TRUE(segs) << segs.error().text();
    const auto& s = *segs;
    // A source is brought to the project's rate, and its last frame is held for 3.200 s before the
    // cut to 3.000. A short video thus freezes instead of leaving its cells empty, and a long one
    // stops with the window.
    std::string fill =
        "scale=610:330:force_original_aspect_ratio=increase,crop=610:330,setsar=1,fps=30,format=yuv420p,"
        "setpts=PTS-STARTPTS,tpad=stop_mode=clone:stop_duration=3.200,trim=duration=3.000";
    // Eight cells shared among three sources in rotation make 3, 3 and 2 copies. A filter output
    // can be read just once, which is why each source is split into as many labels as it has
    // cells.
    EXPECT_EQ(s[2], "[4:v]" + fill + ",split=3[v1_t0_0][v1_t0_1][v1_t0_2]");
    EXPECT_EQ(s[3], "[5:v]" + fill + ",split=3[v1_t1_0][v1_t1_1][v1_t1_2]");
    EXPECT_EQ(s[4], "[6:v]" + fill + ",split=2[v1_t2_0][v1_t2_1]");
    // The clip's third copy has no use when there are sources, but ffmpeg does not accept a split
    // output left unconnected, so it is thrown away here.
    EXPECT_EQ(s[5], "[v1_3]nullsink");
    // Cell k shows source k % 3 and its copy k / 3: cell 5 takes source 2, copy 1.
    const char* shown[8] = {"v1_t0_0", "v1_t1_0", "v1_t2_0", "v1_t0_1", "v1_t1_1", "v1_t2_1", "v1_t0_2", "v1_t1_2"};
    for (int k = 0; k < 8; k++) EXPECT_TRUE(hasPrefix(s[size_t(6 + k)], Sprintf("[v1_c%d][%s]", k, shown[k]))) << k;
    EXPECT_EQ(in.next, 7);
    // Options apply to the -i that follows them, so their place matters. Sources are read for the
    // window plus 0.2 s; a still image needs -loop and a frame rate to last that long.
    std::vector<std::string> want{
        "-i", "clip0.mp4", "-i", "clip1.mp4",       "-i",    "clip2.mp4", "-i",         "clip3.mp4",
        "-t", "3.200",     "-i", tmp.join(srcs[0]), "-loop", "1",         "-framerate", "30",
        "-t", "3.200",     "-i", tmp.join(srcs[1]), "-t",    "3.200",     "-i",         tmp.join(srcs[2])};
    EXPECT_EQ(in.args, want);

    // One source fills all eight cells.
    e.srcs = {srcs[0]};
    // A fresh list starts again at input 0, and the one source is opened once and split eight
    // ways, not opened eight times.
    InputList one;
    segs = escenaChain(ws, one, e, "v1sin", "v1", 1920, 0, 1080, 30);
    ASSERT_TRUE(segs);
    EXPECT_TRUE(
        hasSuffix((*segs)[2], ",split=8[v1_t0_0][v1_t0_1][v1_t0_2][v1_t0_3][v1_t0_4][v1_t0_5][v1_t0_6][v1_t0_7]"))
        << (*segs)[2];
}

TEST_F(EscenasTest, MarcoAndBeforeAfterSizes) {
    InputList in;
    auto segs = escenaChain(ws, in, make("marco", 1, 4), "v0sin", "v0", 1920, 0, 1080, 30);
    ASSERT_TRUE(segs) << segs.error().text();
    // The card is 0.78 of the frame with both sides made even: 1497.6 by 842.4 gives 1496 by 842.
    // The mask is named after that size and drawn by the chain call itself.
    std::string mask = ws.Hidden("cache") + "/escenas/marco-1496x842.png";
    EXPECT_TRUE(fileExists(mask));
    EXPECT_EQ(in.args, (std::vector<std::string>{"-loop", "1", "-framerate", "30", "-t", "3.200", "-i", mask}));
    // The mask becomes the card's alpha before the scaling, so the round corners grow and shrink
    // with it. The width starts at 1496 * 1.283422, about the full 1920, and eases to 1496, so the
    // clip seems to draw back into its frame. With no colour given, the background is the clip
    // blurred and darkened.
    EXPECT_EQ((*segs)[1],
              "[v0_seg]split[v0_1][v0_2];[v0_1]boxblur=luma_radius=36:luma_power=2,eq=brightness=-0.1:saturation=0.85"
              "[v0_bg];[v0_2]scale=1496:842,format=yuva420p[v0_cv];[0:v]format=gray,setpts=PTS-STARTPTS[v0_mk];"
              "[v0_cv][v0_mk]alphamerge,scale=w='trunc(1496*(1.283422-(0.283422)*(" +
                  kE3 +
                  "))/2)*2':h=-2:eval=frame[v0_cd];[v0_bg][v0_cd]overlay=x='(main_w-overlay_w)/2':y='(main_h-"
                  "overlay_h)/2'[v0_comp]");
    Escena c = make("marco", 1, 4);
    c.color = "#102030";
    // The same list is passed again on purpose, so that this call adds its mask as input 1. A
    // colour replaces the blurred background with a filled box.
    segs = escenaChain(ws, in, c, "v0sin", "v0", 1920, 0, 1080, 30);
    ASSERT_TRUE(segs);
    EXPECT_TRUE(contains((*segs)[1], "[v0_1]drawbox=x=0:y=0:w=iw:h=ih:color=0x102030:t=fill[v0_bg]")) << (*segs)[1];
    EXPECT_TRUE(contains((*segs)[1], "[1:v]format=gray")) << "the second mask input takes the next number";

    Escena a = make("antesdespues", 1, 4);
    a.src = put("imagenes/antes.png");
    InputList ain;
    segs = escenaChain(ws, ain, a, "v0sin", "v0", 1920, 0, 1080, 30);
    ASSERT_TRUE(segs) << segs.error().text();
    const std::string& t = (*segs)[1];
    // Where the dividing line stands, as a share of the width. It eases from 1 at t = 0 to 0.5 at
    // t = 0.9, then swings by 0.15 either way with a period of 2.6 s: at t = 1.55 the sine is 1
    // and the line is at 0.65. The last factor brings the swing in over half a second, so there is
    // no jerk.
    std::string X =
        "1-0.5*(st(1\\,clip(t/0.9\\,0\\,1));ld(1)*ld(1)*(3-2*ld(1)))+0.15*sin(2*PI*(t-0.9)/2.6)*clip((t-0.9)/"
        "0.5\\,0\\,1)";
    EXPECT_TRUE(hasPrefix(t, "[0:v]scale=1920:1080:force_original_aspect_ratio=increase")) << t;
    // The line is 8 pixels wide and is drawn 4 to the left of X, so its middle lies on the edge of
    // the mask.
    EXPECT_TRUE(contains(t, "color=c=white:s=8x1080:r=30:d=3.000[v0_ln]")) << t;
    EXPECT_TRUE(contains(t, "[v0_mb][v0_mw]overlay=x='1920*(" + X + ")':y=0,format=gbrp[v0_mk]")) << t;
    EXPECT_TRUE(contains(t, "[v0_mm][v0_ln]overlay=x='1920*(" + X + ")-4':y=0")) << t;
    EXPECT_TRUE(
        contains(t, "text='ANTES':fontsize=41:fontcolor=white:box=1:boxcolor=black@0.45:boxborderw=13:x=80:y=54"))
        << t;
    // The right label is placed by its own drawn width tw, which leaves 80 pixels to the edge,
    // like the left one, whatever the text measures.
    EXPECT_TRUE(contains(
        t, "text='DESPUÉS':fontsize=41:fontcolor=white:box=1:boxcolor=black@0.45:boxborderw=13:x=w-tw-80:y=54"))
        << t;
}

TEST_F(EscenasTest, StillMomentAndSourceInputs) {
    Escena e = make("dividir", 1, 3.5);
    e.src = put("importados/panel.mp4");
    // Asks for a still half a second into the window instead of the moving layout. A still run
    // begins at its own t = 0, so the moment has to be added to the time in the easing.
    e.quieto = 0.5;
    InputList in;
    auto segs = escenaChain(ws, in, e, "v0sin", "v0", 1280, 0, 720, 25);
    ASSERT_TRUE(segs);
    std::string all = join(*segs, ";");
    // The window's frame limits give way to a range from 0 to 1048576, so the first frame that
    // arrives gets the layout wherever in the clip it was taken.
    EXPECT_TRUE(contains(all, "trim=start_frame=0:end_frame=1048576")) << all;
    EXPECT_TRUE(contains(all, "min((t+0.500)/0.450\\,(2.500-(t+0.500))/0.450)")) << all;
    EXPECT_TRUE(contains(all, "enable='between(n\\,0\\,1048575)'")) << all;
    // The panel's video is moved on by the same 0.5 s with a seek before its -i, so that panel and
    // easing show the same moment. The length is still the window's 2.5 s plus 0.2.
    EXPECT_EQ(in.args, (std::vector<std::string>{"-ss", "0.500", "-t", "2.700", "-i", tmp.join(e.src)}));

    // A source that left the work folder after the check stops the build.
    e.src = "../fuera.mp4";
    auto bad = escenaChain(ws, in, e, "v0sin", "v0", 1280, 0, 720, 25);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), std::string(kErrOutside));
    // So does a colour that was written into the project file by hand.
    Escena m = make("marco", 0, 2);
    // This text would close the box filter and add another one to the graph. The chain checks the
    // colour again and does not rely on normEscena having run.
    m.color = "#000000:t=fill[x];[x]null";
    bad = escenaChain(ws, in, m, "v0sin", "v0", 1280, 0, 720, 25);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "color como #rrggbb");
}

// Reads an 8-bit PNG: width, height, channels and pixels.
struct Png {
    // These zeros are what a caller sees when the file could not be opened or has no valid header.
    int w = 0, h = 0, channels = 0;
    std::vector<uint8_t> pix;
};
Png readPng(const std::string& path) {
    Png out;
    png_image img{};
    // libpng wants the structure zeroed and the version set before the first call. The format is
    // then left as the file has it, so the channel count tells how the image was stored.
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return out;
    out.channels = PNG_IMAGE_SAMPLE_CHANNELS(img.format);
    out.w = int(img.width);
    out.h = int(img.height);
    out.pix.resize(PNG_IMAGE_SIZE(img));
    // A failure while reading the pixels leaves the size filled in but no pixels, so both have to
    // be looked at to tell a bad file.
    if (!png_image_finish_read(&img, nullptr, out.pix.data(), 0, nullptr)) out.pix.clear();
    return out;
}

TEST_F(EscenasTest, FrameMaskDrawnOnceBySize) {
    auto path = mascaraMarco(ws, 100, 60);
    ASSERT_TRUE(path) << path.error().text();
    EXPECT_EQ(*path, ws.Hidden("cache") + "/escenas/marco-100x60.png");
    Png m = readPng(*path);
    // One channel means plain grey, which the pixel lookup below counts on: it steps by the width
    // alone. These are assertions that stop the test, since a smaller image would be read past its
    // end.
    ASSERT_EQ(m.channels, 1);
    ASSERT_EQ(m.w, 100);
    ASSERT_EQ(m.h, 60);
    auto at = [&](int i, int j) { return int(m.pix[size_t(j * m.w + i)]); };
    EXPECT_EQ(at(0, 0), 0);     // outside the rounded corner (r = 4.2)
    EXPECT_EQ(at(50, 0), 255);  // the straight edge
    EXPECT_EQ(at(50, 30), 255);
    EXPECT_EQ(at(99, 59), 0);
    int partial = at(1, 1);  // dx = dy = 2.7: coverage 4.2 - 3.818 + 0.5 = 0.882
    // The pixel is measured from its centre, 4.2 - 1.5 = 2.7 on both axes. The coverage of 0.882
    // times 255 is about 224.8, and the fraction is dropped.
    EXPECT_EQ(partial, 224);

    // An existing mask is used as it is.
    ASSERT_TRUE(writeFile(*path, "otra"));
    // The file no longer holds a PNG and the call still succeeds, so the size in the name is all
    // that decides. A change to how masks are drawn would not reach those already in the cache.
    ASSERT_TRUE(mascaraMarco(ws, 100, 60));
    EXPECT_EQ(*readFile(*path), "otra");
}

// The four layouts run in this ffmpeg on generated media.
class EscenasFFmpegTest : public EscenasTest {
protected:
    FF ff = FindFF();
    std::string clip;

    void SetUp() override {
        // The base setup comes first because it gives the workspace its root; the folders asked
        // for below depend on it.
        EscenasTest::SetUp();
        ASSERT_FALSE(ff.ffmpeg.empty());
        clip = makeTestVideo(ws.Folder("importados"), 2, 320, 180, {.fps = 30, .name = "clip.mp4"});
        ASSERT_FALSE(clip.empty());
        // Shorter than the windows it is used in, square and at another frame rate, so the crop,
        // the rate change and the held last frame all have work to do.
        ASSERT_FALSE(makeTestVideo(ws.Folder("importados"), 1, 200, 200, {.fps = 25, .name = "corto.mp4"}).empty());
        ASSERT_TRUE(mkdirAll(ws.Folder("imagenes")));
        ASSERT_FALSE(makeTestPNG(ws.Folder("imagenes"), 64, 48, "foto.png").empty());
        // The renderer places its font beside the graph; a system font stands in.
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", tmp.join("font.ttf"));
    }

    // Renders the clip through the layout into out; the error of the run.
    Result<void> render(const Escena& e, const std::string& out, int frames = 0) {
        InputList in;
        // The clip is added before the chain runs, so it takes input 0 and the layout's own inputs
        // follow it. The first filter gives it the fixed rate and format under the label the chain
        // reads.
        int k = in.add({"-i", clip});
        std::vector<std::string> fc{Sprintf("[%d:v]fps=30,format=yuv420p,setsar=1[v0sin]", k)};
        auto segs = TRY(escenaChain(ws, in, e, "v0sin", "v0", 320, 0, 180, 30));
        fc.insert(fc.end(), segs.begin(), segs.end());
        std::vector<std::string> args = in.args;
        args.insert(args.end(), {"-filter_complex", join(fc, ";"), "-map", "[v0]"});
        // A still needs one frame; 0 leaves the limit out and renders the whole clip.
        if (frames > 0) args.insert(args.end(), {"-frames:v", Sprintf("%d", frames)});
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", out});
        return ff.RunProgressEspera(Context::background(), tmp.path(), nullptr, 2, args, 0);
    }

    double duration(const std::string& path) {
        auto mi = ff.Probe(Context::background(), path);
        // A file that cannot be probed counts as -1, far enough from a real length for the
        // comparison to fail.
        return mi ? mi->duration : -1;
    }

    // The RGB of one pixel of the frame at t seconds.
    std::array<int, 3> pixel(const std::string& video, double t, int x, int y) {
        std::string raw = tmp.join("px.rgb");
        // The conversion to RGB goes before the crop, because in yuv420p the colour is shared by
        // blocks of two by two and a single pixel cannot be cut out.
        EXPECT_TRUE(
            runTestFFmpeg({"-ss", Sprintf("%.3f", t), "-i", video, "-frames:v", "1", "-vf",
                           Sprintf("format=rgb24,crop=1:1:%d:%d", x, y), "-f", "rawvideo", "-pix_fmt", "rgb24", raw}));
        std::string b = readFile(raw).value_or("");
        if (b.size() < 3) return {-1, -1, -1};
        // char may be signed, so without the cast a bright value such as 0xE0 would come out
        // negative.
        return {uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2])};
    }
};

TEST_F(EscenasFFmpegTest, AllFourLayoutsRender) {
    struct Case {
        std::string name;
        Escena e;
    };
    std::vector<Case> cases;
    cases.push_back({"dividir-color", make("dividir", 0.5, 1.7)});
    {
        Escena e = make("dividir", 0.3, 1.8);
        e.lado = "izquierda";
        e.src = "Videos importados/corto.mp4";
        cases.push_back({"dividir-video", e});
    }
    {
        Escena e = make("dividir", 0.3, 1.8);
        e.lado = "arriba";
        e.src = "Imágenes/foto.png";
        cases.push_back({"dividir-imagen", e});
    }
    cases.push_back({"marco-borroso", make("marco", 0.3, 1.8)});
    {
        Escena e = make("marco", 0.3, 1.8);
        e.color = "#203040";
        cases.push_back({"marco-color", e});
    }
    cases.push_back({"cuadricula-sola", make("cuadricula", 0.3, 1.8)});
    {
        Escena e = make("cuadricula", 0.3, 1.8);
        // The first and third source are the same file, once by its path in the workspace and once
        // by its absolute path; both forms must open.
        e.srcs = {"Videos importados/corto.mp4", "Imágenes/foto.png", tmp.join("Videos importados/corto.mp4")};
        cases.push_back({"cuadricula-fuentes", e});
    }
    {
        // This window runs to the clip's last moment, so there is no plain clip left after the
        // layout.
        Escena e = make("antesdespues", 0.3, 2);
        e.src = "Imágenes/foto.png";
        cases.push_back({"antesdespues", e});
    }
    for (const auto& c : cases) {
        std::string out = tmp.join(c.name + ".mp4");
        auto r = render(c.e, out);
        ASSERT_TRUE(r) << c.name << ": " << r.error().text();
        // A layout must not change the clip's length. Looped images and held frames are read for
        // longer than the window, and the result still has to last 2 s.
        EXPECT_NEAR(duration(out), 2.0, 0.05) << c.name;
    }

    // Inside the window the panel covers the top half; before it the clip is untouched.
    std::string split = tmp.join("dividir-color.mp4");
    // At 1.1 s the layout is 0.6 s into its window, past the 0.45 s entrance, so the panel is at
    // rest. The colours are those of the default panel, 0x16161a, with 6 levels of slack for the
    // video encoding.
    auto inside = pixel(split, 1.1, 160, 20);
    EXPECT_NEAR(inside[0], 0x16, 6);
    EXPECT_NEAR(inside[1], 0x16, 6);
    EXPECT_NEAR(inside[2], 0x1a, 6);
    // The window opens at 0.5, so 0.2 falls before it. The same pixel must differ clearly from the
    // panel, by over 30 levels summed over the three channels.
    auto before = pixel(split, 0.2, 160, 20);
    EXPECT_GT(std::abs(before[0] - 0x16) + std::abs(before[1] - 0x16) + std::abs(before[2] - 0x1a), 30);
}

TEST_F(EscenasFFmpegTest, StillOfEachLayoutRenders) {
    for (const char* tipo : {"dividir", "marco", "cuadricula", "antesdespues"}) {
        Escena e = make(tipo, 0.3, 1.8);
        if (e.tipo == "antesdespues") e.src = "Videos importados/corto.mp4";
        // One second into a window of 1.5 s. Just one frame is rendered, so the graph has to give
        // its picture at once and not after the window's start.
        e.quieto = 1.0;
        std::string out = tmp.join(std::string("quieto-") + tipo + ".mp4");
        auto r = render(e, out, 1);
        ASSERT_TRUE(r) << tipo << ": " << r.error().text();
        EXPECT_TRUE(fileExists(out)) << tipo;
    }
}

}  // namespace
}  // namespace studio

// set_clip stores a layout only as normEscena leaves it.
namespace studio::testing {
namespace {

struct EscenaSetClip : SequenceTest {};

TEST_F(EscenaSetClip, LayoutsGoThroughTheCheck) {
    std::string v = video("tres.mp4", 3);
    std::string img = image("antes.png");
    Project p = seq({clip("c1", v, 0, 3)});

    // The %q verb quotes the path, as a JSON string needs. The request leaves hasta out, and the
    // stored layout must have it filled with the clip's 3 s.
    ASSERT_TRUE(
        run(p, Sprintf(R"({"op":"set_clip","id":"c1","escena":{"tipo":"Antes y después","desde":1,"src":%q}})", img)));
    ASSERT_TRUE(p.clips[0].escena.has_value());
    EXPECT_EQ(p.clips[0].escena->tipo, "antesdespues");
    EXPECT_EQ(p.clips[0].escena->hasta, 3);
    EXPECT_EQ(p.clips[0].escena->src, img);

    EXPECT_EQ(runErr(p, R"({"op":"set_clip","id":"c1","escena":{"tipo":"grid"}})"),
              "escena: dividir, marco, cuadricula o antesdespues");
    EXPECT_EQ(runErr(p, R"({"op":"set_clip","id":"c1","escena":{"tipo":"marco","desde":2.5}})"),
              "la escena dura al menos 0.9 s dentro del clip (que dura 3.00 s)");
    // The two refused requests must not have touched the clip: the layout stored before them is
    // still there.
    EXPECT_EQ(p.clips[0].escena->tipo, "antesdespues");

    // Removing goes through the same check, which answers with no layout, and the clip's optional
    // is emptied rather than keeping a layout with an empty kind.
    ASSERT_TRUE(run(p, R"({"op":"set_clip","id":"c1","escena":{"tipo":"Ninguna"}})"));
    EXPECT_FALSE(p.clips[0].escena.has_value());
}

}  // namespace
}  // namespace studio::testing
