// The film-style routes over real HTTP, on the fixture engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/embedded.h"
#include "base/files.h"
#include "base/json.h"
#include "platform/process.h"
#include "styles/explainer.h"
#include "support/http_test.h"
#include "support/motor_explainer.h"
#include "support/tempapp.h"

using namespace studio;
using testsupport::Call;
using testsupport::call;
using testsupport::get;
using testsupport::LiveServer;

namespace {

// Member order matters here: the engine is set up from the app, and the server starts last on an
// app that already knows its engine.
struct RutasExplainer : ::testing::Test {
    studio::testing::TempApp app;
    studio::testing::MotorDePrueba motor{*app, app.sandbox.sub("ExplainerVideo")};
    LiveServer srv{app.app.get()};

    testsupport::HttpAnswer pedir(const std::string& method, const std::string& target) {
        // Closing after each answer gives every request its own connection.
        return call(srv.port(), Call{method, target, {{"X-Token", srv.token()}, {"Connection", "close"}}});
    }
};

TEST_F(RutasExplainer, TheStyleList) {
    auto a = pedir("GET", "/api/explainer/styles");
    ASSERT_EQ(a.status, 200) << a.body;
    Json j = Json::parse(a.body);
    EXPECT_EQ(j["installed"], true);
    // The fixture engine's folder is what the app reports, so the configuration already points at
    // it before the first request.
    EXPECT_EQ(j["lib"], motor.dir());
    ASSERT_EQ(j["styles"].size(), 4u);
    EXPECT_EQ(j["styles"][0]["slug"], "brenk-dimensional");
    EXPECT_EQ(j["styles"][1]["slug"], "swiss-kinetic");

    // No engine: an empty list, never null, and the folder as configured.
    app->Store->UpdateConfig([](Config& c) { c.ExplainerLib = "/no/existe"; });
    // The server was not restarted after the configuration changed, so the route must read the
    // folder at the time of the request.
    auto none = pedir("GET", "/api/explainer/styles");
    // The whole body is compared as text, which pins the empty array and the order of the fields
    // too.
    EXPECT_EQ(none.body, "{\"installed\":false,\"lib\":\"/no/existe\",\"styles\":[]}\n");
    EXPECT_EQ(get(srv.port(), "/api/explainer/styles").status, 401) << "the token is needed";
}

TEST_F(RutasExplainer, Examples) {
    // Kept to show that a successful example raises the counter, which a later refusal must leave
    // alone.
    int64_t rev = app->Rev();
    auto a = pedir("POST", "/api/explainer/example/brenk-dimensional?aspect=9:16");
    ASSERT_EQ(a.status, 200) << a.body;
    std::string id = Json::parse(a.body)["id"];
    // This example is named after its slug with ten hex digits, while swiss-kinetic below is named
    // after a title with six. regex_match needs the whole id to fit.
    EXPECT_TRUE(std::regex_match(id, std::regex("Ejemplo-brenk-dimensional-[0-9a-f]{10}"))) << id;
    EXPECT_GT(app->Rev(), rev) << "the change counter rises";
    EXPECT_TRUE(fileExists(app->WS.Folder("claude") + "/" + id + "/ambiente.mp3"));

    auto square = pedir("POST", "/api/explainer/example/brenk-dimensional?aspect=1:1");
    ASSERT_EQ(square.status, 200) << square.body;
    std::string sq = Json::parse(square.body)["id"];
    // The chosen shape is read back from the brenk.json written with the example, so this checks
    // the files on disk and not just the answer. An aspect of 1:1 gives 1080x1080.
    Json m = Json::parse(*readFile(app->WS.Folder("claude") + "/" + sq + "/brenk.json"));
    EXPECT_EQ(m["size"], "1080x1080");
    EXPECT_EQ(m["title"], "Al aire");
    EXPECT_EQ(m["duration"], 12);

    // Without an aspect, this style comes out as 1920x1080.
    auto wide = pedir("POST", "/api/explainer/example/swiss-kinetic");
    ASSERT_EQ(wide.status, 200) << wide.body;
    std::string w = Json::parse(wide.body)["id"];
    EXPECT_TRUE(std::regex_match(w, std::regex("Ejemplo-tipografia-de-cuadricula-suiza-[0-9a-f]{6}"))) << w;
    EXPECT_EQ(Json::parse(*readFile(app->WS.Folder("claude") + "/" + w + "/brenk.json"))["size"], "1920x1080");

    auto unknown = pedir("POST", "/api/explainer/example/no-existe?aspect=9:16");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, "404 page not found\n");
    EXPECT_EQ(pedir("POST", "/api/explainer/example/sin-duracion").status, 404) << "not offered";

    // Read again because the examples made above have raised the counter since the first reading.
    rev = app->Rev();
    // One extra space is enough to make the demo differ from its reviewed content. The request
    // must then fail as a 400 and leave the counter untouched.
    ASSERT_TRUE(appendFile(motor.path("styles/a/demo/index.html"), " "));
    auto bad = pedir("POST", "/api/explainer/example/a");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(Json::parse(bad.body)["error"], "el ejemplo no coincide con la versión revisada");
    EXPECT_EQ(app->Rev(), rev);
}

TEST_F(RutasExplainer, Posters) {
    // A poster made by cwebp stands for the ones the reviewed release carries.
    std::string png = app.sandbox.sub("cartel.png"), webp = app.sandbox.sub("cartel.webp");
    // ffmpeg draws a single 96x170 test frame as a PNG for cwebp to convert. Both programs must be
    // installed, or the test stops at the matching ASSERT.
    auto made = runProcess(Context::background(), ProcessSpec{.path = "ffmpeg",
                                                              .args = {"-v", "error", "-f", "lavfi", "-i",
                                                                       "testsrc2=s=96x170", "-frames:v", "1", png}});
    ASSERT_TRUE(made.ok()) << made.err;
    auto converted = runProcess(Context::background(), ProcessSpec{.path = "cwebp", .args = {"-quiet", png, "-o", webp}});
    ASSERT_TRUE(converted.ok()) << "cwebp (Debian webp): " << converted.err;
    std::string bytes = *readFile(webp);
    // A WebP file starts with "RIFF" and a four-byte size, so its "WEBP" mark sits at offset 8.
    ASSERT_EQ(bytes.substr(8, 4), "WEBP");
    // Replaces the poster source of the running app. The lambda holds bytes by reference, so bytes
    // has to stay alive and unchanged while the requests below are answered.
    app->Explainer->miniaturas = [&](std::string_view id) -> Result<std::string> {
        if (id == "swiss-kinetic") return bytes;
        return fail("sin archivo");
    };

    auto poster = pedir("GET", "/api/explainer/poster/swiss-kinetic");
    EXPECT_EQ(poster.status, 200);
    EXPECT_EQ(poster.header("Content-Type"), "image/webp");
    // "private" keeps the poster out of shared caches, and 3600 seconds lets the browser reuse it
    // for an hour, unlike the style files, which are sent with no-store.
    EXPECT_EQ(poster.header("Cache-Control"), "private, max-age=3600");
    EXPECT_EQ(poster.body, bytes);

    auto cover = pedir("GET", "/api/explainer/poster/brenk-dimensional");
    EXPECT_EQ(cover.status, 200);
    EXPECT_EQ(cover.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(cover.header("Cache-Control"), "private, max-age=3600");
    // The cover comes from the files embedded in the program, not from the replaced source, which
    // would have failed for this slug.
    EXPECT_EQ(cover.body, *embeddedFile("brenk_dimensional/portada.jpg"));
    EXPECT_EQ(cover.body.substr(0, 3), "\xff\xd8\xff");

    // These slugs end in the same plain 404, whatever the reason each one has no poster.
    for (const char* slug : {"Mal", "no-listado", "a"}) {
        auto a = pedir("GET", std::string("/api/explainer/poster/") + slug);
        EXPECT_EQ(a.status, 404) << slug;
        EXPECT_EQ(a.body, "404 page not found\n") << slug;
    }

    // The built-in cover needs no engine.
    app->Store->UpdateConfig([](Config& c) { c.ExplainerLib = ""; });
    EXPECT_EQ(pedir("GET", "/api/explainer/poster/brenk-dimensional").status, 200);
    // The replaced source would still return bytes for this slug, so the 404 comes from the engine
    // no longer being configured.
    EXPECT_EQ(pedir("GET", "/api/explainer/poster/swiss-kinetic").status, 404);
}

}  // namespace

namespace {

// The release as built beside the programs, trusted through the build's own digest.
struct RutasDeLaVersion : ::testing::Test {
    studio::testing::TempApp app;
    LiveServer srv{app.app.get()};
    RutasDeLaVersion() {
        // The macro must expand to a string literal, since it is joined to the folder name at
        // compile time. The server is already up at this point, which works because the folder is
        // looked up per request.
        app->Store->UpdateConfig([](Config& c) { c.ExplainerLib = TOLVANE_BIN_DIR "/ExplainerVideo"; });
    }
    testsupport::HttpAnswer pedir(const std::string& method, const std::string& target) {
        return call(srv.port(), Call{method, target, {{"X-Token", srv.token()}, {"Connection", "close"}}});
    }
};

TEST_F(RutasDeLaVersion, SixStylesTheirPostersAndTheEngineRow) {
    auto a = pedir("GET", "/api/explainer/styles");
    ASSERT_EQ(a.status, 200) << a.body;
    Json j = Json::parse(a.body);
    EXPECT_EQ(j["installed"], true);
    ASSERT_EQ(j["styles"].size(), 6u);
    // Each listed style must both announce a poster and deliver one, so the flag in the list
    // cannot drift from what the poster route serves.
    for (const Json& s : j["styles"]) {
        std::string slug = s["slug"];
        EXPECT_EQ(s["poster"], true) << slug;
        EXPECT_EQ(s["name"], titulosExplainer().at(slug));
        auto p = pedir("GET", "/api/explainer/poster/" + slug);
        EXPECT_EQ(p.status, 200) << slug;
        // The built-in cover is a JPEG, while the posters of the other styles are WebP.
        EXPECT_EQ(p.header("Content-Type"), slug == "brenk-dimensional" ? "image/jpeg" : "image/webp") << slug;
    }
    // Checks a literal name at a fixed position, so a change to the order or to the title table is
    // noticed; the loop above would accept either.
    EXPECT_EQ(j["styles"][2]["name"], "Explicador impreso en trama");

    auto check = pedir("GET", "/api/system-check");
    ASSERT_EQ(check.status, 200);
    // fila stays null if no row has the key "explainer", and the comparisons below then fail.
    Json fila, filas = Json::parse(check.body)["items"];
    for (const Json& it : filas)
        if (it["key"] == "explainer") fila = it;
    EXPECT_EQ(fila["status"], "ok");
    // The row shows the first seven characters of the reviewed revision.
    EXPECT_EQ(fila["detail"], "Versión local · " + motorRevisado().revision.substr(0, 7));
}

}  // namespace
