#pragma once
// Drawn layers for the render tests: a layer folder of the work folder whose
// frame cache is filled by the real ffmpeg (a moving test picture on a
// transparent frame, or one flat colour), and person masks (a white disc on
// black) that the renderer's analysis hooks hand to the layer stage.
#include <gtest/gtest.h>

#include <string>

#include "base/gofmt.h"
#include "project/layers.h"
#include "render/fixture.h"
#include "render/renderer.h"
#include "support/media.h"

namespace studio::testing {

// The animation track "AN1" the layers go on.
inline Track animTrack() {
    Track t;
    t.id = "AN1";
    t.kind = "anim";
    t.name = "Animaciones";
    return t;
}

// A layer from start to end on p's first animation track, its folder made
// anew, its frames drawn by ffmpeg with the source src (a lavfi graph that
// gives w × h RGBA frames) and recorded complete.
inline Layer drawnLayer(RenderFixture& f, const Project& p, const std::string& id, double start, double end,
                        const std::string& plano, const std::string& src) {
    Layer l;
    l.id = id;
    l.name = "Capa " + id;
    l.dir = f.app->WS.Rel(*NewLayerFolder(*f.app->Projects, "capa " + id, end - start)).value_or("");
    l.start = start;
    l.end = end;
    l.plano = plano;
    for (const auto& t : p.tracks) {
        if (t.kind == "anim") l.track = t.id;
    }
    Projects& ps = *f.app->Projects;
    LayerStatus st = FrameStatus(ps, p, l);
    EXPECT_EQ(st.error, "");
    std::string cache = layerCache(ps, st.key);
    EXPECT_TRUE(mkdirAll(cache, 0755));
    EXPECT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", src, "-frames:v", Sprintf("%d", st.frames), "-start_number", "0",
                               cache + "/f_%05d.png"}));
    EXPECT_TRUE(FinishLayer(ps, st.key, st.frames));
    return l;
}

// The lavfi source of moving, numbered layer frames: a small test picture
// placed at (x, y) on a transparent w × h frame.
inline std::string movingFrames(int w, int h, int x, int y, int fps) {
    return Sprintf("testsrc2=s=96x64:r=%d,format=rgba,pad=%d:%d:%d:%d:color=black@0", fps, w, h, x, y);
}

// n person masks of w × h: a white disc of radius r at the centre, black around it.
inline std::string discMasks(RenderFixture& f, const std::string& name, int w, int h, int r, int n) {
    std::string dir = f.scratch("mascaras-" + name);
    EXPECT_TRUE(mkdirAll(dir, 0755));
    EXPECT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", Sprintf("color=c=black:s=%dx%d:r=30", w, h), "-vf",
                               Sprintf("format=gray,geq=lum='if(lt(hypot(X-%d\\,Y-%d)\\,%d)\\,255\\,0)'", w / 2, h / 2, r),
                               "-frames:v", Sprintf("%d", n), "-start_number", "0", dir + "/m_%05d.png"}));
    return dir;
}

// The renderer's analysis hooks: every layer behind the person analysed,
// its masks those of dir.
inline void maskHooks(Renderer& r, const std::string& dir, int64_t frames) {
    r.hooks.personaStatus = [frames](const Project&, const Layer&) -> std::optional<PersonaStatus> {
        PersonaStatus ps;
        ps.ready = true;
        ps.key = "0123456789abcdef01234567";
        ps.frames = frames;
        ps.fps = 30;
        ps.cada = 1;
        return ps;
    };
    r.hooks.personaCache = [dir](const std::string&) { return dir; };
    r.hooks.personaMascara = [dir](const std::string&, int64_t n) { return dir + Sprintf("/m_%05d.png", n); };
}

}  // namespace studio::testing
