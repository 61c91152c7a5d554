// The agent tool runner in process: argument readers, content items, jobs,
// faults, and the tools over a work folder of the test's own.
#include "agents/mcp.h"

#include <gtest/gtest.h>

#include <thread>

#include "agents/brenk.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "project/layers.h"
#include "project/projects.h"
#include "support/fakes.h"
#include "support/media.h"

using namespace studio;
using namespace studio::testing;

namespace {

// The text must be valid JSON; a failed parse has no branch of its own.
mcpArgs args(const char* json) {
    return mcpArgs{parseJson(json).value()};
}

// A runner whose factory hands out the TempApp's own App.
struct Runner {
    // Order matters: the factory in s reaches into t, and members are destroyed in reverse, so s
    // goes first. The lambda also holds this, so a Runner must stay where it was built.
    TempApp t;
    mcpServer s{"",
                [this]() -> Result<std::shared_ptr<App>> { return std::shared_ptr<App>(t.app.get(), [](App*) {}); }};

    Result<Contenido> call(const char* tool, const char* json) {
        return s.callContext(Context::background(), tool, args(json));
    }
    // Reads the last content item, since tools that return images put them first and their JSON
    // text at the end. A failed call is recorded and gives a null Json, so the test goes on to its
    // next check.
    Json json(const char* tool, const char* json) {
        auto r = call(tool, json);
        EXPECT_TRUE(r) << tool << ": " << (r ? "" : r.error().text());
        if (!r || r->empty()) return Json();
        return parseJson(r->back()["text"].get<std::string>()).value_or(Json());
    }
    // A call that succeeds gives "(sin error)", so comparing with an expected message fails
    // visibly instead of reading an absent error.
    std::string error(const char* tool, const char* json) {
        auto r = call(tool, json);
        return r ? "(sin error)" : r.error().text();
    }
};

// The project with a new layer "Rótulo" from 0 to dur.
Project conRotulo(Runner& r, const Project& p, double dur) {
    // NewLayerFolder makes the files, but the project only knows the layer once add_layer is
    // applied, with the folder given relative to the work folder. Results are taken unchecked, so
    // this suits only set-ups that must work.
    std::string dir = *NewLayerFolder(*r.t->Projects, "Rótulo", dur);
    Op op;
    op.op = "add_layer";
    op.src = *r.t->WS.Rel(dir);
    op.name = "Rótulo";
    op.from = 0;
    op.to = dur;
    return *r.t->Projects->ApplyOps(Context::background(), p.id, {op}, 0, "tú");
}

// For content that didn't come through Runner, such as that of waitJob. Text that isn't JSON gives
// null.
Json textOf(const Contenido& c) {
    return parseJson(c.back()["text"].get<std::string>()).value_or(Json());
}

}  // namespace

TEST(McpArgs, ReadArgumentsLeniently) {
    mcpArgs a = args(R"({"n":3,"f":2.50,"big":1e21,"b":true,"s":"  hola ","l":[1],"o":{},"z":null,
                        "coma":"2,5","mal":"dos","blank":"   "})");
    // str() turns scalars into text: 2.50 loses its trailing zero and 1e21 is written out without
    // an exponent. Lists, objects, null and absent names all read as empty, so a caller can't tell
    // them apart.
    EXPECT_EQ(a.str("n"), "3");
    EXPECT_EQ(a.str("f"), "2.5");
    EXPECT_EQ(a.str("big"), "1000000000000000000000");
    EXPECT_EQ(a.str("b"), "true");
    EXPECT_EQ(a.str("s"), "hola");
    for (const char* k : {"l", "o", "z", "falta"}) EXPECT_EQ(a.str(k), "") << k;
    // num() takes a decimal comma, as in "2,5". Whatever it can't read gives the caller's default,
    // and that includes a boolean, which is not turned into 1.
    EXPECT_EQ(a.num("coma", 0), 2.5);
    EXPECT_EQ(a.num("f", 0), 2.5);
    for (const char* k : {"mal", "b", "falta", "l"}) EXPECT_EQ(a.num(k, 7), 7) << k;
    // need() looks at the trimmed text, so spaces alone count as missing.
    EXPECT_EQ(a.need("blank").error().text(), "falta «blank»");
    EXPECT_EQ(*a.need("s"), "hola");

    // Only true, "true", "si" and "sí" count as yes, compared exactly. Case matters, 1 is no, and
    // unlike str() nothing is trimmed, so " si" is no as well.
    struct Flag {
        const char* json;
        bool yes;
    } flags[] = {{R"("sí")", true},  {R"("si")", true},    {R"("true")", true}, {"true", true},
                 {R"("Sí")", false}, {R"("TRUE")", false}, {R"("1")", false},   {"1", false},
                 {"false", false},   {"null", false},      {R"(" si")", false}};
    for (const auto& f : flags) {
        // The fragment goes in as it stands, so its quotes decide between the text "true" and the
        // boolean.
        mcpArgs x = args((std::string(R"({"v":)") + f.json + "}").c_str());
        EXPECT_EQ(x.flag("v"), f.yes) << f.json;
    }
    EXPECT_FALSE(args("{}").flag("v"));

    cliCall c{"escenas"};
    // optFlags copies the listed names that have a text and leaves out the others: 0.5 arrives as
    // "0.5", vacio sets no option, and "x y" stays one value despite its space.
    optFlags(c, args(R"({"umbral":0.5,"vacio":"","nota":"x y"})"), {"umbral", "vacio", "nota"});
    EXPECT_EQ(c.opts.values, (std::map<std::string, std::vector<std::string>>{{"umbral", {"0.5"}}, {"nota", {"x y"}}}));
}

TEST(McpContent, TextAndImageItems) {
    // A JSON string is sent as its bare text, without quotes. Other values are printed with an
    // indent of two, in insertion order (b before a), with < escaped.
    EXPECT_EQ(mcpText(Json("sin comillas")).dump(), R"({"type":"text","text":"sin comillas"})");
    Json o = Json::object();
    o["b"] = 1;
    o["a"] = "<";
    EXPECT_EQ(mcpText(o)["text"], "{\n  \"b\": 1,\n  \"a\": \"\\u003c\"\n}");
    TempDir d;
    // The type follows the extension alone: png in either case gives image/png, and the other
    // names here, even one with no extension, give image/jpeg. The content is never examined, as
    // "abc" is no picture; YWJj is its base64.
    for (auto [name, mime] :
         {std::pair{"a.PNG", "image/png"}, {"b.jpg", "image/jpeg"}, {"c.webp", "image/jpeg"}, {"sin", "image/jpeg"}}) {
        ASSERT_TRUE(writeFile(d.join(name), "abc"));
        auto img = mcpImage(d.join(name));
        ASSERT_TRUE(img);
        EXPECT_EQ((*img)["mimeType"], mime) << name;
        EXPECT_EQ((*img)["data"], "YWJj");
        EXPECT_EQ((*img)["type"], "image");
    }
    EXPECT_FALSE(mcpImage(d.join("no-esta.png")));
}

TEST(McpJobs, StatesProgressAndTheWaitLimit) {
    // The factory fails on purpose: jobs run on the server itself and need no App.
    mcpServer s("", [] { return Result<std::shared_ptr<App>>(fail("sin App")); });
    s.esperaMaxima = 0.4;  // stands in for the 50 s limit
    auto largo = s.startJob("exportar", "Exportar «Largo»", [&s](const Context& ctx, mcpJob& j) -> Result<Json> {
        s.setProgress(j, 0.4567);
        s.setProgress(j, 0.2);  // never lowered
        // Blocks until the job is cancelled, which keeps t1 running until trabajo_cancelar near
        // the end of the test.
        ctx.wait();
        return fail("render cancelado");
    });
    EXPECT_EQ(largo->ID, "t1");
    double t0 = monotonicSeconds();
    // Asks for 120 s but is cut to the 0.4 s set above. The lower bound of 0.35 leaves room for
    // timer error, and the upper one shows that the request was not honoured in full.
    Json r = textOf(s.waitJob(largo, 120));
    double waited = monotonicSeconds() - t0;
    EXPECT_GE(waited, 0.35);
    EXPECT_LT(waited, 5);
    EXPECT_EQ(r["estado"], "en_curso");
    // Progress is cut to two decimals, not rounded: 0.4567 gives 0.45, where rounding would give
    // 0.46. The later 0.2 left no trace.
    EXPECT_EQ(r["avance"], 0.45);
    EXPECT_EQ(r["trabajo"], "t1");
    EXPECT_EQ(r["tipo"], "exportar");
    EXPECT_EQ(r["titulo"], "Exportar «Largo»");
    EXPECT_EQ(r["nota"], "Sigue en segundo plano. Consulta con la herramienta «trabajo» y este id.");
    t0 = monotonicSeconds();
    // A negative wait counts as none. The bound of 0.3 s lies under the 0.4 s limit, so an answer
    // that waited for the limit would fail.
    EXPECT_EQ(textOf(s.waitJob(largo, -5))["estado"], "en_curso");
    EXPECT_LT(monotonicSeconds() - t0, 0.3);

    auto roto = s.startJob("subtitulos", "Subtítulos de p1",
                           [](const Context&, mcpJob&) -> Result<Json> { return fail("falta whisper"); });
    EXPECT_EQ(roto->ID, "t2");
    Json e = textOf(s.waitJob(roto, 5));
    EXPECT_EQ(e["estado"], "error");
    EXPECT_EQ(e["error"], "falta whisper");
    // The note about asking again belongs to running jobs only.
    EXPECT_FALSE(e.contains("nota"));

    // This body ignores the cancellation and returns a value. The outcome decides the state: a
    // success is listo even after cancel(), while t1, which fails once cancelled, ends as
    // cancelado.
    auto tarde = s.startJob("exportar", "x", [](const Context& ctx, mcpJob&) -> Result<Json> {
        ctx.wait();
        return Json("hecho");
    });
    tarde->cancel();
    Json l = textOf(s.waitJob(tarde, 5));
    EXPECT_EQ(l["estado"], "listo");  // succeeded after its cancellation
    EXPECT_EQ(l["avance"], 1);
    EXPECT_EQ(l["resultado"], "hecho");

    // The job tools over the same runner.
    Json cancelado = textOf(*s.callContext(Context::background(), "trabajo_cancelar", args(R"({"id":"t1"})")));
    // The job's own message, "render cancelado", gives way to the plain "cancelado", because the
    // failure followed a cancellation.
    EXPECT_EQ(cancelado["estado"], "cancelado");
    EXPECT_EQ(cancelado["error"], "cancelado");
    Json lista = textOf(*s.callContext(Context::background(), "trabajo", args("{}")));
    ASSERT_EQ(lista.size(), 3u);
    EXPECT_EQ(lista[0]["trabajo"], "t3");  // newest first
    // The two tools word an unknown id differently; only the query adds the hint about a restart.
    EXPECT_EQ(s.callContext(Context::background(), "trabajo", args(R"({"id":"t9"})")).error().text(),
              "no hay un trabajo t9 (los trabajos se pierden si se reinicia Claude)");
    EXPECT_EQ(s.callContext(Context::background(), "trabajo_cancelar", args(R"({"id":"t9"})")).error().text(),
              "no hay un trabajo t9");
    // True only if the job bodies have returned within 5 s. The first one captures s by reference,
    // so none may outlive it.
    EXPECT_TRUE(s.waitTasks(5));
}

TEST(McpRunner, AFaultInsideAToolIsReportedAndTheNextCallWorks) {
    mcpServer s("", [] { return Result<std::shared_ptr<App>>(fail("sin App")); });
    // at() throws for an absent key. callHandler has to turn that exception into an error result,
    // or one broken tool would end the server.
    mcpHandler roto = [](const Context&, mcpServer&, const mcpArgs&) -> Result<Contenido> {
        Json j = Json::object();
        return Contenido{Json(j.at("no-esta"))};
    };
    // callHandler takes the handler directly, past the tool table and the factory. That is why it
    // works here although the factory can't give an App, while callContext below stops at the
    // factory's error.
    auto r = s.callHandler(Context::background(), roto, mcpArgs{});
    ASSERT_FALSE(r);
    EXPECT_TRUE(hasPrefix(r.error().text(), "falla interna: ")) << r.error().text();
    // Answers the author found in the context, showing that callHandler puts it there on each
    // call: a change of s.autor takes effect on the next one.
    mcpHandler autor = [](const Context& ctx, mcpServer&, const mcpArgs&) -> Result<Contenido> {
        return Contenido{mcpText(Json(autorDe(ctx)))};
    };
    EXPECT_EQ((*s.callHandler(Context::background(), autor, mcpArgs{}))[0]["text"], "Claude");
    s.autor = kAutorChat;
    EXPECT_EQ((*s.callHandler(Context::background(), autor, mcpArgs{}))[0]["text"], "RaviDOR");
    // A factory that fails answers its own error.
    EXPECT_EQ(s.callContext(Context::background(), "estado", mcpArgs{}).error().text(), "sin App");
}

TEST(McpTable, TwentyFourToolsWithTheirSchemas) {
    ASSERT_EQ(mcpTools().size(), 24u);
    EXPECT_EQ(mcpTools().front().name, "guia");
    EXPECT_EQ(mcpTools().back().name, "trabajo_cancelar");
    const mcpTool* ops = findTool("proyecto_ops");
    ASSERT_TRUE(ops);
    // Compared as one text, so a changed description, type, key order or required list fails here.
    // Update it together with the table.
    EXPECT_EQ(
        ops->schema().dump(),
        R"({"properties":{"completo":{"description":"true para recibir el proyecto entero como queda","type":"boolean"},)"
        R"("id":{"description":"id del proyecto","type":"string"},)"
        R"("ops":{"description":"lista de operaciones, por ejemplo [{\"op\":\"set_transition\",\"id\":\"c1\",\"type\":\"fade\",\"duration\":1}]","items":{"type":"object"},"type":"array"},)"
        R"("rev":{"description":"Revisión de proyecto_ver. Si cambió, se detiene la edición para que vuelvas a leer el tramo.","type":"number"}},)"
        R"("required":["id","ops"],"type":"object"})");
    // A tool with no compulsory argument leaves the required key out instead of giving an empty
    // list.
    EXPECT_FALSE(findTool("estado")->schema().contains("required"));
    EXPECT_EQ(findTool("exportar")->schema()["properties"]["volumen"]["enum"], Json::array({"redes", "voz"}));
    // Each boolean adds 0 or 1. A tool whose readOnly changes, or a new read-only one, changes
    // this count.
    int readOnly = 0;
    for (const auto& t : mcpTools()) readOnly += t.readOnly;
    EXPECT_EQ(readOnly, 12);
}

// The steps build on one project, so their order matters: each edit raises the revision and leaves
// the state that the next check relies on.
TEST(McpTools, ProjectViewAndEditAnswerWhatWasAskedAndWhatChanged) {
    Runner r;
    std::string v = makeTestVideo(r.t.ws + "/Videos importados", 6, 96, 64, {.fps = 5});
    std::string rel = *r.t->WS.Rel(v);
    // The same file twice makes two clips, c1 and c2, of 6 s each. The number 3 and the blank name
    // are skipped without an error.
    Json nuevo = r.json("proyecto_nuevo",
                        ("{\"nombre\":\"Uno\",\"archivos\":[\"" + rel + "\",\"" + rel + "\",3,\"  \"]}").c_str());
    ASSERT_EQ(nuevo["clips"].size(), 2u);
    std::string id = nuevo["id"];
    int64_t rev = nuevo["rev"];

    // The revision is read strictly, unlike other numbers: even "5" as text is refused, so a
    // malformed value can't pass for "no revision given" and skip the stale check.
    for (const char* bad : {"7.5", "\"5\"", "0", "null", "-2"}) {
        std::string call = "{\"id\":\"" + id + "\",\"rev\":" + bad + ",\"ops\":[{\"op\":\"add_marker\",\"t\":1}]}";
        EXPECT_EQ(r.error("proyecto_ops", call.c_str()), "rev debe ser un entero positivo de proyecto_ver") << bad;
    }
    EXPECT_EQ(r.t->Projects->Load(id)->rev, rev);  // nothing ran
    EXPECT_EQ(r.error("proyecto_ops", ("{\"id\":\"" + id + "\"}").c_str()), "falta «ops»");
    // ops may also come as a text that holds JSON, as trim does below. One that can't be parsed is
    // reported before any edit.
    EXPECT_TRUE(hasPrefix(r.error("proyecto_ops", ("{\"id\":\"" + id + "\",\"ops\":\"[{\"}").c_str()),
                          "«ops» no es JSON válido: "));

    // Shortening the first clip reports that clip only, and the length before.
    std::string trim =
        "{\"id\":\"" + id + "\",\"rev\":" + std::to_string(rev) +
        ",\"ops\":\"[{\\\"op\\\":\\\"trim_clip\\\",\\\"id\\\":\\\"c1\\\",\\\"in\\\":0,\\\"out\\\":2}]\"}";
    Json cambio = r.json("proyecto_ops", trim.c_str());
    // One key in cambiados means that no other section is reported, even though the second clip
    // now starts earlier.
    EXPECT_EQ(cambio["cambiados"].size(), 1u) << cambio.dump();
    EXPECT_EQ(cambio["cambiados"]["clips"].size(), 1u);
    EXPECT_EQ(cambio["cambiados"]["clips"][0]["id"], "c1");
    // c1 goes from 6 s to 2 s, so the project lasts 2 + 6 = 8 s against 12 before.
    EXPECT_EQ(cambio["duracion"], 8);
    EXPECT_EQ(cambio["duracion_antes"], 12);
    // The same revision again is stale and changes nothing.
    EXPECT_TRUE(contains(r.error("proyecto_ops", trim.c_str()), "el proyecto cambió mientras editabas"));

    Json marca = r.json("proyecto_ops", ("{\"id\":\"" + id + "\",\"ops\":[{\"op\":\"add_marker\",\"t\":1}]}").c_str());
    ASSERT_EQ(marca["nuevos"]["marcadores"].size(), 1u) << marca.dump();
    // The new marker's id is known only from the answer, and the removal below needs it.
    std::string m = marca["nuevos"]["marcadores"][0]["id"];
    Json entero =
        r.json("proyecto_ops",
               ("{\"id\":\"" + id + "\",\"completo\":true,\"ops\":[{\"op\":\"remove_marker\",\"id\":\"" + m + "\"}]}")
                   .c_str());
    // With completo the answer is the whole project instead of the changes, so pistas is there as
    // well.
    EXPECT_EQ(entero["marcadores"].size(), 0u);
    EXPECT_TRUE(entero.contains("pistas"));

    // "2,5" is read as 2.5 s. c1 now ends at 2 s and c2 covers 2 to 8, so only c2 is left. Naming
    // a section drops the others, pistas included.
    Json tramo = r.json("proyecto_ver", ("{\"id\":\"" + id + "\",\"desde\":\"2,5\",\"seccion\":\"clips\"}").c_str());
    ASSERT_EQ(tramo["clips"].size(), 1u);
    EXPECT_EQ(tramo["clips"][0]["id"], "c2");
    EXPECT_FALSE(tramo.contains("pistas"));
    // The view with no filter has 15 top-level keys, so a field added to it must be counted here.
    EXPECT_EQ(r.json("proyecto_ver", ("{\"id\":\"" + id + "\"}").c_str()).size(), 15u);

    // An approved revision that differs from the one asked for.
    Context aprobado = withValue(Context::background(), kRevisionChat, int64_t(1));
    // The context carries the approved revision 1 while the call asks for 2. Runner::call uses a
    // plain context, so this goes through callContext, and the refusal has its own message, apart
    // from the one for a stale revision.
    auto d =
        r.s.callContext(aprobado, "proyecto_ops",
                        args(("{\"id\":\"" + id + "\",\"rev\":2,\"ops\":[{\"op\":\"add_marker\",\"t\":1}]}").c_str()));
    EXPECT_EQ(d.error().text(), "la revisión aprobada difiere de la solicitada. Vuelve a consultar proyecto_ver");

    // Undo takes back the last edit carried out, the removal of the marker, so there is one again.
    // The refused call in between left no step to undo.
    Json undo = r.json("proyecto_deshacer", ("{\"id\":\"" + id + "\"}").c_str());
    EXPECT_EQ(undo["marcadores"].size(), 1u);
}

// These values begin like command options but must arrive as file names. Each error names the
// value whole: had it been read as an option, the complaint would be another one.
TEST(McpTools, AgentValuesNeverBecomeOptions) {
    Runner r;
    EXPECT_EQ(r.error("info", R"({"archivo":"--json"})"), "no existe: --json");
    EXPECT_EQ(r.error("proyecto_nuevo", R"({"nombre":"x","archivos":["--nombre"]})"), "no existe: --nombre");
    EXPECT_EQ(r.error("escenas", R"({"fuente":"--umbral=5"})"), "no existe: --umbral=5");
    // The refused creation left no half-made project behind.
    EXPECT_EQ(r.t->Projects->List().size(), 0u);
}

TEST(McpTools, FramesStateAndTheirErrors) {
    Runner r;
    std::string v = makeTestVideo(r.t.ws + "/Videos importados", 4, 96, 64, {.fps = 5});
    std::string rel = *r.t->WS.Rel(v);
    // Uses call and not json, because the number of items matters: the picture first, then its
    // text.
    auto one = r.call("fotograma", ("{\"fuente\":\"" + rel + "\",\"t\":1,\"ancho\":64}").c_str());
    ASSERT_TRUE(one) << one.error().text();
    ASSERT_EQ(one->size(), 2u);
    EXPECT_EQ((*one)[0]["mimeType"], "image/jpeg");
    EXPECT_EQ(r.error("fotograma", ("{\"fuente\":\"" + rel + "\"}").c_str()), "indica --t en segundos");

    auto sueltos = r.call("fotogramas", ("{\"fuente\":\"" + rel + "\",\"tiempos\":\"[1, 2,3]\",\"ancho\":64}").c_str());
    ASSERT_TRUE(sueltos) << sueltos.error().text();
    // Three pictures and the text. The comma separates entries in this list, whereas in a single
    // number such as desde it marks the decimals.
    ASSERT_EQ(sueltos->size(), 4u);  // the text 2,3 is two seconds
    Json info = textOf(*sueltos);
    EXPECT_EQ(info["tiempos"], Json::array({1, 2, 3}));
    // Only the start of the folder is compared, since the rest of its name follows mcp-.
    EXPECT_TRUE(hasPrefix(info["carpeta"].get<std::string>(), r.t.ws + "/.brenk/tmp/mcp-"));
    EXPECT_EQ(info["archivos"].size(), 3u);

    // A step of 0 can't advance, so it is replaced, and the result shows a step of 1 s: both ends
    // are included, giving four pictures and the text.
    auto tramo = r.call("fotogramas", ("{\"fuente\":\"" + rel + "\",\"desde\":0,\"hasta\":3,\"cada\":0}").c_str());
    ASSERT_TRUE(tramo) << tramo.error().text();
    EXPECT_EQ(tramo->size(), 5u);  // 0, 1, 2, 3 and the text
    EXPECT_EQ(r.error("fotogramas", ("{\"fuente\":\"" + rel + "\",\"desde\":0}").c_str()),
              "faltan «desde» y «hasta», o «tiempos»");

    EXPECT_EQ(r.error("capas", R"({"proyecto":"p-no"})"), "proyecto no encontrado: p-no");
    Json estado = r.json("estado", "{}");
    EXPECT_EQ(estado["estado"]["version"], "6.2.0");
    EXPECT_TRUE(estado["proyectos"].is_array());
    // No project exists in this work folder, yet the message is about whisper: the program is
    // checked before the project.
    EXPECT_EQ(r.error("subtitulos", R"({"proyecto":"p1"})"),
              "falta whisper.cpp: el usuario lo instala en Brenk, en Tu equipo > Subtítulos automáticos");
    // The format is refused before startJob, so the agent gets the error at once instead of a job
    // that fails later.
    EXPECT_NE(r.error("exportar", R"({"id":"p1","formato":"gif"})"), "(sin error)");
    EXPECT_EQ(r.s.jobs.size(), 0u);  // no job for a bad option
}

TEST(McpTools, LayerStatesPendingFailedAndReady) {
    Runner r;
    std::string v = makeTestVideo(r.t.ws + "/Videos importados", 4, 96, 64, {.fps = 5});
    Project p = *r.t->Projects->Create(Context::background(), "Capas", {*r.t->WS.Rel(v)}, "tú");
    p = conRotulo(r, p, 1);
    // detalle adds the list capas, from which the test takes the key and the number of frames.
    // With esperar at 0 each call shows the state as it is now.
    std::string args = "{\"proyecto\":\"" + p.id + "\",\"esperar\":0,\"detalle\":true}";
    Json a = r.json("capas", args.c_str());
    EXPECT_EQ(a["total"], 1);
    EXPECT_EQ(a["listas"], 0);
    ASSERT_EQ(a["pendientes"].size(), 1u);
    EXPECT_EQ(a["pendientes"][0]["espera"], "dibujar sus fotogramas");
    EXPECT_EQ(a["pendientes"][0]["nombre"], "Rótulo");
    EXPECT_TRUE(hasPrefix(a["nota"].get<std::string>(), "Faltan capas por preparar."));
    ASSERT_EQ(a["capas"].size(), 1u);
    // The key identifies the layer's stored frames. The calls below that fail, retry and finish
    // the layer all work on it.
    std::string key = a["capas"][0]["key"];

    ASSERT_TRUE(FailLayer(*r.t->Projects, key, "la capa no dibuja en un <canvas>"));
    a = r.json("capas", args.c_str());
    EXPECT_EQ(a["pendientes"].size(), 0u);
    EXPECT_EQ(a["con_error"][0]["error"], "la capa no dibuja en un <canvas>");
    // A failed layer is no longer pending, so the note disappears though nothing is ready.
    EXPECT_FALSE(a.contains("nota"));

    // Clears the failure so that the layer can be drawn again; con_error must be empty at the end.
    ASSERT_TRUE(RetryLayer(*r.t->Projects, key));
    int64_t n = a["capas"][0]["frames"];
    // Each frame is just the eight bytes of the PNG signature, enough for storing, since no step
    // here decodes the picture. The frames go in before FinishLayer, which is told how many there
    // are.
    for (int64_t i = 0; i < n; i++) ASSERT_TRUE(SaveLayerFrame(*r.t->Projects, key, i, std::string("\x89PNG\r\n\x1a\n", 8)));
    ASSERT_TRUE(FinishLayer(*r.t->Projects, key, n));
    a = r.json("capas", args.c_str());
    EXPECT_EQ(a["listas"], 1);
    EXPECT_EQ(a["pendientes"].size(), 0u);
    EXPECT_EQ(a["con_error"].size(), 0u);
}

TEST(McpTools, NarrationWithTheSyntheticVoice) {
    Runner r;
    std::string log = r.t.dir + "/voz.log";
    r.t.sandbox.setEnv("BRENK_EDGE_TTS", fakesDir() + "/edge-tts");
    r.t.sandbox.setEnv("TOLVANE_FAKE_VOZ_LOG", log);
    Json n = r.json("narrar", R"({"texto":"Hola, soy Claude y no Claudette","nombre":"Saludo"})");
    EXPECT_EQ(n["ok"], true);
    EXPECT_EQ(n["archivo"], "Audios/Saludo.wav");
    EXPECT_EQ(n["duracion"], 1.235);
    EXPECT_EQ(n["voz"], "es-VE-SebastianNeural");
    EXPECT_FALSE(n.contains("aviso"));
    // The name is respelled for the voice as a whole word only: Claude becomes Clod, while
    // Claudette stays as it is.
    EXPECT_EQ(*readFile(log), "Hola, soy Clod y no Claudette\n");
    // A name already in use gets a number, so the first recording isn't overwritten.
    EXPECT_EQ(r.json("narrar", R"({"texto":"otra","nombre":"Saludo"})")["archivo"], "Audios/Saludo (2).wav");
    EXPECT_EQ(r.error("narrar", R"({"texto":"x","voz":"robot"})"),
              "voz inválida: robot (por ejemplo es-VE-SebastianNeural, o voicebox para tu voz clonada)");
    EXPECT_EQ(r.error("narrar", R"({"texto":"x","velocidad":"rápido"})"),
              "velocidad inválida: rápido (por ejemplo -8% o +5%)");
    EXPECT_EQ(r.error("narrar", R"({"texto":"  "})"), "falta «texto»");
    // The console word answers the same.
    Salida s = brenk({"narrar", "Buenas", "tardes", "--nombre", "Tarde"});
    EXPECT_EQ(s.json()["archivo"], "Audios/Tarde.wav") << s.out << s.err;
    // A text that begins with "-" reaches the voice as the text, not as an option.
    s = brenk({"narrar", "-Hola", "--nombre", "Guion"});
    EXPECT_EQ(s.code, 0) << s.out << s.err;
    EXPECT_EQ(s.json()["archivo"], "Audios/Guion.wav") << s.out << s.err;
    // The log gathers the texts of the earlier calls too, so only its end is compared.
    EXPECT_TRUE(hasSuffix(*readFile(log), "\n-Hola\n")) << *readFile(log);
}

TEST(McpTools, LayerWaitsEndWhenTheFramesArriveOrTheLimitComes) {
    Runner r;
    std::string v = makeTestVideo(r.t.ws + "/Videos importados", 2, 96, 64, {.fps = 5});
    Project p = *r.t->Projects->Create(Context::background(), "Capas", {*r.t->WS.Rel(v)}, "tú");
    // With no layers there is nothing to wait for, and the answer has empty lists, not an error.
    std::string sinCapas = "{\"proyecto\":\"" + p.id + "\",\"esperar\":50}";
    auto vacio = r.call("capas", sinCapas.c_str());
    ASSERT_TRUE(vacio);
    EXPECT_EQ(textOf(*vacio), parseJson(R"({"con_error":[],"listas":0,"pendientes":[],"total":0})").value());

    p = conRotulo(r, p, 0.4);
    // Gives the key and the frame count that the painter thread needs to store the frames.
    LayerStatus st = FrameStatus(*r.t->Projects, p, p.layers.at(0));

    // A wait longer than the limit ends at the limit, still pending.
    r.s.esperaMaxima = 0.8;
    Json largo = r.json("capas", ("{\"proyecto\":\"" + p.id + "\",\"esperar\":200}").c_str());
    EXPECT_EQ(largo["pendientes"].size(), 1u);
    // The limit goes back up before the next wait; at 0.8 s the painter might not finish in time.
    r.s.esperaMaxima = 50;

    // Frames stored while the tool waits: it answers once they are done.
    std::thread pintor([&] {
        for (int64_t i = 0; i < st.frames; i++)
            EXPECT_TRUE(SaveLayerFrame(*r.t->Projects, st.key, i, std::string("\x89PNG\r\n\x1a\n", 8)));
        EXPECT_TRUE(FinishLayer(*r.t->Projects, st.key, st.frames));
    });
    Json a = r.json("capas", ("{\"proyecto\":\"" + p.id + "\",\"esperar\":20}").c_str());
    // The thread holds references to r and st, and destroying an unjoined std::thread ends the
    // program. So no ASSERT that could leave the test stands between its start and this line.
    pintor.join();
    EXPECT_EQ(a["listas"], 1);
    EXPECT_FALSE(a.contains("nota"));
}

TEST(McpTools, SubtitlesRunAsAJobWithTheHighlightAsked) {
    Runner r;
    std::string model = r.t.dir + "/ggml-test.bin";
    // The recogniser is a fake, so a file with one word is enough for a model.
    ASSERT_TRUE(writeFile(model, "modelo", 0644));
    r.t.sandbox.setEnv("BRENK_WHISPER", fakesDir() + "/whisper-cli");
    r.t.sandbox.setEnv("BRENK_WHISPER_MODEL", model);
    r.t.sandbox.setEnv("FAKE_WHISPER_TEXTO", "hola a todos");
    std::string v = makeTestVideo(r.t.ws + "/Videos importados", 2, 96, 64, {.fps = 5, .audio = true});
    Project p = *r.t->Projects->Create(Context::background(), "Voz", {*r.t->WS.Rel(v)}, "tú");

    // The highlight is on by default. Only false and "no" turn it off, so 0 leaves it on, though
    // flag() elsewhere reads a number as no.
    struct Case {
        const char* resaltar;  // the argument's JSON, or null for none
        bool highlight;
    } cases[] = {{"false", false}, {"\"no\"", false}, {"0", true}, {"true", true}, {nullptr, true}};
    for (const auto& c : cases) {
        std::string args = "{\"proyecto\":\"" + p.id + "\",\"esperar\":50";
        if (c.resaltar) args += std::string(",\"resaltar\":") + c.resaltar;
        args += "}";
        Json a = r.json("subtitulos", args.c_str());
        ASSERT_EQ(a["estado"], "listo") << args << a.dump();
        EXPECT_EQ(a["titulo"], "Subtítulos de " + p.id);
        EXPECT_EQ(a["resultado"]["pista"], "Subtítulos");
        auto stored = r.t->Projects->Load(p.id);
        ASSERT_TRUE(stored && !stored->texts.empty()) << args;
        // Read from the stored project, not from the answer. The runs share one project, so the
        // first text has to belong to the latest run: the third case would fail if the texts of
        // the second still came first.
        EXPECT_EQ(stored->texts[0].highlight, c.highlight) << args;
    }

    // A slow recogniser: the job is still running at once, then ends with
    // the command's answer, its progress having risen between. Each quarter
    // of the recognition takes 2 s, so the once-a-second watcher is seen
    // between them even on a loaded machine. The runs above left a finished
    // job of this project behind: its end is never this run's progress.
    r.t.sandbox.setEnv("FAKE_WHISPER_MODO", "lento");
    r.t.sandbox.setEnv("FAKE_WHISPER_RTF", "5");
    Json started = r.json("subtitulos", ("{\"proyecto\":\"" + p.id + "\",\"esperar\":0}").c_str());
    ASSERT_EQ(started["estado"], "en_curso") << started.dump();
    std::string id = started["trabajo"];
    double seen = started["avance"];
    double running = seen;
    bool rose = false;
    Json end;
    // At most 100 waits of 0.5 s, about 50 s in all. Each one returns early if the job ends.
    for (int i = 0; i < 100; i++) {
        end = r.json("trabajo", ("{\"id\":\"" + id + "\",\"esperar\":0.5}").c_str());
        if (end["estado"] != "en_curso") break;
        // Counted only while the job runs, since the final 1 would look like a rise even if the
        // progress had stood still.
        if (end["avance"].get<double>() > seen) rose = true;
        running = std::max(running, end["avance"].get<double>());
    }
    // A running job must stay under 1. Taking over the end of an earlier job would show up here as
    // 1.
    EXPECT_LT(running, 1);
    EXPECT_TRUE(rose);
    EXPECT_EQ(end["estado"], "listo") << end.dump();
    EXPECT_EQ(end["avance"], 1);
    EXPECT_GE(end["resultado"]["frases"].get<int64_t>(), 1);
}

TEST(McpTools, ALayerFollowingAnObjectWaitsForItsAnalysis) {
    Runner r;
    std::string v = makeTestVideo(r.t.ws + "/Videos importados", 2, 96, 64, {.fps = 5});
    Project p = *r.t->Projects->Create(Context::background(), "Objeto", {*r.t->WS.Rel(v)}, "tú");
    p = conRotulo(r, p, 1);
    std::string dir = pathJoin(r.t.ws, p.layers.at(0).dir);
    // Rewrites the layer's own files so that the plain caption becomes a highlight that follows an
    // object. The project entry stays the same, so the tool has to read these files to find out
    // what the layer waits for.
    ASSERT_TRUE(writeFile(pathJoin(dir, "brenk.json"), R"({"type":"componente","componente":"resalte"})", 0644));
    ASSERT_TRUE(writeFile(pathJoin(dir, "content.json"), R"({"variante":"objeto","objeto":"la taza"})", 0644));
    Json a = r.json("capas", ("{\"proyecto\":\"" + p.id + "\",\"esperar\":0}").c_str());
    ASSERT_EQ(a["pendientes"].size(), 1u) << a.dump();
    // No analysis of "la taza" has been made, so that step is named, where an ordinary layer would
    // be waiting for "dibujar sus fotogramas".
    EXPECT_EQ(a["pendientes"][0]["espera"], "seguir el objeto");
    EXPECT_EQ(a["listas"], 0);
}
