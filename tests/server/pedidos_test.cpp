// The work request routes over real HTTP on loopback, on an App of its own
// (without a coding agent installed).
#include <gtest/gtest.h>

#include <filesystem>

#include "base/filepath.h"
#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "requests/requests.h"
#include "server/project_api.h"
#include "support/http_test.h"
#include "support/media.h"

using namespace studio;
using testsupport::errBody;

namespace {

// Each test builds its own Fixture, so requests and bin start empty and the tests can expect exact
// counts. make posts through the same HTTP route the window uses, and the id in the record it
// returns then serves both the later routes and the direct calls on app->Requests.
struct Fixture : testsupport::ProjectApi {
    // A request made at the window; its record.
    Json make(const Json& body) {
        auto a = api("POST", "/api/requests", body.dump());
        // An ASSERT cannot stand here, as gtest allows it just in functions that return void, so a
        // refused creation is reported and the function goes on.
        EXPECT_EQ(a.status, 200) << a.body;
        return json(a)["request"];
    }
    // A request with no target and no range, for tests that need little more than an id. The
    // comment has to hold some text, because a blank one is refused.
    Json make() { return make(Json{{"kind", "edicion"}, {"comment", "Quita el logo del final"}}); }
};

}  // namespace

// Follows one request from the posted body to its frames on disk and back out through the file
// route.
TEST(RequestRoutes, CreateWithFramesOfTheRange) {
    Fixture f;
    // The frames are cut from a real video, so a machine without ffmpeg skips the test instead of
    // failing it.
    if (f.app->ff().ffmpeg.empty()) GTEST_SKIP() << "sin ffmpeg";
    // The file name and the folder must match the target path in the body below. Four seconds
    // leave a picture at second 3, where the range ends.
    std::string video = makeTestVideo(f.app->WS.Folder("importados"), 4, 160, 120, {.name = "calle.mp4"});
    auto a = f.api("POST", "/api/requests",
                   Json{{"kind", "edicion"},
                        {"target", {{"type", "media"}, {"path", "Videos importados/calle.mp4"}, {"name", "calle.mp4"}}},
                        {"range", {{"from", 0}, {"to", 3}}},
                        {"comment", "El cartel del fondo tiene un error. Cámbialo por otro"}}
                       .dump());
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.header("Cache-Control"), "no-store");
    Json body = Fixture::json(a);
    // The body asks for no run, so the missing coding agent goes unmentioned.
    EXPECT_FALSE(body.contains("runError"));
    Json req = body["request"];
    // The title is the first sentence of the comment, without its full stop.
    EXPECT_EQ(req.value("title", ""), "El cartel del fondo tiene un error");
    EXPECT_EQ(req.value("status", ""), "pendiente");
    // The record keeps its own key order in the answer.
    EXPECT_EQ(req.begin().key(), "id");
    // One frame a second with both ends counted: from 0 to 3 gives four names, not three.
    EXPECT_EQ(req["frames"], (Json{"fotogramas/t_000.00.jpg", "fotogramas/t_001.00.jpg", "fotogramas/t_002.00.jpg",
                                   "fotogramas/t_003.00.jpg"}));
    std::string dir = f.app->Requests->dir(req.value("id", ""));
    // The answer just names the frames, so the first and the last are looked for on disk too,
    // beside the record.
    for (const char* name : {"pedido.json", "PEDIDO.md", "fotogramas/t_000.00.jpg", "fotogramas/t_003.00.jpg"})
        EXPECT_TRUE(fileExists(pathJoin(dir, name))) << name;

    // Its frames through the file route, and nothing outside its folder.
    std::string base = "/api/requests/" + req.value("id", "") + "/file?name=";
    auto frame = f.api("GET", base + "fotogramas/t_001.00.jpg");
    EXPECT_EQ(frame.status, 200);
    EXPECT_EQ(frame.header("Content-Type"), "image/jpeg");
    // Climbing paths, an encoded backslash, an encoded absolute path, no name at all, a folder
    // instead of a file, and a path that starts in the right folder before it climbs out.
    for (const std::string& name :
         std::vector<std::string>{"../pedido.json", "..%5Cpedido.json", "%2Fetc%2Fpasswd", "", "fotogramas",
                                  "fotogramas/../../otro/pedido.json", "../../proyectos"}) {
        auto refused = f.api("GET", base + name);
        EXPECT_EQ(refused.status, 404) << name;
        // The same plain text for each name, not a JSON error, so the answer does not tell whether
        // the path exists.
        EXPECT_EQ(refused.body, "404 page not found\n") << name;
    }
}

// Each body fails for one reason: broken JSON, an unknown kind, a cost of the wrong type, a
// comment of nothing but spaces.
TEST(RequestRoutes, RefusedBodies) {
    Fixture f;
    struct Case {
        std::string body, err;
    } cases[] = {
        {"{", "datos inválidos"},
        {R"({"kind":"otro"})", "tipo de pedido desconocido"},
        {R"({"kind":"edicion","comment":"x","maxCost":"mucho"})", "datos inválidos"},
        {R"({"kind":"edicion","comment":"  "})", "escribe qué hay que cambiar"},
    };
    for (const auto& c : cases) {
        auto a = f.api("POST", "/api/requests", c.body);
        EXPECT_EQ(a.status, 400) << c.body;
        EXPECT_EQ(a.body, errBody(c.err)) << c.body;
    }
    // Looked at after all the cases, so a request stored before its refusal would show here.
    EXPECT_TRUE(f.app->Requests->List().empty());
}

TEST(RequestRoutes, FollowAnswerAndSetStatus) {
    Fixture f;
    std::string id = f.make().value("id", "");
    // Written straight to the log, since no agent is installed to produce activity.
    f.app->Requests->logAct(id, "Claude Code", Time::now().utc(), "system", "uno");
    f.app->Requests->logAct(id, "Claude Code", Time::now().utc(), "text", "dos");

    // after is the number of entries already read. One that is not a number counts as none read,
    // so both entries come.
    auto all = Fixture::json(f.api("GET", "/api/requests/" + id + "?after=abc"));
    EXPECT_EQ(all["activity"].size(), 2u);
    EXPECT_EQ(all.value("activityCount", 0), 2);
    // The default is the opposite of what is expected, so a missing field fails as well.
    EXPECT_EQ(all.value("running", true), false);
    EXPECT_EQ(all["request"].value("id", ""), id);
    // With both entries read the list is empty, but still an array.
    auto none = Fixture::json(f.api("GET", "/api/requests/" + id + "?after=2"));
    EXPECT_EQ(none["activity"], Json::array());
    auto missing = f.api("GET", "/api/requests/r-no-esta");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, errBody("pedido no encontrado: r-no-esta"));

    auto empty = f.api("POST", "/api/requests/" + id + "/message", R"({"text":"  "})");
    EXPECT_EQ(empty.status, 400);
    EXPECT_EQ(empty.body, errBody("mensaje vacío"));
    auto bad = f.api("POST", "/api/requests/" + id + "/status", R"({"status":"terminado"})");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body,
              errBody("estado inválido; usa: pendiente, en_curso, necesita_respuesta, hecho, cancelado, error"));
    // An empty note is accepted and adds no message. The request is left as done, which the answer
    // further down needs in order to reopen it.
    auto done = f.api("POST", "/api/requests/" + id + "/status", R"({"status":"hecho","note":""})");
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(done.body, "{\"ok\":true}\n");
    EXPECT_TRUE(f.app->Requests->Load(id)->messages.empty());

    // The person's answer reopens the request; without a coding agent the
    // run asked with it only adds its failure.
    auto answered =
        Fixture::json(f.api("POST", "/api/requests/" + id + "/message", R"({"text":"sí, hazlo","run":true})"));
    EXPECT_EQ(answered["request"].value("status", ""), "pendiente");
    // The failure comes beside the updated request instead of replacing it, so the person's
    // message is kept.
    EXPECT_EQ(answered.value("runError", ""), "No se encontró Claude Code. Puedes instalarlo desde Tu equipo.");

    auto stop = f.api("POST", "/api/requests/" + id + "/stop");
    EXPECT_EQ(stop.status, 400);
    EXPECT_EQ(stop.body, errBody("Claude Code no está trabajando en este pedido"));
    // A run asked for on its own has nothing else to report, so here the missing agent is an
    // error.
    EXPECT_EQ(f.api("POST", "/api/requests/" + id + "/run").status, 400);
}

TEST(RequestRoutes, DeleteMovesTheFolderToTheBin) {
    Fixture f;
    std::string id = f.make().value("id", "");
    auto state = Fixture::json(f.api("GET", "/api/state?rev=0"));
    ASSERT_EQ(state["requests"].size(), 1u);
    EXPECT_EQ(state["requests"][0].value("id", ""), id);

    auto del = f.api("DELETE", "/api/requests/" + id);
    ASSERT_EQ(del.status, 200) << del.body;
    EXPECT_EQ(del.body, "{\"ok\":true}\n");
    EXPECT_FALSE(dirExists(f.app->Requests->dir(id)));
    std::vector<std::string> bin;
    // With the error code a missing bin gives an empty listing, and the count below fails instead
    // of an exception ending the test.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(f.app->WS.Hidden("papelera"), ec))
        bin.push_back(e.path().filename().string());
    ASSERT_EQ(bin.size(), 1u);
    // 15 characters, then the 8 of "_pedido_", then the id.
    EXPECT_EQ(bin[0].size(), 15 + std::string("_pedido_").size() + id.size()) << bin[0];
    EXPECT_TRUE(hasSuffix(bin[0], "_pedido_" + id));
    EXPECT_TRUE(fileExists(pathJoin(f.app->WS.Hidden("papelera"), bin[0], "pedido.json")));

    // With the last request gone the state still holds an array, not null.
    EXPECT_EQ(Fixture::json(f.api("GET", "/api/state?rev=0"))["requests"], Json::array());
    auto again = f.api("DELETE", "/api/requests/" + id);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body, errBody("pedido no encontrado"));
}
