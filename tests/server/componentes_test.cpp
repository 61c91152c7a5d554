// The component routes of the editor against a real project on a real
// video: the states, a new component, its texts, a copy, refreshing the
// copies of a style and the project's style.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/strings.h"
#include "project/componentes.h"
#include "project/projects.h"
#include "server/project_api.h"
#include "styles/estilos.h"
#include "support/media.h"

using namespace studio;
using testsupport::ProjectApi;

namespace {

// Each test builds its own Mesa: a project around a ten-second video, plus two styles of the user,
// "propio" in red and "otro" in green. The project is made first, but a test can use both styles
// as soon as the constructor ends.
struct Mesa : ProjectApi {
    std::string pid;

    Mesa() {
        makeTestVideo(app.ws + "/Videos importados", 10, 160, 90, {.name = "diez.mp4"});
        auto made = app->Projects->Create(Context::background(), "Componentes", {"Videos importados/diez.mp4"}, "tú");
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // creation is recorded here and pid stays empty.
        EXPECT_TRUE(made) << (made ? "" : made.error().text());
        if (made) pid = made->id;
        estilo("propio", "#ff0000");
        estilo("otro", "#00ff00");
    }
    void estilo(const std::string& slug, const std::string& color) {
        std::string dir = app->Estilos->misRoot() + "/" + slug;
        // A failed ASSERT leaves just this helper, and the test that called it goes on.
        ASSERT_TRUE(mkdirAll(dir + "/fuentes"));
        // The slug has to match the folder's name, since cambiar() finds the file again through
        // it.
        Json j = {{"formato", 1}, {"slug", slug}, {"nombre", slug}, {"version", "1.0"}, {"colores", {{"acento", color}}}};
        ASSERT_TRUE(writeFile(dir + "/estilo.json", j.dump()));
    }
    // A change of the style's file: its copies in layers are out of date.
    void cambiar(const std::string& slug, const std::string& color) {
        std::string f = app->Estilos->misRoot() + "/" + slug + "/estilo.json";
        // Both results are dereferenced unchecked, so the slug must be one that estilo() has
        // already written. The version stays "1.0": the colour alone makes the copies out of date.
        Json j = *parseJson(*readFile(f));
        j["colores"]["acento"] = color;
        ASSERT_TRUE(writeFile(f, j.dump()));
    }
    std::string ruta(const std::string& rest) { return "/api/projects/" + pid + rest; }
    // The body is parsed whatever the status, so a test that expects 400 can read the error from
    // the same call.
    Json post(const std::string& rest, const Json& body, int status = 200) {
        auto a = api("POST", ruta(rest), body.dump());
        EXPECT_EQ(a.status, status) << rest << ": " << a.body;
        return json(a);
    }
    // The span from 1 to 5 lies inside the ten-second video and comes back as the layer's start
    // and end.
    Json nuevo(const std::string& tipo, const Json& textos, const std::string& estilo) {
        return post("/componentes", {{"tipo", tipo}, {"textos", textos}, {"estilo", estilo}, {"from", 1}, {"to", 5}});
    }
};

std::vector<std::string> claves(const Json& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) out.push_back(k);
    return out;
}

}  // namespace

TEST(ComponentesRoute, StatesAndMissingProjects) {
    Mesa m;
    auto a = m.api("GET", m.ruta("/componentes"));
    ASSERT_EQ(a.status, 200) << a.body;
    // The body is compared as text, so the order of the keys and the final newline count too.
    EXPECT_EQ(a.body, "{\"componentes\":[],\"estilo\":\"brenk\"}\n");

    // A project that does not load is not found, on every route that loads one.
    for (auto [method, path] : {std::pair{"GET", "/api/projects/nope/componentes"},
                                {"POST", "/api/projects/nope/componentes/x/textos"},
                                {"POST", "/api/projects/nope/componentes/todos/estilo"}}) {
        auto no = m.api(method, path, "{}");
        EXPECT_EQ(no.status, 404) << path;
        EXPECT_EQ(Mesa::json(no).value("error", ""), "proyecto no encontrado: nope") << path;
    }
    EXPECT_EQ(m.api("GET", m.ruta("/componentes")).status, 200);
    // This request goes without the token that api() adds, and is refused although the project
    // exists.
    auto sinToken = testsupport::get(m.srv.port(), m.ruta("/componentes"));
    EXPECT_EQ(sinToken.status, 401);
}

TEST(ComponentesRoute, NewTextsAndCopy) {
    Mesa m;
    // The type is given here by its long name; the state below reports it as "tercio".
    Json j = m.nuevo("Tercio inferior", {{"nombre", "Ana"}}, "propio");
    ASSERT_TRUE(j["capa"].is_object()) << j.dump();
    std::string capa = j["capa"]["id"];
    EXPECT_EQ(j["capa"]["start"], 1);
    EXPECT_EQ(j["capa"]["end"], 5);
    for (const char* k : {"project", "componentes", "estilo", "layers", "history", "duration"})
        EXPECT_TRUE(j.contains(k)) << k;
    ASSERT_EQ(j["componentes"].size(), 1u);
    EXPECT_EQ(j["componentes"][0]["tipo"], "tercio");

    // Errors of the engine reach the window as they are.
    auto malo = m.api("POST", m.ruta("/componentes"), Json{{"tipo", "nada"}, {"textos", Json::object()}}.dump());
    EXPECT_EQ(malo.status, 400);
    // The list of types comes from tiposComponente(), so a new type does not break this
    // expectation.
    EXPECT_EQ(Mesa::json(malo).value("error", ""), "componente desconocido \"nada\": " + tiposComponente());
    EXPECT_EQ(m.api("POST", m.ruta("/componentes"), "{").status, 400);

    Json t = m.nuevo("titulo", {{"titulo", "A"}}, "propio");
    std::string titulo = t["capa"]["id"];
    Json cambiado = m.post("/componentes/" + titulo + "/textos", {{"textos", {{"titulo", "B"}}}});
    std::string nombre;
    // The layer is looked up by id, not by position. If it were gone, nombre would stay empty and
    // the comparison would fail.
    for (const auto& l : cambiado["project"]["layers"])
        if (l["id"] == titulo) nombre = l["name"];
    EXPECT_EQ(nombre, "Título: B");
    // The refusal names the field by its label, «Título», not by its key.
    Json vacio = m.post("/componentes/" + titulo + "/textos", {{"textos", {{"titulo", ""}}}}, 400);
    EXPECT_EQ(vacio.value("error", ""), "falta «Título»");

    Json copia = m.post("/componentes/" + capa + "/duplicar", Json::object());
    // A copy answers with the new layer's id as a string, while a new component answers with the
    // whole layer as an object.
    ASSERT_TRUE(copia["capa"].is_string()) << copia.dump();
    EXPECT_NE(copia["capa"], capa);
    // Three layers: the lower third, the title and the copy.
    EXPECT_EQ(copia["project"]["layers"].size(), 3u);
    EXPECT_EQ(m.post("/componentes/nope/duplicar", Json::object(), 400).value("error", ""),
              "esa capa no es un componente");
}

TEST(ComponentesRoute, RefreshesAndTheProjectStyle) {
    Mesa m;
    std::string a = m.nuevo("titulo", {{"titulo", "Uno"}}, "otro")["capa"]["id"];
    m.nuevo("dato", {{"numero", "9"}}, "otro");

    // No style file has changed yet, so there is nothing to count.
    Json nada = m.post("/componentes/todos/estilo", {{"estilo", ""}});
    EXPECT_EQ(nada["actualizados"], 0);

    m.cambiar("otro", "#123456");
    // Refreshing one component gives no count and leaves its neighbour out of date. The indexes
    // rely on the order of creation: 0 is the title, 1 is the "dato".
    Json uno = m.post("/componentes/" + a + "/estilo", {{"estilo", ""}});
    EXPECT_FALSE(uno.contains("actualizados"));
    EXPECT_FALSE(uno["componentes"][0]["desactualizado"]);
    EXPECT_TRUE(uno["componentes"][1]["desactualizado"]);
    Json resto = m.post("/componentes/todos/estilo", {{"estilo", ""}});
    // The count is 1, not 2, because the title was already refreshed on its own.
    EXPECT_EQ(resto["actualizados"], 1);
    for (const auto& c : resto["componentes"]) EXPECT_FALSE(c["desactualizado"]);
    EXPECT_TRUE(hasPrefix(m.post("/componentes/" + a + "/estilo", {{"estilo", "no-hay"}}, 400).value("error", ""),
                          "no existe el estilo «no-hay»"));

    // The project's style, with both ticks, takes the two components of the other style.
    Json p = m.post("/estilo", {{"estilo", "propio"}, {"componentes", true}, {"subtitulos", true}});
    EXPECT_EQ(p["actualizados"], 2);
    EXPECT_EQ(p["estilo"], "propio");
    EXPECT_EQ(p["project"]["estilo"], "propio");
    for (const auto& c : p["componentes"]) EXPECT_EQ(c["estilo"], "propio");
    // With both ticks off the components keep "propio" from the step before, though the project
    // asks for "otro".
    Json solo = m.post("/estilo", {{"estilo", "otro"}, {"componentes", false}, {"subtitulos", false}});
    EXPECT_EQ(solo["actualizados"], 0);
    for (const auto& c : solo["componentes"]) EXPECT_EQ(c["estilo"], "propio");
    // Comparing the whole list of keys shows that a refusal carries the error alone, without the
    // project's state.
    EXPECT_EQ(claves(m.post("/estilo", {{"estilo", "no-hay"}}, 400)), std::vector<std::string>{"error"});
}
