// Motion keys mended without judgement, the layer-repair draft of a plan that
// fails only on its layers' motion, the repair prompt and the strict rules a
// repair answer meets, and the draft's copy in the request's folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "acciones/planes.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "film/cine_capas_codex.h"
#include "platform/process.h"
#include "requests/requests.h"
#include "support/tempapp.h"

namespace {

using namespace studio;
using acciones::Capa;
using acciones::FilaClave;
using acciones::Plan;

using Filas = std::vector<FilaClave>;

// Rows hold the time first, meant as a fraction of the shot from 0 to 1, and the opacity sixth.
// Each case gives the rows, whether they belong to the camera and the shot's seconds, then the
// rows expected after the call and the returned flag.
TEST(NormalizarClaves, UnidadesOrdenYLoQueNoSeToca) {
    struct Caso {
        const char* nombre;
        Filas filas;
        bool camara;
        double segundos;
        Filas despues;
        bool cambio;
    };
    // A unit is changed when the whole list agrees on it. Percent: 0, 50, 100 become 0, 0.5, 1.
    // Seconds: 3 in a shot of 6 becomes 0.5, but a last time of 5 in that shot matches neither
    // reading and stays. An opacity list of 0, 1, 100 stays too, as its 1 may be a full fraction
    // or one percent. A row of nine numbers or a negative time leaves the whole list alone, order
    // included.
    const std::vector<Caso> casos = {
        {"tiempos en porcentaje", {{0, 1, 1}, {50, 2, 2}, {100, 3, 3}}, false, 6,
         {{0, 1, 1}, {0.5, 2, 2}, {1, 3, 3}}, true},
        {"tiempos en segundos", {{0, 1, 1}, {3, 2, 2}, {6, 3, 3}}, false, 6, {{0, 1, 1}, {0.5, 2, 2}, {1, 3, 3}}, true},
        {"segundos de un plano corto", {{0, 1, 1}, {1.5, 2, 2}}, false, 1.5, {{0, 1, 1}, {1.5, 2, 2}}, false},
        {"segundos que no son los del plano", {{0, 1, 1}, {5, 2, 2}}, false, 6, {{0, 1, 1}, {5, 2, 2}}, false},
        {"opacidad en porcentaje",
         {{0, 0, 0, 1, 0, 0}, {0.5, 0, 0, 1, 0, 50}, {1, 0, 0, 1, 0, 100}}, false, 6,
         {{0, 0, 0, 1, 0, 0}, {0.5, 0, 0, 1, 0, 0.5}, {1, 0, 0, 1, 0, 1}}, true},
        {"opacidad con una fracción",
         {{0, 0, 0, 1, 0, 0}, {0.5, 0, 0, 1, 0, 1}, {1, 0, 0, 1, 0, 100}}, false, 6,
         {{0, 0, 0, 1, 0, 0}, {0.5, 0, 0, 1, 0, 1}, {1, 0, 0, 1, 0, 100}}, false},
        {"la cámara no tiene opacidad", {{0, 0, 0, 1, 0, 100}, {1, 0, 0, 1, 0, 50}}, true, 6,
         {{0, 0, 0, 1, 0, 100}, {1, 0, 0, 1, 0, 50}}, false},
        {"filas al revés", {{1, 3, 3}, {0.5, 2, 2}, {0, 1, 1}}, false, 6, {{0, 1, 1}, {0.5, 2, 2}, {1, 3, 3}}, true},
        {"orden estable", {{1, 9, 9}, {0.5, 1, 1}, {0.5, 2, 2}}, false, 6, {{0.5, 1, 1}, {0.5, 2, 2}, {1, 9, 9}}, true},
        {"una fila de nueve", {{50, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1}}, false, 6,
         {{50, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1}}, false},
        {"un tiempo negativo", {{-1, 1, 1}, {100, 2, 2}}, false, 6, {{-1, 1, 1}, {100, 2, 2}}, false},
        {"sin filas", {}, false, 6, {}, false},
    };
    for (const auto& c : casos) {
        Filas f = c.filas;
        // The rows are mended in place, so the call works on a copy. Flag and rows are both
        // checked: a false result must leave the rows exactly as they were.
        EXPECT_EQ(normalizarClaves(f, c.camara, c.segundos), c.cambio) << c.nombre;
        EXPECT_EQ(f, c.despues) << c.nombre;
    }
    // A time of 100 is scaled to 1 in the first case, but a list of 513 rows must come back with
    // false.
    Filas muchas(513, FilaClave{100, 0, 0});
    EXPECT_FALSE(normalizarClaves(muchas, false, 6));
}

// Takes the stock rectangle and replaces its keys, so that the motion is what sets one test layer
// apart from another.
Capa conClaves(Filas f) {
    Capa c = planes::rect();
    c.Claves = std::move(f);
    return c;
}

TEST(NormalizarMovimiento, SoloCapasInvalidasYRepetidasVecinas) {
    Plan p = planes::conEscena(planes::escenaOriginal({
        conClaves({{0, 0, 0}, {50, 10, 0}, {50, 10, 0}, {100, 0, 0}}),  // percent, a repeated neighbour
        conClaves({{0, 0, 0}, {0.5, 1, 1}, {0.5, 2, 2}, {0.5, 1, 1}}),  // invalid, equal rows apart: stay
        conClaves({{0, 0, 0}, {1, 5, 5}}),                                // valid: never touched
        conClaves({{0, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 0}}),  // nine numbers
    }));
    // The camera's rows are in seconds and in reverse order: 6 becomes 1, and sorting puts the row
    // at 0 first.
    p.Escenas[0].Camara = {{6, 0, 0, 1}, {0, 0, 0, 1}};
    // Copied before the call, because normalizarMovimiento changes the plan it is given.
    Filas valida = p.Escenas[0].Capas[2].Claves;
    std::vector<std::string> avisos;
    normalizarMovimiento(p, [&](std::string_view t) { avisos.emplace_back(t); });
    const auto& capas = p.Escenas[0].Capas;
    // Both steps show here: the times 0, 50, 50, 100 turn into 0, 0.5, 0.5, 1, and then the second
    // of the two equal neighbours goes, leaving three rows.
    EXPECT_EQ(capas[0].Claves, (Filas{{0, 0, 0}, {0.5, 10, 0}, {1, 0, 0}}));
    // The rows {0.5, 1, 1} are equal but have another row between them, so neither is dropped. The
    // layer stays invalid, as choosing which one to keep would take judgement.
    EXPECT_EQ(capas[1].Claves, (Filas{{0, 0, 0}, {0.5, 1, 1}, {0.5, 2, 2}, {0.5, 1, 1}}));
    EXPECT_EQ(capas[2].Claves, valida);
    // Nine numbers stop the change of units, yet equal neighbours are still merged, from three
    // rows to two.
    EXPECT_EQ(capas[3].Claves, (Filas{{0, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 0}}));
    EXPECT_EQ(p.Escenas[0].Camara, (Filas{{0, 0, 0, 1}, {1, 0, 0, 1}}));
    // One notice covers the whole plan. Its 3 counts the first and fourth layers and the camera,
    // the sequences that changed.
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0], "Se normalizaron 3 secuencias de movimiento. Se comprobará el plan completo.");

    // A plan with nothing to mend says nothing.
    Plan limpio = planes::conEscena(planes::escenaOriginal({conClaves({{0, 0, 0}, {1, 5, 5}})}));
    avisos.clear();
    normalizarMovimiento(limpio, [&](std::string_view t) { avisos.emplace_back(t); });
    EXPECT_TRUE(avisos.empty());
}

// Two scenes, the second with a layer 3 whose keys go back in time.
Plan planConCapaMala() {
    // The tests below hand this plan straight to the checks, with no normalizarMovimiento before,
    // so the rows stay out of order.
    Plan p = planes::conEscena(planes::escenaOriginal());
    p.Escenas.push_back(planes::escenaOriginal({planes::rect(), planes::rect(), conClaves({{0, 0, 0}, {0.8, 1, 1}, {0.4, 2, 2}})}));
    p.Escenas[1].Titulo = "Segundo dibujo";
    return p;
}

TEST(CapasInvalidas, LugaresMotivosYElBorrador) {
    Plan p = planConCapaMala();
    // A second bad layer, inside a piece, with a key at time 2, past the end of the shot. Pieces
    // are listed before scenes, and ids run from 1 over the whole plan, so this one gets id 1 and
    // the scene's layer id 2.
    p.Piezas.push_back(acciones::Pieza{"casa", {conClaves({{0, 0, 0}, {2, 0, 0}})}});
    auto lista = capasInvalidas(p);
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[0].id, 1);
    EXPECT_EQ(lista[0].ubicacion, "Pieza 1, capa 1");
    EXPECT_EQ(lista[1].id, 2);
    EXPECT_EQ(lista[1].ubicacion, "Escena 2, capa 3");
    EXPECT_EQ(lista[1].motivo, "Clave 3. El tiempo 0.4 debe ser posterior a 0.8.");
    // The entry points into the plan itself and is not a copy, so the plan must outlive the list
    // and its layer vectors must not be resized meanwhile.
    EXPECT_EQ(lista[1].capa, &p.Escenas[1].Capas[2]);

    Plan mala = planConCapaMala();
    auto err = mala.Validar();
    ASSERT_FALSE(err);
    // The new error reads the same as the one from Validar but carries the draft as its payload,
    // which callers reach through as<borradorCapas>().
    Error e = falloDePlan(mala, err.error());
    EXPECT_EQ(e.text(), err.error().text());
    const auto* b = e.as<borradorCapas>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->cantidad, 1);
    EXPECT_EQ(b->plan, *marshal(mala));

    // A plan that fails elsewhere, or is too large for a draft, keeps its own error.
    Plan otra = planes::conEscena(planes::escenaOriginal());
    // No layer is bad here, so there is nothing a layer repair could mend.
    otra.Titulo = "";
    EXPECT_EQ(falloDePlan(otra, Error("otro")).as<borradorCapas>(), nullptr);
    Plan grande = planConCapaMala();
    // The text alone is as long as the limit, so the plan's JSON exceeds it, although its bad
    // layer would otherwise give a draft.
    grande.Escenas[0].Capas[0].Texto = std::string(kMaxPlanCine, 'a');
    EXPECT_EQ(falloDePlan(grande, Error("grande")).as<borradorCapas>(), nullptr);
}

// The plan must fail its validation on layer motion, or there is no error and no draft to take.
// The draft is returned by value because as<>() points into the local error.
borradorCapas borradorDe(const Plan& p) {
    Error e = falloDePlan(p, p.Validar().error());
    EXPECT_NE(e.as<borradorCapas>(), nullptr);
    return *e.as<borradorCapas>();
}

TEST(Instrucciones, PromptYListaDeProblemas) {
    borradorCapas b = borradorDe(planConCapaMala());
    auto texto = instrucciones(b);
    ASSERT_TRUE(texto) << texto.error().text();
    // The first line end separates the prompt from the data, so the prompt itself has to stay on a
    // single line.
    auto nl = texto->find('\n');
    ASSERT_NE(nl, std::string::npos);
    std::string prompt = texto->substr(0, nl);
    EXPECT_GT(prompt.size(), 1000u);
    EXPECT_LT(prompt.size(), 1600u);
    for (const char* parte : {"{\"capas\":[{\"id\":1,\"cambios\":{\"claves\":[[0,0,0],[1,10,10]]}}]}",
                              "[[0,-120,40,1,0,0],[1,100,40,1,15,1]]", "512", "12000", "180", "-80 y 80"})
        EXPECT_TRUE(contains(prompt, parte)) << parte;
    // Everything after that line end must parse as one JSON array, with an entry for each bad
    // layer: its id, its place and the layer as it stands, the misplaced key included.
    auto lista = parseJson(texto->substr(nl + 1));
    ASSERT_TRUE(lista);
    ASSERT_EQ(lista->size(), 1u);
    EXPECT_EQ((*lista)[0]["id"], 1);
    EXPECT_EQ((*lista)[0]["ubicacion"], "Escena 2, capa 3");
    EXPECT_EQ((*lista)[0]["capa"]["tipo"], "rect");
    EXPECT_EQ((*lista)[0]["capa"]["claves"].size(), 3u);

    // The layers are read again from the draft's text, so a text that does not parse gives an
    // error and no prompt.
    b.plan = "{roto";
    EXPECT_FALSE(instrucciones(b));
}

TEST(Aplicar, RespuestasQueSeRechazanYLaBuena) {
    borradorCapas b = borradorDe(planConCapaMala());
    const std::string invalida = "La corrección no es válida. Se conserva el borrador para reintentar.";
    struct Caso {
        const char* nombre;
        std::string respuesta;
        std::string error;
    };
    // The draft has one bad layer, so the answer must name id 1 exactly once, with at least one
    // change. Faults of form share one message. The last two answers are well formed and fail
    // later: the first leaves the keys wrong, and the second mends them but sets a width of 0,
    // which the check of the whole plan refuses.
    const std::vector<Caso> casos = {
        {"no es JSON", "{capas", invalida},
        {"clave de más", R"({"capas":[{"id":1,"cambios":{"x":1}}],"nota":"hola"})", invalida},
        {"falta una", R"({"capas":[]})", invalida},
        {"id repetido", R"({"capas":[{"id":1,"cambios":{"x":1}},{"id":1,"cambios":{"x":2}}]})", invalida},
        {"id fuera", R"({"capas":[{"id":2,"cambios":{"x":1}}]})", invalida},
        {"sin cambios", R"({"capas":[{"id":1,"cambios":{}}]})", invalida},
        {"x nulo", R"({"capas":[{"id":1,"cambios":{"x":null}}]})", invalida},
        {"nulo dentro", R"({"capas":[{"id":1,"cambios":{"claves":[[0,0,0],[1,null,0]]}}]})", invalida},
        {"cambia el tipo", R"({"capas":[{"id":1,"cambios":{"tipo":"elipse"}}]})", invalida},
        {"tipo de valor", R"({"capas":[{"id":1,"cambios":{"x":"diez"}}]})", invalida},
        {"demasiado grande", std::string(kMaxPlanCine + 1, ' '), invalida},
        {"sigue mal", R"({"capas":[{"id":1,"cambios":{"x":3}}]})",
         "Escena 2, capa 3. Clave 3. El tiempo 0.4 debe ser posterior a 0.8."},
        {"el plan entero falla", R"({"capas":[{"id":1,"cambios":{"claves":[[0,0,0],[1,1,1]],"ancho":0}}]})",
         "Escena 2. Capa 3. Falta ancho, alto o fondo de la caja."},
    };
    for (const auto& c : casos) {
        auto r = aplicar(b, c.respuesta);
        ASSERT_FALSE(r) << c.nombre;
        EXPECT_EQ(r.error().text(), c.error) << c.nombre;
    }
    // Swapping the last two rows puts the times in order, 0, 0.4, 0.8, and x changes along with
    // them.
    auto bueno = aplicar(b, R"({"capas":[{"id":1,"cambios":{"claves":[[0,0,0],[0.4,2,2],[0.8,1,1]],"x":12}}]})");
    ASSERT_TRUE(bueno) << bueno.error().text();
    EXPECT_TRUE(bueno->Validar());
    const Capa& c = bueno->Escenas[1].Capas[2];
    EXPECT_EQ(c.X, 12);
    EXPECT_EQ(c.Ancho, 100);  // the fields not named stay
    EXPECT_EQ(c.Claves, (Filas{{0, 0, 0}, {0.4, 2, 2}, {0.8, 1, 1}}));
    // The draft is untouched: the next repair starts from the same plan.
    EXPECT_EQ(b.plan, *marshal(planConCapaMala()));
}

TEST(GuardarBorrador, EnLaCarpetaDelPedidoConSuNota) {
    studio::testing::TempApp app{"gui"};
    auto req = app->Requests->Create(Context::background(), [] {
        NewRequestInput in;
        in.kind = "pelicula";
        in.brief = FilmBrief{};
        in.brief->topic = "La plaza";
        in.brief->duration = 45;
        return in;
    }());
    ASSERT_TRUE(req) << req.error().text();
    borradorCapas b = borradorDe(planConCapaMala());
    auto ruta = guardarBorradorCapas(*app->Requests, req->id, b);
    ASSERT_TRUE(ruta) << ruta.error().text();
    EXPECT_EQ(pathDir(*ruta), app->Requests->dir(req->id));
    EXPECT_TRUE(hasPrefix(pathBase(*ruta), "borrador-codex-"));
    EXPECT_TRUE(hasSuffix(*ruta, ".json"));
    EXPECT_EQ(*readFile(*ruta), b.plan);
    // Reads the activity from the start; the newest entry is the last one, so the note is looked
    // for at the back.
    auto act = app->Requests->ActivitySince(req->id, 0);
    ASSERT_FALSE(act.entries.empty());
    EXPECT_EQ(act.entries.back().agent, "Codex");
    EXPECT_EQ(act.entries.back().kind, "system");
    EXPECT_EQ(act.entries.back().text, "Borrador guardado en la carpeta del pedido.");

    // A request whose folder is gone takes no file and gives the error.
    EXPECT_FALSE(guardarBorradorCapas(*app->Requests, "sin-carpeta", b));
    // The failed save must not create the missing folder either.
    EXPECT_FALSE(dirExists(app->Requests->dir("sin-carpeta")));
    if (runsAsRoot()) return;  // root writes into any folder
    // A folder that takes no file: the note says so and nothing stays.
    std::string dir = app->Requests->dir(req->id);
    // Mode 0500 lets the owner list and enter the folder but not create files in it. The mode is
    // restored right after the call, so that the folder can be written and removed again.
    ASSERT_EQ(::chmod(dir.c_str(), 0500), 0);
    auto no = guardarBorradorCapas(*app->Requests, req->id, b);
    ::chmod(dir.c_str(), 0755);
    EXPECT_FALSE(no);
    // The failure to write the draft must still leave its note in the request's activity.
    act = app->Requests->ActivitySince(req->id, 0);
    EXPECT_EQ(act.entries.back().kind, "error");
    EXPECT_EQ(act.entries.back().text, "No se pudo guardar la copia local del borrador.");
}

}  // namespace
