#pragma once
// Projects for the render tests: an App on a sandboxed work folder, media
// made with the real ffmpeg in its imports folder, projects saved through
// the store, and ffprobe's view of what an export wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "platform/process.h"
#include "project/projects.h"
#include "support/media.h"
#include "support/tempapp.h"

namespace studio::testing {

struct RenderFixture {
    TempApp app{"cli"};

    std::string media() const { return app->WS.Folder("importados"); }
    std::string editados() const { return app->WS.Folder("editados"); }

    // A clip of a file in the imports folder, in to out seconds.
    Clip clip(const std::string& path, double in, double out) const {
        Clip c;
        c.id = Sprintf("c%d", ++ids);
        c.src = app->WS.Rel(path).value_or(path);
        c.in = in;
        c.out = out;
        c.volume = 1;
        return c;
    }

    Project project(const std::string& name, int w, int h, int fps) const {
        Project p;
        p.id = newID("p");
        p.name = name;
        p.width = w;
        p.height = h;
        p.fps = fps;
        p.createdAt = Time::now().utc();
        return p;
    }

    // Saves p as a new or changed project file.
    void save(Project& p) const {
        auto held = app->Projects->LockProject(p.id);
        ASSERT_TRUE(held) << held.error().text();
        auto r = app->Projects->save(*held, p, "tú");
        ASSERT_TRUE(r) << r.error().text();
    }

    Project load(const std::string& id) const {
        auto p = app->Projects->Load(id);
        EXPECT_TRUE(p) << p.error().text();
        return p.value_or(Project{});
    }

    // A path in the sandbox outside the work folder.
    std::string scratch(const std::string& name) const { return app.sandbox.sub(name); }

    std::vector<std::string> editadosFiles() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(editados(), ec)) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    mutable int ids = 0;
};

// "codec_type:codec_name" of every stream of a file, in stream order.
inline std::vector<std::string> streams(const std::string& path) {
    ProcessSpec spec;
    spec.path = testFFprobe();
    spec.args = {"-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of", "csv=p=0", path};
    auto r = runProcess(Context::background(), spec);
    EXPECT_TRUE(r.ok()) << r.err;
    std::vector<std::string> out;
    for (auto& line : split(trimSpace(r.out), "\n")) {
        auto parts = split(trimSpace(line), ",");
        if (parts.size() == 2) out.push_back(parts[1] + ":" + parts[0]);
    }
    return out;
}

// One value of ffprobe's stream or format entries ("stream=codec_tag_string").
inline std::string probeValue(const std::string& path, const std::string& entry, const std::string& select = "") {
    ProcessSpec spec;
    spec.path = testFFprobe();
    spec.args = {"-v", "error"};
    if (!select.empty()) spec.args.insert(spec.args.end(), {"-select_streams", select});
    spec.args.insert(spec.args.end(), {"-show_entries", entry, "-of", "default=nw=1:nk=1", path});
    auto r = runProcess(Context::background(), spec);
    EXPECT_TRUE(r.ok()) << r.err;
    return trimSpace(split(trimSpace(r.out), "\n")[0]);
}

}  // namespace studio::testing
