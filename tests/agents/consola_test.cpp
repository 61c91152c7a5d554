// The console tool as a process: what it prints, its exit codes, and the
// project and frame commands on a work folder of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "agents/brenk.h"
#include "agents/cli.h"
#include "agents/consola.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "core/escritorio.h"
#include "core/jsonfile.h"
#include "project/projects.h"
#include "support/media.h"
#include "support/procs.h"

using namespace studio;
using namespace studio::testing;

namespace {

// The first and last lines of the help. Finding both at the ends of the output shows that the help
// was printed whole, with nothing before or after it.
constexpr const char* kPrimera = "brenk — herramienta de comandos de Tolvane (respuestas en JSON)\n\n";
constexpr const char* kUltima = "\nLas rutas pueden ser relativas a la carpeta actual o a la carpeta de Tolvane.\n";

// A project of the work folder with the given clips of one video.
std::string proyectoCon(TempApp& t, const std::string& video, const std::vector<std::pair<double, double>>& tramos) {
    auto [ctx, cancel] = withCancel(Context::background());
    std::string rel = *t->WS.Rel(video);
    // The same source is repeated once per stretch, so that clip i of the new project belongs to
    // tramos[i].
    std::vector<std::string> srcs(tramos.size(), rel);
    auto p = t->Projects->Create(ctx, "Prueba", srcs, "Claude");
    // ASSERT cannot be used in a function that returns a string, so the failure is recorded and an
    // empty id is returned.
    EXPECT_TRUE(p) << (p ? "" : p.error().text());
    if (!p) return "";
    std::vector<Op> ops;
    // Each clip is cut to its stretch of the source: {1, 4.3333} leaves 3.3333 seconds. The cuts
    // are collected first and applied as one batch.
    for (size_t i = 0; i < tramos.size(); i++) {
        Op op;
        op.op = "trim_clip";
        op.id = p->clips[i].id;
        op.in = tramos[i].first;
        op.out = tramos[i].second;
        ops.push_back(op);
    }
    auto done = t->Projects->ApplyOps(ctx, p->id, ops, 0, "Claude");
    EXPECT_TRUE(done) << (done ? "" : done.error().text());
    return p->id;
}

}  // namespace

TEST(Consola, HelpAndErrorsAsTheToolPrintsThem) {
    TempApp t;
    // Four ways to reach the help: no arguments, the option after a known word, the word itself,
    // and the option after an unknown word. The last shows that the option is looked at before the
    // command is.
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, {"estado", "--help"}, {"ayuda"}, {"x", "--ayuda"}}) {
        Salida s = brenk(args);
        EXPECT_EQ(s.code, 0) << join(args, " ");
        EXPECT_TRUE(hasPrefix(s.out, kPrimera)) << join(args, " ");
        EXPECT_TRUE(hasSuffix(s.out, kUltima)) << join(args, " ");
    }

    // Commands with the exact message they must fail with. "Estado" shows that capitals matter,
    // and the blank text after narrar that blanks count as nothing. The requests named r1 do not
    // exist, yet the missing message or the bad state is what gets reported.
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"Estado"}, "comando desconocido: Estado (usa: brenk ayuda)"},
        {{"escritorio", "salir"}, "no conozco «escritorio salir»: usa estado, conectar o mover"},
        {{"pedido", "borrar", "r1"}, "uso: brenk pedido ver|estado|nota <id> …"},
        {{"proyecto"}, "uso: brenk proyecto ver|nuevo|ops|deshacer|rehacer …"},
        {{"proyecto", "ver", "p-no"}, "proyecto no encontrado: p-no"},
        {{"narrar", "  "},
         "uso: brenk narrar \"texto\" [--nombre Narración] [--voz es-VE-SebastianNeural] [--velocidad -5%]"},
        {{"pelicula"}, "uso: brenk pelicula ver <nombre>"},
        {{"pedido", "nota", "r1"}, "mensaje vacío"},
        {{"pedido", "estado", "r1", "listo"},
         "estado inválido; usa: pendiente, en_curso, necesita_respuesta, hecho, cancelado, error"},
        {{"mejorar-voz"}, "uso: brenk mejorar-voz <audio>"},
        {{"info", "no-esta.mp4"}, "no existe: no-esta.mp4"},
    };
    for (const auto& c : cases) {
        Salida s = brenk(c.args);
        EXPECT_EQ(s.code, 1) << c.error;
        // Compared as text and not as parsed JSON, so the indent and the final line end are fixed
        // too.
        EXPECT_EQ(s.out, "{\n  \"error\": " + jsonQuote(c.error, false) + "\n}\n");
        EXPECT_EQ(s.err, "error: " + c.error + "\n");
    }
}

TEST(Consola, HelpLinesKeepTheirColumns) {
    // An entry starts at column 3; a description, and a line that goes on,
    // at one of the four indents; only the first and last lines start at 1.
    auto lines = split(std::string(textoAyuda()), "\n");
    // Without this an empty help text would pass the loop below unchecked.
    ASSERT_GT(lines.size(), 50u);
    for (const std::string& l : lines) {
        if (l.empty()) continue;
        // n counts from 0, so 2 is column 3, and the four indents are 8, 15, 18 and 49. A line
        // made only of blanks gives npos and fails.
        size_t n = l.find_first_not_of(' ');
        EXPECT_TRUE(n == 0 || n == 2 || n == 8 || n == 15 || n == 18 || n == 49) << n << ": " << l;
        if (n == 0) EXPECT_TRUE(l == lines.front() || l == lines.back()) << l;
    }
    // An entry too long for one line goes on at indent 8; the line break is part of what is
    // searched for.
    EXPECT_TRUE(contains(textoAyuda(), "--tipo titulo [--textos '{…}' | --archivo textos.json] [--titulo \"…\"]\n"
                                       "        [--estilo slug]"));
}

TEST(Consola, SystemCheckAndVoicesAnswerForReal) {
    TempApp t;
    Salida sistema = brenk({"sistema"});
    ASSERT_EQ(sistema.code, 0) << sistema.err;
    Json rows = sistema.json();
    ASSERT_TRUE(rows.is_array()) << sistema.out;
    std::vector<std::string> keys;
    // Which tools are installed depends on the machine, so a row may have any of the three states.
    // The keys and their order, checked after the loop, are what stays fixed.
    for (const Json& r : rows) {
        keys.push_back(r.value("key", ""));
        EXPECT_TRUE(r.value("status", "") == "ok" || r.value("status", "") == "warn" ||
                    r.value("status", "") == "missing")
            << r.dump();
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"ffmpeg", "claude", "claude_login", "bash", "node", "python",
                                              "explainer", "keys", "vozever", "ytdlp", "whisper", "codex"}));

    Salida voces = brenk({"voces"});
    ASSERT_EQ(voces.code, 0) << voces.err;
    Json v = voces.json();
    // Only the presence of the keys is checked, since the voices found differ between machines.
    for (const char* k : {"sintetica", "localES", "voicebox", "chatterbox", "nota"}) EXPECT_TRUE(v.contains(k)) << k;
    EXPECT_TRUE(v["localES"].is_boolean());
}

TEST(Consola, NoWordAnswersThatItIsMissing) {
    TempApp t;
    // The web services are pointed at a port of this same machine where nothing is expected to
    // answer, so running every word below does not depend on the network.
    for (const char* v : {"OPENROUTER_API_BASE", "GEMINI_API_BASE", "SAND_API_BASE", "OPENVERSE_API_BASE"})
        t.sandbox.setEnv(v, "http://127.0.0.1:1");
    const std::string missing = "todavía no está en esta versión";
    // Not in any of the programs, as a text they carry.
    for (const char* prog : {"brenk", "Tolvane", "brenk-ravidor"}) {
        // Each program is read whole and searched as bytes, so the sentence is found even if no
        // command prints it.
        auto bytes = readFile(binDir() + "/" + prog);
        ASSERT_TRUE(bytes) << prog;
        EXPECT_EQ(bytes->find(missing), std::string::npos) << prog;
    }
    // Nor in the answer of any word.
    for (const std::string& word : palabrasCLI()) {
        // The words run without arguments and many may fail with their usage line, so the exit
        // code is not looked at. The list comes from palabrasCLI, so a word added there is tried
        // as well and must be known to the tool.
        Salida s = brenk({word});
        EXPECT_FALSE(contains(s.out + s.err, missing)) << word << ": " << s.out;
        EXPECT_FALSE(contains(s.out, "comando desconocido")) << word;
    }
}

TEST(Consola, WorkRequestsAreListedAndCounted) {
    TempApp t;
    Salida vacio = brenk({"pedidos", "--estado", "hecho"});
    EXPECT_EQ(vacio.code, 0);
    // No matches is an empty list with code 0, not null and not an error.
    EXPECT_EQ(vacio.out, "[]\n");

    // Writes a request straight into the folder where the tool looks for them. An ASSERT in here
    // leaves only the lambda, and the test goes on.
    auto pedido = [&](const std::string& id, const std::string& status, const std::string& at) {
        Json r = Json::object();
        r["id"] = id;
        r["kind"] = "animacion";
        r["title"] = "Pedido " + id;
        r["status"] = status;
        r["createdAt"] = at;
        ASSERT_TRUE(writeJSONAtomic(t.ws + "/.brenk/pedidos/" + id + "/pedido.json", r));
    };
    pedido("r1", "hecho", "2026-01-03T09:00:00Z");
    pedido("r2", "pendiente", "2026-01-02T10:00:00Z");
    // 10:00:00.5 at +01:00 is 09:00:00.5 in UTC, half a second after r1, so r3 has to come first.
    pedido("r3", "hecho", "2026-01-03T10:00:00.5+01:00");
    Json hechos = brenk({"pedidos", "--estado", "hecho"}).json();
    ASSERT_EQ(hechos.size(), 2u);
    EXPECT_EQ(hechos[0]["id"], "r3");  // newest first
    // The test wrote only pedido.json; the path of this file is answered all the same.
    EXPECT_EQ(hechos[0]["ficha"], t.ws + "/.brenk/pedidos/r3/PEDIDO.md");
    // Only r2 is pending; the two finished requests are not counted.
    EXPECT_EQ(brenk({"estado"}).json()["pedidosPendientes"], 1);
    Json uno = brenk({"pedido", "ver", "r2"}).json();
    EXPECT_EQ(uno["pedido"]["title"], "Pedido r2");
    EXPECT_EQ(uno["carpeta"], t.ws + "/.brenk/pedidos/r2");
}

TEST(Consola, ExportWritesProgressOnStandardErrorOnly) {
    TempApp t;
    std::string v = makeTestVideo(t.ws + "/Videos importados", 2, 160, 120, {.fps = 10, .audio = true});
    std::string id = proyectoCon(t, v, {{0, 2}});
    Salida s = brenk({"exportar", id, "--calidad", "liviana"});
    ASSERT_EQ(s.code, 0) << s.err;
    Json r = s.json();
    EXPECT_EQ(r["ok"], true);
    std::string archivo = r["archivo"];
    // The name joins the project's name and a version number; the extension is left open. The path
    // is relative to the work folder, which is why the next check puts t.ws before it.
    EXPECT_TRUE(hasPrefix(archivo, "Editados/Prueba_v1.")) << archivo;
    EXPECT_TRUE(fileExists(t.ws + "/" + archivo));
    EXPECT_EQ(r.size(), 2u);
    ASSERT_TRUE(hasPrefix(s.err, "exportando…\n")) << s.err;
    // The first line is cut off by its size in bytes, as the ellipsis takes more than one. The
    // last line end goes too, or split would add an empty line that the pattern refuses.
    auto lines = split(trimSuffix(s.err.substr(std::string("exportando…\n").size()), "\n"), "\n");
    // The steps 0, 10, … 100 make eleven lines at most. There may be fewer, and the pattern
    // accepts only those values.
    EXPECT_LE(lines.size(), 11u);
    std::regex pct("^  (0|[1-9]0|100)%$");
    for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, pct)) << l;

    // The number is refused before "exportando…" is written, so standard error holds the message
    // alone.
    Salida bad = brenk({"exportar", id, "--tamano", "mucho"});
    EXPECT_EQ(bad.err, "error: --tamano debe ser un número\n");  // nothing else was written
}

TEST(Consola, ProjectViewAndEditsThroughTheTool) {
    TempApp t;
    std::string v = makeTestVideo(t.ws + "/Videos importados", 6, 160, 120, {.fps = 10});
    // The first clip lasts 2.5 seconds and the second 3.3333, so the second starts at 2.5 and the
    // project ends at 5.8333, shown as 5.833.
    std::string id = proyectoCon(t, v, {{0, 2.5}, {1, 4.3333}});
    Json view = brenk({"proyecto", "ver", id}).json();
    EXPECT_EQ(view["clips"][1]["start"], 2.5);
    EXPECT_EQ(view["clips"][1]["end"], 5.833);
    EXPECT_EQ(view["duracion"], 5.833);
    int64_t rev = view["rev"];

    // The library accepts 0 as a revision, as proyectoCon does above, but the tool refuses it and
    // asks for the current one.
    EXPECT_EQ(brenk({"proyecto", "ops", id, "--rev", "0", "--json", "{\"op\":\"add_marker\",\"t\":1}"}).json()["error"],
              "usa --rev con la revisión vigente de brenk proyecto ver");
    EXPECT_EQ(brenk({"proyecto", "ops", id, "--rev", "abc", "--json", "{\"op\":\"add_marker\",\"t\":1}"}).code, 1);
    // From standard input; what the view shows is printed as it is (no escapes for < and &).
    Salida s = brenk({"proyecto", "ops", id, "--rev", std::to_string(rev), "--json", "-"},
                     R"([{"op":"add_marker","t":1,"text":"a<b&c"}])");
    ASSERT_EQ(s.code, 0) << s.err;
    // The raw output is searched, because reading it as JSON would undo an escape and hide it.
    EXPECT_NE(s.out.find("\"label\": \"a<b&c\""), std::string::npos) << s.out;
    EXPECT_EQ(s.json()["rev"], rev + 1);
    // A stale revision changes nothing.
    Salida stale =
        brenk({"proyecto", "ops", id, "--rev", std::to_string(rev), "--json", "{\"op\":\"add_marker\",\"t\":2}"});
    // rev was current until the batch above raised it by one, so using it a second time must be
    // refused.
    EXPECT_EQ(stale.code, 1);
    EXPECT_NE(stale.json()["error"].get<std::string>().find("el proyecto cambió mientras editabas"), std::string::npos);

    // This takes back the marker "a<b&c": the refused batch left no step of its own in the
    // history.
    Salida undo = brenk({"proyecto", "deshacer", id});
    ASSERT_EQ(undo.code, 0) << undo.err;
    EXPECT_TRUE(undo.json()["marcadores"].empty());
    EXPECT_NE(undo.json()["cambio"].get<std::string>(), "");
    // The first redo brings the marker back and uses up the only step, so the second finds
    // nothing. The project has one marker from here on.
    EXPECT_EQ(brenk({"proyecto", "rehacer", id}).code, 0);
    EXPECT_EQ(brenk({"proyecto", "rehacer", id}).json()["error"], "no hay nada que rehacer");

    // The operations file must lie in the work folder.
    std::string afuera = t.dir + "/ops.json";
    // The file exists and is valid, so the refusal can only come from where it lies.
    ASSERT_TRUE(writeFile(afuera, R"({"op":"add_marker","t":3})"));
    EXPECT_EQ(brenk({"proyecto", "ops", id, "--archivo", afuera}).json()["error"],
              "la ruta está fuera de la carpeta de trabajo");
    ASSERT_TRUE(writeFile(t.ws + "/ops.json", R"({"op":"add_marker","t":3})"));
    // With both options given the file wins and "basura" is never read as JSON. The marker from
    // the redo and this one make two.
    EXPECT_EQ(brenk({"proyecto", "ops", id, "--archivo", "ops.json", "--json", "basura"}).json()["marcadores"].size(),
              2u);
    // An empty list is refused instead of being applied as a batch that does nothing.
    EXPECT_EQ(brenk({"proyecto", "ops", id, "--json", "[]"}).json()["error"],
              "JSON de operaciones inválido: no hay operaciones");

    // The clips span 0 to 2.5 and 2.5 to 5.833, so only the second meets a stretch that starts at
    // 3. Without --hasta it stays open at the end, and choosing one section leaves the markers
    // out.
    Json cut = brenk({"proyecto", "ver", id, "--seccion", "clips", "--desde", "3"}).json();
    ASSERT_EQ(cut["clips"].size(), 1u);
    EXPECT_FALSE(cut.contains("marcadores"));
    EXPECT_EQ(brenk({"proyecto", "ver", id, "--desde", "4", "--hasta", "3"}).json()["error"],
              "revisa el intervalo del proyecto");

    // The option takes "Otro" as its value; the path after it remains a word and becomes the only
    // source, hence one clip.
    Json nuevo = brenk({"proyecto", "nuevo", "--nombre", "Otro", *t->WS.Rel(v)}).json();
    EXPECT_EQ(nuevo["nombre"], "Otro");
    EXPECT_EQ(nuevo["clips"].size(), 1u);
}

TEST(Consola, FramesStayInTheWorkFolderUnderNamesOfTheirOwn) {
    TempApp t;
    // Long enough for the times asked for below, with a small picture and few frames per second to
    // keep it quick to make.
    std::string v = makeTestVideo(t.ws + "/Videos importados", 60, 96, 64, {.fps = 5});
    std::string rel = *t->WS.Rel(v);

    // Both limits are included and the default step is one second: 47, 48, … 54 are 8 frames.
    Json f = brenk({"fotogramas", rel, "--desde", "47", "--hasta", "54", "--ancho", "64"}).json();
    ASSERT_EQ(f["archivos"].size(), 8u) << f.dump();
    std::string dir = f["carpeta"];
    EXPECT_TRUE(hasPrefix(dir, t.ws + "/.brenk/tmp/fotogramas_")) << dir;
    // The time is padded to four digits and two decimals, so sorting by name also sorts by time.
    EXPECT_EQ(f["archivos"][0], dir + "/t_0047.00.jpg");
    EXPECT_EQ(f["archivos"][7], dir + "/t_0054.00.jpg");
    for (const auto& a : f["archivos"]) EXPECT_TRUE(fileExists(a.get<std::string>()));
    // A second call in the same second gets a folder of its own.
    Json g = brenk({"fotogramas", rel, "--desde", "1", "--hasta", "2", "--ancho", "64"}).json();
    EXPECT_NE(g["carpeta"], f["carpeta"]);
    // From 0 to 60 with both ends counted would be 61 frames, one over the limit.
    EXPECT_EQ(brenk({"fotogramas", rel, "--desde", "0", "--hasta", "60"}).json()["error"],
              "demasiados fotogramas (máximo 60)");
    EXPECT_EQ(brenk({"fotogramas", rel, "--desde", "5", "--hasta", "1"}).json()["error"],
              "indica --desde y --hasta (segundos) y un --cada positivo");
    EXPECT_EQ(brenk({"fotograma", rel}).json()["error"], "indica --t en segundos");

    // Outputs outside the work folder are refused and nothing is written there.
    std::string afuera = t.dir + "/x.jpg";
    EXPECT_EQ(brenk({"fotograma", rel, "--t", "1", "--salida", afuera}).json()["error"],
              "la ruta está fuera de la carpeta de trabajo");
    EXPECT_FALSE(fileExists(afuera));
    // The same rule for a whole folder: it must not even be created before the refusal.
    EXPECT_EQ(brenk({"fotogramas", rel, "--desde", "1", "--hasta", "2", "--salida", t.dir + "/cuadros"}).code, 1);
    EXPECT_FALSE(dirExists(t.dir + "/cuadros"));

    // Default names differ between calls; a relative output is taken from the current folder.
    Json a = brenk({"fotograma", rel, "--t", "1"}).json();
    Json b = brenk({"fotograma", rel, "--t", "1"}).json();
    EXPECT_NE(a["archivo"], b["archivo"]);
    EXPECT_TRUE(hasPrefix(a["archivo"].get<std::string>(), t.ws + "/.brenk/tmp/fotograma_"));
    // The third argument of brenk is the folder the tool runs in, so "mio.jpg" lands in Imágenes;
    // the second, empty here, is its standard input.
    Json c = brenk({"fotograma", rel, "--t", "2", "--salida", "mio.jpg"}, "", t.ws + "/Imágenes").json();
    EXPECT_EQ(c["archivo"], t.ws + "/Imágenes/mio.jpg");

    // A frame that cannot be drawn is a failure, also when the target already exists.
    std::string viejo = t.ws + "/Imágenes/viejo.jpg";
    // The old file has a known content: the failed run must leave it as it was, and must not take
    // its presence for a frame that was written.
    ASSERT_TRUE(writeFile(viejo, "antes"));
    // Second 500 lies far past the end of the video, so there is no frame to draw.
    Salida fuera = brenk({"fotograma", rel, "--t", "500", "--salida", viejo});
    EXPECT_EQ(fuera.code, 1) << fuera.out;
    EXPECT_EQ(*readFile(viejo), "antes");
    // A frame under way would have a name starting with a dot. With ec, a folder that cannot be
    // opened gives an error code instead of an exception.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(t.ws + "/Imágenes", ec))
        EXPECT_FALSE(hasPrefix(e.path().filename().string(), ".")) << "a temporary frame was left behind";
}

TEST(Consola, StrangeFileNamesPrintWithoutFailing) {
    TempApp t;
    std::string tono = makeTestTone(t.ws + "/Audios", 1, 440, "bien.wav");
    ASSERT_FALSE(tono.empty());
    // The tone is made under a plain name and renamed afterwards. Linux file names may hold almost
    // any bytes, also these two that are not valid UTF-8.
    std::filesystem::rename(tono, t.ws + "/Audios/mal\xff\xfe.wav");
    Salida s = brenk({"medios", "audios"});
    EXPECT_EQ(s.code, 0) << s.err;
    // The output holds the escape written out in plain characters, one for each bad byte; hence
    // the doubled backslash here.
    EXPECT_NE(s.out.find("mal\\ufffd\\ufffd.wav"), std::string::npos) << s.out;
}

TEST(Consola, ScenesOfAFileAnswerItsNameAsWritten) {
    TempApp t;
    std::string v = makeTwoShotVideo(t.ws + "/Videos importados", 1, 96, 64);
    std::string rel = *t->WS.Rel(v);
    Json r = brenk({"escenas", rel}).json();
    EXPECT_EQ(r["archivo"], rel);
    // Two shots have a single cut between them.
    ASSERT_EQ(r["cambios_de_plano"].size(), 1u) << r.dump();
    EXPECT_EQ(brenk({"escenas", rel, "--umbral", "2"}).json()["error"],
              "el umbral va entre 0 y 1 (0.3 suele andar bien)");
}

TEST(Consola, NewLayersTakeTheirStretchAndLeaveNothingWhenRefused) {
    TempApp t;
    std::string v = makeTestVideo(t.ws + "/Videos importados", 10, 96, 64, {.fps = 5});
    // Two lengths, 2 and 10 seconds, to see the default stretch both cut short and whole.
    std::string corto = proyectoCon(t, v, {{0, 2}});
    std::string largo = proyectoCon(t, v, {{0, 10}});
    Json a = brenk({"capa", "nueva", corto}).json();
    EXPECT_EQ(a["capa"]["start"], 0);
    // Without times a layer starts at 0 and lasts 3 seconds, or until the project ends if that
    // comes first: 2 here, and 3 in the long project below.
    EXPECT_EQ(a["capa"]["end"], 2);
    EXPECT_EQ(a["capa"]["name"], "Animación");
    EXPECT_EQ(a["duracion"], 2);
    // Size and rate are the project's own; the source is 96x64 at 5 frames per second.
    EXPECT_EQ(a["tamano"], "1920x1080");
    EXPECT_EQ(a["fps"], 30);
    EXPECT_TRUE(fileExists(a["archivo"].get<std::string>()));
    EXPECT_TRUE(contains(a["siguiente"].get<std::string>(), "«brenk capa estado " + corto + " --esperar 120»"));
    Json b = brenk({"capa", "nueva", largo, "--nombre", "Rótulo"}).json();
    EXPECT_EQ(b["capa"]["end"], 3);
    // The folder's name is made from the layer's, in small letters and without the accent.
    EXPECT_EQ(b["carpeta"], t.ws + "/Proyectos Claude/capas/rotulo");
    EXPECT_EQ(brenk({"capa", "nueva", largo, "--desde", "2", "--hasta", "5"}).json()["capa"]["start"], 2);

    // The start at 50 lies beyond the 2 seconds of the project. The folder would have been called
    // "fuera", so its absence shows that nothing was left behind.
    Salida mal = brenk({"capa", "nueva", corto, "--nombre", "Fuera", "--desde", "50"});
    EXPECT_EQ(mal.code, 1);
    EXPECT_FALSE(dirExists(t.ws + "/Proyectos Claude/capas/fuera"));
    EXPECT_EQ(brenk({"capa", "borrar", corto}).json()["error"], "uso: brenk capa nueva|estado <proyecto> …");
    EXPECT_EQ(brenk({"capa", "nueva", "p-no"}).json()["error"], "proyecto no encontrado: p-no");
    // A project without layers answers null and not an empty list. A waiting time that is not a
    // number does not turn the answer into an error.
    Json sin = brenk({"capa", "estado", proyectoCon(t, v, {{0, 1}}), "--esperar", "mucho"}).json();
    EXPECT_TRUE(sin["capas"].is_null());
    EXPECT_TRUE(hasPrefix(sin["nota"].get<std::string>(), "ready=true: lista para exportar."));
    // A project with a layer that nothing draws: after the wait it is still pending.
    Json estado = brenk({"capa", "estado", corto, "--esperar", "1"}).json();
    // Only the first layer of this project is there; the refused one added nothing.
    ASSERT_EQ(estado["capas"].size(), 1u) << estado.dump();
    EXPECT_EQ(estado["capas"][0]["ready"], false);
    EXPECT_EQ(estado["capas"][0]["key"].get<std::string>().size(), 24u);
}

TEST(Consola, NewLayersCarryTheProjectsStyleAndComponentsAreListed) {
    TempApp t;
    std::string v = makeTestVideo(t.ws + "/Videos importados", 10, 96, 64, {.fps = 5});
    std::string id = proyectoCon(t, v, {{0, 10}});
    Json sin = brenk({"capa", "nueva", id, "--nombre", "Sin estilo"}).json();
    // With no style in the project, both the answer and the folder go without one.
    EXPECT_FALSE(sin.contains("estilo"));
    EXPECT_FALSE(dirExists(sin["carpeta"].get<std::string>() + "/estilo"));

    // The style is set through the library; the next layer made by the tool has to pick it up from
    // the saved project.
    Op op;
    op.op = "set_project";
    op.estilo = "memphis";
    ASSERT_TRUE(t->Projects->ApplyOps(Context::background(), id, {op}, 0, "tú"));
    Json con = brenk({"capa", "nueva", id, "--nombre", "Con estilo"}).json();
    EXPECT_EQ(con["estilo"], "memphis");
    // The answer's estilo gives the short name "memphis", while the note uses the visible one.
    EXPECT_TRUE(hasPrefix(con["nota_estilo"].get<std::string>(), "La carpeta trae motor.js y estilo/ (el estilo «Memphis» del proyecto)"));
    std::string dir = con["carpeta"];
    EXPECT_TRUE(fileExists(dir + "/estilo/estilo.json"));
    EXPECT_TRUE(fileExists(dir + "/motor.js"));
    EXPECT_TRUE(contains(*readFile(dir + "/index.html"), "<title>Capa animada</title>"));
    // The option wins over the style that the project still has.
    EXPECT_FALSE(brenk({"capa", "nueva", id, "--nombre", "Otra", "--sin-estilo"}).json().contains("estilo"));

    Json c = brenk({"componentes", id}).json();
    EXPECT_EQ(c["estilo"], "memphis");
    // The project has three layers by now, but those made with «capa nueva» are not components, so
    // the list is empty.
    EXPECT_EQ(c["componentes"], Json::array());
    EXPECT_EQ(brenk({"componentes", "p-no"}).json()["error"], "proyecto no encontrado: p-no");
}

TEST(Consola, ProjectFramesAsExportedOrBare) {
    TempApp t;
    std::string v = makeTwoShotVideo(t.ws + "/Videos importados", 1, 96, 64);
    // The stretch takes in both shots, so the project's own timeline is 2 seconds long.
    std::string id = proyectoCon(t, v, {{0, 2}});
    // Adds a text, so that the project has something to draw over the video.
    ASSERT_EQ(brenk({"proyecto", "ops", id, "--json", R"({"op":"add_text","text":"Hola","start":0,"end":2})"}).code, 0);
    // The frame is asked for once as exported and once with --original. Both must give a picture;
    // the two are not compared with each other.
    for (std::vector<std::string> extra : {std::vector<std::string>{}, {"--original"}}) {
        std::vector<std::string> args{"fotograma", "proyecto:" + id, "--t", "0.5", "--ancho", "96"};
        args.insert(args.end(), extra.begin(), extra.end());
        Salida s = brenk(args);
        ASSERT_EQ(s.code, 0) << s.out << s.err;
        std::string archivo = s.json()["archivo"];
        // A file that cannot be read counts as empty and fails the size check.
        EXPECT_GT(readFile(archivo).value_or("").size(), 100u) << archivo;
    }
    // The prefix alone leaves an empty id, which is looked up like any other and quoted as empty
    // in the message.
    EXPECT_EQ(brenk({"fotograma", "proyecto:", "--t", "1"}).json()["error"], "proyecto no encontrado: ");
    Json e = brenk({"escenas", "proyecto:" + id}).json();
    EXPECT_EQ(e["duracion"], 2);
    EXPECT_TRUE(e["cambios_de_plano"].is_array());
}

TEST(Consola, TheClaudeDesktopConnectionThroughTheTool) {
    TempApp t;
    // The settings file is moved into the test's own folder, so no real one is touched. Only its
    // parent folder is created: that is enough for "installed", while "connected" needs an entry
    // in the file.
    std::string cfg = t.dir + "/claude/claude_desktop_config.json";
    ASSERT_TRUE(mkdirAll(pathDir(cfg), 0755));
    t.sandbox.setEnv("BRENK_CLAUDE_DESKTOP_CONFIG", cfg);
    // Reads the connection's entry straight from the file, to check what was written and not what
    // the tool says. A file that is missing or not an object gives null.
    auto entry = [](const std::string& file) {
        auto doc = parseJson(readFile(file).value_or(""));
        return doc && doc->is_object() ? (*doc)["mcpServers"]["tolvane"] : Json();
    };

    // The state, read without writing anything.
    Salida s = brenk({"escritorio"});
    ASSERT_EQ(s.code, 0) << s.out << s.err;
    Json st = s.json();
    EXPECT_EQ(st["installed"], true);
    EXPECT_EQ(st["connected"], false);
    EXPECT_EQ(st["nombre"], "tolvane");
    EXPECT_EQ(st["config"], cfg);
    // The path the tool gives for itself, kept to compare with what it writes into the settings
    // later.
    std::string cli = st.value("command", "");
    EXPECT_EQ(pathBase(cli), "brenk");
    EXPECT_EQ(brenk({"escritorio", "estado"}).json(), st);

    // The installer's move creates nothing where there was no connection.
    s = brenk({"escritorio", "mover"});
    EXPECT_EQ(s.code, 0) << s.err;
    EXPECT_EQ(s.json(), Json({{"estado", "sin-conexion"}}));
    EXPECT_FALSE(fileExists(cfg));

    s = brenk({"escritorio", "conectar"});
    ASSERT_EQ(s.code, 0) << s.out << s.err;
    EXPECT_EQ(s.json()["connected"], true);
    // The entry is compared whole: the tool's own path and the single argument "mcp".
    EXPECT_EQ(entry(cfg), Json({{"args", {"mcp"}}, {"command", cli}}));
    // The entry already runs this copy, so there is nothing to move and the state is just
    // reported.
    EXPECT_EQ(brenk({"escritorio", "mover"}).json(), Json({{"estado", "conectado"}}));

    // An entry that runs another copy follows this one.
    ASSERT_TRUE(writeFile(cfg, R"({"mcpServers":{"tolvane":{"command":"/opt/otra/brenk","args":["mcp"]}}})"));
    s = brenk({"escritorio", "mover"});
    EXPECT_EQ(s.code, 0) << s.err;
    EXPECT_EQ(s.json(), Json({{"estado", "movido"}}));
    EXPECT_EQ(entry(cfg)["command"], cli);

    // With Claude for desktop open nothing is written, and the code is 3.
    t.sandbox.setEnv("BRENK_CLAUDE_DESKTOP_CONFIG", std::nullopt);
    // With the variable unset, the tool falls back to the usual place under the sandbox's own
    // settings folder.
    std::string propio = t.sandbox.configHome() + "/Claude/claude_desktop_config.json";
    ASSERT_TRUE(mkdirAll(pathDir(propio), 0755));
    std::string exe = t.dir + "/opt/Claude/claude";
    ASSERT_TRUE(mkdirAll(pathDir(exe), 0755));
    // A copy of sleep named like the desktop program stands in for it while it is open. It ends by
    // itself after 60 seconds even if the test stops early.
    std::filesystem::copy_file("/bin/sleep", exe);
    ProcessSpec spec;
    spec.path = exe;
    spec.args = {"60"};
    auto abierto = startProcess(Context::background(), std::move(spec));
    ASSERT_TRUE(abierto) << abierto.error().text();
    // A process that was just started may take a moment to show, so this waits for it before
    // running the tool.
    ASSERT_TRUE(waitUntil([] { return ClaudeDesktopRunning(); }, 10));
    // Both commands must give this same answer, with the message taken from the library.
    Json refused{{"error", errClaudeAbierto().text()}, {"estado", "claude-abierto"}};
    s = brenk({"escritorio", "conectar"});
    EXPECT_EQ(s.code, 3) << s.out << s.err;
    EXPECT_EQ(s.json(), refused);
    EXPECT_FALSE(fileExists(propio));
    // The entry runs another copy, so the move would have something to change, as it did above;
    // only the open program holds it back.
    ASSERT_TRUE(writeFile(propio, R"({"mcpServers":{"tolvane":{"command":"/opt/otra/brenk"}}})"));
    s = brenk({"escritorio", "mover"});
    EXPECT_EQ(s.code, 3) << s.out << s.err;
    EXPECT_EQ(s.json(), refused);
    // Still the other copy: the refusal came before any writing.
    EXPECT_EQ(entry(propio)["command"], "/opt/otra/brenk");
    (void)KillTree(&*abierto);
    (void)abierto->wait();
}
