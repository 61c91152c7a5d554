// The project routes over real HTTP on loopback, on an App of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/app.h"
#include "base/context.h"
#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "project/componente_capas.h"
#include "server/project_api.h"
#include "server/server.h"
#include "server/server_proyectos.h"
#include "support/http_test.h"
#include "support/media.h"
#include "support/procs.h"
#include "support/fake_clock.h"
#include "support/tempapp.h"

using namespace studio;
using testsupport::errBody;
using studio::testing::FakeClock;
using testsupport::call;

namespace {

struct Fixture : testsupport::ProjectApi {
    std::string create(const std::string& name = "Prueba") {
        auto a = api("POST", "/api/projects", Json{{"name", name}}.dump());
        EXPECT_EQ(a.status, 200) << a.body;
        return json(a).value("id", "");
    }
    std::string file(const std::string& id) { return readFile(app->Projects->path(id)).value_or(""); }
};

const std::string kAddTrack = R"({"op":"add_track","type":"audio","name":"Música"})";

}  // namespace

TEST(ProjectRoutes, ListCreateOpenDelete) {
    Fixture f;
    auto empty = f.api("GET", "/api/projects");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "{\"projects\":[]}\n");
    EXPECT_EQ(empty.header("Cache-Control"), "no-store");

    // Creation answers the document itself, made by the person at the window.
    auto c = f.api("POST", "/api/projects", R"({"name":"  Mi video ","srcs":[]})");
    ASSERT_EQ(c.status, 200) << c.body;
    Json doc = Fixture::json(c);
    std::string id = doc.value("id", "");
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(doc.contains("project"));
    EXPECT_EQ(doc.value("name", ""), "Mi video");
    EXPECT_EQ(doc.value("rev", 0), 1);
    EXPECT_EQ(doc.value("updatedBy", ""), "tú");

    auto list = Fixture::json(f.api("GET", "/api/projects"));
    ASSERT_EQ(list["projects"].size(), 1u);
    EXPECT_EQ(list["projects"][0].value("id", ""), id);

    // A fresh project's payload: nothing to undo, no export in this run.
    auto g = f.api("GET", "/api/projects/" + id);
    ASSERT_EQ(g.status, 200) << g.body;
    Json pl = Fixture::json(g);
    EXPECT_EQ(pl["project"].value("id", ""), id);
    EXPECT_EQ(pl["duration"], 0);
    EXPECT_TRUE(pl["render"].is_null());
    EXPECT_EQ(pl["history"], (Json{{"undo", 0}, {"redo", 0}}));
    EXPECT_FALSE(pl.contains("label"));
    // No component layers yet, and the built-in style for a project without one.
    EXPECT_EQ(pl["componentes"], Json::array());
    EXPECT_EQ(pl["estilo"], "brenk");

    // Missing projects: 404 to open, 400 to delete.
    auto missing = f.api("GET", "/api/projects/pnoexiste");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, errBody("proyecto no encontrado: pnoexiste"));

    auto d = f.api("DELETE", "/api/projects/" + id);
    EXPECT_EQ(d.status, 200);
    EXPECT_EQ(d.body, "{\"ok\":true}\n");
    EXPECT_FALSE(fileExists(f.app->Projects->path(id)));
    EXPECT_EQ(f.api("GET", "/api/projects/" + id).status, 404);
    auto again = f.api("DELETE", "/api/projects/" + id);
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.body, errBody("proyecto no encontrado"));
    EXPECT_EQ(f.api("GET", "/api/projects").body, "{\"projects\":[]}\n");
}

TEST(ProjectRoutes, CreateAnswersTheDecoderAndTheStore) {
    Fixture f;
    // A body that does not decode answers the decoder's own text.
    for (std::string body : {"", "{\"name\":", "{\"srcs\":\"uno\"}"}) {
        auto a = f.api("POST", "/api/projects", body);
        EXPECT_EQ(a.status, 400) << body;
        EXPECT_FALSE(Fixture::json(a).value("error", "").empty()) << body;
    }
    EXPECT_EQ(f.api("GET", "/api/projects").body, "{\"projects\":[]}\n");

    // A source that is not there fails in the store, and nothing is made.
    auto a = f.api("POST", "/api/projects", R"({"name":"x","srcs":["Videos/no-existe.mp4"]})");
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_TRUE(hasPrefix(Fixture::json(a).value("error", ""), "clip 1: ")) << a.body;
    EXPECT_EQ(f.api("GET", "/api/projects").body, "{\"projects\":[]}\n");
}

TEST(ProjectRoutes, OpsApplyCheckTheRevisionAndRefuseBadBodies) {
    Fixture f;
    std::string id = f.create();
    std::string before = f.file(id);

    // A good batch: the payload of the saved project and the file changed.
    auto ok = f.api("POST", "/api/projects/" + id + "/ops", "{\"ops\":[" + kAddTrack + "],\"rev\":1}");
    ASSERT_EQ(ok.status, 200) << ok.body;
    Json pl = Fixture::json(ok);
    EXPECT_EQ(pl["project"].value("rev", 0), 2);
    EXPECT_EQ(pl["project"].value("updatedBy", ""), "tú");
    EXPECT_EQ(pl["history"], (Json{{"undo", 1}, {"redo", 0}, {"undoLabel", "agregar una pista"}}));
    std::string after = f.file(id);
    EXPECT_NE(after, before);
    EXPECT_NE(after.find("Música"), std::string::npos);
    Json stored = parseJson(after).value_or(Json());
    EXPECT_EQ(stored["rev"], 2);
    EXPECT_EQ(pl["project"], stored) << "the same record, in the order of the file";

    // A batch made on the older copy is refused, and nothing changes.
    auto stale = f.api("POST", "/api/projects/" + id + "/ops", "{\"ops\":[" + kAddTrack + "],\"rev\":1}");
    EXPECT_EQ(stale.status, 400);
    EXPECT_EQ(stale.body, errBody("el proyecto cambió mientras editabas (rev 2, esperabas 1); recárgalo"));
    EXPECT_EQ(f.file(id), after);

    // Bodies that do not decode never show the decoder's words.
    for (std::string body :
         {"", "{", "nope", "[1]", "{\"ops\":\"x\"}", "{\"ops\":[],\"rev\":\"dos\"}", "{\"ops\":[{\"op\":3}]}"}) {
        auto bad = f.api("POST", "/api/projects/" + id + "/ops", body);
        EXPECT_EQ(bad.status, 400) << body;
        EXPECT_EQ(bad.body, errBody("operaciones inválidas")) << body;
    }
    EXPECT_EQ(f.file(id), after);

    // A failing operation aborts the whole batch.
    auto failing = f.api("POST", "/api/projects/" + id + "/ops",
                         R"({"ops":[{"op":"add_track","type":"text"},{"op":"add_track","type":"nada"}],"rev":2})");
    EXPECT_EQ(failing.status, 400);
    EXPECT_TRUE(hasPrefix(Fixture::json(failing).value("error", ""), "operación 2 (add_track): ")) << failing.body;
    EXPECT_EQ(f.file(id), after);

    // Without a revision the batch applies unchecked.
    auto norev = f.api("POST", "/api/projects/" + id + "/ops", R"({"ops":[{"op":"add_track","type":"text"}]})");
    EXPECT_EQ(norev.status, 200) << norev.body;
    EXPECT_EQ(Fixture::json(norev)["project"].value("rev", 0), 3);

    auto gone = f.api("POST", "/api/projects/pnoexiste/ops", "{\"ops\":[" + kAddTrack + "]}");
    EXPECT_EQ(gone.status, 400);
    EXPECT_EQ(gone.body, errBody("proyecto no encontrado: pnoexiste"));
}

TEST(ProjectRoutes, UndoAndRedoAnswerThePayloadWithTheLabel) {
    Fixture f;
    std::string id = f.create();
    auto none = f.api("POST", "/api/projects/" + id + "/undo");
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(none.body, errBody("no hay nada que deshacer"));
    auto noRedo = f.api("POST", "/api/projects/" + id + "/redo");
    EXPECT_EQ(noRedo.status, 400);
    EXPECT_EQ(noRedo.body, errBody("no hay nada que rehacer"));

    ASSERT_EQ(f.api("POST", "/api/projects/" + id + "/ops", "{\"ops\":[" + kAddTrack + "]}").status, 200);
    auto u = f.api("POST", "/api/projects/" + id + "/undo");
    ASSERT_EQ(u.status, 200) << u.body;
    Json pl = Fixture::json(u);
    EXPECT_EQ(pl.value("label", ""), "agregar una pista");
    EXPECT_EQ(pl["history"], (Json{{"undo", 0}, {"redo", 1}, {"redoLabel", "agregar una pista"}}));
    EXPECT_EQ(pl["project"].value("rev", 0), 3);  // undo is a change of its own
    EXPECT_EQ(pl["project"].value("updatedBy", ""), "tú");
    EXPECT_EQ(f.file(id).find("Música"), std::string::npos);

    auto r = f.api("POST", "/api/projects/" + id + "/redo");
    ASSERT_EQ(r.status, 200) << r.body;
    pl = Fixture::json(r);
    EXPECT_EQ(pl.value("label", ""), "agregar una pista");
    EXPECT_EQ(pl["history"], (Json{{"undo", 1}, {"redo", 0}, {"undoLabel", "agregar una pista"}}));
    EXPECT_NE(f.file(id).find("Música"), std::string::npos);

    auto gone = f.api("POST", "/api/projects/pnoexiste/undo");
    EXPECT_EQ(gone.status, 400);
}

TEST(ProjectRoutes, EveryRouteWantsTheToken) {
    Fixture f;
    std::string id = f.create();
    const std::vector<std::pair<std::string, std::string>> routes = {
        {"GET", "/api/projects"},
        {"POST", "/api/projects"},
        {"GET", "/api/projects/" + id},
        {"DELETE", "/api/projects/" + id},
        {"POST", "/api/projects/" + id + "/ops"},
        {"POST", "/api/projects/" + id + "/undo"},
        {"POST", "/api/projects/" + id + "/redo"},
    };
    for (const auto& [method, target] : routes) {
        auto a = call(f.srv.port(), {method, target, {{"X-Token", "mal"}}, "{}", ""});
        EXPECT_EQ(a.status, 401) << method << " " << target;
        EXPECT_EQ(a.body, errBody("sesión inválida; vuelve a abrir Tolvane"));
    }
    EXPECT_TRUE(fileExists(f.app->Projects->path(id)));
}

// The road of one edit: the window's batch reaches the disk, and the folder
// watcher sees the file change and raises the counter every view polls; an
// edit made by the console tool on the same work folder shows up the same way.
TEST(ProjectRoutes, TheWatcherSeesAnEditAndRaisesTheCounter) {
    Fixture f;
    std::string id = f.create();
    auto [ctx, cancel] = withCancel(Context::background());
    FakeClock clock;
    std::thread watcher([&, c = ctx] { f.srv.server().Watch(c, clock); });
    struct Stop {
        std::function<void()> fn;
        ~Stop() { fn(); }
    } stop{[&] {
        cancel();
        watcher.join();
    }};
    // The watcher's first tick only records what is there.
    ASSERT_TRUE(clock.waitForSleepers(1));
    ASSERT_TRUE(clock.advanceAndWait(1.5));
    // The file system's clock moves in steps of a few milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int64_t rev = 1;
    auto ok = f.api("POST", "/api/projects/" + id + "/ops",
                    "{\"ops\":[{\"op\":\"add_track\",\"type\":\"text\"}],\"rev\":" + std::to_string(rev) + "}");
    ASSERT_EQ(ok.status, 200) << ok.body;
    rev++;
    int64_t answered = f.app->Rev();
    ASSERT_TRUE(clock.advanceAndWait(1.5));
    EXPECT_GT(f.app->Rev(), answered) << "the watcher did not raise rev";

    // The console tool edits the same project through an App of its own.
    auto cli = NewAppWithStore(f.app->Store, "cli");
    ASSERT_TRUE(cli) << cli.error().text();
    int64_t seen = f.app->Rev();
    std::vector<Op> ops(1);
    ops[0].op = "add_track";
    ops[0].type = "text";
    ops[0].name = "Notas";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE((*cli)->Projects->ApplyOps(Context::background(), id, ops, rev, "Claude"));
    ASSERT_TRUE(clock.advanceAndWait(1.5));
    EXPECT_GT(f.app->Rev(), seen) << "the watcher did not see the other program";
    auto g = Fixture::json(f.api("GET", "/api/projects/" + id));
    EXPECT_EQ(g["project"].value("rev", 0), rev + 1);
    EXPECT_EQ(g["project"].value("updatedBy", ""), "Claude");
}

TEST(ProjectRoutes, PayloadAnswersAreWhatTheJsonWriterWrites) {
    Fixture f;
    std::string id = f.create("«Pruebas» <&>");
    Server& s = f.srv.server();
    // The answer as the payload document is written: its own keys sorted,
    // the records inside in their field order.
    auto expected = [&](const Json& extra = Json::object()) {
        auto p = f.app->Projects->Load(id);
        EXPECT_TRUE(p);
        Json pl = projectPayload(s, *p);
        for (const auto& [k, v] : extra.items()) pl[k] = v;
        std::vector<std::string> keys;
        for (const auto& [k, v] : pl.items()) keys.push_back(k);
        std::sort(keys.begin(), keys.end());
        Json sorted = Json::object();
        for (const auto& k : keys) sorted[k] = pl[k];
        return *encodeJson(sorted) + "\n";
    };
    auto ops = f.api("POST", "/api/projects/" + id + "/ops",
                     "{\"ops\":[" + kAddTrack + R"(,{"op":"set_track","id":"A2","volume":0.35}]})");
    ASSERT_EQ(ops.status, 200) << ops.body;
    EXPECT_EQ(ops.body, expected());
    EXPECT_EQ(f.api("GET", "/api/projects/" + id).body, expected());
    auto undo = f.api("POST", "/api/projects/" + id + "/undo");
    ASSERT_EQ(undo.status, 200) << undo.body;
    EXPECT_EQ(undo.body, expected(Json{{"label", "2 cambios"}}));
    auto redo = f.api("POST", "/api/projects/" + id + "/redo");
    ASSERT_EQ(redo.status, 200) << redo.body;
    EXPECT_EQ(redo.body, expected(Json{{"label", "2 cambios"}}));
}

// A project file edited by hand with a speed that no operation accepts: the
// list still answers, with a length it can write.
TEST(ProjectRoutes, AHandEditedProjectDoesNotTakeTheListDown) {
    Fixture f;
    std::string own = f.create();
    ASSERT_TRUE(writeFileAtomic(f.app->Projects->path("p-mano"),
                                R"({"id":"p-mano","name":"A mano","rev":1,"width":1920,"height":1080,"fps":30,
                                    "clips":[{"id":"c1","src":"a.mp4","in":0,"out":5,"volume":1,"speed":1e-320}]})"));
    auto r = f.api("GET", "/api/projects");
    ASSERT_EQ(r.status, 200) << r.body;
    auto list = Fixture::json(r);
    ASSERT_EQ(list["projects"].size(), 2u) << list.dump();
    for (const auto& p : list["projects"]) {
        if (p.value("id", "") == "p-mano") EXPECT_EQ(p.value("duration", 0.0), 20);
    }
}

TEST(ProjectRoutes, ThePayloadCarriesTheComponentStates) {
    Fixture f;
    std::string v = makeTestVideo(f.app.ws + "/Videos importados", 2, 64, 36, {.name = "dos.mp4"});
    auto c = f.api("POST", "/api/projects", R"({"name":"Con título","srcs":["Videos importados/dos.mp4"]})");
    ASSERT_EQ(c.status, 200) << c.body;
    std::string id = Fixture::json(c).value("id", "");
    ComponenteInput in;
    in.tipo = "titulo";
    in.textos = {{"titulo", "Hola"}};
    auto puesto = NuevoComponente(*f.app->Projects, *f.app->Estilos, Context::background(), id, "tú", in);
    ASSERT_TRUE(puesto) << puesto.error().text();
    Json pl = Fixture::json(f.api("GET", "/api/projects/" + id));
    ASSERT_EQ(pl["componentes"].size(), 1u) << pl.dump();
    EXPECT_EQ(pl["componentes"][0]["capa"], puesto->second.id);
    EXPECT_EQ(pl["componentes"][0]["tipo"], "titulo");
    EXPECT_EQ(pl["componentes"][0]["estilo"], "brenk");
    EXPECT_EQ(pl["componentes"][0]["desactualizado"], false);
    EXPECT_EQ(pl["componentes"][0]["textos"], (Json{{"titulo", "Hola"}}));
    EXPECT_EQ(pl["estilo"], "brenk");
}
