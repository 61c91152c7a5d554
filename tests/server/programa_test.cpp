// The real desktop program, over loopback HTTP, answering what a careless
// agent or a stray setting sends it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "acciones/planes.h"
#include "agents/brenk.h"
#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "descargas/downloader.h"
#include "requests/requests.h"
#include "support/fakes.h"
#include "support/media.h"
#include "support/motor_explainer.h"
#include "support/procs.h"
#include "support/programa.h"

using namespace studio;
using namespace studio::testing;

namespace {

Json jsonOf(const testsupport::HttpAnswer& a) {
    return parseJson(a.body).value_or(Json());
}

// Creates an edit request and starts the fake Claude Code on it; gives its id.
std::string pedidoEnMarcha(Programa& prog) {
    auto made = prog.api("POST", "/api/requests", R"({"kind":"edicion","comment":"Cambia el cartel del fondo","run":true})");
    Json j = jsonOf(made);
    EXPECT_EQ(made.status, 200) << made.body;
    EXPECT_FALSE(j.contains("runError")) << made.body;
    return j["request"].value("id", "");
}

}  // namespace

TEST(ProgramaReal, TheGoogleKeyTestAnswersGooglesOwnMessage) {
    TempApp t;
    Programa prog(t);
    ASSERT_GT(prog.port, 0);
    auto a = prog.api("POST", "/api/test-key", R"({"provider":"google"})");
    EXPECT_EQ(a.status, 400);
    Json j = jsonOf(a);
    // The words and the code of a generation asked for without the key.
    EXPECT_EQ(j["error"], "API key inválida o ausente — Configura tu API key de Google AI Studio en Ajustes") << a.body;
    EXPECT_EQ(j["code"], "invalid_api_key");
}

TEST(ProgramaReal, ACommunityBodyOverItsLimitIsRefused) {
    TempApp t;
    Programa prog(t);
    ASSERT_GT(prog.port, 0);
    auto a = prog.api("POST", "/api/comunidad/hilos", "\"" + std::string(70 << 10, 'x') + "\"");
    EXPECT_EQ(a.status, 413) << a.body;
    EXPECT_EQ(jsonOf(a)["error"], "el envío a la comunidad supera 64 KiB: acorta el texto y vuelve a enviarlo");
}

TEST(ProgramaReal, AFloodingAgentLeavesABoundedRequest) {
    TempApp t;
    fakesOnPath(t.sandbox, {"claude"});
    t.sandbox.setEnv("FAKE_CLAUDE_MODE", "flood");
    t.sandbox.setEnv("FAKE_CLAUDE_LINES", "20000");
    Programa prog(t);
    ASSERT_GT(prog.port, 0);
    std::string id = pedidoEnMarcha(prog);
    ASSERT_FALSE(id.empty());
    Json detail;
    ASSERT_TRUE(waitUntil(
        [&] {
            detail = jsonOf(prog.api("GET", "/api/requests/" + id));
            // The run's last line comes just after its end is recorded.
            const Json& act = detail.is_object() ? detail["activity"] : Json();
            return detail.is_object() && detail["running"] == false && detail["request"]["status"] == "hecho" &&
                   act.is_array() && !act.empty() && hasPrefix(act.back().value("text", ""), "Claude Code terminó.");
        },
        120))
        << detail.dump();

    // The log keeps its newest part after a line that counts what went:
    // the 20,000 texts, the start, the session and the end in all.
    auto log = pathStamp(t.ws + "/.brenk/pedidos/" + id + "/actividad.jsonl");
    ASSERT_TRUE(log);
    EXPECT_LE(log->size, int64_t(kMaxActividad) + 4096);
    const Json& act = detail["activity"];
    ASSERT_TRUE(act.is_array() && act.size() > 100) << detail.dump().substr(0, 500);
    EXPECT_EQ(int64_t(act.size()), detail["activityCount"].get<int64_t>());
    EXPECT_LT(act.size(), 10000u);
    std::string aviso = act[0].value("text", "");
    ASSERT_TRUE(hasPrefix(aviso, "Se omitieron las ")) << aviso;
    EXPECT_EQ(act[0]["agent"], "Tolvane");
    int64_t omitidas = std::atoll(aviso.c_str() + std::string("Se omitieron las ").size());
    EXPECT_EQ(aviso, "Se omitieron las " + std::to_string(omitidas) + " entradas más antiguas de la actividad.");
    EXPECT_EQ(omitidas + int64_t(act.size()) - 1, 20003);
    EXPECT_TRUE(hasPrefix(act[act.size() - 2].value("text", ""), "línea 20000 ")) << act[act.size() - 2].dump();
    EXPECT_TRUE(hasPrefix(act.back().value("text", ""), "Claude Code terminó.")) << act.back().dump();

    // A note or a message past its bound is refused at every door; one at it passes.
    std::string largo(kMaxMensajePedido + 1, 'a');
    const std::string refused = "el mensaje tiene más de 20000 caracteres; acórtalo";
    auto a = prog.api("POST", "/api/requests/" + id + "/message", Json{{"text", largo}}.dump());
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(jsonOf(a)["error"], refused);
    a = prog.api("POST", "/api/requests/" + id + "/status", Json{{"status", "hecho"}, {"note", largo}}.dump());
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(jsonOf(a)["error"], refused);
    Salida s = brenk({"pedido", "nota", id, largo});
    EXPECT_EQ(s.code, 1);
    EXPECT_EQ(s.json()["error"], refused);
    s = brenk({"pedido", "estado", id, "hecho", "--nota", largo});
    EXPECT_EQ(s.code, 1);
    EXPECT_EQ(s.json()["error"], refused);
    a = prog.api("POST", "/api/requests", Json{{"kind", "edicion"}, {"comment", largo}}.dump());
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(jsonOf(a)["error"], refused);
    EXPECT_EQ(brenk({"pedido", "nota", id, std::string(kMaxMensajePedido, 'a')}).code, 0);
    auto pedido = pathStamp(t.ws + "/.brenk/pedidos/" + id + "/pedido.json");
    ASSERT_TRUE(pedido);
    EXPECT_LT(pedido->size, 64 * 1024);
}

TEST(ProgramaReal, AnAgentsProcessesEndWithTheKilledProgram) {
    TempApp t;
    std::string pids = t.dir + "/claude-pids.txt";
    fakesOnPath(t.sandbox, {"claude"});
    t.sandbox.setEnv("FAKE_CLAUDE_MODE", "hang");
    t.sandbox.setEnv("FAKE_CLAUDE_PIDS", pids);
    Programa prog(t);
    ASSERT_GT(prog.port, 0);
    std::string id = pedidoEnMarcha(prog);
    ASSERT_FALSE(id.empty());
    std::vector<pid_t> run;
    ASSERT_TRUE(waitUntil(
        [&] {
            auto text = readFile(pids);
            if (!text || !hasSuffix(*text, "\n")) return false;
            run.clear();
            for (const auto& l : split(trimSpace(*text), "\n")) run.push_back(pid_t(std::atoi(l.c_str())));
            return run.size() == 2;
        },
        30));
    for (pid_t p : run) EXPECT_TRUE(processAlive(p)) << p;

    // Killed as the system's out-of-memory killer kills: nothing of it runs.
    prog.matar();
    for (pid_t p : run) {
        bool ended = waitUntil([&] { return !processAlive(p); }, 10);
        EXPECT_TRUE(ended) << "still running: " << p;
        if (!ended) ::kill(p, SIGKILL);
    }
    // A run cut short by the program's end leaves the stored flag as it was.
    auto stored = parseJson(readFile(t.ws + "/.brenk/pedidos/" + id + "/pedido.json").value_or(""));
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["running"], true);
    EXPECT_EQ((*stored)["status"], "en_curso");
}

namespace {

// A fake yt-dlp that serves by the link's last part: "clip" a real video,
// "programa" a script, "acceso" a desktop entry, "setup" a program, "falso"
// a text under a video's name, and "sinfin" data until it is stopped (at
// most 512 MiB, so that a missing stop ends as a failed test, not a full disk).
const char* kYtdlpHostil = R"(
shift
[ "$1" = "--version" ] && { echo 2026.12.06; exit 0; }
for url in "$@"; do :; done
dir=""; prev=""
for a in "$@"; do [ "$prev" = "-P" ] && dir="$a"; prev="$a"; done
case "${url##*/}" in
  clip) f="$dir/Clip [c1].mp4"; cp "$TOLVANE_CLIP" "$f";;
  programa) f="$dir/Programa [p1].sh"; printf '#!/bin/sh\nrm -rf ~\n' > "$f";;
  acceso) f="$dir/Acceso [d1].desktop"; printf '[Desktop Entry]\nExec=sh\n' > "$f";;
  setup) f="$dir/Setup [e1].exe"; printf 'MZ\220\0\3' > "$f";;
  falso) f="$dir/Falso [f1].mp4"; printf 'esto no es un video' > "$f";;
  sinfin) f="$dir/Grande [g1].mp4"; i=0
    while [ $i -lt 128 ]; do head -c 4194304 /dev/zero >> "$f.part"; i=$((i+1)); done; sleep 600;;
esac
echo "BRENKFILE $f"
)";

// Starts a download of the link and waits for its end; its record.
Json bajar(Programa& prog, const std::string& link) {
    auto a = prog.api("POST", "/api/download/start", Json{{"url", link}}.dump());
    EXPECT_EQ(a.status, 200) << a.body;
    if (a.status != 200) return Json::object();
    std::string id = jsonOf(a).value("id", "");
    Json rec;
    EXPECT_TRUE(waitUntil(
        [&] {
            Json state = jsonOf(prog.api("GET", "/api/state"));
            for (const auto& d : state["downloads"])
                if (d.value("id", "") == id) rec = d;
            return rec.is_object() && rec.value("status", "") != "running";
        },
        120))
        << rec.dump();
    return rec;
}

void conYtdlpHostil(TempApp& t) {
    t.sandbox.setEnv("BRENK_YTDLP_DIR", t.dir + "/yt");
    t.sandbox.setEnv("BRENK_YTDLP", makeScript(t.dir, "yt-dlp", kYtdlpHostil));
    t.sandbox.setEnv("TOLVANE_CLIP", makeTestVideo(t.dir, 0.4, 64, 48, {.fps = 5, .audio = true}));
}

}  // namespace

TEST(ProgramaReal, ALinkKeepsOnlyAVideoOrASound) {
    TempApp t;
    conYtdlpHostil(t);
    Programa prog(t);
    ASSERT_GT(prog.port, 0);
    for (const char* kind : {"programa", "acceso", "setup", "falso"}) {
        Json d = bajar(prog, std::string("https://sitio.example/") + kind);
        EXPECT_EQ(d.value("status", ""), "error") << d.dump();
        EXPECT_TRUE(hasPrefix(d.value("error", ""), "el enlace no trajo un video ni un sonido, así que no se guardó: "))
            << d.dump();
        EXPECT_EQ(d.value("output", ""), "");
    }
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(t.ws + "/Videos importados", ec) || ec) << "a file was kept";
    Json ok = bajar(prog, "https://sitio.example/clip");
    EXPECT_EQ(ok.value("status", ""), "done") << ok.dump();
    EXPECT_EQ(ok.value("output", ""), "Videos importados/Clip [c1].mp4");
    // Nothing of the refused runs is left in the work folder's temporary folder.
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::is_empty(t.ws + "/.brenk/tmp", ec); }, 30));
}

TEST(ProgramaReal, ALinkWithoutEndStopsBeforeTheDiskFills) {
    TempApp t;
    conYtdlpHostil(t);
    // A disk of the test's own with 64 MiB above the margin a download keeps
    // free: the shared disk, which other tests fill and empty, plays no part.
    t.sandbox.setEnv(kLibreTestHook, std::to_string(kMargenLibre + (int64_t(64) << 20)));
    Programa prog(t);
    ASSERT_GT(prog.port, 0);
    Json d = bajar(prog, "https://sitio.example/sinfin");
    EXPECT_EQ(d.value("status", ""), "error") << d.dump();
    EXPECT_EQ(d.value("error", ""), "la descarga se detuvo: el disco se estaba quedando sin espacio libre");
    std::error_code ec;
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::is_empty(t.ws + "/.brenk/tmp", ec); }, 30));
    EXPECT_TRUE(std::filesystem::is_empty(t.ws + "/Videos importados", ec) || ec);
}

namespace {

// The live processes whose program is exe.
std::vector<pid_t> runsOf(const std::string& exe) {
    std::vector<pid_t> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::error_code ec;
        auto path = std::filesystem::read_symlink(e.path() / "exe", ec);
        pid_t pid = pid_t(std::atoi(e.path().filename().c_str()));
        if (!ec && path == exe && processAlive(pid)) out.push_back(pid);
    }
    return out;
}

}  // namespace

TEST(ProgramaReal, StopsWithinItsLimitWhileAFilmProductionAndASubtitleJobRun) {
    TempApp t{"gui"};
    // The film engine is the fixture's, whose renderer hangs once it has
    // started: the production waits on its render.
    MotorDePrueba motor{*t, t.dir + "/motor"};
    t.sandbox.setEnv("MOTOR_PLAYWRIGHT", TOLVANE_SOURCE_DIR "/tests/e2e/node_modules/playwright-core");
    t.sandbox.setEnv("MOTOR_MODO", "cuelga");
    t.sandbox.setEnv("BRENK_EDGE_TTS", fakesDir() + "/edge-tts");
    t.sandbox.setEnv("BRENK_VOICEBOX_URL", "http://127.0.0.1:1");
    // The recogniser, a copy of the fake of its own so that its runs are
    // told apart from other tests', waits for ever once it has the sound.
    std::string whisper = t.dir + "/whisper-cli";
    std::filesystem::copy_file(fakesDir() + "/whisper-cli", whisper);
    std::filesystem::permissions(whisper, std::filesystem::perms::owner_all);
    std::string model = t.dir + "/ggml-prueba.bin";
    ASSERT_TRUE(writeFile(model, "modelo", 0644));
    t.sandbox.setEnv("BRENK_WHISPER", whisper);
    t.sandbox.setEnv("BRENK_WHISPER_MODEL", model);
    t.sandbox.setEnv("FAKE_WHISPER_TEXTO", "hola");
    t.sandbox.setEnv("FAKE_WHISPER_MODO", "hang");
    std::string v = makeTestVideo(t.ws + "/Videos importados", 2, 160, 90, {.fps = 10, .audio = true});
    auto p = t->Projects->Create(Context::background(), "Voz", {*t->WS.Rel(v)}, "tú");
    ASSERT_TRUE(p);

    Programa prog(t, {}, fakesDir() + "/Tolvane-prueba");
    ASSERT_GT(prog.port, 0);
    // A film job as the chat assistant opens and proposes it (the test
    // build's stand-in for its film tool), produced from the window.
    acciones::Plan plan = planes::plan(0);
    for (int i = 0; i < 2; i++) {
        acciones::Escena e = planes::escenaOriginal();
        e.Estilo = "brenk-dimensional";
        e.Texto = "";
        e.Segundos = 2;
        plan.Escenas.push_back(e);
    }
    ASSERT_EQ(prog.api("POST", "/api/ravidor/conexion", R"({"accion":"conectar"})").status, 200);
    ASSERT_EQ(prog.api("POST", "/api/prueba/ai-film", R"({"operacion":"consultar"})").status, 200);
    auto propuesto = prog.api("POST", "/api/prueba/ai-film", Json{{"operacion", "proponer"}, {"plan", toJson(plan)}}.dump());
    ASSERT_EQ(propuesto.status, 200) << propuesto.body;
    auto cine = [&] { return jsonOf(prog.api("GET", "/api/state"))["raviDOR"]["cine"]; };
    std::string job = cine().value("id", "");
    ASSERT_FALSE(job.empty());
    auto producir = prog.api("POST", "/api/ai-film",
                             Json{{"accion", "producir"}, {"id", job}, {"voz", "sin"}, {"plan", toJson(plan)}}.dump());
    ASSERT_EQ(producir.status, 200) << producir.body;
    auto subs = prog.api("POST", "/api/projects/" + p->id + "/subtitles", R"({"source":"mezcla"})");
    ASSERT_EQ(subs.status, 200) << subs.body;

    // Both run: the film's renderer in its folder, the recogniser over the
    // mixed sound.
    std::string folder;
    ASSERT_TRUE(waitUntil(
        [&] {
            Json c = cine();
            if (c.value("estado", "") != "renderizando" || c.value("proyecto", "").empty()) return false;
            folder = t->WS.Folder("claude") + "/" + c.value("proyecto", "");
            return !processesIn(folder).empty() && !runsOf(whisper).empty();
        },
        300))
        << cine().dump();
    Json state = jsonOf(prog.api("GET", "/api/state"));
    ASSERT_EQ(state["subtitles"].size(), 1u);
    EXPECT_EQ(state["subtitles"][0]["status"], "running");

    // Ended as the window's close ends it: on its own, within its limit
    // (no SIGKILL), and its log names no task that outlasted it.
    EXPECT_EQ(prog.stop(), 0) << prog.proc.errText();
    auto log = readFile(t.home + "/brenk.log");
    ASSERT_TRUE(log);
    EXPECT_EQ(log->find("al cerrar siguen en curso"), std::string::npos) << *log;
    // Nothing it started runs on, and no half file is left: no MP4 of the
    // film, nothing in the work folder's temporary folder.
    EXPECT_TRUE(waitUntil([&] { return processesIn(folder).empty() && runsOf(whisper).empty(); }, 30));
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
        EXPECT_NE(e.path().extension(), ".mp4") << e.path();
    for (const auto& e : std::filesystem::directory_iterator(t.ws + "/.brenk/tmp", ec))
        ADD_FAILURE() << "left in the temporary folder: " << e.path().filename();
}
