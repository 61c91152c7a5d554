// The chat link's film tools against the real desktop program (build/bin/
// Tolvane without a display): the connector's SolicitarChat seals each call,
// and the test answers the approval through the program's route as the
// window does.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "agents/enlace_cliente.h"
#include "base/files.h"
#include "base/strings.h"
#include "base/version.h"
#include "support/procs.h"
#include "support/programa.h"
#include "support/tempapp.h"

using namespace studio;
using namespace studio::testing;

namespace {

// Four films in the agents' folder: three pages and an older film whose
// build script leaves its video.
void cuatroPeliculas(TempApp& t) {
    // Each ASSERT here leaves only this helper, not the test that calls it, and gtest allows it
    // because the helper returns void. A film that could not be written then shows up as a missing
    // id in the first list check.
    std::string claude = t->WS.Folder("claude");
    for (const char* id : {"Ejemplo-uno", "Ejemplo-dos", "Ejemplo-tres"}) {
        ASSERT_TRUE(mkdirAll(claude + "/" + id));
        ASSERT_TRUE(writeFile(claude + "/" + id + "/index.html", "<html><head></head></html>"));
        // The title carries the id, so Ejemplo-dos becomes "Título Ejemplo-dos", the value the ver
        // check expects.
        ASSERT_TRUE(writeFile(claude + "/" + id + "/brenk.json", std::string(R"({"title":"Título )") + id + "\"}"));
    }
    std::string vieja = claude + "/AI-Film-vieja";
    ASSERT_TRUE(mkdirAll(vieja));
    ASSERT_TRUE(writeFile(vieja + "/brenk.json", R"({"title":"Vieja","output":"v.mp4"})"));
    // printf adds no newline, so v.mp4 holds exactly the five bytes "video" that the test compares
    // at the end. The echo goes to the script's output, not into the file.
    ASSERT_TRUE(writeFile(vieja + "/build.sh", "printf 'video' > v.mp4\necho hecho\n"));
}

// Keeps references only, so the TempApp and the Programa must outlive it.
struct EnlaceReal {
    TempApp& t;
    Programa& prog;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(prog.port) + "/enlace/estudio"; }
    // Each argument value is JSON text, so a string brings its own quotes: "\"ver\"", not "ver".
    // The call blocks until the program answers, which for an action needing approval means until
    // someone responds.
    Result<SolicitudChat> pedir(const std::string& tool, std::map<std::string, std::string> args = {}) {
        return SolicitarChat(Context::background(), url(), t.home + "/enlace-ravidor.json", tool, args);
    }
    // The tool's one text item read as JSON.
    Json json(const std::string& tool, std::map<std::string, std::string> args = {}) {
        // EXPECT with early returns, because ASSERT cannot be used in a function that returns a
        // value. On failure the caller gets a null Json and its own comparisons fail too.
        auto got = pedir(tool, std::move(args));
        EXPECT_TRUE(got) << (got ? "" : got.error().text());
        if (!got) return Json();
        EXPECT_EQ(got->error, "") << tool;
        if (got->contenido.empty()) return Json();
        return parseJson(got->contenido[0].value("text", "")).value_or(Json());
    }
    // Polls the program's state until a pending question appears. On timeout it returns the last
    // value read, so callers must check is_object() before using its id.
    Json consulta() {
        Json c;
        waitUntil(
            [&] {
                c = parseJson(prog.api("GET", "/api/state").body).value_or(Json())["raviDOR"]["consulta"];
                return c.is_object();
            },
            30);
        return c;
    }
};

}  // namespace

TEST(EnlacePrograma, FilmsAreListedShownAndRenderedAfterTheApproval) {
    TempApp t("gui");
    // Set before Programa starts, since a running process does not see later changes to its
    // parent's environment.
    t.sandbox.setEnv("CODEX_HOME", t.dir + "/codex");
    cuatroPeliculas(t);
    Programa prog(t);
    ASSERT_TRUE(prog.started()) << prog.proc.errText();
    ASSERT_EQ(prog.api("POST", "/api/ravidor/conexion", R"({"accion":"conectar"})").status, 200);
    EnlaceReal e{t, prog};

    const std::set<std::string> ids{"Ejemplo-uno", "Ejemplo-dos", "Ejemplo-tres", "AI-Film-vieja"};
    // Comparing sets ignores the order of the list. A film without an id enters as "", which makes
    // the set differ from the expected one.
    auto idsDe = [](const Json& list) {
        std::set<std::string> out;
        if (list.is_array())
            for (const Json& f : list) out.insert(f.value("id", ""));
        return out;
    };
    EXPECT_EQ(idsDe(e.json("peliculas")), ids);
    EXPECT_EQ(idsDe(e.json("peliculas", {{"accion", "\"lista\""}})), ids);
    Json estado = e.json("estado");
    EXPECT_EQ(idsDe(estado["peliculas"]), ids);
    EXPECT_EQ(estado["version"], std::string(kVersion));
    EXPECT_EQ(estado["conexion"], "permanente");

    Json ver = e.json("peliculas", {{"accion", "\"ver\""}, {"id", "\"Ejemplo-dos\""}});
    EXPECT_EQ(ver["pelicula"]["title"], "Título Ejemplo-dos");
    EXPECT_TRUE(ver["editables"].is_array());
    // The call itself succeeds and the refusal travels in the error field. It comes back on this
    // thread with nobody answering a question, so an unknown film is rejected before approval is
    // asked.
    auto falta = e.pedir("peliculas", {{"accion", "\"renderizar\""}, {"id", "\"No-esta\""}});
    ASSERT_TRUE(falta);
    EXPECT_EQ(falta->error, "no existe la película No-esta");

    // Rendering waits for the person's approval, then starts.
    std::optional<Result<SolicitudChat>> got;
    // The call needs its own thread because it blocks until the main thread answers the question
    // below. got is read only after join, so the two threads never touch it at once.
    std::thread caller([&] { got = e.pedir("peliculas", {{"accion", "\"renderizar\""}, {"id", "\"AI-Film-vieja\""}}); });
    Json c = e.consulta();
    ASSERT_TRUE(c.is_object());
    EXPECT_EQ(c["titulo"], "AI Film");
    EXPECT_EQ(c["texto"], "renderizar · Vieja (AI-Film-vieja)");
    // The id read from the question ties this answer to it.
    EXPECT_EQ(prog.api("POST", "/api/ravidor/responder", Json{{"id", c["id"]}, {"aceptar", true}}.dump()).status, 200);
    caller.join();
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->error, "");
    ASSERT_FALSE((*got)->contenido.empty());
    EXPECT_EQ((*got)->contenido[0].value("text", ""),
              "Orden aceptada. Consulta peliculas con ver para comprobar el resultado.");
    Json render;
    // Acceptance only means the order was taken, so the result is polled through ver. A render
    // without a running field counts as still running, which keeps the wait going.
    EXPECT_TRUE(waitUntil(
        [&] {
            render = e.json("peliculas", {{"accion", "\"ver\""}, {"id", "\"AI-Film-vieja\""}})["pelicula"]["render"];
            return render.is_object() && !render.value("running", true);
        },
        60))
        << render.dump();
    std::string output = render.value("output", "");
    EXPECT_TRUE(hasPrefix(output, "Generados IA/AI-Film-vieja_")) << render.dump();
    EXPECT_EQ(readFile(t->WS.Root + "/" + output).value_or(""), "video");

    // Stopping asks too; declined, nothing is stopped.
    std::thread stopper([&] { got = e.pedir("peliculas", {{"accion", "\"detener\""}, {"id", "\"AI-Film-vieja\""}}); });
    // The text check below confirms that this is the new question and not the one already
    // answered.
    c = e.consulta();
    ASSERT_TRUE(c.is_object());
    EXPECT_EQ(c["texto"], "detener · Vieja (AI-Film-vieja)");
    EXPECT_EQ(prog.api("POST", "/api/ravidor/responder", Json{{"id", c["id"]}, {"aceptar", false}}.dump()).status, 200);
    stopper.join();
    // Declining is also a successful call with its error field filled in, as with the unknown
    // film.
    EXPECT_EQ((*got)->error, "Tolvane no autorizó la acción o la vista está ocupada. Se conservó el trabajo anterior.");
}
