#pragma once
// Shared pieces of the sequence-editing tests: an App of its own, media made
// with ffmpeg inside its work folder, projects built in memory, and single
// operations applied the way the edit engine applies them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/json.h"
#include "project/ops.h"
#include "project/projects.h"
#include "support/media.h"
#include "support/tempapp.h"

namespace studio::testing {

inline Op op(std::string_view json) {
    auto o = decodeJson<Op>(json);
    EXPECT_TRUE(o) << json;
    return o ? *o : Op{};
}

inline Clip clip(std::string id, std::string src, double in, double out) {
    Clip c;
    c.id = std::move(id);
    c.src = std::move(src);
    c.in = in;
    c.out = out;
    c.volume = 1;
    return c;
}

inline TextItem text(std::string id, double start, double end) {
    TextItem t;
    t.id = std::move(id);
    t.text = "hola";
    t.start = start;
    t.end = end;
    t.position = "bottom";
    t.size = 64;
    t.color = "#ffffff";
    t.box = true;
    return t;
}

inline AudioItem audio(std::string id, double start) {
    AudioItem a;
    a.id = std::move(id);
    a.src = "Audios/tono.wav";
    a.start = start;
    a.out = 1;
    a.volume = 0.6;
    return a;
}

inline Overlay overlay(std::string id, double start) {
    Overlay o;
    o.id = std::move(id);
    o.src = "Imágenes/x.png";
    o.start = start;
    o.out = 1;
    o.rect = Rect{0.1, 0.1, 0.3, 0.3};
    o.opacity = 1;
    o.volume = 1;
    return o;
}

inline Marker marker(std::string id, double t, std::string label = "") {
    return Marker{std::move(id), t, std::move(label)};
}

struct SequenceTest : ::testing::Test {
    TempApp app;
    Projects& store = *app->Projects;
    Context ctx = Context::background();

    // A project in memory (never saved) holding these clips, its counter past their ids.
    Project seq(std::vector<Clip> clips) {
        Project p;
        p.id = "p-prueba";
        p.name = "prueba";
        p.width = 1920;
        p.height = 1080;
        p.fps = 30;
        p.clips = std::move(clips);
        p.seq = 100;
        p.normalize();
        return p;
    }
    // One operation through the engine's single-operation step, under the project's lock.
    Result<void> run(Project& p, std::string_view json) {
        auto held = TRY(store.LockProject(p.id));
        return store.apply(held, ctx, p, op(json));
    }
    std::string runErr(Project& p, std::string_view json) {
        auto r = run(p, json);
        return r ? "<sin error>" : r.error().text();
    }

    // Media inside the work folder; the workspace path is returned.
    std::string folder(const std::string& name) {
        std::string d = app.ws + "/" + name;
        EXPECT_TRUE(mkdirAll(d, 0755));
        return d;
    }
    std::string video(const std::string& name, double seconds, int w = 160, int h = 90) {
        TestVideoOpts o;
        o.name = name;
        EXPECT_FALSE(makeTestVideo(folder("Videos importados"), seconds, w, h, o).empty());
        return "Videos importados/" + name;
    }
    std::string image(const std::string& name, int w = 160, int h = 90) {
        EXPECT_FALSE(makeTestPNG(folder("Imágenes"), w, h, name).empty());
        return "Imágenes/" + name;
    }
    std::string tone(const std::string& name, double seconds) {
        EXPECT_FALSE(makeTestTone(folder("Audios"), seconds, 440, name).empty());
        return "Audios/" + name;
    }
    std::string abs(const std::string& rel) const { return app.ws + "/" + rel; }
    std::string bytes(const std::string& path) {
        auto t = readFile(path);
        return t ? *t : "<missing>";
    }
};

// The clip ids in order, joined by spaces.
inline std::string ids(const Project& p) {
    std::string s;
    for (const auto& c : p.clips) s += (s.empty() ? "" : " ") + c.id;
    return s;
}

}  // namespace studio::testing
