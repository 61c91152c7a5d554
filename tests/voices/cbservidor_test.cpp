// The local engine's server: the real servidor.py under Debian's python3
// with the stand-in modules of tests/fakes/chatterbox, and, to see exactly
// what the studio sends and how it reads a start, a stand-in server program
// that names a loopback fake as its port.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "app/app.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/httpclient.h"
#include "base/strings.h"
#include "support/fake_server.h"
#include "support/media.h"
#include "support/procs.h"
#include "support/tempapp.h"
#include "voices/cbservidor.h"
#include "voices/chatterbox.h"
#include "voices/muestras.h"

using namespace studio;
using studio::testing::FakeResponse;
using studio::testing::FakeServer;

namespace {

// An installed engine folder whose Python is Debian's, with the models named.
struct Motor {
    // Must stay the first member: sb, dir and registro are built from it, and members are
    // initialised in the order they are declared.
    studio::testing::TempApp app;
    studio::testing::Sandbox& sb = app.sandbox;
    std::string dir = app.dir + "/chatterbox";
    // A log with one JSON object per line, written on the Python side through FAKE_CB_REGISTRO;
    // the readers below learn from it what happened inside the server's process.
    std::string registro = app.dir + "/registro.jsonl";

    // Lays the folder out by hand instead of running the install. With real false there is no
    // venv/bin/python, and the test must supply one through python() before it narrates.
    explicit Motor(std::initializer_list<const char*> modelos = {"es-latam"}, bool real = true) {
        sb.setEnv("BRENK_CHATTERBOX_DIR", dir);
        sb.setEnv("PYTHONPATH", std::string(TOLVANE_SOURCE_DIR) + "/tests/fakes/chatterbox");
        sb.setEnv("FAKE_CB_REGISTRO", registro);
        sb.setEnv("FAKE_TORCH_DISPOSITIVO", "cpu");
        sb.setEnv("BRENK_CB_INACTIVO", std::nullopt);
        EXPECT_TRUE(mkdirAll(dir + "/venv/bin", 0755));
        if (real) {
            EXPECT_EQ(::symlink("/usr/bin/python3", (dir + "/venv/bin/python").c_str()), 0);
        }
        // This marker is what makes the engine count as installed: RefusalsBeforeTheServer removes
        // it alone and is told to install Chatterbox.
        EXPECT_TRUE(writeFile(dir + "/listo.txt", std::string(40, 'a') + "\n", 0644));
        EXPECT_TRUE(writeFile(dir + "/servidor.py", servidorPy(), 0644));
        for (const char* m : modelos) {
            EXPECT_TRUE(mkdirAll(dir + "/modelos/" + m, 0755));
            EXPECT_TRUE(writeFile(dir + "/modelos/" + m + "/listo.txt", std::string(m) + "\n", 0644));
            // The weights' file name depends on the model, and the log repeats the name that was
            // loaded, so a test can tell which model ran.
            std::string t3 = std::string(m) == "v3" ? "t3_mtl23ls_v3.safetensors" : "t3_es_mx_latam.safetensors";
            EXPECT_TRUE(writeFile(dir + "/modelos/" + m + "/" + t3, "pesos", 0644));
        }
    }
    // A stand-in for the engine's Python: the shell script body.
    void python(const std::string& body) {
        ::unlink((dir + "/venv/bin/python").c_str());
        // The old entry is unlinked first so that the script becomes a file of its own and is not
        // written through the link to the system's python3. When nothing is there, the failed
        // unlink does no harm.
        makeScript(dir + "/venv/bin", "python", body);
    }
    std::vector<Json> notas() const {
        std::vector<Json> out;
        // A log that was never written reads as no text, and a line that does not parse is
        // skipped, so before the first start the result is empty.
        for (const auto& l : split(readFile(registro).value_or(""), "\n"))
            if (auto j = parseJson(l)) out.push_back(*j);
        return out;
    }
    // Distinct process ids, so the size is the number of servers that left a note. The set is
    // sorted by id, not by start: begin() names the first server just while there is one.
    std::set<int64_t> procesos() const {
        std::set<int64_t> out;
        for (const auto& n : notas())
            if (n.contains("proceso")) out.insert(n["proceso"].get<int64_t>());
        return out;
    }
    // Covers the whole life of this Motor, so a test that narrates twice has to step over the
    // parts of the first narration.
    std::vector<std::string> partes() const {
        std::vector<std::string> out;
        for (const auto& n : notas())
            if (n.contains("parte")) out.push_back(n["parte"].get<std::string>());
        return out;
    }
    Result<std::string> narrar(std::string_view voz, std::string_view idioma, std::string_view texto) {
        return vozChatterbox(*app, app->cbSrv, Context::background(), voz, idioma, texto);
    }
};

std::string textoDe(int n) {
    // Sentences of about 70 letters, cut after each full stop.
    std::string out;
    while (int(out.size()) < n) out += "Esta es una frase de prueba para el narrador, con una coma en medio. ";
    // The sentence is 69 bytes with its space, all ASCII, so the cut splits no character. For n =
    // 600, nine copies make 621 bytes, and eight whole sentences (552) and 48 bytes of the ninth
    // remain.
    return trimSpace(out.substr(0, size_t(n)));
}

}  // namespace

TEST(ServidorChatterbox, NarratesWithTheRealScript) {
    Motor m;
    auto wav = m.narrar("", "", "Hola. Esto es una prueba.");
    ASSERT_TRUE(wav) << wav.error().text();
    EXPECT_TRUE(hasPrefix(pathBase(*wav), "voz-chatterbox-"));
    EXPECT_EQ(pathDir(*wav), m.app->WS.Hidden("tmp"));
    ASSERT_TRUE(fileExists(*wav));
    auto notas = m.notas();
    // The indices below depend on the order of the log: note 1 is the loading of the model and
    // note 2 the first part.
    ASSERT_GE(notas.size(), 3u);
    EXPECT_EQ(notas[1]["carga"], "es-latam");
    EXPECT_EQ(notas[1]["t3"], "t3_es_mx_latam.safetensors");
    EXPECT_EQ(notas[1]["dispositivo"], "cpu");
    EXPECT_EQ(notas[2]["parte"], "Hola. Esto es una prueba.");
    EXPECT_EQ(notas[2]["idioma"], "es");

    // A long text reaches the model in parts of at most 260 letters, with
    // the sample as the voice of the first part alone.
    ASSERT_TRUE(mkdirAll(m.app->WS.Root + "/Voces", 0755));
    ASSERT_TRUE(writeFile(m.app->WS.Root + "/Voces/Ana María_2.wav", "RIFF", 0644));
    std::string texto = textoDe(600);
    ASSERT_TRUE(m.narrar("Ana María_2", "ES", texto));
    std::vector<std::string> partes = m.partes();
    partes.erase(partes.begin());
    ASSERT_GE(partes.size(), 3u);
    std::string junto;
    for (const auto& p : partes) {
        EXPECT_LE(p.size(), 260u) << p;
        junto += (junto.empty() ? "" : " ") + p;
    }
    // Joined by single spaces, the parts must give back the text letter for letter: a cut may drop
    // the space between two sentences and nothing else.
    EXPECT_EQ(junto, texto);
    auto notas2 = m.notas();
    std::vector<std::string> voces;
    for (const auto& n : notas2)
        if (n.contains("parte")) voces.push_back(n["voz"].get<std::string>());
    // These indices count from the start of the log: 0 belongs to the first narration, 1 and 2 are
    // the first two parts of this one.
    EXPECT_EQ(voces[1], m.app->WS.Root + "/Voces/Ana María_2.wav");
    EXPECT_EQ(voces[2], "");
    EXPECT_EQ(m.procesos().size(), 1u);  // the server stayed

    // A sentence longer than the part is cut at a late comma.
    std::string largo = std::string(200, 'a') + ", " + std::string(150, 'b') + ".";
    ASSERT_TRUE(m.narrar("", "es", largo));
    // The sentence is 353 bytes and its comma is the 201st, within the limit of 260. The parts are
    // then 201 and 151 bytes, and the space between them is dropped.
    auto ultimas = m.partes();
    ASSERT_GE(ultimas.size(), 2u);
    EXPECT_EQ(ultimas[ultimas.size() - 2], std::string(200, 'a') + ",");
    EXPECT_EQ(ultimas.back(), std::string(150, 'b') + ".");
}

TEST(ServidorChatterbox, TheTokenAndTheAnswers) {
    Motor m;
    auto conn = cbArrancarServidor(m.app->cbSrv);
    ASSERT_TRUE(conn) << conn.error().text();
    EXPECT_EQ(conn->token.size(), 32u);
    EXPECT_TRUE(hasPrefix(conn->base, "http://127.0.0.1:"));
    HttpClient client(10);
    auto sin = client.send(Context::background(), HttpRequest{.url = conn->base + "/"});
    ASSERT_TRUE(sin);
    EXPECT_EQ(sin->status, 403);
    // The bodies are compared as text, so the space that Python's json puts after the colon is
    // part of what is expected.
    EXPECT_EQ(sin->body, R"({"error": "token"})");
    EXPECT_EQ(sin->header("Content-Type"), "application/json");
    auto con = client.send(Context::background(),
                           HttpRequest{.url = conn->base + "/", .headers = {{"X-Brenk-Token", conn->token}}});
    ASSERT_TRUE(con);
    EXPECT_EQ(con->status, 200);
    // No narration has run yet, so the server is up without a model and "modelo" is null.
    EXPECT_EQ(parseJson(con->body).value(), (Json{{"dispositivo", "cpu"}, {"modelo", nullptr}}));
    auto otro = client.send(Context::background(), HttpRequest{.method = "POST",
                                                               .url = conn->base + "/otro",
                                                               .headers = {{"X-Brenk-Token", conn->token}}});
    EXPECT_EQ(otro->status, 404);
    EXPECT_EQ(otro->body, R"({"error": "no existe"})");
    auto mal = client.send(Context::background(),
                           HttpRequest{.method = "POST",
                                       .url = conn->base + "/generar",
                                       .headers = {{"X-Brenk-Token", conn->token}},
                                       .body = R"({"modelo":"xx","texto":"hola","salida":"/tmp/x.wav"})"});
    EXPECT_EQ(mal->status, 500);
    EXPECT_EQ(mal->body, R"({"error": "modelo desconocido: xx"})");

    // The same server is reused while it answers.
    auto again = cbArrancarServidor(m.app->cbSrv);
    // The 403, 404 and 500 answers above did not end the server: its port and token are still
    // those of the first start.
    ASSERT_TRUE(again);
    EXPECT_EQ(again->base, conn->base);
    EXPECT_EQ(again->token, conn->token);
}

TEST(ServidorChatterbox, RefusalsBeforeTheServer) {
    Motor m;
    EXPECT_EQ(m.narrar("", "pt", "Olá").error().text(),
              "falta el modelo «Multilingüe (V3)» de Chatterbox: bájalo en Biblioteca › Narrar con voz");
    EXPECT_EQ(m.narrar("Nadie", "es", "Hola").error().text(), "no hay una voz «Nadie» en Voces");
    EXPECT_EQ(m.narrar("../x", "es", "Hola").error().text(), "no hay una voz «../x» en Voces");
    ::unlink((m.dir + "/listo.txt").c_str());
    EXPECT_EQ(m.narrar("", "es", "Hola").error().text(),
              "Chatterbox no está instalado: instálalo en Biblioteca › Narrar con voz");
    // None of the four refusals started the server, or its process would have left a note in the
    // log.
    EXPECT_TRUE(m.procesos().empty());

    // A second Motor sets the same variables to its own folder, so m is of no use from here on.
    Motor v3({"es-latam", "v3"});
    ASSERT_TRUE(v3.narrar("", "pt", "Olá, tudo bem."));
    EXPECT_EQ(v3.notas()[1]["t3"], "t3_mtl23ls_v3.safetensors");
    EXPECT_EQ(v3.notas()[2]["idioma"], "pt");
}

TEST(ServidorChatterbox, WhatTheStudioSendsAndHowItReadsAStart) {
    Motor m({"es-latam"}, false);
    FakeServer fake;
    std::string salida;
    fake.handle("GET", "/", [](const studio::testing::FakeRequest&) { return FakeResponse::json(200, "{}"); });
    fake.handle("POST", "/generar", [&](const studio::testing::FakeRequest& r) {
        auto j = parseJson(r.body).value_or(Json());
        // The studio picks the output path and the server writes there; narrar then hands the same
        // path back.
        salida = j.value("salida", "");
        (void)writeFile(salida, "RIFF", 0644);
        return FakeResponse::json(200, R"({"ok":true,"segundos":1.5,"dispositivo":"cpu"})");
    });
    // The program notes its arguments and environment, says a wrong line,
    // then the fake's port, and stays.
    m.sb.setEnv("FAKE_PUERTO", std::to_string(fake.port()));
    std::string args = m.app.dir + "/args.txt";
    m.sb.setEnv("FAKE_ARGS", args);
    // The arguments are noted before the first LISTO, so the file is complete when the narration
    // returns. "abc" is no port, so that line is passed over and the reading goes on. exec keeps
    // the process id, so a signal to the started program reaches the sleep.
    m.python(R"(echo "$@" > "$FAKE_ARGS"; echo "$PYTHONUTF8 $HF_HUB_OFFLINE" >> "$FAKE_ARGS"
echo "LISTO abc cpu"; echo "LISTO $FAKE_PUERTO cpu"; exec sleep 600)");
    auto wav = m.narrar("", "es", "Hola");
    ASSERT_TRUE(wav) << wav.error().text();
    EXPECT_EQ(*wav, salida);
    auto reqs = fake.requests();
    // One POST and no GET: a server that has just announced its port is not asked for its health
    // first.
    ASSERT_EQ(reqs.size(), 1u);
    std::string token = reqs[0].header("X-Brenk-Token");
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    EXPECT_EQ(parseJson(reqs[0].body).value(),
              (Json{{"modelo", "es-latam"}, {"texto", "Hola"}, {"idioma", "es"}, {"voz", ""}, {"salida", salida}}));
    EXPECT_EQ(readFile(args).value_or(""), m.dir + "/servidor.py --modelos " + m.dir + "/modelos --token " + token +
                                               "\n1 1\n");
    // The next narration asks the recorded server first.
    ASSERT_TRUE(m.narrar("", "es", "Otra"));
    reqs = fake.requests();
    // The list keeps growing: the first POST, then the GET that checks the server, then the second
    // POST.
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[1].method, "GET");
    EXPECT_EQ(reqs[1].header("X-Brenk-Token"), token);

    // An error answer says the server's words, or the status.
    fake.handle("POST", "/generar", [](const studio::testing::FakeRequest&) {
        return FakeResponse::json(500, R"({"error":"sin memoria"})");
    });
    EXPECT_EQ(m.narrar("", "es", "Hola").error().text(), "Chatterbox no pudo generar la voz: sin memoria");
    fake.handle("POST", "/generar",
                [](const studio::testing::FakeRequest&) { return FakeResponse::json(200, R"({"ok":true})"); });
    // Status 200 is not enough. This answer has no "segundos" and its handler writes no file, and
    // with no "error" to quote the message falls back to the status.
    EXPECT_EQ(m.narrar("", "es", "Hola").error().text(), "Chatterbox no pudo generar la voz: 200 OK");
    fake.handle("POST", "/generar", [](const studio::testing::FakeRequest&) { return FakeResponse::text(502, ""); });
    EXPECT_EQ(m.narrar("", "es", "Hola").error().text(), "Chatterbox no pudo generar la voz: 502 Bad Gateway");
}

TEST(ServidorChatterbox, AStartThatFails) {
    Motor m({"es-latam"}, false);
    // Only the last line of the error output is named; a long output is not kept whole.
    m.python(R"(i=0; while [ $i -lt 5000 ]; do echo "ruido $i" >&2; i=$((i+1)); done
echo "LISTO abc"; echo "fallo X" >&2; exit 1)");
    // The loop alone writes 53,890 bytes to the error output before "fallo X". "LISTO abc" carries
    // no port, so it does not count as a start.
    EXPECT_EQ(m.narrar("", "es", "Hola").error().text(), "Chatterbox no arrancó: fallo X");
    m.python("exit 3");
    EXPECT_EQ(m.narrar("", "es", "Hola").error().text(), "Chatterbox no arrancó: sin detalle");
    ::unlink((m.dir + "/venv/bin/python").c_str());
    ASSERT_TRUE(writeFile(m.dir + "/venv/bin/python", "", 0644));
    EXPECT_FALSE(m.narrar("", "es", "Hola"));
}

TEST(ServidorChatterbox, TwoNarrationsAtOnceStartOneServer) {
    Motor m;
    std::atomic<int> ok{0};
    std::vector<std::thread> hilos;
    for (int i = 0; i < 3; i++)
        hilos.emplace_back([&, i] { ok += m.narrar("", "es", "Frase número " + std::to_string(i) + ".").has_value(); });
    for (auto& h : hilos) h.join();
    EXPECT_EQ(ok.load(), 3);
    // A caller that arrives while the start is under way must end up with that same server, not
    // start its own.
    EXPECT_EQ(m.procesos().size(), 1u);
}

TEST(ServidorChatterbox, AServerThatEndedIsReplaced) {
    Motor m;
    // Has to be set before the first narration, because a process gets its environment when it
    // starts.
    m.sb.setEnv("BRENK_CB_INACTIVO", "0.5");
    ASSERT_TRUE(m.narrar("", "es", "Hola."));
    ASSERT_EQ(m.procesos().size(), 1u);
    pid_t primero = pid_t(*m.procesos().begin());
    // It ends by itself once idle.
    ASSERT_TRUE(waitUntil([&] { return !processAlive(primero); }, 30));
    ASSERT_TRUE(m.narrar("", "es", "Otra vez.")) << "a new server";
    ASSERT_EQ(m.procesos().size(), 2u);
}

TEST(ServidorChatterbox, AServerThatHangsIsKilledAndReplaced) {
    // One that stops answering is killed at its health check and replaced.
    Motor h;
    ASSERT_TRUE(h.narrar("", "es", "Hola."));
    pid_t colgado = pid_t(*h.procesos().begin());
    // SIGSTOP freezes the process but leaves its port open: the system can still take a
    // connection, yet no answer comes, so it takes a time limit to notice.
    ASSERT_EQ(::kill(colgado, SIGSTOP), 0);
    ASSERT_TRUE(h.narrar("", "es", "Sigo."));
    EXPECT_EQ(h.procesos().size(), 2u);
    // A stopped process does not act on SIGTERM until it is continued, while SIGKILL ends it even
    // so.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(colgado); }, 10));
}
