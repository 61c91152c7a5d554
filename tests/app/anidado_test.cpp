// Documents nested far deeper than any real one, at every door of the real
// programs: route bodies of the desktop program, files left in the work and
// data folders, console commands and the stdio tool server. Each is refused
// with a clear message, and the program answers afterwards.
#include <gtest/gtest.h>

#include <set>

#include "agents/brenk.h"
#include "base/files.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "project/projects.h"
#include "requests/requests.h"
#include "support/programa.h"

using namespace studio;
using namespace studio::testing;

namespace {

// Looked for inside the answers of both the routes and the console commands, so a change in the
// wording has to reach this constant too.
const std::string kHondo = "el JSON tiene más de 512 niveles anidados";

// n lists one inside the other.
std::string listas(int n) {
    // listas(3) is "[[[]]]": the depth is n and the text is 2n characters long.
    return std::string(size_t(n), '[') + std::string(size_t(n), ']');
}
// An object whose key "x" holds n levels, beside what rest adds.
std::string conX(int n, const std::string& rest = "") {
    // The object adds a level of its own, so conX(511) is 512 deep, the deepest still read, and
    // conX(512) would be refused. rest goes in after the value of "x" and must start with its own
    // comma.
    return "{\"x\":" + listas(n) + rest + "}";
}

// A project file as the store writes it, with a key of n levels.
std::string proyectoHondo(const std::string& id, int n) {
    // The other keys are well formed, so the depth is the only reason to refuse the file. With n =
    // 513 it is 514 levels deep.
    return Sprintf(R"({"id":%q,"name":"Hondo","rev":1,"clips":[],"x":%s})", id, listas(n));
}

}  // namespace

TEST(Anidado, RouteBodiesNestedTooDeepAreRefused) {
    TempApp t;
    // Made by the test's own app before the program starts, so the ops route has a real project to
    // act on.
    auto p = t->Projects->Create(Context::background(), "Uno", {}, "tú");
    ASSERT_TRUE(p) << p.error().text();
    Programa prog(t);
    ASSERT_TRUE(prog.started());

    std::string ops = "/api/projects/" + p->id + "/ops";
    struct Case {
        std::string route, body;
    } cases[] = {
        {"/api/projects", conX(100000, ",\"name\":\"a\"")},
        {ops, R"({"ops":[{"op":"add_marker","t":0,"x":)" + listas(100000) + "}]}"},
        {ops, R"({"ops":[{"op":"add_marker","t":0,"x":)" + listas(510) + "}]}"},  // 513 with the batch around
        {"/api/projects/" + p->id + "/render", conX(100000)},
        {"/api/config", conX(100000)},
        {"/api/requests", conX(100000, ",\"kind\":\"edicion\"")},
        {"/api/library/rename", conX(600)},
    };
    for (const auto& c : cases) {
        // Two cases share the ops route, so the body's size is what tells them apart in a failure.
        SCOPED_TRACE(c.route + " " + std::to_string(c.body.size()));
        auto a = prog.api("POST", c.route, c.body);
        EXPECT_EQ(a.status, 400);
        EXPECT_NE(a.body.find(kHondo), std::string::npos) << a.body.substr(0, 300);
        // Asked after each body: a program brought down by one case is noticed there, and not
        // blamed on the next.
        ASSERT_TRUE(prog.answers());
    }
    // As deep as a reader takes still reads, and is walked and written whole.
    auto hondo = prog.api("POST", "/api/projects", conX(511, ",\"name\":\"Al borde\""));
    EXPECT_EQ(hondo.status, 200) << hondo.body.substr(0, 300);
    // 509 lists, the operation, the ops array and the outer object make 512, exactly the limit.
    // The refused case with 510 made 513.
    auto marca = prog.api("POST", ops, R"({"ops":[{"op":"add_marker","t":0,"x":)" + listas(509) + "}]}");
    EXPECT_EQ(marca.status, 200) << marca.body.substr(0, 300);
    EXPECT_TRUE(prog.answers());
    EXPECT_EQ(prog.stop(), 0) << prog.proc.errText();
    // Read from disk once the program has stopped. A single marker means that the batch at the
    // limit was saved and that the two refused ones left nothing behind.
    EXPECT_EQ(t->Projects->Load(p->id)->markers.size(), 1u);
}

TEST(Anidado, FilesNestedTooDeepAreLeftOutAndTheProgramStillStarts) {
    TempApp t;
    auto p = t->Projects->Create(Context::background(), "Propio", {}, "tú");
    ASSERT_TRUE(p) << p.error().text();
    NewRequestInput in;
    in.kind = "edicion";
    in.comment = "Cambia el cartel del fondo";
    auto pedido = t->Requests->Create(Context::background(), in);
    ASSERT_TRUE(pedido) << pedido.error().text();
    // A project file, another project's history, a request's record and the
    // probe cache, each with a key 100,000 levels deep.
    ASSERT_TRUE(writeFile(t->Projects->path("hondo"), proyectoHondo("hondo", 100000)));
    // Just past the limit, beside the huge one: a file slightly too deep must be left out in the
    // same way as one that could exhaust the stack.
    ASSERT_TRUE(writeFile(t->Projects->path("borde"), proyectoHondo("borde", 513)));
    std::string hist = t->Projects->histPath(p->id);
    // The history's folder may not exist yet for a project that was only created.
    ASSERT_TRUE(mkdirAll(pathDir(hist)));
    ASSERT_TRUE(writeFile(hist, conX(100000))) << writeFile(hist, "").error().text();
    std::string record = pathJoin(t->Requests->dir(pedido->id), "pedido.json");
    std::string recordText = readFile(record).value_or("");
    // The id is right and stands beside the deep key, so the record is unreadable only because of
    // its depth.
    ASSERT_TRUE(writeFile(record, conX(100000, ",\"id\":" + quote(pedido->id))));
    ASSERT_TRUE(writeFile(t->WS.Hidden("cache") + "/probe.json", conX(100000)));

    // Every start of the program polls the state; twice, as the person
    // would try again.
    for (int start = 0; start < 2; start++) {
        SCOPED_TRACE(start);
        Programa prog(t);
        ASSERT_TRUE(prog.started());
        auto state = prog.api("GET", "/api/state");
        ASSERT_EQ(state.status, 200);
        auto s = parseJson(state.body);
        ASSERT_TRUE(s);
        std::vector<std::string> listed;
        for (const auto& x : (*s)["projects"]) listed.push_back(x.value("id", ""));
        // Both planted projects are missing from the list, while the good one stays although its
        // own history file cannot be read.
        EXPECT_EQ(listed, std::vector<std::string>{p->id});
        auto list = parseJson(prog.api("GET", "/api/projects").body);
        ASSERT_TRUE(list);
        ASSERT_EQ((*list)["projects"].size(), 1u);
        EXPECT_EQ(prog.api("GET", "/api/projects/hondo").status, 404);
        EXPECT_EQ(prog.api("GET", "/api/projects/" + p->id).status, 200);
        // The exact status is left open here: the damaged request just must not be served as a
        // good one.
        EXPECT_NE(prog.api("GET", "/api/requests/" + pedido->id).status, 200);
        EXPECT_EQ(prog.api("GET", "/api/library").status, 200);
        EXPECT_TRUE(prog.answers());
        EXPECT_EQ(prog.stop(), 0) << prog.proc.errText();
    }
    // Nothing planted was rewritten.
    EXPECT_EQ(readFile(t->Projects->path("hondo")).value_or(""), proyectoHondo("hondo", 100000));
}

TEST(Anidado, SettingsNestedTooDeepAreReadAsNone) {
    TempApp t;
    Programa prog(t, [&] {
        // The workspace key is valid, yet the settings count as none because the document is
        // refused whole. ASSERT inside the lambda leaves only the lambda, so a failed write is
        // recorded without ending the test.
        ASSERT_TRUE(writeFile(t.home + "/config.json", conX(100000, ",\"workspace\":" + quote(t.ws))));
    });
    ASSERT_TRUE(prog.started());
    EXPECT_TRUE(prog.answers());
    EXPECT_EQ(prog.stop(), 0) << prog.proc.errText();
}

TEST(Anidado, ConsoleCommandsRefuseDocumentsNestedTooDeep) {
    TempApp t;
    auto p = t->Projects->Create(Context::background(), "Uno", {}, "Claude");
    ASSERT_TRUE(p) << p.error().text();
    ASSERT_TRUE(writeFile(t->Projects->path("hondo"), proyectoHondo("hondo", 100000)));

    // Asked for by name, the damaged project is an error with exit code 1. The listing below
    // succeeds and leaves it out.
    Salida ver = brenk({"proyecto", "ver", "hondo"});
    EXPECT_EQ(ver.code, 1) << ver.err;
    EXPECT_TRUE(ver.json().contains("error")) << ver.out.substr(0, 300);
    Salida lista = brenk({"proyectos"});
    EXPECT_EQ(lista.code, 0) << lista.err;
    EXPECT_EQ(lista.out.find("hondo"), std::string::npos);

    struct Case {
        std::string what, json;
    } cases[] = {
        {"an operation", R"({"op":"add_marker","t":0,"x":)" + listas(100000) + "}"},
        {"a list of them", "[" + listas(100000) + "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // "-" makes the command read the document from standard input, given as the second
        // argument. 100,000 levels take 200,000 characters, more than Linux allows in a single
        // command argument (128 KiB).
        Salida s = brenk({"proyecto", "ops", p->id, "--json", "-"}, c.json);
        EXPECT_EQ(s.code, 1) << s.err;
        EXPECT_NE(s.out.find(kHondo), std::string::npos) << s.out.substr(0, 300);
    }
    EXPECT_EQ(brenk({"proyecto", "ver", p->id}).code, 0);
}

TEST(Anidado, TheToolServerAnswersLinesNestedTooDeepAndGoesOn) {
    TempApp t;
    std::string hondo = listas(50000);
    // Five lines: three are too deep, in params, in the id itself and in a tool's arguments. The
    // fourth is at the limit, as 509 lists plus the arguments, params and request objects make
    // 512. The last is a plain ping that shows the server still reading.
    std::string in = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{\"x\":" + hondo + "}}\n" +
                     "{\"jsonrpc\":\"2.0\",\"id\":" + hondo + ",\"method\":\"ping\"}\n" +
                     "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"proyecto_nuevo\","
                     "\"arguments\":{\"nombre\":\"Hondo\",\"x\":" +
                     hondo + "}}}\n" +
                     // As deep as a reader takes: answered.
                     "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"proyecto_nuevo\","
                     "\"arguments\":{\"nombre\":\"Al borde\",\"x\":" +
                     listas(509) + "}}}\n" + "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\"}\n";
    Salida s = brenk({"mcp"}, in);
    EXPECT_EQ(s.code, 0) << s.err;
    // The final newline is removed first, otherwise split would add an empty sixth line.
    std::vector<std::string> lines = split(trimSuffix(s.out, "\n"), "\n");
    ASSERT_EQ(lines.size(), 5u) << s.out.substr(0, 500);
    int invalid = 0;
    std::set<std::string> ids;
    for (const auto& line : lines) {
        auto j = parseJson(line);
        ASSERT_TRUE(j) << line.substr(0, 300);
        // A line that cannot be parsed has no id to give back, so JSON-RPC answers it with a null
        // one. Ids 1 and 2 are lost this way too, which leaves three null answers and the ids 3
        // and 4.
        if ((*j)["id"].is_null()) {
            EXPECT_EQ((*j)["error"].dump(), R"({"code":-32700,"message":"JSON inválido"})");
            invalid++;
        } else {
            ids.insert((*j)["id"].dump());
        }
    }
    EXPECT_EQ(invalid, 3);
    EXPECT_EQ(ids, (std::set<std::string>{"3", "4"}));
    // The refused call with id 2 must not have created its project; only the one at the limit
    // exists.
    ASSERT_EQ(t->Projects->List().size(), 1u);
    EXPECT_EQ(t->Projects->List()[0].name, "Al borde");
}
