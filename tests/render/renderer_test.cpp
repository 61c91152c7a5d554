/*
 * Builds ffmpeg's arguments through a Renderer set up from a temporary app, without rendering
 * anything. A real clip shows that its relative source becomes a full path and that its sound
 * reaches the graph; a source that does not exist must give an error instead.
 */
#include "render/renderer.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "base/files.h"
#include "support/media.h"
#include "support/tempapp.h"

using namespace studio;
using namespace studio::testing;

TEST(Renderer, BuildsWithTheAppsWorkFolderAndLibrary) {
    TempApp app;
    std::string dir = app->WS.Folder("importados");
    std::string video = makeTestVideo(dir, 2, 160, 90, {25, true, "clip.mp4"});
    ASSERT_FALSE(video.empty());
    std::string work = app->WS.Hidden("tmp") + "/render-prueba";
    ASSERT_TRUE(mkdirAll(work).has_value());

    Project p;
    p.width = 160;
    p.height = 90;
    p.fps = 25;
    Clip c;
    c.src = *app->WS.Rel(video);
    c.in = 0.5;
    c.out = 1.5;
    c.volume = 1;
    p.clips = {c};
    Renderer r(*app, *app->Projects, *app->Library);
    auto g = r.buildArgs(Context::background(), p, work);
    ASSERT_TRUE(g.has_value()) << g.error().text();
    // The cut from 0.5 to 1.5 becomes a seek and a length, both placed before the input they apply
    // to.
    EXPECT_EQ(g->in, (std::vector<std::string>{"-ss", "0.500", "-t", "1.000", "-i", video}));
    // The library probed the file: it has sound.
    EXPECT_EQ(g->fc[1].rfind("[0:a]aresample=48000", 0), 0u) << g->fc[1];
    EXPECT_DOUBLE_EQ(g->total, 1);

    // The message counts clips from 1, so clips[0] is reported as clip 1.
    p.clips[0].src = "importados/otro.mp4";
    g = r.buildArgs(Context::background(), p, work);
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().text(), "falta el archivo del clip 1: importados/otro.mp4");
}
