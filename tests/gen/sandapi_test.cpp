/*
 * Runs the Sand client against a scripted local HTTP server and checks both directions: the exact
 * request that goes out, and what each answer is turned into. A test scripts answers by method and
 * path, gets a client from clientFor, calls it, then reads back the requests the server kept.
 * Answers scripted for the same path are handed out in the order they were added, so the order of
 * the script calls matters. Two request shapes are covered, V2 generations and Ark tasks, plus
 * asset uploads. The last two tests follow the base address and the key from the environment and
 * the settings store into the client.
 */
#include "gen/sandapi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/config.h"
#include "base/files.h"
#include "gen/endpoints.h"
#include "support/fake_server.h"
#include "support/sandbox.h"

using namespace studio;
using namespace studio::testing;

namespace {

// An empty base means the fake server's own address; a test passes its own base only to try a
// differently written address.
SandClient clientFor(const FakeServer& fake, std::string base = "") {
    SandClient c;
    c.BaseURL = base.empty() ? fake.url() : base;
    // The key is padded on purpose: the Authorization checks expect exactly "Bearer sk-sand", so
    // they also prove that the client trims it.
    c.APIKey = "  sk-sand \n";
    return c;
}

// Seconds from now to t.
double fromNow(const Time& t) {
    // Positive when t lies ahead. The clock is read at the call, so comparisons need some
    // tolerance.
    return t.sub(Time::now());
}

}  // namespace

TEST(SandClient, CreateV2SendsTheRequestAndReadsANumericID) {
    FakeServer fake;
    // The id arrives as a JSON number and must come back as the text "42".
    fake.script("POST", "/v2/generations", FakeResponse::json(200, R"({"id":42,"status":"queued"})"));
    // With three slashes after the host, the path must still arrive as /v2/generations, without
    // extra slashes in front.
    SandClient c = clientFor(fake, fake.url() + "///");
    std::vector<Part> parts{{.type = "text"},
                            {.type = "reference_image", .image = MediaRef{"7"}},
                            {.type = "reference_audio", .audio = MediaRef{"8"}}};
    // The empty string after the ratio must leave no key in the body, while true, false and 99
    // come out as enhancePrompt, generateAudio and seed.
    auto id = c.CreateV2(Context::background(), "magi-2", parts, 5, "16:9", "", true, false, int64_t(99));
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_EQ(*id, "42");

    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/v2/generations");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-sand");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].header("User-Agent"), "Tolvane/6.2.0");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    // The body is compared as text, so key order and the lack of spaces count too. generateAudio
    // is sent as false rather than dropped: a false that was set is not the same as an unset
    // value.
    EXPECT_EQ(seen[0].body,
              R"({"model":"magi-2","parts":[{"type":"text"},{"type":"reference_image","image":{"assetId":"7"}},)"
              R"({"type":"reference_audio","audio":{"assetId":"8"}}],"duration":5,"aspectRatio":"16:9",)"
              R"("enhancePrompt":true,"generateAudio":false,"seed":99})");
}

TEST(SandClient, CreateArkSendsFramesAndLeavesUnsetFieldsOut) {
    FakeServer fake;
    // This id is larger than 64 bits can hold (about 1.8e19), and a double would round it. It only
    // survives if its digits are kept as text.
    fake.script("POST", "/compatible/ark/api/v3/contents/generations/tasks",
                FakeResponse::json(200, R"({"id":123456789012345678901})"));
    SandClient c = clientFor(fake);
    std::vector<ArkContent> content{
        {.type = "text", .text = "un gato"},
        {.type = "image_url", .role = "first_frame", .image_url = ArkImageURL{"asset://1"}}};
    // The empty string and both nullopt values must leave no trace in the body; the one true
    // becomes generate_audio.
    auto id = c.CreateArk(Context::background(), "magi-2", content, 10, "9:16", "", std::nullopt, true, std::nullopt);
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_EQ(*id, "123456789012345678901");
    EXPECT_EQ(fake.requests().at(0).body,
              R"({"model":"magi-2","content":[{"type":"text","text":"un gato"},)"
              R"({"type":"image_url","role":"first_frame","image_url":{"url":"asset://1"}}],)"
              R"("duration":10,"ratio":"9:16","generate_audio":true})");
}

TEST(SandClient, BlankKeyFailsBeforeAnyRequest) {
    FakeServer fake;
    SandClient c = clientFor(fake);
    // Blanks alone count as no key, because the key is trimmed before it is checked.
    c.APIKey = "   ";
    auto r = c.GetV2(Context::background(), "1");
    ASSERT_FALSE(r);
    const APIError* e = r.error().as<APIError>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Status, 401);
    EXPECT_EQ(e->Code, "invalid_api_key");
    EXPECT_EQ(r.error().text(), "API key inválida o ausente — Configura tu API key en Ajustes");
    // Uploads go through the same key check as reads.
    EXPECT_FALSE(c.UploadAsset(Context::background(), "a.png", "image/png", "x"));
    // The 401 above is made by the client itself: the server has seen nothing, neither from the
    // read nor from the upload.
    EXPECT_EQ(fake.count(), 0u);
}

TEST(SandClient, UnexpectedCreatedAnswers) {
    FakeServer fake;
    // The first call gets an id that is not a number, the second a number in quotes. Only the
    // digits matter, so "77" is accepted and "abc" is refused even though the status is 200.
    fake.script("POST", "/v2/generations", FakeResponse::json(200, R"({"id":"abc"})"));
    fake.script("POST", "/v2/generations", FakeResponse::json(200, R"({"id":"77"})"));
    SandClient c = clientFor(fake);
    auto bad = c.CreateV2(Context::background(), "magi-2", {{.type = "text"}}, 5, "16:9", "", {}, {}, {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), R"(respuesta inesperada: {"id":"abc"})");
    // An answer that makes no sense is a plain error, not an APIError, so a caller can tell it
    // from a refusal by the server.
    EXPECT_FALSE(bad.error().as<APIError>());
    auto good = c.CreateV2(Context::background(), "magi-2", {{.type = "text"}}, 5, "16:9", "", {}, {}, {});
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, "77");
}

TEST(SandClient, ErrorAnswersBecomeAPIErrors) {
    FakeServer fake;
    // The generation id sits inside details as a number and must come out as the text "123".
    fake.script(
        "GET", "/v2/generations/123",
        FakeResponse::json(404, R"({"code":"generation_not_found","message":"m","details":{"generation_id":123}})"));
    FakeResponse limited = FakeResponse::json(429, R"({"code":"rate_limit_exceeded"})");
    // The wait is given in a header, not in the body, so the error has to be built from both.
    limited.headers = {{"Retry-After", "20"}};
    fake.script("GET", "/v2/generations/5", limited);
    // Without JSON there is no code to translate; the text then falls back to the status and the
    // raw body.
    fake.script("GET", "/v2/generations/6", FakeResponse::text(502, "Bad Gateway"));
    SandClient c = clientFor(fake);

    auto nf = c.GetV2(Context::background(), "123");
    ASSERT_FALSE(nf);
    const APIError* e = nf.error().as<APIError>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Status, 404);
    EXPECT_EQ(e->GenerationID, "123");
    // The code is translated into a sentence, and the server's own message, here "m", follows
    // after the dash.
    EXPECT_EQ(nf.error().text(), "Generación no encontrada — m");
    EXPECT_TRUE(IsAPIError(nf.error(), "generation_not_found"));

    auto rl = c.GetV2(Context::background(), "5");
    ASSERT_FALSE(rl);
    EXPECT_EQ(rl.error().as<APIError>()->RetryAfter, 20);
    EXPECT_EQ(rl.error().as<APIError>()->Status, 429);

    auto gw = c.GetV2(Context::background(), "6");
    ASSERT_FALSE(gw);
    EXPECT_EQ(gw.error().text(), "HTTP 502: Bad Gateway");
}

TEST(SandClient, UploadSendsOneFilePartWithoutQuotesInItsName) {
    FakeServer fake;
    // Three uploads take these in order: two ids, then an answer without one, which must fail
    // although its status is 200.
    fake.script("POST", "/v1/assets", FakeResponse::json(200, R"({"id":555})"));
    fake.script("POST", "/v1/assets", FakeResponse::json(200, R"({"id":556})"));
    fake.script("POST", "/v1/assets", FakeResponse::json(200, R"({"ok":true})"));
    SandClient c = clientFor(fake);

    // Only the last part of the path is sent, without its quotes, since a quote would end the file
    // name early in the part's header. The result is "mi foto.png".
    auto id = c.UploadAsset(Context::background(), "/refs/mi \"foto\".png", "image/png", "PNGDATA");
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_EQ(*id, "555");
    // A line break in the name would split the part's header, so it is dropped and the name
    // becomes clip.bin. The empty type becomes application/octet-stream. The content starts with a
    // zero byte, so its length of 3 is given; built from a plain literal it would be empty.
    auto id2 = c.UploadAsset(Context::background(), "refs/cl\r\nip.bin", "", std::string("\0\1\2", 3));
    ASSERT_TRUE(id2);
    EXPECT_EQ(*id2, "556");

    // Taken before the third upload, hence two requests.
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].header("Content-Type").starts_with("multipart/form-data; boundary="));
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-sand");
    ASSERT_EQ(seen[0].files.size(), 1u);
    EXPECT_EQ(seen[0].files[0].name, "file");
    EXPECT_EQ(seen[0].files[0].filename, "mi foto.png");
    EXPECT_EQ(seen[0].files[0].contentType, "image/png");
    EXPECT_EQ(seen[0].files[0].content, "PNGDATA");
    ASSERT_EQ(seen[1].files.size(), 1u);
    EXPECT_EQ(seen[1].files[0].filename, "clip.bin");
    EXPECT_EQ(seen[1].files[0].contentType, "application/octet-stream");
    EXPECT_EQ(seen[1].files[0].content, std::string("\0\1\2", 3));

    auto bad = c.UploadAsset(Context::background(), "a.png", "image/png", "x");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), R"(respuesta inesperada al subir archivo: {"ok":true})");
}

TEST(SandClient, GetV2ReadsStatusAddressAndExpiry) {
    FakeServer fake;
    // The status is trimmed and lowercased before it is stored.
    fake.script("GET", "/v2/generations/1",
                FakeResponse::json(200, R"({"id":1,"status":" SUCCEEDED ","output":{"videoUrl":"https://cdn/v.mp4",)"
                                        R"("urlExpiresAt":"2030-01-02T03:04:05.5Z"}})"));
    fake.script("GET", "/v2/generations/2",
                FakeResponse::json(200, R"({"id":2,"status":"success","output":{"videoUrl":"https://cdn/2.mp4"}})"));
    // An expiry that cannot be read is treated like a missing one and does not fail the read.
    fake.script(
        "GET", "/v2/generations/3",
        FakeResponse::json(200, R"({"id":3,"status":"completed","output":{"videoUrl":"u","urlExpiresAt":"mañana"}})"));
    fake.script("GET", "/v2/generations/4",
                FakeResponse::json(
                    200, R"({"id":4,"status":"failed","error":{"code":"content_policy_violation","message":"no"}})"));
    fake.script("GET", "/v2/generations/5", FakeResponse::json(200, "<html>"));
    SandClient c = clientFor(fake);
    auto ctx = Context::background();

    auto g1 = c.GetV2(ctx, "1");
    ASSERT_TRUE(g1) << g1.error().text();
    EXPECT_EQ(g1->ID, "1");
    EXPECT_EQ(g1->Status, "succeeded");
    EXPECT_EQ(g1->VideoURL, "https://cdn/v.mp4");
    EXPECT_EQ(g1->URLExpiresAt, *Time::parseRFC3339("2030-01-02T03:04:05.5Z"));

    // Without a usable expiry the address is taken to last 55 minutes from the read: 3300 seconds,
    // with 120 either way for a slow run.
    for (const char* id : {"2", "3"}) {
        auto g = c.GetV2(ctx, id);
        ASSERT_TRUE(g) << g.error().text();
        EXPECT_NEAR(fromNow(g->URLExpiresAt), 55 * 60, 120) << id;
    }

    // A failed generation is still a successful read. The failure is in the fields, and with no
    // video the expiry stays zero.
    auto g4 = c.GetV2(ctx, "4");
    ASSERT_TRUE(g4);
    EXPECT_EQ(g4->Status, "failed");
    EXPECT_EQ(g4->ErrorCode, "content_policy_violation");
    EXPECT_EQ(g4->ErrorMessage, "no");
    EXPECT_TRUE(g4->URLExpiresAt.isZero());

    auto g5 = c.GetV2(ctx, "5");
    ASSERT_FALSE(g5);
    EXPECT_EQ(g5.error().text(), "respuesta inesperada: <html>");
}

TEST(SandClient, GetArkReadsFramesTasks) {
    FakeServer fake;
    const std::string tasks = "/compatible/ark/api/v3/contents/generations/tasks/";
    // The seed is 2^53 + 1, the first whole number a double cannot hold; read through a double it
    // would end in 992.
    fake.script("GET", tasks + "1",
                FakeResponse::json(
                    200, R"({"status":"succeeded","content":{"video_url":"https://v"},"seed":9007199254740993})"));
    // Ark reports expiry as a status of its own, without an error object. It is folded into
    // "failed" with the code "expired", so callers handle a single kind of failure.
    fake.script("GET", tasks + "2", FakeResponse::json(200, R"({"status":"Expired"})"));
    // The code comes as a number here and must be read as the text "50001".
    fake.script("GET", tasks + "3",
                FakeResponse::json(200, R"({"status":"failed","error":{"code":50001,"message":"boom"}})"));
    SandClient c = clientFor(fake);
    auto ctx = Context::background();

    auto ok = c.GetArk(ctx, "1");
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(ok->Status, "succeeded");
    EXPECT_EQ(ok->VideoURL, "https://v");
    EXPECT_EQ(ok->Seed, int64_t(9007199254740993));
    // The answer names no expiry, so the same 55 minutes apply as for V2.
    EXPECT_NEAR(fromNow(ok->URLExpiresAt), 55 * 60, 120);

    auto expired = c.GetArk(ctx, "2");
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->Status, "failed");
    EXPECT_EQ(expired->ErrorCode, "expired");
    EXPECT_EQ(friendlyError(expired->ErrorCode, expired->ErrorMessage), "La tarea expiró");

    auto failed = c.GetArk(ctx, "3");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->ErrorCode, "50001");
    EXPECT_EQ(failed->ErrorMessage, "boom");
    EXPECT_FALSE(failed->Seed);
}

TEST(SandClient, OversizedAndCutAnswersAreUnreadable) {
    FakeServer fake;
    // The padding is 9 * 1,048,576 bytes and the JSON is valid, so size is the only reason left to
    // refuse it.
    std::string huge = R"({"id":1,"status":"queued","pad":")" + std::string(9 << 20, 'x') + R"("})";
    fake.script("GET", "/v2/generations/1", FakeResponse::json(200, huge));
    FakeResponse cut = FakeResponse::json(200, R"({"id":2,"status":"queued"})");
    cut.cut = true;
    fake.script("GET", "/v2/generations/2", cut);
    SandClient c = clientFor(fake);

    auto big = c.GetV2(Context::background(), "1");
    ASSERT_FALSE(big);
    // The error quotes just the start of the body and ends in an ellipsis. The failure message is
    // cut to 80 bytes as well, to keep megabytes out of the test output.
    EXPECT_TRUE(big.error().text().starts_with("respuesta inesperada: {\"id\":1")) << big.error().text().substr(0, 80);
    EXPECT_TRUE(big.error().text().ends_with("…"));

    auto broken = c.GetV2(Context::background(), "2");
    ASSERT_FALSE(broken);
    EXPECT_FALSE(broken.error().as<APIError>());
}

TEST(SandClient, BaseAddressComesFromTheEnvironmentThenTheSetting) {
    {
        // A variable holding only blanks counts as unset, so the setting is used; a blank setting
        // in turn gives an empty address.
        ScopedEnv env("SAND_API_BASE", "   ");
        EXPECT_EQ(sandBaseURL("http://setting"), "http://setting");
        EXPECT_EQ(sandBaseURL("  "), "");
    }
    {
        ScopedEnv env("SAND_API_BASE", "http://env/");
        // The environment wins over the setting. The slash at the end is still there: base()
        // removes it, not sandBaseURL.
        EXPECT_EQ(sandBaseURL("http://setting"), "http://env/");
    }
    ScopedEnv none("SAND_API_BASE", std::nullopt);
    EXPECT_EQ(sandBaseURL(""), "");

    SandClient c;
    // An empty BaseURL stands for the built-in address, which is why sandBaseURL may return an
    // empty string.
    EXPECT_EQ(c.base(), std::string(kSandAPIBase));
    c.BaseURL = "http://127.0.0.1:9///";
    EXPECT_EQ(c.base(), "http://127.0.0.1:9");
}

TEST(SandClient, BuiltFromTheSettingsStore) {
    Sandbox box;
    std::string data = box.sub("datos");
    box.setEnv("BRENK_HOME", data);
    // Removed so that a value from the surrounding environment cannot win over the setting saved
    // below.
    box.setEnv("SAND_API_BASE", std::nullopt);
    ASSERT_TRUE(mkdirAll(data, 0700));
    auto store = OpenStore(data);
    ASSERT_TRUE(store) << store.error().text();
    ASSERT_TRUE((*store)->SetSandKey(" sk-stored "));

    FakeServer fake;
    fake.script("GET", "/v2/generations/9", FakeResponse::json(200, R"({"id":9,"status":"processing"})"));
    (*store)->UpdateConfig([&](Config& c) { c.SandAPIBase = fake.url() + "/"; });
    SandClient c = sandClientFor(**store);
    auto g = c.GetV2(Context::background(), "9");
    ASSERT_TRUE(g) << g.error().text();
    EXPECT_EQ(g->Status, "processing");
    EXPECT_EQ(fake.requests().at(0).header("Authorization"), "Bearer sk-stored");

    // The variable is read when a client is built, so the next client follows it although the
    // store has not changed.
    box.setEnv("SAND_API_BASE", "http://elsewhere");
    EXPECT_EQ(sandClientFor(**store).BaseURL, "http://elsewhere");
}
