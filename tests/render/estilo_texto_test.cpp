// Texts in a style: drawn with the style's own subtitle font and colours,
// and the same font found by name by the subtitle file's renderer.
#include <gtest/gtest.h>

#include "render/fixture.h"
#include "render/renderer.h"
#include "styles/estilos.h"

using namespace studio;
using namespace studio::testing;

namespace {

// Joins gtest's test life cycle with the render fixture, so each test body can call media(),
// project(), scratch() and app directly as inherited members.
struct EstiloTextoTest : ::testing::Test, RenderFixture {};

}  // namespace

TEST_F(EstiloTextoTest, ATextInAStyleUsesTheStylesFont) {
    std::string v = makeTestVideo(media(), 1, 320, 180, {.fps = 25});
    Project p = project("Con estilo", 320, 180, 25);
    p.clips = {clip(v, 0, 1)};
    TextItem t;
    t.id = "t1";
    t.text = "Memphis";
    t.start = 0;
    t.end = 1;
    t.position = "bottom";
    t.size = 120;
    t.estilo = "memphis";
    p.texts.push_back(t);
    // Copied after t is filled, so the two texts differ in id and estilo alone. One filter graph
    // must then name both font files, one for each text.
    TextItem plain = t;
    plain.id = "t2";
    plain.estilo = "";
    p.texts.push_back(plain);
    save(p);
    // Reloading makes the graph come from what was stored, so a style lost in saving would fail
    // here.
    p = load(p.id);

    std::string dir = scratch("grafo");
    // The folder has to exist first: buildArgs puts the style's font there, and the check below
    // compares its bytes with the style's own file.
    ASSERT_TRUE(mkdirAll(dir));
    auto g = app->Renderer->buildArgs(Context::background(), p, dir, GraphScope{});
    ASSERT_TRUE(g) << g.error().text();
    std::string filter = g->filter();
    EXPECT_TRUE(contains(filter, "fontfile=estilo-memphis.ttf")) << filter;
    EXPECT_TRUE(contains(filter, "fontfile=font.ttf")) << filter;
    // The look's text colour, as the style writes it.
    std::string color = hexDe(app->Estilos->Info("memphis")->subtitulos->color).substr(1);
    EXPECT_TRUE(contains(filter, "fontcolor=0x" + color)) << filter;
    EXPECT_EQ(*readFile(dir + "/estilo-memphis.ttf"), *app->Estilos->Archivo("memphis/fuentes/subtitulos.ttf"));

    // The still is drawn by the real ffmpeg with that font.
    std::string still = scratch("cuadro") + "/c.png";
    auto [warnings, r] = app->Renderer->Still(Context::background(), p, still, 0, 0.5);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(fileExists(still));
}

TEST_F(EstiloTextoTest, TheSubtitleFileFindsTheStylesFontByName) {
    std::string dir = scratch("subs");
    ASSERT_TRUE(mkdirAll(dir));
    auto looks = app->Estilos->subsParaRender({"memphis"}, dir);
    ASSERT_TRUE(looks["memphis"]);
    std::string familia = looks["memphis"]->familia;
    // Asserted first, because the log search below spells this name out.
    ASSERT_EQ(familia, "Kelm Memphis Sub");
    std::string ass =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 180\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, Bold, Italic, Alignment\n"
        "Style: Default," + familia + ",24,&H00FFFFFF,0,0,2\n\n[Events]\n"
        "Format: Layer, Start, End, Style, Text\nDialogue: 0,0:00:00.00,0:00:01.00,Default,Hola\n";
    ASSERT_TRUE(writeFile(dir + "/subs.ass", ass));
    ProcessSpec spec;
    spec.path = testFFmpeg();
    // Running inside dir lets the filter use the bare names subs.ass and ".", so no path needs
    // escaping in the filter string.
    spec.dir = dir;
    // The verbose level is needed because libass's font choice is not logged at ffmpeg's default
    // level.
    spec.args = {"-hide_banner", "-loglevel", "verbose", "-f", "lavfi", "-i", "color=c=black:s=320x180:d=0.5",
                 "-vf", "subtitles=filename=subs.ass:fontsdir=.", "-frames:v", "1", "-f", "null", "-"};
    auto run = runProcess(Context::background(), spec);
    ASSERT_TRUE(run.ok()) << run.err;
    size_t at = run.err.find("fontselect: (Kelm Memphis Sub,");
    ASSERT_NE(at, std::string::npos) << run.err;
    std::string line = run.err.substr(at, run.err.find('\n', at) - at);
    // The name before the arrow is the font requested; a fallback would show after it, so the
    // right side is what proves the match.
    EXPECT_TRUE(contains(line, "-> KelmMemphisSub")) << line;
}
