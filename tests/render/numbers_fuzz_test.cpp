// Project files with numbers out of every range (as a hand or an agent may
// write them) fed through loading, the export graph and stills: each gives a
// clean error or a sound result, and never a fault (the sanitizer build
// turns any undefined conversion into a failure). A fixed seed keeps every
// run the same; the number of documents and the time are bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <regex>

#include "base/json.h"
#include "project/projects.h"
#include "render/fixture.h"
#include "render/renderer.h"

using namespace studio;
using studio::testing::RenderFixture;

namespace {

constexpr int kDocuments = 600;
constexpr double kMaxSeconds = 40;
// A still every so many documents: each is a real ffmpeg run.
constexpr int kStillEvery = 60;

class Numbers {
public:
    explicit Numbers(uint32_t seed) : rng_(seed) {}

    size_t upTo(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool coin(int oneIn = 2) { return upTo(size_t(oneIn)) == 0; }

    // A number a file can hold (JSON has no NaN or infinity).
    double written() {
        static const double special[] = {0,    -0.0,  1,      -1,       0.5,    2,     3.9,
                                         4.1,  0.001, 1e-320, 4.9e-324, 1e12,   -1e12, 400000000,
                                         1e19, -1e19, 1e308,  -1e308,   9.2e18, 86401, 0.004};
        if (coin()) return special[upTo(std::size(special))];
        return std::uniform_real_distribution<double>(-5000, 5000)(rng_);
    }
    // Any double, for a document changed in memory.
    double any() {
        if (coin(3)) {
            static const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity()};
            return odd[upTo(std::size(odd))];
        }
        return written();
    }

    // Replaces a few numbers somewhere inside j with value().
    template <class F>
    void mutate(Json& j, F value) {
        std::vector<Json*> leaves;
        collect(j, leaves);
        if (leaves.empty()) return;
        size_t n = 1 + upTo(6);
        for (size_t i = 0; i < n; i++) {
            Json* leaf = leaves[upTo(leaves.size())];
            double v = value();
            // Integer fields take whole numbers that JSON can carry.
            if (leaf->is_number_integer() && std::isfinite(v) && std::abs(v) < 9e18) {
                *leaf = int64_t(v);
            } else {
                *leaf = v;
            }
        }
    }

private:
    static void collect(Json& j, std::vector<Json*>& out) {
        if (j.is_number()) {
            out.push_back(&j);
        } else if (j.is_array() || j.is_object()) {
            for (auto& child : j) collect(child, out);
        }
    }
    std::mt19937 rng_;
};

struct NumbersFuzz : ::testing::Test, RenderFixture {
    Renderer renderer{*app, *app->Projects, *app->Library};

    // A project that uses every kind of number: clips with speed, ramp,
    // zoom path, look, scene layouts and transitions; texts, effects,
    // overlays, audio, markers and tracks.
    Project base(const std::string& video, const std::string& image) {
        Project p = project("Números", 64, 36, 25);
        Clip a = clip(video, 0, 1.5), b = clip(image, 0, 1), c = clip(video, 0.2, 1.8);
        a.speed = 2;
        a.look = Look{"", 0.2, 0.1, -0.3, 0.4, 0.5, 0.1, 0.2, 0.3, 0.1};
        a.trans = Transition{"fade", 0.3};
        b.escena = Escena{"marco", 0, 0.9, "", "#102030", "", {}, std::nullopt};
        b.zoom = Zoom{1, 2, 0.5, 0.5, "suave", {{0, 1, 0.5, 0.5}, {0.5, 2, 0.3, 0.7}}};
        c.rampa = Rampa{1, 3, false, false};
        c.escena = Escena{"cuadricula", 0, 1, "", "", "", {app->WS.Rel(image).value_or("")}, std::nullopt};
        p.clips = {a, b, c};
        TextItem t;
        t.id = "t1";
        t.text = "hola";
        t.start = 0.2;
        t.end = 1.5;
        t.position = "bottom";
        t.size = 40;
        t.color = "#ffffff";
        t.words = {{0, 0.4, "hola"}};
        p.texts = {t};
        Effect e;
        e.id = "e1";
        e.type = "pixelate";
        e.start = 0.5;
        e.end = 1.5;
        e.rect = Rect{0.1, 0.1, 0.5, 0.5};
        p.effects = {e};
        Overlay o;
        o.id = "o1";
        o.src = app->WS.Rel(image).value_or("");
        o.start = 0.3;
        o.out = 1;
        o.rect = Rect{0.6, 0.6, 0.3, 0.3};
        o.opacity = 0.8;
        o.volume = 1;
        p.overlays = {o};
        AudioItem s;
        s.id = "a1";
        s.src = app->WS.Rel(video).value_or("");
        s.start = 0.5;
        s.out = 1;
        s.volume = 0.5;
        s.fadeIn = 0.2;
        p.audio = {s};
        p.markers = {Marker{"m1", 0.7, "aquí"}};
        p.normalize();
        return p;
    }
};

// Filter text or arguments that carry a number no filter reads.
bool odd(const std::string& text) {
    static const std::regex bad(R"((^|[^a-z_])(nan|-?inf)($|[^a-z_]))", std::regex::icase);
    return std::regex_search(text, bad);
}

}  // namespace

TEST_F(NumbersFuzz, OutOfRangeNumbersGiveACleanErrorOrASoundResult) {
    TestVideoOpts vo;
    vo.audio = true;
    std::string video = makeTestVideo(media(), 2, 64, 36, vo);
    std::string image = makeTestPNG(media(), 32, 32);
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(image.empty());
    Project p0 = base(video, image);
    save(p0);
    Json doc = toJson(load(p0.id));

    // The untouched project builds, and its graph is sound.
    std::string dir = app->WS.Hidden("tmp/fuzz");
    ASSERT_TRUE(mkdirAll(dir));
    auto g0 = renderer.buildArgs(Context::background(), load(p0.id), dir);
    ASSERT_TRUE(g0) << g0.error().text();
    ASSERT_FALSE(odd(join(g0->in, " ") + " " + g0->filter())) << g0->filter();

    Numbers gen(20260317);
    auto started = std::chrono::steady_clock::now();
    int tried = 0, built = 0, stills = 0;
    for (; tried < kDocuments; tried++) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > kMaxSeconds) break;
        Json j = doc;
        Project p;
        if (gen.coin()) {
            // Through the file, as another program wrote it.
            gen.mutate(j, [&] { return gen.written(); });
            ASSERT_TRUE(writeFileAtomic(app->Projects->path(p0.id), j.dump()));
            auto loaded = app->Projects->Load(p0.id);
            if (!loaded) {
                EXPECT_EQ(loaded.error().text(), "proyecto no encontrado: " + p0.id);
                continue;
            }
            p = *loaded;
        } else {
            // In memory, with values no file can hold, and the reader's repair.
            gen.mutate(j, [&] { return gen.any(); });
            if (!fromJson(j, p)) continue;
            p.clampNumbers();
            p.normalize();
        }
        auto summary = toJson(p);
        auto written = encodeJson(summary);
        ASSERT_TRUE(written) << "a repaired project cannot be written: " << written.error().text() << "\n"
                             << summary.dump();

        auto g = renderer.buildArgs(Context::background(), p, dir);
        if (!g) {
            EXPECT_FALSE(g.error().text().empty());
            continue;
        }
        built++;
        std::string args = join(g->in, " ") + " " + g->filter();
        EXPECT_FALSE(odd(args)) << "document " << tried << ": " << args;
        EXPECT_TRUE(std::isfinite(g->total)) << "document " << tried;

        if (tried % kStillEvery == 0) {
            auto [warnings, still] = renderer.Still(Context::background(), p, dir + "/cuadro.png", 64, gen.written());
            stills += bool(still);
        }
    }
    std::printf("documentos probados: %d (grafo hecho en %d, %d cuadros)\n", tried, built, stills);
    RecordProperty("documents", tried);
    EXPECT_GT(built, 0);
}
