// The Claude Code runner against the fake claude of tests/fakes: the
// arguments and environment of a run, the stream read into the request, the
// outcome rules, stopping, and one agent per request.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>

#include "agents/claude.h"
#include "app/app.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "platform/userdirs.h"
#include "support/fakes.h"
#include "support/http_test.h"
#include "support/procs.h"
#include "support/tempapp.h"

using namespace studio;
using studio::testing::TempApp;

namespace {

// Each test builds its own Fixture, steers the fake claude through environment variables, starts a
// run and then waits with waitIdle before it reads load, activity or log. The mode is one of the
// fake's variables, and env can change them again between two runs of the same fixture.
struct Fixture {
    TempApp t{"gui"};
    // Borrowed from the app inside t, which owns the runner, so it is usable only as long as this
    // fixture lives.
    ClaudeRunner* runner = nullptr;

    explicit Fixture(std::string mode = "done") {
        studio::testing::fakesOnPath(t.sandbox, {"claude"});
        t.sandbox.setEnv("FAKE_CLAUDE_MODE", mode);
        t.sandbox.setEnv("FAKE_CLAUDE_LOG", t.sandbox.sub("claude-log.jsonl"));
        instalarClaude(*t.app);
        // The cast is unchecked: it relies on instalarClaude having put a ClaudeRunner in the
        // app's Claude slot, so it must come after that call.
        runner = static_cast<ClaudeRunner*>(t->Claude.get());
    }
    void env(const std::string& k, const std::string& v) { t.sandbox.setEnv(k, v); }

    // Creates a request and returns its id. A failure is reported with EXPECT, since ASSERT
    // returns without a value and does not compile here; the caller then goes on with an empty id.
    std::string request(std::string kind = "edicion") {
        NewRequestInput in;
        in.kind = std::move(kind);
        in.comment = "Quita el logo del final";
        auto r = t->Requests->Create(Context::background(), in);
        EXPECT_TRUE(r) << r.error().text();
        return r ? r->id : "";
    }
    // Waits until the run's reader has written its closing line, the last
    // thing it does (the suite's own time limit bounds the wait).
    void waitIdle(const std::string& id) {
        // Both conditions are needed. When the same request runs a second time, the last entry is
        // at first still the closing line of the earlier run, and only IsRunning tells the two
        // apart; IsRunning alone says nothing about the closing line having been written.
        while (true) {
            auto page = t->Requests->ActivitySince(id, 0);
            if (!runner->IsRunning(id) && !page.entries.empty()) {
                const auto& last = page.entries.back();
                // A run that ends by itself closes with a "result" entry, while a stopped one
                // closes with an "error" entry, known here by its text "Detenido.".
                if (last.kind == "result" || last.text == "Detenido.") return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Waits until the agent has said it started.
    void waitStarted(const std::string& id) {
        while (true) {
            // The loop binds to a member of the temporary page, which keeps the whole page alive
            // until the loop ends. Only the start of the text is compared because the plugin list
            // follows it, as in "Sesión iniciada. Plugins: brenk.".
            for (const auto& a : t->Requests->ActivitySince(id, 0).entries)
                if (hasPrefix(a.text, "Sesión iniciada.")) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Dereferences the result without a check, so the id must be that of a request that exists.
    WorkRequest load(const std::string& id) { return *t->Requests->Load(id); }
    // Keeps just kind and text of each entry, so that a test can compare the whole activity with
    // one list, order included.
    std::vector<std::pair<std::string, std::string>> activity(const std::string& id) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& a : t->Requests->ActivitySince(id, 0).entries) out.emplace_back(a.kind, a.text);
        return out;
    }
    // Reads what the fake noted, one JSON value per line. A log that does not exist yet gives an
    // empty list, because empty text does not parse, and any other line that is not JSON is
    // dropped without a word.
    std::vector<Json> log() {
        std::vector<Json> out;
        for (const auto& l : split(trimSpace(readFile(t.sandbox.sub("claude-log.jsonl")).value_or("")), "\n"))
            if (auto j = parseJson(l)) out.push_back(*j);
        return out;
    }
};

// Tells whether a process has stopped running, for processes that are not children of the test and
// so cannot be waited for with waitpid.
bool gone(pid_t pid) {
    // Signal 0 delivers nothing and only asks whether the process can be signalled.
    if (::kill(pid, 0) != 0) return true;
    // A zombie waits only for its reaper: it runs nothing any more.
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    // The program's name stands in parentheses and may itself hold spaces or parentheses, so the
    // search is for the last one. In "412 (a) b) Z 1" the state letter is two places after that
    // last parenthesis.
    auto close = stat.rfind(')');
    // If the process vanished between kill and the read, the text is empty and the answer is
    // false; callers ask again in a loop, and the next kill settles it.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

TEST(ClaudeRunner, ArgumentsAndEnvironmentByVersion) {
    // The two versions are one patch apart, on either side of the point where --permission-prompts
    // begins to be passed.
    for (std::string version : {"2.1.258 (Claude Code)", "2.1.259 (Claude Code)"}) {
        Fixture f;
        f.env("FAKE_CLAUDE_VERSION", version);
        std::string id = f.request();
        ASSERT_TRUE(f.runner->Run(id));
        f.waitIdle(id);
        ASSERT_TRUE(f.runner->Run(id));  // the same request again: its conversation resumes
        f.waitIdle(id);

        auto runs = f.log();
        ASSERT_EQ(runs.size(), 2u) << version;
        std::string root = f.t->WS.Root;
        // The arguments common to both runs, in order. The prompt is taken from the runner itself,
        // as its wording is checked in the Prompts test; here only its place matters.
        std::vector<std::string> want{"-p",
                                      f.runner->prompt(f.load(id), root, false),
                                      "--output-format",
                                      "stream-json",
                                      "--verbose",
                                      "--permission-mode",
                                      "auto"};
        // Goes at the end of the common part, so it lands before --resume in the second run and
        // before the tail in both.
        if (version == "2.1.259 (Claude Code)") want.insert(want.end(), {"--permission-prompts", "none"});
        // These close the command line of both runs; whatever a resumed run adds goes in front of
        // them.
        auto tail = std::vector<std::string>{"--allowedTools", "Bash(brenk:*)", "--add-dir", root};
        auto first = want;
        first.insert(first.end(), tail.begin(), tail.end());
        EXPECT_EQ(runs[0]["args"].get<std::vector<std::string>>(), first) << version;
        auto second = want;
        // Index 1 is the value of -p. The last argument of prompt asks for the wording of a
        // continued conversation instead of a first one.
        second[1] = f.runner->prompt(f.load(id), root, true);
        // The id is the one the fake gave in the first run, which the runner must have saved with
        // the request to be able to pass it now.
        second.insert(second.end(), {"--resume", "ses-fake-1"});
        second.insert(second.end(), tail.begin(), tail.end());
        EXPECT_EQ(runs[1]["args"].get<std::vector<std::string>>(), second) << version;

        EXPECT_EQ(runs[0].value("dir", ""), root);
        EXPECT_EQ(runs[0].value("BRENK_WORKSPACE", ""), root);
        EXPECT_EQ(runs[0].value("BRENK_REQUEST", ""), id);
        EXPECT_EQ(runs[0].value("BRENK_HOME", ""), f.t->Store->Dir());
        // Only the beginning is compared: the folder of the console tool comes first, then the
        // search path the runner inherited, which the fixture starts with the fakes. What follows
        // depends on the machine.
        EXPECT_TRUE(hasPrefix(runs[0].value("PATH", ""), executableDir().value_or("?") + ":" + f.t.sandbox.sub("fakes-bin")))
            << runs[0].value("PATH", "");
    }
}

TEST(ClaudeRunner, Prompts) {
    Fixture f;
    std::string id = f.request();
    EXPECT_EQ(f.runner->prompt(f.load(id), f.t->WS.Root, false),
              "Atiende el pedido " + id + " de Tolvane. Lee primero .brenk/pedidos/" + id +
                  "/PEDIDO.md y sus imágenes. Lee el manual del taller con brenk guia completa y aplica también brenk "
                  "guia edicion. Respeta las instrucciones del taller y el límite de gasto del pedido. Trabaja en "
                  "español. Registra el resultado con brenk pedido estado.");
    // A film request works from the agents' folder.
    WorkRequest film = f.load(id);
    // Changes a local copy only. Nothing is saved, and prompt works from the request it is handed,
    // not from the stored one.
    film.kind = "ajuste_pelicula";
    film.brief = FilmBrief{};
    film.brief->style = "Brenk Dimensional (brenk-dimensional)";
    std::string p = f.runner->prompt(film, f.t->WS.Folder("claude"), true);
    // The working folder is one level below the root here, so the path to the request starts with
    // "../", where the prompt above, made for the root itself, has none.
    EXPECT_EQ(p, "El usuario respondió en el pedido " + id + " de Tolvane. Vuelve a leer ../.brenk/pedidos/" + id +
                     "/PEDIDO.md (sección Conversación) y conserva lo aprobado. Conserva el manual completo y consulta "
                     "brenk guia pelicula para esta tarea.");
    p = f.runner->prompt(film, f.t->WS.Folder("claude"), false);
    // The style "Brenk Dimensional (brenk-dimensional)" is one of the studio's own, so the prompt
    // must carry the sentence for own styles and leave out the one about the STYLE.md of an
    // external style.
    EXPECT_NE(p.find(" No modifiques el motor. Brenk Dimensional es un estilo propio"), std::string::npos) << p;
    EXPECT_EQ(p.find("STYLE.md del estilo externo"), std::string::npos);
}

TEST(ClaudeRunner, StreamIntoActivityAndAQuestion) {
    Fixture f("stream");
    std::string id = f.request();
    ASSERT_TRUE(f.runner->Run(id));
    f.waitIdle(id);
    using A = std::pair<std::string, std::string>;
    // The lists are compared whole, so an extra entry, a missing one or a change of order fails as
    // well as a wrong text.
    EXPECT_EQ(f.activity(id),
              (std::vector<A>{
                  {"system", "Claude Code empezó a trabajar (2.1.259 (Claude Code), modo de permisos: auto)."},
                  {"system", "Sesión iniciada. Plugins: brenk."},
                  {"text", "Miro el cartel del fondo."},
                  {"tool", "Bash brenk proyecto ver p1"},
                  {"tool", "↳ Read PEDIDO.md"},
                  {"error", "La herramienta falló: no existe el proyecto p1"},
                  {"result", "Claude Code terminó. Uso de la sesión: equivale a US$ 0.25 a precio de API (con un plan "
                             "Pro o Max no se cobra aparte)."},
              }));
    auto r = f.load(id);
    // The run ended without error, but its final message asks something, so the request waits for
    // the user instead of being done. The question is kept as a message and the result stays
    // empty.
    EXPECT_EQ(r.status, "necesita_respuesta");
    EXPECT_EQ(r.session, "ses-fake-1");
    EXPECT_EQ(r.runner, "claude-code");
    EXPECT_FALSE(r.running);
    // The same amount that the closing activity line shows as US$ 0.25.
    EXPECT_DOUBLE_EQ(r.runCost, 0.25);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages.back().from, "Claude");
    EXPECT_EQ(r.messages.back().text, "¿Cambio también el del frente?");
    EXPECT_TRUE(r.result.empty());
}

TEST(ClaudeRunner, OutcomeOfARun) {
    struct Case {
        // lastFrom and lastText describe the last message of the conversation, result the stored
        // outcome. They can differ: after "denied" the last message is the system's notice, while
        // the result still holds the agent's answer.
        std::string mode, status, lastFrom, lastText, result;
    } cases[] = {
        {"done", "hecho", "Claude", "Cambié el cartel del fondo.", "Cambié el cartel del fondo."},
        // A 33 MiB line is skipped and the rest of the stream still read.
        {"long-line", "hecho", "Claude", "Cambié el cartel del fondo.", "Cambié el cartel del fondo."},
        {"error", "error", "sistema", "Claude Code terminó con un error. dos\ntres\ncuatro\ncinco", ""},
        {"denied", "hecho", "sistema",
         "Claude Code no pudo hacer 2 acción(es) por falta de permiso. Puedes cambiar el modo de permisos en Ajustes o "
         "abrir la sesión en una terminal para aprobarlas.",
         "Hice lo que pude."},
        // The agent's own "hecho", written through the console tool while the run
        // goes on, is kept, and its note is not repeated by the final answer.
        {"self-status", "hecho", "Claude", "Lo hizo el agente", "Lo hizo el agente"},
    };
    for (const auto& c : cases) {
        // A new fixture for each case, so that no session, message or log entry of one mode
        // reaches the next.
        Fixture f(c.mode);
        std::string id = f.request();
        ASSERT_TRUE(f.runner->Run(id)) << c.mode;
        f.waitIdle(id);
        auto r = f.load(id);
        EXPECT_EQ(r.status, c.status) << c.mode;
        ASSERT_FALSE(r.messages.empty()) << c.mode;
        EXPECT_EQ(r.messages.back().from, c.lastFrom) << c.mode;
        EXPECT_EQ(r.messages.back().text, c.lastText) << c.mode;
        EXPECT_EQ(r.result, c.result) << c.mode;
        EXPECT_FALSE(r.running) << c.mode;
        if (c.mode == "denied") {
            // The two entries are the ones counted in the message "no pudo hacer 2 acción(es)";
            // each is written as the tool's name followed by what it was asked to do.
            EXPECT_EQ(r.denials, (std::vector<std::string>{"Bash rm -rf Editados", "WebFetch https://example.com"}));
            EXPECT_DOUBLE_EQ(r.runCost, 1.5);
        }
        if (c.mode == "self-status") {
            // With the agent's note already there, a second message would mean that the final
            // answer had been added on top of it.
            EXPECT_EQ(r.messages.size(), 1u);
        }
    }
}

TEST(ClaudeRunner, StopEndsTheWholeProcessGroup) {
    Fixture f("hang");
    std::string pids = f.t.sandbox.sub("pids.txt");
    f.env("FAKE_CLAUDE_PIDS", pids);
    std::string id = f.request();
    ASSERT_TRUE(f.runner->Run(id));
    // Run returns with the request already marked: running and "en_curso" hold at once, without
    // waiting for the agent to say anything.
    EXPECT_TRUE(f.runner->IsRunning(id));
    EXPECT_EQ(f.load(id).status, "en_curso");
    EXPECT_TRUE(f.load(id).running);
    // The fake writes its pids once it has started its child.
    while (split(trimSpace(readFile(pids).value_or("")), "\n").size() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One pid is the fake's and the other its child's. Both must be known before Stop, otherwise
    // the child might not exist yet and the test would say nothing about it.
    auto both = split(trimSpace(*readFile(pids)), "\n");

    ASSERT_TRUE(f.runner->Stop(id));
    f.waitIdle(id);
    auto r = f.load(id);
    EXPECT_EQ(r.status, "cancelado");
    EXPECT_EQ(r.messages.back().from, "sistema");
    EXPECT_EQ(r.messages.back().text, "Detuviste a Claude Code.");
    auto act = f.activity(id);
    ASSERT_FALSE(act.empty());
    // The conversation gets a message from the system, whereas the activity closes with this entry
    // of kind "error", the one waitIdle looks for.
    EXPECT_EQ(act.back(), (std::pair<std::string, std::string>{"error", "Detenido."}));
    for (const auto& p : both) {
        // A signalled process takes a moment to end, hence the wait. One that survived would keep
        // this loop going until the suite's time limit, not fail at the line after it.
        pid_t pid = pid_t(std::stol(p));
        while (!gone(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(gone(pid)) << pid;
    }
    // Once the run is over, a second Stop is an error with its own sentence and does not pass
    // silently.
    EXPECT_EQ(f.runner->Stop(id).error().text(), "Claude Code no está trabajando en este pedido");
}

TEST(ClaudeRunner, TwoRunsAtOnceStartOneAgent) {
    Fixture f("hang");
    std::string starts = f.t.sandbox.sub("starts.txt");
    f.env("FAKE_CLAUDE_STARTS", starts);
    std::string id = f.request();
    // Holds each thread until both have arrived, so that the two calls to Run overlap as closely
    // as possible; without it the first could be over before the second thread exists.
    std::barrier sync(2);
    std::atomic<int> ok{0};
    std::vector<std::string> refused;
    // Guards refused, which either thread may write. The checks below read it without the lock
    // because both threads have been joined by then.
    std::mutex m;
    auto go = [&] {
        sync.arrive_and_wait();
        auto r = f.runner->Run(id);
        if (r) {
            ok++;
        } else {
            std::lock_guard lk(m);
            refused.push_back(r.error().text());
        }
    };
    std::thread a(go), b(go);
    a.join();
    b.join();
    EXPECT_EQ(ok.load(), 1);
    // Comparing the whole list checks both the number of refusals, exactly one, and the reason
    // given.
    EXPECT_EQ(refused, (std::vector<std::string>{"Claude Code ya está trabajando en este pedido"}));
    // The agent must have really started before it is stopped, or the starts file might be read
    // before the fake had written to it.
    f.waitStarted(id);
    ASSERT_TRUE(f.runner->Stop(id));
    f.waitIdle(id);
    // The whole trimmed text is compared, so anything beyond a single "run" fails.
    EXPECT_EQ(trimSpace(readFile(starts).value_or("")), "run");
}

TEST(ClaudeRunner, SignInState) {
    struct Case {
        std::string auth, version;
        // known tells whether the session state could be read at all; loggedIn means something
        // only when it is true.
        bool installed, known, loggedIn;
        std::string account, plan, detail;
        // Whether Run accepts the request. Only a state that is known and signed out refuses it:
        // in the "exit2" row the state cannot be read, and the run goes ahead. The versions 2.1.99
        // and 2.1.259 also show that the parts compare as numbers, since as text "99" would sort
        // after "259".
        bool runs;
    } cases[] = {
        {"in", "2.1.259", true, true, true, "ana@example.com", "max", "", true},
        {"out", "2.1.259", true, true, false, "", "", "", false},
        {"exit1", "2.1.259", true, true, false, "", "", "", false},
        {"exit2", "2.1.259", true, false, false, "", "", "No pude leer la sesión de Claude Code. exit status 2", true},
        {"in", "2.1.99", true, false, false, "", "",
         "Esta versión de Claude Code no informa la sesión. Actualízala con «claude update».", true},
        {"in", "sin número", true, false, false, "", "",
         "Esta versión de Claude Code no informa la sesión. Actualízala con «claude update».", true},
    };
    for (const auto& c : cases) {
        Fixture f("done");
        f.env("FAKE_CLAUDE_AUTH", c.auth);
        f.env("FAKE_CLAUDE_VERSION", c.version);
        ClaudeAuth a = f.runner->AuthStatus(true);
        EXPECT_EQ(a.Installed, c.installed) << c.auth << c.version;
        EXPECT_EQ(a.Known, c.known) << c.auth << c.version;
        EXPECT_EQ(a.LoggedIn, c.loggedIn) << c.auth << c.version;
        EXPECT_EQ(a.Account, c.account) << c.auth << c.version;
        EXPECT_EQ(a.Plan, c.plan) << c.auth << c.version;
        EXPECT_EQ(a.Detail, c.detail) << c.auth << c.version;
        std::string id = f.request();
        auto run = f.runner->Run(id);
        EXPECT_EQ(bool(run), c.runs) << c.auth << c.version;
        // A refusal leaves no trace: the request is not running, keeps its "pendiente" status and
        // can be tried again. The empty log also shows that asking for the session state is not
        // recorded as a run.
        if (!run) {
            EXPECT_EQ(run.error().text(), "Claude Code no tiene una sesión iniciada. Pulsa «Iniciar sesión» en Ajustes y "
                                          "vuelve a intentarlo");
            EXPECT_FALSE(f.runner->IsRunning(id));
            EXPECT_EQ(f.load(id).status, "pendiente");
            EXPECT_TRUE(f.log().empty());
        } else {
            // Lets the run finish before the fixture, and with it the folder the run writes to,
            // goes away.
            f.waitIdle(id);
        }
    }

    // Without Claude Code nothing runs, and the sentence says where to get it.
    TempApp bare{"gui"};
    bare.sandbox.setEnv("PATH", "/nonexistent");
    instalarClaude(*bare.app);
    auto* r = static_cast<ClaudeRunner*>(bare->Claude.get());
    EXPECT_EQ(r->Find().error().text(), "No se encontró Claude Code. Puedes instalarlo desde Tu equipo.");
    EXPECT_FALSE(r->AuthStatus(true).Installed);
}

TEST(ClaudeRunner, Helpers) {
    struct V {
        std::string text;
        int a, b, c;
        // Whether text holds a version of at least a.b.c. The first part that differs decides, so
        // 3.0.0 passes against 2.1.259 although its other parts are smaller. "versión 2.1" fails
        // even against 2.1.0.
        bool at;
    } versions[] = {{"2.1.259 (Claude Code) y más", 2, 1, 259, true}, {"2.1.258", 2, 1, 259, false},
                    {"3.0.0", 2, 1, 259, true},                         {"versión 2.1", 2, 1, 0, false},
                    {"2.2.0", 2, 1, 259, true}};
    for (const auto& v : versions) EXPECT_EQ(versionAtLeast(v.text, v.a, v.b, v.c), v.at) << v.text;

    struct T {
        std::string name;
        // A braced list of pairs whose first element is a string becomes a JSON object; the "Task"
        // row passes a plain string to cover input that is not an object.
        Json input;
        std::string summary;
    } tools[] = {
        {"Bash", {{"description", "  "}, {"command", "brenk estado"}}, "Bash brenk estado"},
        {"Read", {{"file_path", "a\nb"}}, "Read a b"},
        {"Grep", {{"pattern", "x"}}, "Grep x"},
        {"WebSearch", {{"query", "gatos"}}, "WebSearch gatos"},
        {"Otra", {{"path", "p"}}, "Otra p"},
        {"Task", "no es objeto", "Task"},
        {"Write", {{"file_path", std::string(170, 'x')}}, "Write " + std::string(160, 'x') + "…"},
    };
    // The rows show the rules: a blank description gives way to the command, a line break becomes
    // a space, input that is not an object leaves the bare name, and a detail of 170 characters is
    // cut to 160 plus an ellipsis.
    for (const auto& t : tools) EXPECT_EQ(toolSummary(t.name, t.input), t.summary) << t.name;

    Json status{{"email", "  "}, {"account", {{"email", "  ana@example.com "}}}, {"orgName", "Org"}};
    // Paths are tried in order and a dot goes one level down. The blank "email" is passed over,
    // "account.email" is found and trimmed, and "orgName" is not reached.
    EXPECT_EQ(firstString(status, {"email", "account.email", "orgName"}), "ana@example.com");
    // The first path tries to go below a string and the second names a key that is not there; both
    // count as not found, and the answer is empty.
    EXPECT_EQ(firstString(status, {"account.email.x", "nada"}), "");
}

TEST(ClaudeRunner, RequestRoutesReachTheRunner) {
    Fixture f("hang");
    f.env("FAKE_CLAUDE_AUTH", "out");
    testsupport::LiveServer srv(f.t.app.get());
    // Each call carries the server's token in X-Token.
    auto api = [&](const std::string& method, const std::string& target, const std::string& body = "") {
        return testsupport::call(srv.port(), {method, target, {{"X-Token", srv.token()}}, body, ""});
    };
    // Signed out: the request is made all the same and only the run fails.
    auto made = api("POST", "/api/requests", R"({"kind":"edicion","comment":"Quita el logo","run":true})");
    ASSERT_EQ(made.status, 200) << made.body;
    Json body = parseJson(made.body).value_or(Json());
    // The reason comes inside a successful answer, next to the request that was created, so a
    // client has to look at runError and not only at the HTTP status.
    EXPECT_EQ(body.value("runError", ""),
              "Claude Code no tiene una sesión iniciada. Pulsa «Iniciar sesión» en Ajustes y vuelve a intentarlo");
    std::string id = body["request"].value("id", "");
    EXPECT_EQ(f.load(id).status, "pendiente");

    // Signed in: a running request cannot be deleted, and the stop route ends it.
    f.env("FAKE_CLAUDE_AUTH", "in");
    // The signed-out state has just been measured and is remembered for a while; without this the
    // run below would still be refused.
    f.runner->ResetCache();
    ASSERT_EQ(api("POST", "/api/requests/" + id + "/run").status, 200);
    EXPECT_EQ(parseJson(api("GET", "/api/requests/" + id).body).value_or(Json()).value("running", false), true);
    auto del = api("DELETE", "/api/requests/" + id);
    // Deleting is refused while the agent works, as its run still writes to the request.
    EXPECT_EQ(del.status, 400);
    EXPECT_EQ(del.body, "{\"error\":\"detén a Claude Code antes de borrar el pedido\"}\n");
    f.waitStarted(id);
    EXPECT_EQ(api("POST", "/api/requests/" + id + "/stop").body, "{\"ok\":true}\n");
    // The answer to the stop route does not wait for the run's closing line, and the request has
    // to be idle before the deletion below can succeed.
    f.waitIdle(id);
    EXPECT_EQ(f.load(id).status, "cancelado");
    EXPECT_EQ(api("DELETE", "/api/requests/" + id).status, 200);
}

TEST(ClaudeRunner, SignInRoutes) {
    Fixture f("done");
    std::string bin = f.t.sandbox.sub("bin");
    ASSERT_TRUE(mkdirAll(bin, 0755));
    // The terminal notes what it was asked to run.
    std::string opened = f.t.sandbox.sub("terminal.txt");
    ASSERT_TRUE(writeFile(bin + "/xterm", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened + "'\n", 0755));
    // The new folder goes first so that this xterm is found before a real one. The rest is the
    // path as the fixture left it, which keeps the fake claude reachable.
    f.env("PATH", bin + ":" + std::string(std::getenv("PATH")));
    testsupport::LiveServer srv(f.t.app.get());
    auto api = [&](const std::string& method, const std::string& target) {
        return testsupport::call(srv.port(), {method, target, {{"X-Token", srv.token()}}, "", ""});
    };

    // This first answer is the measured state that the calls below must repeat byte for byte until
    // a fresh one is asked for.
    auto in = api("GET", "/api/claude/auth");
    ASSERT_EQ(in.status, 200);
    EXPECT_EQ(in.body, "{\"installed\":true,\"known\":true,\"loggedIn\":true,\"method\":\"claude.ai\",\"account\":"
                       "\"ana@example.com\",\"plan\":\"max\"}\n");

    // Signed out meanwhile: the state measured a moment ago is answered until
    // a fresh one is asked for with exactly "1".
    f.env("FAKE_CLAUDE_AUTH", "out");
    for (const char* q : {"", "?fresh=0", "?fresh=true", "?fresh=1x", "?fresco=1"})
        EXPECT_EQ(api("GET", std::string("/api/claude/auth") + q).body, in.body) << q;
    // Signed out, the account and plan fields are left out of the answer instead of being sent
    // empty.
    EXPECT_EQ(api("GET", "/api/claude/auth?fresh=1").body, "{\"installed\":true,\"known\":true,\"loggedIn\":false,\"method\":\"none\"}\n");

    // A fresh measure also forgets the program's version, remembered longer.
    f.env("FAKE_CLAUDE_VERSION", "2.0.9 (Claude Code)");
    EXPECT_EQ(parseJson(api("GET", "/api/claude/auth?fresh=1").body).value_or(Json()).value("detail", ""),
              "Esta versión de Claude Code no informa la sesión. Actualízala con «claude update».");

    // The sign-in measures the version again too: too old, it is refused.
    f.env("FAKE_CLAUDE_VERSION", "2.1.259 (Claude Code)");
    ASSERT_TRUE(f.runner->Find());  // remembered
    f.env("FAKE_CLAUDE_VERSION", "2.1.99 (Claude Code)");
    auto old = api("POST", "/api/claude/login");
    EXPECT_EQ(old.status, 400);
    EXPECT_EQ(parseJson(old.body).value_or(Json()).value("error", ""),
              "actualiza Claude Code («claude update») para iniciar sesión desde Brenk, o abre una terminal y escribe "
              "«claude»");
    // The refusal must come before any terminal is opened.
    EXPECT_FALSE(fileExists(opened));

    f.env("FAKE_CLAUDE_VERSION", "2.1.259 (Claude Code)");
    auto login = api("POST", "/api/claude/login");
    EXPECT_EQ(login.status, 200) << login.body;
    EXPECT_EQ(login.body, "{\"ok\":true}\n");
    ASSERT_TRUE(waitUntil([&] { return fileExists(opened); }, 10));
    std::string claude = f.runner->Find()->path;
    // Waits for the content as well as the file, because the shell creates the file before printf
    // fills it. Only the end is compared, which leaves the terminal's own options before "-e"
    // open.
    EXPECT_TRUE(waitUntil([&] { return hasSuffix(readFile(opened).value_or(""), "-e\n" + claude + "\nauth\nlogin\n"); }, 10))
        << readFile(opened).value_or("");

    // The system check measures Claude Code again when asked for a fresh one.
    f.env("FAKE_CLAUDE_VERSION", "2.0.9 (Claude Code)");
    // Claude Code is found by position, as the second item of the check. The lambda returns a
    // copy, so the row outlives the parsed answer it is taken from.
    auto claudeRowOf = [&](const std::string& q) {
        return parseJson(api("GET", "/api/system-check" + q).body).value_or(Json())["items"][1];
    };
    // The version has already changed, but without fresh=1 the one measured for the sign-in still
    // answers.
    EXPECT_EQ(claudeRowOf("").value("status", ""), "ok");
    Json now = claudeRowOf("?fresh=1");
    EXPECT_EQ(now.value("status", ""), "warn");
    EXPECT_EQ(now.value("help", ""), "Actualízalo: claude update");
}

TEST(ClaudeRunner, EarshotComesWithARunWhenInstalled) {
    Fixture f;
    std::string dir = f.t.sandbox.sub("earshot");
    f.env("BRENK_VOZEVER_DIR", dir);
    // Puts an executable file in place for both programs of the installation.
    for (std::string p : {"/.venv/bin/vozever", "/.venv/bin/python"}) {
        ASSERT_TRUE(mkdirAll(pathDir(dir + p), 0755));
        ASSERT_TRUE(writeFile(dir + p, "#!/bin/sh\n", 0755));
    }
    // A folder where the configuration goes: it cannot be written, and the
    // run goes on with the command alone.
    std::string config = f.t->WS.Hidden("vozever-mcp.json");
    ASSERT_TRUE(mkdirAll(config, 0755));
    std::string id = f.request();
    ASSERT_TRUE(f.runner->Run(id));
    f.waitIdle(id);
    // With the folder out of the way the second run can write its configuration, which makes the
    // two runs differ in that alone.
    removeTree(config);
    ASSERT_TRUE(f.runner->Run(id));
    f.waitIdle(id);

    auto runs = f.log();
    ASSERT_EQ(runs.size(), 2u);
    std::string root = f.t->WS.Root;
    // Returns the arguments from the given one to the end, or an empty list when it is not there,
    // so that a missing flag shows as a failed comparison.
    auto from = [](const std::vector<std::string>& args, const std::string& first) {
        auto at = std::find(args.begin(), args.end(), first);
        return std::vector<std::string>(at, args.end());
    };
    auto one = runs[0]["args"].get<std::vector<std::string>>();
    EXPECT_EQ(std::find(one.begin(), one.end(), "--mcp-config"), one.end());
    // The command is allowed even without the configuration, but neither --mcp-config nor the
    // mcp__vozever tool is passed, since there is no file to point to.
    EXPECT_EQ(from(one, "--allowedTools"),
              (std::vector<std::string>{"--allowedTools", "Bash(brenk:*)", "Bash(earshot:*)", "--add-dir", root}));
    auto two = runs[1]["args"].get<std::vector<std::string>>();
    EXPECT_EQ(from(two, "--mcp-config"), (std::vector<std::string>{"--mcp-config", config, "--allowedTools",
                                                                   "Bash(brenk:*)", "mcp__vozever", "Bash(earshot:*)",
                                                                   "--add-dir", root}));
    // The configuration stays on disk after the run has ended.
    EXPECT_TRUE(fileExists(config));
    // The console tool first, then earshot's programs, then the old search path.
    EXPECT_TRUE(hasPrefix(runs[1].value("PATH", ""), executableDir().value_or("?") + ":" + dir + "/.venv/bin:" +
                                                         f.t.sandbox.sub("fakes-bin")))
        << runs[1].value("PATH", "");
}
