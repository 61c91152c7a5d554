// The layer stage of the export graph: frames of ready layers over the
// picture, layers behind the person with their cut-outs and defocus, the
// negative flash, the camera move, and the messages of layers that are not
// ready. The statuses come from fakes here; layers_render_test.cpp draws
// real frames and masks.
#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "base/strings.h"
#include "render/graph_fixture.h"
#include "render/layer_stage.h"

namespace studio {
namespace {

using testing::track;

// The fakes installed in SetUp look these maps up at each build, so a test may edit a map between
// two builds and the next build sees the change.
class LayerGraph : public testing::GraphTest {
protected:
    std::map<std::string, LayerStatus> statuses;  // by layer id; missing: not ready
    std::map<std::string, PersonaStatus> personas;
    std::map<std::string, ImpactoInfo> impacts;
    // Blur radius as a fraction of the frame's height, by layer id; a layer without an entry gets
    // 0.
    std::map<std::string, double> blur;

    void SetUp() override {
        GraphTest::SetUp();
        // An id with no entry yields a default LayerStatus, which the build refuses as a layer
        // without its frames.
        env.layers.status = [this](const Project&, const Layer& l) {
            auto it = statuses.find(l.id);
            return it == statuses.end() ? LayerStatus{} : it->second;
        };
        env.layers.cache = [](const std::string& key) { return "/cache/capas/" + key; };
        env.layers.persona = [this](const Project&, const Layer& l) -> std::optional<PersonaStatus> {
            auto it = personas.find(l.id);
            if (it == personas.end()) return std::nullopt;
            return it->second;
        };
        env.layers.personaCache = [](const std::string& key) { return "/cache/persona/" + key; };
        env.layers.personaMascara = [](const std::string& key, int64_t n) {
            return Sprintf("/cache/persona/%s/m_%05d.png", key, n);
        };
        env.layers.desenfoque = [this](const Layer& l) { return blur.count(l.id) ? blur[l.id] : 0.0; };
        env.layers.impacto = [this](const Project&, const Layer& l) -> std::optional<ImpactoInfo> {
            auto it = impacts.find(l.id);
            if (it == impacts.end()) return std::nullopt;
            return it->second;
        };
    }

    // One clip of 6 s taken from a 10 s file. AN1 is pushed last, and LayersNotReadyStopTheBuild
    // relies on that when it hides p.tracks.back().
    Project withClip(int w = 1920, int h = 1080) {
        Project p = testing::project();
        p.width = w;
        p.height = h;
        p.tracks.push_back(track("AN1", "anim"));
        Clip c;
        c.id = "c1";
        c.src = media("v/a.mp4", 10);
        c.in = 0;
        c.out = 6;
        c.volume = 1;
        p.clips = {c};
        return p;
    }
    // Building a layer also registers it as ready, and one with plano "detras" gets a ready person
    // too. A test that wants another status must therefore change the maps after this call, or its
    // change is overwritten.
    Layer layer(const std::string& id, double start, double end, const std::string& plano = "") {
        Layer l;
        l.id = id;
        l.name = "Capa " + id;
        l.dir = id;
        l.start = start;
        l.end = end;
        l.track = "AN1";
        l.plano = plano;
        LayerStatus st;
        st.ready = true;
        st.key = "key" + id;
        statuses[id] = st;
        if (plano == "detras") {
            PersonaStatus ps;
            ps.ready = true;
            ps.key = "per" + id;
            personas[id] = ps;
        }
        return l;
    }
    // The chains from the layer stage on (after the join).
    std::string chains(const graph& g) { return join(g.fc, ";"); }
};

// The frames are padded with 1 s of transparent black, so frame 0 of the sequence falls on the
// layer's start. eof_action=pass lets the picture go on alone once the frames run out.
TEST_F(LayerGraph, FrontLayerFramesShowFromStartToEnd) {
    Project p = withClip();
    p.layers = {layer("a", 1, 3)};
    graph g = mustBuild(p);
    std::string in = join(g.in, " ");
    EXPECT_TRUE(contains(in, "-framerate 30 -start_number 0 -i /cache/capas/keya/f_%05d.png")) << in;
    EXPECT_TRUE(contains(chains(g), "scale=1920:1080,format=rgba,tpad=start_duration=1.000:color=black@0.0,"
                                    "setpts=PTS-STARTPTS[ly0];[vc][ly0]overlay=0:0:format=auto:eof_action=pass:"
                                    "enable='between(t\\,1.000\\,3.000)'[vl0]"))
        << chains(g);
    EXPECT_EQ(g.vout, "vl0");

    // A sound build reads no layer.
    GraphScope sound;
    // The project still holds the ready layer, so only the scope can keep its frames out of the
    // inputs.
    sound.kind = GraphScope::sound;
    auto s = buildArgs(Context::background(), env, p, work, sound);
    ASSERT_TRUE(s);
    EXPECT_FALSE(contains(join(s->in, " "), "f_%05d.png"));
}

TEST_F(LayerGraph, TwoBehindLayersEachCutFromItsOwnCopy) {
    Project p = withClip();
    p.layers = {layer("a", 1, 3, "detras"), layer("b", 2, 4, "detras"), layer("c", 0, 5)};
    graph g = mustBuild(p);
    std::string fc = chains(g);
    // One copy for the base and one for each of the two layers behind the person; the front layer
    // "c" needs none.
    EXPECT_TRUE(contains(fc, "[vc]split=3[vbase][vper0][vper1]")) << fc;
    // Both layers' frames in order, then both persons, each from its copy.
    size_t ly0 = fc.find("[vbase][ly0]overlay"), ly1 = fc.find("[vl0][ly1]overlay");
    // Both cut-outs must come after both layers' frames: "a" and "b" overlap from 2 s to 3 s, and
    // a cut-out drawn between them would be covered by the frames of "b".
    size_t pc0 = fc.find("[vl1][pc0]overlay"), pc1 = fc.find("[vpc0][pc1]overlay");
    // npos is the largest size_t, so without these checks a missing chain could pass as the right
    // side of EXPECT_LT.
    ASSERT_NE(ly0, std::string::npos);
    ASSERT_NE(ly1, std::string::npos);
    ASSERT_NE(pc0, std::string::npos);
    ASSERT_NE(pc1, std::string::npos);
    EXPECT_LT(ly0, ly1);
    EXPECT_LT(ly1, pc0);
    EXPECT_LT(pc0, pc1);
    // Each copy is trimmed one second after its layer's end: "a" ends at 3 and is cut at 4, "b"
    // ends at 4 and is cut at 5.
    EXPECT_TRUE(contains(fc, "[vper0]trim=end=4.000,format=yuva420p[pv0]")) << fc;
    EXPECT_TRUE(contains(fc, "[vper1]trim=end=5.000,format=yuva420p[pv1]")) << fc;
    EXPECT_TRUE(contains(join(g.in, " "), "-i /cache/persona/pera/m_%05d.png"));
    // The mask's padding is opaque black, which means alpha 0 once merged: no person is drawn
    // before the layer starts.
    EXPECT_TRUE(contains(fc, mascaraPersona(1920, 1080) + ",tpad=start_duration=1.000:color=black,"));
    // The front layer comes after the persons, numbered after the behind ones.
    EXPECT_TRUE(contains(fc, "[vpc1][ly2]overlay")) << fc;
    // Numbers follow the drawing order, not the start times: "c" starts first, at 0 s, and is
    // still drawn last.
    EXPECT_EQ(g.vout, "vl2");
}

TEST_F(LayerGraph, DefocusBehindThePerson) {
    struct Case {
        int h;
        double frac;
        double len;
        std::string blur, fade;
    };
    // The radius is the height times the fraction, truncated: 1080 * 0.03125 = 33.75 gives 33, and
    // 720 * 0.015625 = 11.25 gives 11. The 1 s layer fades over a third of its length, 0.333 s,
    // while the 3 s ones stop at 0.600 s. The fade out ends with the layer: 4 - 0.6 = 3.4.
    for (const Case& c : {Case{1080, 0.03125, 1, "boxblur=33:2", "fade=t=in:st=1.000:d=0.333"},
                          Case{1080, 0.015625, 3, "boxblur=16:2", "fade=t=in:st=1.000:d=0.600"},
                          Case{720, 0.015625, 3, "boxblur=11:2", "fade=t=out:st=3.400:d=0.600"}}) {
        SCOPED_TRACE(c.blur);
        Project p = withClip(c.h * 16 / 9, c.h);
        p.layers = {layer("a", 1, 1 + c.len, "detras")};
        blur["a"] = c.frac;
        std::string fc = chains(mustBuild(p));
        // The base is split in a sharp and a blurred copy, and the layer's frames go over their
        // result [vdf0], so the defocus touches the picture but not the layer.
        EXPECT_TRUE(contains(fc, "[vbase]split[dfa0][dfb0];[dfb0]" + c.blur + ":enable='between(t\\,1.000\\,")) << fc;
        EXPECT_TRUE(contains(fc, c.fade)) << fc;
        EXPECT_TRUE(contains(fc, "[vdf0][ly0]overlay")) << fc;
    }
}

// The sigmas match height / 720 with a floor of 1: 2160 gives 3, 1080 gives 1.5, and 360 would
// give 0.5 but is raised to 1.
TEST_F(LayerGraph, MaskFilterFollowsTheHeight) {
    EXPECT_TRUE(hasSuffix(mascaraPersona(1280, 720), "gblur=sigma=1.000"));
    EXPECT_TRUE(hasSuffix(mascaraPersona(3840, 2160), "gblur=sigma=3.000"));
    EXPECT_TRUE(hasSuffix(mascaraPersona(640, 360), "gblur=sigma=1.000"));
    // The lut stretches the mask's middle range: values up to 80 become 0, 200 and above become
    // 255, and 140 lands halfway.
    EXPECT_EQ(mascaraPersona(1920, 1080),
              "format=gray,scale=1920:1080:flags=bicubic,lut=y='clip((val-80)*255/120\\,0\\,255)',gblur=sigma=1.500");
}

TEST_F(LayerGraph, NegativeFlashOfAZoneOrThePerson) {
    Project p = withClip();
    p.layers = {layer("a", 1, 3)};
    ImpactoInfo zone;
    zone.desde = 1.5;
    zone.hasta = 1.6;
    // x, y, width and height as fractions of the frame: 0.1 * 1920 = 192, 0.2 * 1080 = 216, 0.3 *
    // 1920 = 576 and 0.4 * 1080 = 432. The crop filter takes them as width:height:x:y.
    zone.zona = std::vector<double>{0.1, 0.2, 0.3, 0.4};
    impacts["a"] = zone;
    std::string fc = chains(mustBuild(p));
    // between() includes both ends, so the span is moved 1 ms earlier: at 30 fps the frame at
    // 1.500 is negated and the one at 1.600 no longer is.
    EXPECT_TRUE(contains(fc, "[vc]split[ia0][ib0];[ib0]crop=576:432:192:216,format=rgb24,negate,format=yuva420p[iv0];"
                             "[ia0][iv0]overlay=192:216:format=auto:enable='between(t\\,1.499\\,1.599)'[vi0]"))
        << fc;
    // The layer is drawn over the flash, so its own frames are not inverted.
    EXPECT_TRUE(contains(fc, "[vi0][ly0]overlay"));

    // A zone beyond the frame is cut at the right and bottom edges.
    impacts["a"].zona = std::vector<double>{0.9, 0.9, 0.5, 0.5};
    fc = chains(mustBuild(p));
    // x is 0.9 * 1920 = 1728, which leaves 192 of the 960 pixels asked for; y is 972, which leaves
    // 108 of 540.
    EXPECT_TRUE(contains(fc, "crop=192:108:1728:972")) << fc;

    // Without a zone: the person of the analysis' frame.
    ImpactoInfo person;
    person.desde = 1.5;
    person.hasta = 1.6;
    person.key = "perz";
    person.cuadro = 7;
    impacts["a"] = person;
    graph g = mustBuild(p);
    // A single mask image is looped for the 6 s of the sequence, since the flash uses the person's
    // outline from one frame, cuadro 7.
    EXPECT_TRUE(contains(join(g.in, " "), "-loop 1 -t 6.000 -i /cache/persona/perz/m_00007.png"));
    EXPECT_TRUE(contains(chains(g), "[ng0][im0]alphamerge[iv0]"));
}

TEST_F(LayerGraph, CameraOfTheSecondFrontLayer) {
    Project p = withClip();
    p.layers = {layer("a", 0, 2), layer("b", 2, 4)};
    // An empty list means no camera move, so "a" must leave no camera chain behind.
    env.layers.camara = [](const Project&, const Layer& l) {
        return l.id == "b" ? std::vector<ZoomPunto>{{0, 1.5, 0.5, 0.5}} : std::vector<ZoomPunto>{};
    };
    // The fake writes its arguments into the chain, so the test can check what the stage passes
    // without depending on the real filter's text.
    env.layers.camaraFiltro = [](const std::string& cur, const std::string& out, int R, const std::vector<ZoomPunto>&,
                                 int W, const Layer&, int H, int) {
        return Sprintf("[%s]camara=%d:%d:%d[%s]", cur, R, W, H, out);
    };
    graph g = mustBuild(p);
    // The camera takes [vl1], the picture with both layers already drawn, so they move with it.
    // Its label carries the layer's index, 1.
    EXPECT_TRUE(contains(chains(g), "[vl1]camara=1:1920:1080[vcam1]")) << chains(g);
    EXPECT_EQ(g.vout, "vcam1");
}

TEST_F(LayerGraph, LayersNotReadyStopTheBuild) {
    Project p = withClip();
    p.layers = {layer("a", 1, 3)};
    statuses.erase("a");
    auto g = build(p);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().text(),
              "la animación «Capa a» todavía no tiene sus fotogramas: ábrela en el Editor de Tolvane y espera a que "
              "termine «Preparando animaciones»");
    LayerStatus failed;
    failed.error = "la capa no dibuja en un <canvas>";
    statuses["a"] = failed;
    EXPECT_EQ(build(p).error().text(), "la animación «Capa a» falló al prepararse: la capa no dibuja en un <canvas>");

    // Behind the person, the analysis is named first, even with the frames missing too.
    p.layers = {layer("b", 1, 3, "detras")};
    statuses.erase("b");
    // layer() had marked this person ready; now both the analysis and the frames are missing,
    // which shows which message wins.
    personas["b"].ready = false;
    EXPECT_EQ(build(p).error().text(),
              "«Capa b» va detrás de la persona y la persona todavía no está analizada: abre el Editor de Tolvane y "
              "espera a que termine «Analizando a la persona»");
    personas["b"].error = "no hay nadie";
    EXPECT_EQ(build(p).error().text(), "el análisis de la persona para «Capa b» falló: no hay nadie");

    // A layer on a hidden track is left out.
    p.tracks.back().hidden = true;
    // "b" still has no frames and a failed analysis, so the build succeeds only because layers of
    // hidden tracks are not checked at all.
    EXPECT_TRUE(build(p));
}

TEST_F(LayerGraph, AStretchReadsOnlyTheLayersItShowsFromTheirFrameThere) {
    Project p = withClip();
    p.layers = {layer("a", 1, 3), layer("b", 4.5, 5.5)};
    GraphScope scope;
    scope.kind = GraphScope::picture;
    scope.piece.startPts = 60;  // 2 s
    scope.piece.endPts = 120;   // 4 s
    scope.threads = 1;
    auto g = buildArgs(Context::background(), env, p, work, scope);
    // At 2 s layer "a" has been showing for 1 s, so reading starts at frame 30. "b" starts at 4.5
    // s, after the stretch ends, and is not read.
    ASSERT_TRUE(g) << g.error().text();
    std::string in = join(g->in, " ");
    // Its sequence decodes with more threads than its clips.
    EXPECT_TRUE(contains(in, "-threads 4 -framerate 30 -start_number 30 -i /cache/capas/keya/f_%05d.png")) << in;
    EXPECT_FALSE(contains(in, "keyb"));
    // No padding here, as the layer is already running. The offset of 60 keeps the frames on the
    // whole sequence's clock, where this stretch begins.
    EXPECT_TRUE(contains(join(g->fc, ";"), "format=rgba,setpts=PTS-STARTPTS+60[ly0]"));

    // One that begins inside the stretch waits for its start, as in the whole sequence.
    scope.piece.startPts = 0;
    scope.piece.endPts = 60;
    g = buildArgs(Context::background(), env, p, work, scope);
    ASSERT_TRUE(g);
    EXPECT_TRUE(contains(join(g->fc, ";"), "tpad=start_duration=1.000:color=black@0.0,setpts=PTS-STARTPTS+0[ly0]"));
}

}  // namespace
}  // namespace studio
