/*
 * Runs the OpenRouter client against a scripted local HTTP server and compares what it sends and
 * what it makes of the answers. A test queues responses for a method and path, points a client at
 * the server's address, calls it, then reads back the recorded requests or their count. Responses
 * queued for one route are served in the order they were scripted, so the script order is part of
 * a test. The price tests add a cache tied to a fake clock, which lets hours pass without waiting.
 * The remaining tests pin the order of base address sources, the built-in model catalogue as JSON,
 * and a client built from stored settings.
 */
#include "gen/openrouter.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/config.h"
#include "base/files.h"
#include "gen/endpoints.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/sandbox.h"

using namespace studio;
using namespace studio::testing;

namespace {

// The trailing slash and the spaces around the key are part of the setup: tests that expect the
// path "/api/v1/videos" or the header "Bearer sk-or" pass only if the client trims both. The cache
// is borrowed, so it must outlive the client; tests that ask for no prices leave it null.
ORClient clientFor(const FakeServer& fake, LivePriceCache* cache = nullptr) {
    ORClient c;
    c.BaseURL = fake.url() + "/api/v1/";
    c.APIKey = " sk-or ";
    c.Prices = cache;
    return c;
}

// One entry per parsing rule. "abc" is no number, "inf" is not finite and "image_count" is not
// priced by the second, so those SKUs are dropped, while "+0.25" and "1e-1" are read as 0.25 and
// 0.1. The last model has no per-second SKU at all and must vanish from the table, leaving two.
const char* kPrices = R"([
  {"id":"alibaba/wan-3.0","pricing_skus":{"duration_seconds_720p":"0.12","duration_seconds_480p":"abc",
                                          "image_count":"0.5","duration_seconds_1080p":"+0.25",
                                          "duration_seconds_360p":"inf"}},
  {"id":"otro/modelo","pricing_skus":{"duration_seconds_4k":"1e-1"}},
  {"id":"sin/precio","pricing_skus":{"tokens":"1"}}
])";

}  // namespace

TEST(ORClient, CreateSendsTheRequestWithEveryHeader) {
    FakeServer fake;
    fake.script("POST", "/api/v1/videos", FakeResponse::json(200, R"({"id":"vid-1","status":"queued"})"));
    ORClient c = clientFor(fake);
    // This frame carries a frame_type and the reference below does not; in the body the key
    // appears for the first and is absent for the second, not written as an empty string.
    ORFrame first{.image_url = {"data:image/png;base64,AAA"}, .frame_type = "first_frame"};
    ORFrame ref{.image_url = {"data:image/jpeg;base64,BBB"}};
    auto id = c.Create(Context::background(), "alibaba/wan-3.0", "un <perro>", 5, "720p", "16:9", {first}, {ref}, true,
                       int64_t(-3));
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_EQ(*id, "vid-1");

    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-or");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].header("User-Agent"), "Tolvane/6.2.0");
    EXPECT_EQ(seen[0].header("HTTP-Referer"), std::string(kProductPageURL));
    EXPECT_EQ(seen[0].header("X-Title"), "Tolvane");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(
        seen[0].body,
        R"({"model":"alibaba/wan-3.0","prompt":"un \u003cperro\u003e","duration":5,"resolution":"720p",)"
        R"("aspect_ratio":"16:9","frame_images":[{"type":"image_url","image_url":{"url":"data:image/png;base64,AAA"},)"
        R"("frame_type":"first_frame"}],"input_references":[{"type":"image_url","image_url":)"
        R"({"url":"data:image/jpeg;base64,BBB"}}],"generate_audio":true,"seed":-3})");

    // Everything optional left out.
    fake.script("POST", "/api/v1/videos", FakeResponse::json(200, R"({"id":"vid-2"})"));
    // Zero duration, empty strings, empty lists and nullopt each drop their key, which leaves the
    // model alone. The server still remembers the first request, hence index 1 below.
    ASSERT_TRUE(c.Create(Context::background(), "m", "", 0, "", "", {}, {}, std::nullopt, std::nullopt));
    EXPECT_EQ(fake.requests().at(1).body, R"({"model":"m"})");
}

TEST(ORClient, UnexpectedCreatedAnswers) {
    FakeServer fake;
    // A 200 is not enough to count as created: an id that is empty or is not a string makes Create
    // fail, and the error quotes the received body. The loop below expects the texts in this same
    // order.
    fake.script("POST", "/api/v1/videos", FakeResponse::json(200, R"({"id":""})"));
    fake.script("POST", "/api/v1/videos", FakeResponse::json(200, R"({"id":12})"));
    ORClient c = clientFor(fake);
    for (const char* want :
         {R"(respuesta inesperada de OpenRouter: {"id":""})", R"(respuesta inesperada de OpenRouter: {"id":12})"}) {
        auto r = c.Create(Context::background(), "m", "p", 5, "", "", {}, {}, {}, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), want);
    }
}

TEST(ORClient, BlankKeyFailsCreateAndGetButNotThePriceList) {
    FakeServer fake;
    fake.script("GET", "/api/v1/videos/models", FakeResponse::json(200, kPrices));
    FakeClock clock;
    LivePriceCache cache(clock);
    ORClient c = clientFor(fake, &cache);
    // Only whitespace, so nothing is left after trimming and the key counts as missing.
    c.APIKey = "  \t";
    auto r = c.Create(Context::background(), "m", "p", 5, "", "", {}, {}, {}, {});
    ASSERT_FALSE(r);
    // The 401 is made by the client itself, since the server has seen no request; it has the same
    // shape as a provider error, so callers can handle both alike.
    const APIError* e = r.error().as<APIError>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Status, 401);
    EXPECT_EQ(e->Code, "401");
    EXPECT_EQ(r.error().text(),
              "API key de OpenRouter inválida o ausente — Configura tu API key de OpenRouter en Ajustes");
    EXPECT_FALSE(c.Get(Context::background(), "x"));
    // Covers both calls above: neither Create nor Get may reach the network without a key.
    EXPECT_EQ(fake.count(), 0u);

    // The price list is public to this client, so the blank key does not stop it and exactly one
    // request goes out.
    EXPECT_FALSE(c.LivePrices(Context::background()).empty());
    ASSERT_EQ(fake.count(), 1u);
}

TEST(ORClient, PriceListCarriesNoKeyEvenWhenOneIsSet) {
    FakeServer fake;
    fake.script("GET", "/api/v1/videos/models", FakeResponse::json(200, kPrices));
    FakeClock clock;
    LivePriceCache cache(clock);
    ORClient c = clientFor(fake, &cache);
    // The returned table is ignored; the headers of the request are what matters. The client does
    // hold a key here, so a missing Authorization header shows it was withheld, not absent.
    c.LivePrices(Context::background());
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].hasHeader("Authorization"));
    EXPECT_EQ(seen[0].header("HTTP-Referer"), std::string(kProductPageURL));
    EXPECT_EQ(seen[0].header("X-Title"), "Tolvane");
}

TEST(ORClient, ErrorAnswersUseTheProviderCodeOrTheStatus) {
    FakeServer fake;
    // With an empty body there is no provider code to read, so the HTTP status becomes the code,
    // "402".
    fake.script("GET", "/api/v1/videos/a", FakeResponse::text(402, ""));
    FakeResponse busy = FakeResponse::json(429, R"({"error":{"message":"slow down"}})");
    // The header value is read as a number and ends up in RetryAfter as 4.
    busy.headers = {{"Retry-After", "4"}};
    fake.script("GET", "/api/v1/videos/b", busy);
    fake.script("GET", "/api/v1/videos/c", FakeResponse::json(400, R"({"error":{"code":"bad_seed","message":"m"}})"));
    ORClient c = clientFor(fake);

    auto a = c.Get(Context::background(), "a");
    ASSERT_FALSE(a);
    EXPECT_TRUE(IsAPIError(a.error(), "402"));
    EXPECT_TRUE(a.error().text().starts_with(friendlyError("402", ""))) << a.error().text();

    auto b = c.Get(Context::background(), "b");
    ASSERT_FALSE(b);
    const APIError* e = b.error().as<APIError>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Code, "429");
    EXPECT_EQ(e->RetryAfter, 4);
    // The text joins the friendly sentence for the code with the provider's own message, separated
    // by a dash.
    EXPECT_EQ(b.error().text(), "Demasiadas solicitudes a OpenRouter; espera un momento — slow down");

    auto cc = c.Get(Context::background(), "c");
    ASSERT_FALSE(cc);
    // When the body names a code it wins over the status: "bad_seed", not "400".
    EXPECT_EQ(cc.error().as<APIError>()->Code, "bad_seed");
}

TEST(ORClient, PollReadsStatusAddressErrorAndCost) {
    FakeServer fake;
    fake.script("GET", "/api/v1/videos/ok",
                FakeResponse::json(
                    200, R"({"status":"completed","unsigned_urls":["https://a","https://b"],"usage":{"cost":0.55}})"));
    fake.script("GET", "/api/v1/videos/failed", FakeResponse::json(200, R"({"status":"failed"})"));
    fake.script("GET", "/api/v1/videos/expired", FakeResponse::json(200, R"({"status":"EXPIRED"})"));
    fake.script("GET", "/api/v1/videos/text", FakeResponse::json(200, R"({"status":"failed","error":"moderado"})"));
    fake.script("GET", "/api/v1/videos/obj",
                FakeResponse::json(200, R"({"status":"error","error":{"code":403,"message":"bloqueado"}})"));
    fake.script("GET", "/api/v1/videos/bad", FakeResponse::json(200, R"({"status":1})"));
    ORClient c = clientFor(fake);
    auto ctx = Context::background();

    auto ok = c.Get(ctx, "ok");
    ASSERT_TRUE(ok) << ok.error().text();
    // The answer holds no id, so the one that was asked for is filled in.
    EXPECT_EQ(ok->first.ID, "ok");
    // The provider's "completed" is translated to the program's own word, and the first of the two
    // addresses is taken.
    EXPECT_EQ(ok->first.Status, "succeeded");
    EXPECT_EQ(ok->first.VideoURL, "https://a");
    // The expiry is reckoned from the moment of the poll, about 3000 seconds ahead. The comparison
    // uses the current time, so 120 seconds either way are allowed.
    EXPECT_NEAR(ok->first.URLExpiresAt.sub(Time::now()), 50 * 60, 120);
    EXPECT_DOUBLE_EQ(ok->second, 0.55);

    auto failed = c.Get(ctx, "failed");
    ASSERT_TRUE(failed);
    // A failure without details still gets a code, so callers need not handle an empty one. With
    // no usage the cost is 0, and with no address the expiry stays zero.
    EXPECT_EQ(failed->first.ErrorCode, "generation_failed");
    EXPECT_EQ(failed->second, 0);
    EXPECT_TRUE(failed->first.URLExpiresAt.isZero());

    auto expired = c.Get(ctx, "expired");
    ASSERT_TRUE(expired);
    // The status is matched without regard to case, and "EXPIRED" folds into "failed"; the code is
    // what keeps the two apart.
    EXPECT_EQ(expired->first.Status, "failed");
    EXPECT_EQ(expired->first.ErrorCode, "expired");

    auto text = c.Get(ctx, "text");
    ASSERT_TRUE(text);
    // The error field may be a plain string, which becomes the message while the code falls back
    // to the general one.
    EXPECT_EQ(text->first.ErrorMessage, "moderado");
    EXPECT_EQ(text->first.ErrorCode, "generation_failed");

    auto obj = c.Get(ctx, "obj");
    ASSERT_TRUE(obj);
    // It may also be an object, and its numeric code 403 is turned into text.
    EXPECT_EQ(obj->first.ErrorCode, "403");
    EXPECT_EQ(obj->first.ErrorMessage, "bloqueado");

    auto bad = c.Get(ctx, "bad");
    ASSERT_FALSE(bad);
    // A status of the wrong type rejects the whole answer instead of being read as an unknown
    // state.
    EXPECT_EQ(bad.error().text(), R"(respuesta inesperada de OpenRouter: {"status":1})");
}

TEST(ORClient, LivePricesReadPerSecondSkus) {
    FakeServer fake;
    fake.script("GET", "/api/v1/videos/models", FakeResponse::json(200, kPrices));
    FakeClock clock;
    LivePriceCache cache(clock);
    PriceTable t = clientFor(fake, &cache).LivePrices(Context::background());
    ASSERT_EQ(t.size(), 2u);
    // The keys are what follows "duration_seconds_" in the SKU name, so "duration_seconds_720p"
    // gives "720p".
    EXPECT_EQ(t["alibaba/wan-3.0"], (std::map<std::string, double>{{"720p", 0.12}, {"1080p", 0.25}}));
    EXPECT_EQ(t["otro/modelo"], (std::map<std::string, double>{{"4k", 0.1}}));

    // The wrapped form reads the same.
    FakeServer wrapped;
    wrapped.script("GET", "/api/v1/videos/models", FakeResponse::json(200, std::string(R"({"data":)") + kPrices + "}"));
    // A cache of its own: with the first one, the table already held would be returned and the
    // wrapped form never read.
    LivePriceCache cache2(clock);
    EXPECT_EQ(clientFor(wrapped, &cache2).LivePrices(Context::background()), t);
}

TEST(ORClient, LivePricesAreCachedSixHoursAndSurviveFailures) {
    FakeServer fake;
    // Four answers for the four fetches below, in order: a good table, a server error, a list
    // without prices and a new table.
    fake.script("GET", "/api/v1/videos/models", FakeResponse::json(200, kPrices));
    fake.script("GET", "/api/v1/videos/models", FakeResponse::json(500, "{}"));
    fake.script("GET", "/api/v1/videos/models", FakeResponse::json(200, "[]"));
    fake.script("GET", "/api/v1/videos/models",
                FakeResponse::json(200, R"([{"id":"n","pricing_skus":{"duration_seconds_720p":"2"}}])"));
    FakeClock clock;
    LivePriceCache cache(clock);
    ORClient c = clientFor(fake, &cache);
    auto ctx = Context::background();

    PriceTable first = c.LivePrices(ctx);
    // One second short of the six hours, 21599 of 21600, the cached table still serves. The extra
    // second below reaches the limit exactly, and that already triggers a fetch.
    clock.advance(6 * 3600 - 1);
    EXPECT_EQ(c.LivePrices(ctx), first);
    EXPECT_EQ(fake.count(), 1u);

    clock.advance(1);
    EXPECT_EQ(c.LivePrices(ctx), first);  // a failed fetch keeps the old table
    EXPECT_EQ(fake.count(), 2u);
    // The clock has not moved since the failure, yet a request goes out: a failed refresh does not
    // start another six hours, so each call tries again until one brings prices.
    EXPECT_EQ(c.LivePrices(ctx), first);  // so does one that priced nothing
    EXPECT_EQ(fake.count(), 3u);
    PriceTable fresh = c.LivePrices(ctx);
    EXPECT_EQ(fake.count(), 4u);
    EXPECT_EQ(fresh, (PriceTable{{"n", {{"720p", 2}}}}));
    // Only a successful fetch renews the period, so this call is answered from the cache and the
    // count stays at 4.
    EXPECT_EQ(c.LivePrices(ctx), fresh);
    EXPECT_EQ(fake.count(), 4u);

    // Nothing fetched yet and nothing reachable: an empty table.
    FakeServer down;
    down.script("GET", "*", FakeResponse::text(503, "down"));
    LivePriceCache empty(clock);
    EXPECT_TRUE(clientFor(down, &empty).LivePrices(ctx).empty());
}

TEST(ORClient, BaseAddressSettingBeforeEnvironment) {
    FakeServer fake;
    fake.script("GET", "/env/videos/x", FakeResponse::json(200, R"({"status":"queued"})"));
    // Optional so that one setting of the variable can end and another begin within the same test.
    std::optional<ScopedEnv> env;
    env.emplace("OPENROUTER_API_BASE", fake.url() + "/env/");
    ORClient c;
    c.APIKey = "k";
    // A setting of only spaces counts as unset, so the environment variable decides, and its
    // trailing slash is cut.
    c.BaseURL = "  ";
    EXPECT_EQ(c.base(), fake.url() + "/env");
    auto g = c.Get(Context::background(), "x");
    ASSERT_TRUE(g) << g.error().text();
    EXPECT_EQ(fake.requests().at(0).path, "/env/videos/x");

    // The variable is still set here, so this shows the setting winning over it; both trailing
    // slashes go, which keeps the joined paths free of double ones.
    c.BaseURL = "http://setting//";
    EXPECT_EQ(c.base(), "http://setting");
    EXPECT_EQ(c.contentURL("v1"), "http://setting/videos/v1/content");
    env.reset();
    // With neither a setting nor a variable, the built-in address is used.
    env.emplace("OPENROUTER_API_BASE", std::nullopt);
    c.BaseURL = "";
    EXPECT_EQ(c.base(), std::string(kOpenRouterAPIBase));
}

TEST(BuiltinModels, CatalogueAndItsJSON) {
    // The first argument becomes the API model name of "magi-2" and the second its 1080p price, as
    // checked further down.
    auto models = builtinModels("magi-2-pro", 0.12);
    ASSERT_EQ(models.size(), 7u);
    std::vector<std::string> ids;
    for (const auto& m : models) ids.push_back(m.id);
    // The order is fixed as well as the content; the checks below pick models by position.
    EXPECT_EQ(ids, (std::vector<std::string>{"wan-3.0", "wan-3.0-prime", "omni-1.2", "magi-2", "nano-banana-3",
                                             "lyria-3.5", "lyria-3-clip"}));
    // Prices come out sorted by key as text, so "1080p" precedes "480p". Fields such as
    // framesMaxDuration and audioAlways are left out when they don't apply; the next model shows
    // them present.
    EXPECT_EQ(*marshal(models[0]),
              R"({"id":"wan-3.0","provider":"openrouter","kind":"video","apiModel":"alibaba/wan-3.0","name":"Wan 3.0",)"
              R"("resolutions":["480p","720p","1080p"],"ratios":["16:9","9:16","1:1","4:3","3:4","21:9"],)"
              R"("minDuration":2,"maxDuration":30,"prices":{"1080p":0.2,"480p":0.05,"720p":0.1},"refs":true,)"
              R"("maxRefs":4,"refVideo":false,"frames":true,"note":"OpenRouter · el más económico en 480p y 720p"})");
    EXPECT_EQ(
        *marshal(models[2]),
        R"({"id":"omni-1.2","provider":"google","kind":"video","apiModel":"gemini-omni-1.2-flash",)"
        R"("name":"Gemini Omni 1.2","resolutions":["360p","720p","1080p","4k"],"ratios":["16:9","9:16"],)"
        R"("minDuration":3,"maxDuration":15,"framesMaxDuration":10,)"
        R"("prices":{"1080p":0.104,"360p":0.023,"4k":0.209,"720p":0.07},"refs":true,"maxRefs":6,)"
        R"("refVideo":false,"frames":true,"audioAlways":true,"note":"Google AI Studio · video con audio de 3 a 15 s"})");
    // Music uses the same record: "MP3" stands in the resolutions and as the price key, an empty
    // ratio list is written as null, and a minimum of 0 is still written.
    EXPECT_EQ(*marshal(models[5]),
              R"({"id":"lyria-3.5","provider":"google","kind":"music","apiModel":"lyria-3.5","name":"Lyria 3.5",)"
              R"("resolutions":["MP3"],"ratios":null,"minDuration":0,"maxDuration":180,"prices":{"MP3":0.08},)"
              R"("refs":true,"maxRefs":10,"refVideo":false,"frames":false,)"
              R"("note":"Google AI Studio · canciones completas de un par de minutos, con voz o instrumentales"})");

    const VideoModel& magi = models[3];
    EXPECT_EQ(magi.apiModel, "magi-2-pro");
    EXPECT_EQ(magi.prices.at("1080p"), 0.12);
    EXPECT_TRUE(magi.refVideo);
    // A blank name falls back to "magi-2".
    EXPECT_EQ(builtinModels("  ", 0.08)[3].apiModel, "magi-2");

    const VideoModel& banana = models[4];
    EXPECT_EQ(banana.ratios.size(), 10u);
    EXPECT_TRUE(banana.noSeed && banana.layers);
    EXPECT_EQ(models[6].minDuration, 30);
    EXPECT_EQ(models[6].maxDuration, 30);
    EXPECT_TRUE(models[6].ratios.empty());

    // Every call is a fresh copy.
    models[0].prices["720p"] = 9;
    EXPECT_EQ(builtinModels("", 0.08)[0].prices.at("720p"), 0.1);
}

TEST(ORClient, BuiltFromTheSettingsStore) {
    Sandbox box;
    std::string data = box.sub("datos");
    box.setEnv("BRENK_HOME", data);
    box.setEnv("OPENROUTER_API_BASE", "http://127.0.0.1:1");  // the setting wins
    ASSERT_TRUE(mkdirAll(data, 0700));
    auto store = OpenStore(data);
    ASSERT_TRUE(store) << store.error().text();
    ASSERT_TRUE((*store)->SetORKey("sk-or-stored"));

    FakeServer fake;
    fake.script("GET", "/v1/videos/v", FakeResponse::json(200, R"({"status":"queued"})"));
    (*store)->UpdateConfig([&](Config& c) { c.OpenRouterBase = fake.url() + "/v1"; });
    // The key and the base are both stored before the client is built from them. The first star
    // unwraps the result of opening, the second the pointer inside it.
    ORClient c = orClientFor(**store);
    auto g = c.Get(Context::background(), "v");
    ASSERT_TRUE(g) << g.error().text();
    EXPECT_EQ(fake.requests().at(0).header("Authorization"), "Bearer sk-or-stored");
}
