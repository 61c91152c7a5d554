#pragma once
// A build of the export graph over a private work folder. Media files are
// placeholders whose probe facts the test gives (the builder checks that a
// file exists and asks the probe for the rest); the render tests use real
// media and the real ffprobe instead.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/context.h"
#include "base/files.h"
#include "base/strings.h"
#include "render/graph.h"
#include "support/tempdir.h"

namespace studio::testing {

class GraphTest : public ::testing::Test {
protected:
    TempDir root{"tolvane-graph"};
    GraphEnv env;
    std::string work;
    std::map<std::string, MediaInfo> probes;

    void SetUp() override {
        env.ws.Root = root.path();
        work = env.ws.Hidden("tmp/render-test");
        ASSERT_TRUE(mkdirAll(work).has_value());
        env.info = [this](const Context&, const std::string& abs) -> Result<MediaInfo> {
            auto it = probes.find(abs);
            if (it == probes.end()) return fail("ffprobe: no such file: " + abs);
            return it->second;
        };
    }

    // A placeholder file at rel in the work folder, with its probe facts.
    std::string media(const std::string& rel, double duration = 0, bool audio = false) {
        std::string abs = env.ws.Root + "/" + rel;
        EXPECT_TRUE(mkdirAll(abs.substr(0, abs.rfind('/'))).has_value());
        EXPECT_TRUE(writeFile(abs, "x").has_value());
        MediaInfo mi;
        mi.duration = duration;
        mi.hasAudio = audio;
        mi.hasVideo = true;
        probes[abs] = mi;
        return rel;
    }
    std::string abs(const std::string& rel) const { return env.ws.Root + "/" + rel; }

    Result<graph> build(const Project& p) { return buildArgs(Context::background(), env, p, work); }
    // The graph, or a test failure.
    graph mustBuild(const Project& p) {
        auto g = build(p);
        EXPECT_TRUE(g.has_value()) << (g ? "" : g.error().text());
        return g ? *g : graph{};
    }
};

inline Track track(std::string id, std::string kind, std::string role = "") {
    Track t;
    t.id = std::move(id);
    t.kind = std::move(kind);
    t.role = std::move(role);
    t.name = t.id;
    t.volume = 1;
    return t;
}

// A 1920×1080 project at 30 fps with the main video track and the clips'
// sound track.
inline Project project() {
    Project p;
    p.id = "p1";
    p.width = 1920;
    p.height = 1080;
    p.fps = 30;
    p.tracks = {track("V1", "video"), track("A1", "audio", "clips")};
    return p;
}

inline Clip clip(std::string src, double in, double out) {
    Clip c;
    c.src = std::move(src);
    c.in = in;
    c.out = out;
    c.volume = 1;
    return c;
}

inline Transition trans(std::string type, double d) {
    Transition t;
    t.type = std::move(type);
    t.duration = d;
    return t;
}

// The chain of fc that holds needle, or "".
inline std::string chainWith(const graph& g, const std::string& needle) {
    for (const auto& c : g.fc) {
        if (c.find(needle) != std::string::npos) return c;
    }
    return "";
}

}  // namespace studio::testing
