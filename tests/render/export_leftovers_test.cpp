// What an export leaves while it runs and after it died: a partial file the
// library never lists, and leftovers of dead exports cleared by the next one
// while those of live exports stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "base/context.h"
#include "base/filelock.h"
#include "core/workspace.h"
#include "project/library.h"
#include "render/fixture.h"
#include "render/renderer.h"

namespace studio {
namespace {

using testing::RenderFixture;

struct ExportLeftovers : ::testing::Test, RenderFixture {
    Renderer& r() {
        if (!renderer) renderer = std::make_unique<Renderer>(*app, *app->Projects, *app->Library);
        return *renderer;
    }
    std::unique_ptr<Renderer> renderer;

    Project corto() {
        std::string v = makeTestVideo(media(), 1, 160, 90, {.fps = 25, .audio = true});
        Project p = project("Viaje", 160, 90, 25);
        p.clips = {clip(v, 0, 1)};
        save(p);
        return p;
    }
    std::set<std::string> tmpFolders() const {
        std::set<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(app->WS.Hidden("tmp"), ec))
            out.insert(e.path().filename().string());
        return out;
    }
    // A render work folder as an export leaves it, with its in-use mark.
    std::string workFolder(const std::string& name) const {
        std::string dir = app->WS.Hidden("tmp") + "/" + name;
        EXPECT_TRUE(mkdirAll(dir));
        EXPECT_TRUE(writeFile(dir + "/font.ttf", "fuente"));
        EXPECT_TRUE(writeFile(dir + "/.en-uso", ""));
        return dir;
    }
};

TEST_F(ExportLeftovers, WhatDeadExportsLeftIsClearedAndLiveOnesKeepTheirs) {
    Project p = corto();
    ASSERT_TRUE(mkdirAll(editados()));
    // Dead: a partial file of an earlier version (v1), one of this version
    // (v2) and a work folder, nobody holding them.
    ASSERT_TRUE(writeFile(editados() + "/Viaje_v1.mp4.part.mp4", "a medias"));
    ASSERT_TRUE(writeFile(editados() + "/.Viaje_v2.mp4.part.mp4", "a medias"));
    workFolder("render-" + p.id + "-muerto");
    // Live: another export holds v3 and its work folder.
    std::string live = editados() + "/.Viaje_v3.mp4.part.mp4";
    ASSERT_TRUE(writeFile(live, "escribiendo"));
    auto liveHeld = FileLock::acquire(live);
    ASSERT_TRUE(liveHeld);
    std::string liveWork = workFolder("render-otro-vivo");
    auto liveWorkHeld = FileLock::acquire(liveWork + "/.en-uso");
    ASSERT_TRUE(liveWorkHeld);
    // A file of the person's own that only looks alike stays too.
    ASSERT_TRUE(writeFile(editados() + "/notas.part.mp4", "mío"));

    ExportOpts o;
    o.Quality = "liviana";
    auto first = r().Render(Context::background(), p.id, "", "Claude", o);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*first, "Editados/Viaje_v1.mp4");
    EXPECT_EQ(editadosFiles(), (std::vector<std::string>{".Viaje_v3.mp4.part.mp4", "Viaje_v1.mp4", "notas.part.mp4"}));
    EXPECT_EQ(tmpFolders(), (std::set<std::string>{"render-otro-vivo"}));

    auto second = r().Render(Context::background(), p.id, "", "Claude", o);
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(*second, "Editados/Viaje_v2.mp4");
    auto third = r().Render(Context::background(), p.id, "", "Claude", o);
    ASSERT_TRUE(third) << third.error().text();
    EXPECT_EQ(*third, "Editados/Viaje_v4.mp4") << "the live export keeps its number";
    EXPECT_EQ(readFile(live).value_or(""), "escribiendo");
    EXPECT_TRUE(fileExists(liveWork + "/font.ttf"));
}

TEST_F(ExportLeftovers, TheLibraryNeverListsAnExportBeingWritten) {
    Project p = corto();
    std::set<std::string> listed, partials;
    auto progress = [&](double) {
        if (auto items = app->Library->List(Context::background(), "editados")) {
            for (const auto& it : *items) listed.insert(it.name);
        }
        for (const auto& name : editadosFiles()) partials.insert(name);
    };
    auto out = r().Render(Context::background(), p.id, "", "Claude", {}, progress);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(partials.count(".Viaje_v1.mp4.part.mp4"), 1u) << "seen while ffmpeg wrote";
    EXPECT_TRUE(listed.empty()) << *listed.begin();
    auto after = app->Library->List(Context::background(), "editados");
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ((*after)[0].name, "Viaje_v1.mp4");
}

TEST_F(ExportLeftovers, AnEditadosFolderLinkedOutsideReceivesNothing) {
    Project p = corto();
    std::string outside = scratch("fuera");
    ASSERT_TRUE(mkdirAll(outside));
    // Named like a dead export's partial file, it is still not ours to clear.
    ASSERT_TRUE(writeFile(outside + "/.Viaje_v1.mp4.part.mp4", "ajeno"));
    std::filesystem::remove_all(editados());
    std::filesystem::create_directory_symlink(outside, editados());

    auto out = r().Render(Context::background(), p.id, "", "Claude", {});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().text(), std::string(kErrOutside));
    std::vector<std::string> there;
    for (const auto& e : std::filesystem::directory_iterator(outside)) there.push_back(e.path().filename().string());
    EXPECT_EQ(there, (std::vector<std::string>{".Viaje_v1.mp4.part.mp4"}));
    EXPECT_TRUE(load(p.id).versions.empty());
}

}  // namespace
}  // namespace studio
