// Generate: the checks and defaults of a request, its cost and cap, one job
// per variation at each provider, retries and partial outcomes, and whole
// requests through the fakes and the workers into the work folder.
#include <gtest/gtest.h>

#include <random>

#include "base/base64.h"
#include "base/gofmt.h"
#include "base/png.h"
#include "base/strings.h"
#include "gen_fixture.h"
#include "support/media.h"

using namespace studio;
using namespace studio::testing;

namespace {

// Sets all four bytes of a pixel to 128, alpha included, so the picture is a half-transparent
// grey. Two calls with the same size give the same bytes, so a test that needs two different
// references has to vary the size, as 64×64 and 80×64 do below.
std::string solidPNG(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 128);
    return *encodePNG(px.data(), w, h, 4, 1);
}

// A failed upload is reported without ending the test and yields an empty sha, so the error text
// shows up here and not only in a later request that names the reference.
std::string addRef(GenManager& m, const std::string& name, const std::string& bytes, double duration = 0) {
    auto r = m.AddRef(Context::background(), name, bytes, false, duration);
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    return r ? r->sha : "";
}

// A body that is not JSON turns into a null value, so the failure appears in the checks on its
// fields.
Json bodyOf(const FakeRequest& r) {
    return parseJson(r.body).value_or(Json());
}

// Keeps the order of arrival, so index 0 is the first attempt on a route and index 1 the second.
// The path must match in full: "/videos" does not pick up "/videos/models".
std::vector<FakeRequest> requestsTo(const FakeServer& fake, std::string_view method, std::string_view path) {
    std::vector<FakeRequest> out;
    for (const auto& r : fake.requests())
        if (r.method == method && r.path == path) out.push_back(r);
    return out;
}

// A fixture whose managers use the short timings and the real clock, so that
// the creation gate lets several variations through quickly.
// The calls that reach a provider (the price list is read by every model lookup).
size_t providerCalls(const FakeServer& fake) {
    size_t n = 0;
    // The comparison adds 1 or 0. Two reads of the price list and one POST to "/videos" therefore
    // count as 1.
    for (const auto& r : fake.requests()) n += r.path != "/videos/models";
    return n;
}

// The order of the members matters. The environment variable is set before the manager is built,
// and the manager is destroyed before the GenFixture it came from. The handlers capture this
// object, so it must stay where it was built.
struct GenerateFixture {
    ScopedEnv fast{"BRENK_FAST", "1"};
    GenFixture f;
    std::unique_ptr<GenManager> m = f.manager("gui", true);
    // One counter serves the three creation routes, so ids never repeat within a fixture. The
    // first creation gets 100, which is why a test can expect the key "sand-100".
    std::atomic<int> nextID{100};

    GenerateFixture() {
        // This provider's ids are JSON numbers, while the two below answer with strings. The job
        // keeps its id as text in either case.
        f.fake.handle("POST", "/v2/generations", [this](const FakeRequest&) {
            return FakeResponse::json(200, Sprintf(R"({"id":%d})", nextID++));
        });
        f.fake.handle("POST", "/interactions", [this](const FakeRequest&) {
            return FakeResponse::json(200, Sprintf(R"({"id":"int-%d","status":"in_progress"})", nextID++));
        });
        f.fake.handle("POST", "/videos", [this](const FakeRequest&) {
            return FakeResponse::json(200, Sprintf(R"({"id":"or-%d"})", nextID++));
        });
    }
    Result<GenerateResult> generate(GenerateInput in) { return m->Generate(Context::background(), in); }
};

}  // namespace

// Runs a table of requests against one manager and compares the whole refusal text. The references
// are stored first, because many rows must get past the check that a reference exists before they
// meet the rule they are about.
TEST(Generate, RefusalsInTheSystemsWords) {
    GenerateFixture g;
    std::string img = addRef(*g.m, "foto.png", solidPNG(64, 64));
    std::string img2 = addRef(*g.m, "otra.png", solidPNG(80, 64));
    // The bytes are no real video, so the 20 seconds come from the argument alone. Both clips
    // together make 40 s, over the 30 s that the Magi 2 row runs into, while either one would fit.
    std::string clip = addRef(*g.m, "clip.mp4", "v", 20);
    std::string clip2 = addRef(*g.m, "clip2.mp4", "w", 20);
    // Fills in just the fields a row left empty, so that the row breaks a single rule. It would
    // also repair an empty prompt, a zero duration or a missing proportion, so the rows about an
    // empty prompt or a missing proportion write out their model themselves.
    auto wan = [](GenerateInput in) {
        in.model = "wan-3.0";
        if (in.prompt.empty()) in.prompt = "olas";
        if (in.duration == 0) in.duration = 5;
        if (in.aspectRatio.empty()) in.aspectRatio = "16:9";
        return in;
    };
    struct Case {
        GenerateInput in;
        std::string want;
    };
    // Several rows sit close to a limit. A region with x 0.5 and width 0.519 ends at 1.019,
    // outside the image, and a width of 0.019 is too thin. The layers "a", " " and "" count as
    // one, below the minimum of two. The same image given five times counts as five references.
    // Proportions and resolutions match as text, so "016:9" and "4k" are refused. The seed
    // 4294967296 is 2^32, one past the largest.
    std::vector<Case> cases{
        {{.model = "nada"}, "modelo desconocido: nada"},
        {wan({.transparent = true}),
         "Wan 3.0 no entrega fondo transparente, ni corrige una zona, ni separa en capas; usa Nano Banana 3"},
        {{.model = "nano-banana-3", .prompt = "x", .refs = {img}, .layers = {"a", "b"}, .region = Zona{0, 0, 1, 1}},
         "elige una de las dos: corregir una zona o separar en capas"},
        {{.model = "nano-banana-3", .prompt = "x", .refs = {img}, .region = Zona{0.5, 0, 0.519, 1}},
         "el recuadro debe quedar dentro de la imagen"},
        {{.model = "nano-banana-3", .prompt = "x", .refs = {img}, .region = Zona{0.2, 0.2, 0.019, 0.5}},
         "el recuadro debe quedar dentro de la imagen"},
        {{.model = "nano-banana-3", .prompt = "x", .refs = {img, img2}, .region = Zona{0, 0, 1, 1}},
         "para corregir una zona va una sola imagen: la que quieres corregir"},
        {{.model = "nano-banana-3",
          .prompt = "x",
          .refs = {img},
          .region = Zona{0, 0, 1, 1},
          .mask = std::string(8000001, 'm')},
         "la marca de la zona pesa demasiado"},
        {{.model = "nano-banana-3", .prompt = "x", .refs = {img}, .layers = {"a", " ", ""}},
         "para separar en capas nombra de 2 a 5 cosas de la imagen; el fondo sale aparte"},
        {{.model = "nano-banana-3", .prompt = "x", .refs = {img}, .layers = {"a", std::string(201, 'b')}},
         "describe cada capa en menos de 200 caracteres"},
        {{.model = "nano-banana-3", .prompt = "x", .refs = {img, img2}, .layers = {"a", "b"}},
         "para separar en capas va una sola imagen: la que quieres separar"},
        {{.model = "nano-banana-3", .prompt = "x", .resolution = "4K", .refs = {img}, .layers = {"a", "b"}},
         "las capas salen en 1K o 2K"},
        {wan({.count = 5}), "máximo 4 variaciones por envío"},
        {{.model = "lyria-3.5", .duration = 10},
         "con Lyria 3.5 la duración va de 20 a 180 segundos, o 0 para que la decida el prompt"},
        {{.model = "lyria-3.5"}, "describe la música que quieres"},
        {wan({.duration = 31}), "con Wan 3.0 la duración debe estar entre 2 y 30 segundos"},
        {{.model = "wan-3.0", .prompt = "x", .duration = 5}, "proporción no disponible en Wan 3.0"},
        {wan({.aspectRatio = "016:9"}), "proporción no disponible en Wan 3.0"},
        {wan({.aspectRatio = "5:4"}), "proporción no disponible en Wan 3.0"},
        {wan({.resolution = "4k"}), "Wan 3.0 no ofrece 4k"},
        {wan({.prompt = std::string(15001, 'p')}), "el prompt supera los 15.000 caracteres"},
        {wan({.seedMode = "fixed", .seed = -1}), "la semilla debe estar entre 0 y 4294967295"},
        {wan({.seedMode = "fixed", .seed = 4294967296LL}), "la semilla debe estar entre 0 y 4294967295"},
        {{.model = "nano-banana-3", .prompt = "  "}, "escribe un prompt describiendo la imagen"},
        {{.model = "wan-3.0", .duration = 5, .aspectRatio = "16:9"}, "escribe un prompt describiendo el video"},
        {{.model = "wan-3.0-prime", .prompt = "x", .duration = 5, .aspectRatio = "16:9", .refs = {img}},
         "Wan 3.0 Prime no admite referencias; usa Wan 3.0 o Magi 2"},
        {wan({.refs = {"0000"}}), "una de las referencias ya no existe; vuelve a agregarla"},
        {wan({.refs = {clip}}), "Wan 3.0 solo admite imágenes de referencia"},
        {wan({.refs = {img, img, img, img, img}}), "máximo 4 imágenes de referencia con Wan 3.0"},
        {{.model = "magi-2", .prompt = "x", .duration = 5, .aspectRatio = "16:9", .refs = {clip, clip2}},
         "los videos o audios de referencia suman más de 30 s"},
        {{.model = "nano-banana-3", .prompt = "x", .refs = {clip}, .layers = {"a", "b"}},
         "Nano Banana 3 solo admite imágenes de referencia"},
        {wan({.mode = "frames"}), "falta la imagen del primer fotograma"},
        {wan({.mode = "frames", .firstFrame = "0000"}), "una de las referencias ya no existe; vuelve a agregarla"},
        {wan({.mode = "frames", .firstFrame = clip}), "el primer fotograma debe ser una imagen"},
        {wan({.mode = "frames", .firstFrame = img, .lastFrame = clip}), "el último fotograma debe ser una imagen"},
        {{.model = "omni-1.2",
          .mode = "frames",
          .prompt = "x",
          .duration = 12,
          .aspectRatio = "16:9",
          .firstFrame = img,
          .lastFrame = img2},
         "con primer y último fotograma, Gemini Omni 1.2 admite hasta 10 segundos"},
        {{.model = "omni-1.2", .mode = "frames", .duration = 8, .aspectRatio = "16:9", .firstFrame = img},
         "Gemini Omni 1.2 necesita un prompt también en este modo: describe qué pasa en el video"},
    };
    for (const auto& c : cases) {
        auto r = g.generate(c.in);
        // Stops at the first request that is accepted, since there is no error to read from a
        // success. The expected text names the row.
        ASSERT_FALSE(r) << c.want;
        EXPECT_EQ(r.error().text(), c.want);
    }
    // Nothing reached a provider, nothing was stored.
    EXPECT_EQ(providerCalls(g.f.fake), 0u);
    // All rows share this manager, so a job stored by a single one of them before its refusal
    // would show here.
    EXPECT_TRUE(g.m->Snapshot().empty());
}

// Follows what a request leaves out until it reaches the stored job and the body sent. The four
// requests share one manager, and the last check counts the jobs of them all.
TEST(Generate, DefaultsAliasesAndVariations) {
    GenerateFixture g;
    // No model: Magi 2, with its one resolution.
    auto magi = g.generate({.prompt = " un gato ", .duration = 5, .aspectRatio = "16:9", .count = 0});
    ASSERT_TRUE(magi) << magi.error().text();
    // A count of 0 is taken as one variation.
    ASSERT_EQ(magi->jobs.size(), 1u);
    const Job& j = magi->jobs[0];
    EXPECT_EQ(j.modelId, "magi-2");
    // The key joins a provider prefix and the provider's id, here the fixture's first one, 100.
    EXPECT_EQ(j.key, "sand-100");
    EXPECT_EQ(j.api, "v2");
    EXPECT_EQ(j.resolution, "1080p");
    EXPECT_EQ(j.prompt, "un gato");
    EXPECT_EQ(j.origin, "tú");
    EXPECT_EQ(j.enhancePrompt, "auto");
    EXPECT_EQ(j.status, "queued");
    EXPECT_EQ(j.owner, "gui");
    // Read back from the job's file, not from memory, so this also shows that the job was saved by
    // the time Generate returned.
    EXPECT_EQ(g.f.readJob(j.key).id, "100");
    auto sent = requestsTo(g.f.fake, "POST", "/v2/generations");
    ASSERT_EQ(sent.size(), 1u);
    // Comparing the whole list proves two things at once: the spaces around the prompt are gone,
    // and no other part was added.
    EXPECT_EQ(bodyOf(sent[0])["parts"], Json::parse(R"([{"type":"text","text":"un gato"}])"));
    // The job records 1080p, but the request leaves the field out for this model.
    EXPECT_FALSE(bodyOf(sent[0]).contains("resolution"));

    // A retired id is stored under its successor; an image without ratio is square.
    auto nano = g.generate({.model = "nano-banana-pro", .prompt = "un faro", .origin = "Claude"});
    ASSERT_TRUE(nano) << nano.error().text();
    EXPECT_EQ(nano->jobs[0].modelId, "nano-banana-3");
    EXPECT_EQ(nano->jobs[0].aspectRatio, "1:1");
    EXPECT_EQ(nano->jobs[0].resolution, "1K");
    EXPECT_EQ(nano->jobs[0].kind, "image");
    EXPECT_EQ(nano->jobs[0].origin, "Claude");
    EXPECT_EQ(nano->jobs[0].api, "google");
    EXPECT_DOUBLE_EQ(nano->jobs[0].estCost, 0.0336);

    // A video model that lists 720p uses it; one that does not, its last resolution.
    auto wan = g.generate({.model = "wan-3.0", .prompt = "x", .duration = 5, .aspectRatio = "9:16"});
    ASSERT_TRUE(wan);
    EXPECT_EQ(wan->jobs[0].resolution, "720p");
    EXPECT_EQ(wan->jobs[0].api, "or");

    // Fixed seeds wrap around.
    auto seeded = g.generate(
        {.prompt = "x", .duration = 5, .aspectRatio = "16:9", .seedMode = "fixed", .seed = 4294967295LL, .count = 3});
    ASSERT_TRUE(seeded) << seeded.error().text();
    ASSERT_EQ(seeded->jobs.size(), 3u);
    // Each variation adds one to the seed, modulo 2^32: 4294967295, then 0, then 1. Without the
    // wrap the second seed would be one that the request checks refuse.
    EXPECT_EQ(seeded->jobs[0].seed, 4294967295LL);
    EXPECT_EQ(seeded->jobs[1].seed, 0);
    EXPECT_EQ(seeded->jobs[2].seed, 1);
    // One Magi 2 job, one image, one Wan job and the three seeded ones make six.
    EXPECT_EQ(g.m->Snapshot().size(), 6u);
}

TEST(Generate, CostAndCap) {
    GenerateFixture g;
    // The price is per second: 0.25 × 4 s is exactly 1.00. The cap is also 1, so this request
    // shows that a cost equal to the cap passes.
    g.f.app->Store->UpdateConfig([](Config& c) { c.SandPrice = 0.25; });
    auto at = g.generate({.prompt = "x", .duration = 4, .aspectRatio = "16:9", .maxCost = 1});
    ASSERT_TRUE(at) << at.error().text();
    EXPECT_DOUBLE_EQ(at->jobs[0].estCost, 1.0);
    // Now 0.101 × 10 s gives 1.01, one cent over the cap.
    g.f.app->Store->UpdateConfig([](Config& c) { c.SandPrice = 0.101; });
    auto over = g.generate({.prompt = "x", .duration = 10, .aspectRatio = "16:9", .maxCost = 1});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().text(), "costo estimado US$ 1.01 supera el tope de US$ 1.00");
    // The cap applies to the whole request, not to one variation: 0.101 × 4 s × 2 is 0.808, shown
    // as 0.81. A single variation would cost 0.404 and fit under 0.50.
    auto twice = g.generate({.prompt = "x", .duration = 4, .aspectRatio = "16:9", .count = 2, .maxCost = 0.5});
    EXPECT_EQ(twice.error().text(), "costo estimado US$ 0.81 supera el tope de US$ 0.50");

    auto ctx = Context::background();
    // 10 s × 2 variations at 0.10 a second. For the image below, the duration does not enter the
    // price, and a count of 0 still gives the price of a picture.
    EXPECT_DOUBLE_EQ(g.m->EstimateCost(ctx, "wan-3.0", "720p", 10, 2), 2.0);
    EXPECT_DOUBLE_EQ(g.m->EstimateCost(ctx, "nano-banana-3", "2K", 0, 0), 0.0504);
    // An unknown resolution or model gives 0, not an error, so an estimate of 0 can also mean that
    // there is no price.
    EXPECT_DOUBLE_EQ(g.m->EstimateCost(ctx, "wan-3.0", "8k", 10, 1), 0);
    EXPECT_DOUBLE_EQ(g.m->EstimateCost(ctx, "nada", "720p", 10, 1), 0);

    // A missing key refuses before anything is sent.
    ASSERT_TRUE(g.f.app->Store->SetGoogleKey(""));
    // The accepted request at the top of this test is still in the fake's list and would be
    // counted below.
    g.f.fake.clearRequests();
    auto keyless = g.generate({.model = "nano-banana-3", .prompt = "x"});
    ASSERT_FALSE(keyless);
    EXPECT_EQ(keyless.error().text(), "primero configura tu API key de Google AI Studio en Ajustes");
    EXPECT_EQ(providerCalls(g.f.fake), 0u);
}

// Covers the two ways of working on an existing picture. Both derive the proportion from the
// picture itself, and both override fields that the caller filled in.
TEST(Generate, LayerSplitsAndRegionEdits) {
    GenerateFixture g;
    std::string img = addRef(*g.m, "foto.png", solidPNG(1920, 1080));
    auto split = g.generate({.model = "nano-banana-3",
                             .prompt = "separa",
                             .refs = {img},
                             .count = 3,
                             .transparent = true,
                             .layers = {"a", "  b   c ", ""}});
    ASSERT_TRUE(split) << split.error().text();
    // Asked for three variations, yet a split makes one job, because its single answer carries all
    // the layers.
    ASSERT_EQ(split->jobs.size(), 1u);
    const Job& j = split->jobs[0];
    // Runs of spaces inside a name shrink to one, the ends are trimmed and the blank name is
    // dropped.
    EXPECT_EQ(j.layers, (std::vector<std::string>{"a", "b c"}));
    // The caller's "separa" is replaced by a label built from the cleaned names, so the stored
    // prompt tells what was split.
    EXPECT_EQ(j.prompt, "Separar en capas: fondo · a · b c");
    EXPECT_FALSE(j.transparent);
    EXPECT_EQ(j.resolution, "1K");
    EXPECT_EQ(j.aspectRatio, "16:9");
    // Billed per picture returned: two named layers plus the background make 3 × 0.0336 = 0.1008.
    EXPECT_DOUBLE_EQ(j.estCost, 0.0336 * 3);
    auto sent = requestsTo(g.f.fake, "POST", "/interactions");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(
        hasPrefix(bodyOf(sent[0])["input"].back()["text"].get<std::string>(), "Decompose this image into 3 separate"));

    // The region may reach the right edge; on a 1920×1080 image it runs at 2K, 16:9.
    auto edit = g.generate({.model = "nano-banana-3",
                            .prompt = "pon un sombrero",
                            .aspectRatio = "1:1",
                            .refs = {img},
                            .region = Zona{0.5, 0.25, 0.5, 0.5}});
    ASSERT_TRUE(edit) << edit.error().text();
    EXPECT_EQ(edit->jobs[0].resolution, "2K");
    // The request said 1:1; the picture's own 16:9 wins.
    EXPECT_EQ(edit->jobs[0].aspectRatio, "16:9");
    ASSERT_TRUE(edit->jobs[0].region);
    EXPECT_EQ(edit->jobs[0].region->x, 0.5);
    // Index 1, because the split above already used the first POST on this route.
    Json body = bodyOf(requestsTo(g.f.fake, "POST", "/interactions").at(1));
    // Equality with the whole object shows that neither the proportion nor the size is sent for a
    // region edit, although the job records both.
    EXPECT_EQ(body["response_format"], Json({{"type", "image"}}));
    ASSERT_EQ(body["input"].size(), 3u);
    EXPECT_EQ(body["input"][1]["annotations"][0]["reference_type"], "mask");

    EXPECT_EQ(proporcionDe(1920, 1080, {"1:1", "16:9", "9:16"}), "16:9");
    // "x" and "0:1" are no usable proportions and are passed over without an error.
    EXPECT_EQ(proporcionDe(100, 100, {"x", "0:1", "4:3", "3:4"}), "4:3");  // equal scores: the earlier
    EXPECT_EQ(proporcionDe(0, 100, {"1:1"}), "");
    // A file that can't be read measures 0×0, and a zero side makes proporcionDe return an empty
    // string, as the check above shows.
    EXPECT_EQ(medidasImagen("/nada/aqui.png"), (std::pair<int, int>{0, 0}));
}

TEST(Generate, SandAssetsAreUploadedAgainOnceWhenTheProviderLostThem) {
    // With one miss the second attempt succeeds; with two, the retry fails as well and the error
    // must come out.
    for (int misses : {1, 2}) {
        GenerateFixture g;
        std::string img = addRef(*g.m, "foto.png", solidPNG(64, 64));
        std::atomic<int> uploads{0}, creates{0};
        g.f.fake.handle("POST", "/v1/assets", [&](const FakeRequest&) {
            // The count is read before it grows, so the first upload is asset 500 and the second
            // is 501.
            return FakeResponse::json(200, Sprintf(R"({"id":%d})", 500 + uploads++));
        });
        g.f.fake.handle("POST", "/v2/generations", [&](const FakeRequest&) {
            // With misses at 1, the first creation compares 0 < 1 and gets the 404, and the second
            // compares 1 < 1 and succeeds. With misses at 2, both get the 404.
            if (creates++ < misses)
                return FakeResponse::json(404, R"({"error":{"code":"asset_not_found","message":"gone"}})");
            return FakeResponse::json(200, R"({"id":77})");
        });
        auto r = g.generate({.prompt = "x", .duration = 5, .aspectRatio = "16:9", .refs = {img}});
        if (misses == 1) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(uploads.load(), 2);
            EXPECT_EQ(creates.load(), 2);
            auto sent = requestsTo(g.f.fake, "POST", "/v2/generations");
            // The repeated creation must name the fresh asset 501. Sending 500 again would repeat
            // the reference that the provider no longer has.
            EXPECT_EQ(bodyOf(sent[1])["parts"][1],
                      Json::parse(R"({"type":"reference_image","image":{"assetId":"501"}})"));
        } else {
            ASSERT_FALSE(r);
            EXPECT_TRUE(IsAPIError(r.error(), "asset_not_found"));
            // Two creations and no third: the retry happens once, so a provider that keeps losing
            // assets can't hold the request in a loop.
            EXPECT_EQ(creates.load(), 2);
        }
    }
}

// Three failures in turn: on a later variation, on a creation that started anyway, and on the key.
// The handler is replaced between them while the manager stays the same.
TEST(Generate, ALaterVariationFailingKeepsTheJobsMade) {
    GenerateFixture g;
    std::atomic<int> creates{0};
    g.f.fake.handle("POST", "/v2/generations", [&](const FakeRequest&) {
        if (++creates == 2) return FakeResponse::json(500, R"({"error":{"code":"internal_error","message":"boom"}})");
        return FakeResponse::json(200, Sprintf(R"({"id":%d})", creates.load()));
    });
    auto r = g.generate({.prompt = "x", .duration = 5, .aspectRatio = "16:9", .count = 3});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->jobs.size(), 1u);
    // Three were asked for. The second failed, and the third was not sent.
    EXPECT_EQ(creates.load(), 2);
    // The result is a success that also carries an error text, so a caller has to look at both.
    EXPECT_EQ(r->error, "Se crearon 1 generación(es), pero la siguiente falló: Error interno de Sand.AI — boom");
    EXPECT_EQ(g.m->Snapshot().size(), 1u);

    // A creation error that names its generation leaves that job stored.
    g.f.fake.handle("POST", "/v2/generations", [&](const FakeRequest&) {
        // The error's details name generation 4242, which exists at the provider. Dropping it
        // would lose track of work already begun, so the request counts as made.
        return FakeResponse::json(500, R"({"code":"internal_error","message":"x","details":{"generation_id":4242}})");
    });
    auto started = g.generate({.prompt = "x", .duration = 5, .aspectRatio = "16:9"});
    ASSERT_TRUE(started) << started.error().text();
    ASSERT_EQ(started->jobs.size(), 1u);
    EXPECT_EQ(started->jobs[0].key, "sand-4242");
    EXPECT_EQ(started->jobs[0].api, "v2");
    EXPECT_EQ(g.f.readJob("sand-4242").status, "queued");

    // A refused key is noted for the window.
    g.f.fake.handle("POST", "/v2/generations", [&](const FakeRequest&) {
        return FakeResponse::json(401, R"({"error":{"code":"invalid_api_key","message":"no"}})");
    });
    auto refused = g.generate({.prompt = "x", .duration = 5, .aspectRatio = "16:9"});
    // No job had been made when this failed, so the whole request is an error, unlike the partial
    // result above.
    ASSERT_FALSE(refused);
    EXPECT_EQ(g.m->authErr(), "Sand.AI rechazó tu API key. Revísala en Ajustes.");
}

TEST(Generate, FramesAtEachProvider) {
    GenerateFixture g;
    std::string first = addRef(*g.m, "a.png", solidPNG(64, 64));
    // A picture too heavy for a data URL of OpenRouter: converted by ffmpeg.
    std::vector<uint8_t> px(size_t(1400) * 1000 * 4);
    // Noise barely compresses, so the PNG stays near its raw size of 1400 × 1000 × 4 = 5,600,000
    // bytes. The fixed seed gives the same picture on each run.
    std::mt19937 gen(3);
    for (auto& p : px) p = uint8_t(gen());
    std::string heavy = *encodePNG(px.data(), 1400, 1000, 4, 0);
    // Makes sure that the picture is over the limit checked at the end; a smaller one could pass
    // without being converted.
    ASSERT_GT(heavy.size(), 4500000u);
    std::string last = addRef(*g.m, "b.png", heavy);
    // An atomic can't be copied, so the handler holds it through a shared pointer, and copies of
    // the handler keep counting together.
    g.f.fake.handle("POST", "/v1/assets", [n = std::make_shared<std::atomic<int>>(1)](const FakeRequest&) {
        return FakeResponse::json(200, Sprintf(R"({"id":%d})", (*n)++));
    });
    g.f.fake.script("POST", "/compatible/ark/api/v3/contents/generations/tasks",
                    FakeResponse::json(200, R"({"id":9})"));

    auto ark = g.generate({.mode = "frames",
                           .prompt = "gira",
                           .duration = 5,
                           .aspectRatio = "16:9",
                           .enhancePrompt = "off",
                           .firstFrame = first,
                           .lastFrame = last});
    ASSERT_TRUE(ark) << ark.error().text();
    EXPECT_EQ(ark->jobs[0].api, "ark");
    EXPECT_EQ(ark->jobs[0].mode, "frames");
    EXPECT_EQ(ark->jobs[0].firstFrame->SHA, first);
    Json body = bodyOf(requestsTo(g.f.fake, "POST", "/compatible/ark/api/v3/contents/generations/tasks").at(0));
    // The ids also show the order of the uploads: the first frame became asset 1 and the last
    // frame asset 2.
    EXPECT_EQ(body["content"], Json::parse(R"([{"type":"text","text":"gira"},
        {"type":"image_url","role":"first_frame","image_url":{"url":"asset://1"}},
        {"type":"image_url","role":"last_frame","image_url":{"url":"asset://2"}}])"));
    EXPECT_EQ(body["enhance_prompt"], false);
    EXPECT_FALSE(body.contains("resolution"));

    // The checks on the first provider need no ffmpeg and have already run; what follows depends
    // on the conversion.
    if (g.f.app->ff().ffmpeg.empty()) GTEST_SKIP() << "sin ffmpeg";
    auto wan = g.generate({.model = "wan-3.0",
                           .mode = "frames",
                           .prompt = "gira",
                           .duration = 5,
                           .aspectRatio = "16:9",
                           .firstFrame = first,
                           .lastFrame = last});
    ASSERT_TRUE(wan) << wan.error().text();
    Json or_ = bodyOf(requestsTo(g.f.fake, "POST", "/videos").at(0));
    ASSERT_EQ(or_["frame_images"].size(), 2u);
    EXPECT_EQ(or_["frame_images"][0]["frame_type"], "first_frame");
    std::string url = or_["frame_images"][1]["image_url"]["url"];
    ASSERT_TRUE(hasPrefix(url, "data:image/jpeg;base64,")) << url.substr(0, 40);
    // The prefix "data:image/jpeg;base64," is 23 characters long, and the rest is the picture. The
    // limit is measured on the decoded bytes, not on the longer base64 text.
    EXPECT_LE(base64Decode(url.substr(23))->size(), 4500000u);
    EXPECT_EQ(or_["resolution"], "720p");
}

// One request per provider, followed by the desktop program's workers into
// the work folder.
TEST(Generate, EachProviderLandsItsFileInItsFolder) {
    ScopedEnv fast("BRENK_FAST", "1");
    GenFixture f;
    // With this set, the workers fetch finished files by themselves, which is why no download is
    // requested below.
    f.app->Store->UpdateConfig([](Config& c) { c.AutoDownload = true; });
    std::string png = solidPNG(32, 32);
    f.fake.script("POST", "/v2/generations", FakeResponse::json(200, R"({"id":1})"));
    f.fake.script("GET", "/v2/generations/1", sandAnswer("succeeded", f.fake.url() + "/sand.mp4"));
    // Two lengths give two different files, so a video saved under the wrong job would fail the
    // comparison of bytes.
    std::string sandVideo = videoReal(f.app.dir, 0.4), orVideo = videoReal(f.app.dir, 0.6);
    f.fake.script("GET", "/sand.mp4", FakeResponse{200, sandVideo, "video/mp4"});
    f.fake.script("POST", "/videos", FakeResponse::json(200, R"({"id":"or1"})"));
    f.fake.script("GET", "/videos/or1", FakeResponse::json(200, R"({"status":"completed"})"));
    f.fake.script("GET", "/videos/or1/content", FakeResponse{200, orVideo, "video/mp4"});
    f.fake.script("POST", "/interactions", FakeResponse::json(200, R"({"id":"g1","status":"in_progress"})"));
    f.fake.script(
        "GET", "/interactions/g1",
        FakeResponse::json(
            200, R"({"id":"g1","status":"completed","outputs":[{"type":"image","mime_type":"image/png","data":")" +
                     base64Encode(png) + "\"}]}"));
    auto m = f.manager("gui", true);
    auto [ctx, cancel] = withCancel(Context::background());
    // The workers start before the requests, so each job is picked up while the later ones are
    // still being created.
    m->Start(ctx);
    std::vector<std::string> keys;
    for (GenerateInput in : {GenerateInput{.model = "magi-2", .prompt = "a", .duration = 5, .aspectRatio = "16:9"},
                             GenerateInput{.model = "wan-3.0", .prompt = "b", .duration = 5, .aspectRatio = "16:9"},
                             GenerateInput{.model = "nano-banana-3", .prompt = "c"}}) {
        auto r = m->Generate(ctx, in);
        ASSERT_TRUE(r) << r.error().text();
        keys.push_back(r->jobs.at(0).key);
    }
    // The polls and downloads run in the background, so the test waits for each job to report its
    // download as done before it reads the file.
    for (const auto& k : keys) {
        ASSERT_TRUE(eventually([&] { return m->Get(k)->download == "done"; })) << k << " " << m->Get(k)->status;
    }
    EXPECT_EQ(*readFile(m->AbsLocal(*m->Get(keys[0]))), sandVideo);
    EXPECT_EQ(pathDir(m->AbsLocal(*m->Get(keys[0]))), f.app->WS.Folder("generados"));
    EXPECT_EQ(*readFile(m->AbsLocal(*m->Get(keys[1]))), orVideo);
    EXPECT_EQ(pathDir(m->AbsLocal(*m->Get(keys[1]))), f.app->WS.Folder("generados"));
    EXPECT_EQ(*readFile(m->AbsLocal(*m->Get(keys[2]))), png);
    EXPECT_EQ(pathDir(m->AbsLocal(*m->Get(keys[2]))), f.app->WS.Folder("imagenes"));
    // The workers were started with this context, so it is cancelled before waiting for them. Both
    // steps come before the fixture and its fake service go away.
    cancel();
    m->Wait(3);
}
