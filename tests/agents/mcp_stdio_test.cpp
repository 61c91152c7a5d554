// The stdio tool server as the Claude desktop app starts it: raw lines
// through a pipe to the built `brenk mcp`.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "agents/brenk.h"
#include "base/files.h"
#include "base/strings.h"
#include "project/projects.h"
#include "support/media.h"
#include "support/procs.h"

using namespace studio;
using namespace studio::testing;

namespace {

// Every answer line of a run, by the text of its id.
std::map<std::string, Json> answers(const Salida& s) {
    // Keys sort as text, so "10" comes before "2", and of two answers with the same id the later
    // one replaces the earlier.
    std::map<std::string, Json> out;
    for (const auto& line : split(trimSuffix(s.out, "\n"), "\n")) {
        if (line.empty()) continue;
        auto j = parseJson(line);
        EXPECT_TRUE(j) << line;
        // The key is the id encoded again: a string id keeps its quotes, and 12.50 is filed under
        // 12.5.
        if (j) out[encodeJson((*j)["id"]).value()] = *j;
    }
    return out;
}

}  // namespace

// The whole conversation goes in as one input that then ends, so the checks read the output of a
// finished process. Most requests carry their own id, which lets each check pick its answer from
// the map whatever the order of the lines.
TEST(McpStdio, AnswersEachRequestOnItsOwnLine) {
    TempApp t;
    std::string in =
        "{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"method\":\"ping\"}\n"
        "   \n\r\n"
        "[1,2]\n"
        "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"x\"}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"tools/list\"}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"tools/call\",\"params\":{\"name\":\"proyecto_nuevo\",\"arguments\":{\"nombre\":\"Aviso\"}}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"1999-01-01\"}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\"}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"initialize\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/call\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"tools/call\",\"params\":{\"name\":\"nada\"}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"tools/call\",\"params\":{\"name\":\"estado\"}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":10,\"method\":\"tools/"
        "call\",\"params\":{\"name\":\"proyecto_ver\",\"arguments\":{}}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":11,\"method\":\"tools/list\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":12.50,\"method\":\"ping\"}";  // the last line needs no line end
    Salida s = brenk({"mcp"}, in);
    EXPECT_EQ(s.code, 0) << s.err;
    auto a = answers(s);
    std::vector<std::string> ids;
    // The map yields its keys in byte order, which fixes the expected list: the quote of "a" sorts
    // before the digits, the digits before the n of null.
    for (const auto& [k, v] : a) ids.push_back(k);
    // No answer to blank lines, responses and notifications (ping and tools/list included).
    EXPECT_EQ(ids, (std::vector<std::string>{"\"a\"", "10", "11", "12.5", "2", "4", "5", "6", "7", "8", "9", "null"}));

    // A notification is still carried out.
    ASSERT_EQ(t->Projects->List().size(), 1u);
    EXPECT_EQ(t->Projects->List()[0].name, "Aviso");
    // The raw output is searched because parsing loses the spelling of the id. The server has to
    // send 12.50 back as it came, though answers() files it under 12.5.
    EXPECT_NE(s.out.find("{\"id\":\"a\",\"jsonrpc\":\"2.0\",\"result\":{}}\n"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("{\"id\":12.50,\"jsonrpc\":\"2.0\",\"result\":{}}\n"), std::string::npos);
    // This answers the line [1,2], which is valid JSON but no request object. The tools/list with
    // a null id comes later in the input, so an answer to it would have replaced this entry and
    // failed the comparison.
    EXPECT_EQ(a["null"].dump(), R"({"error":{"code":-32700,"message":"JSON inválido"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(a["2"]["error"]["code"], -32601);
    EXPECT_EQ(a["2"]["error"]["message"], "método no disponible: x");
    // Version negotiation: the unknown 1999-01-01 gets the server's own 2025-11-25, the known
    // 2025-06-18 is repeated back, and a request without a version gets 2025-11-25 too.
    EXPECT_EQ(a["4"]["result"]["protocolVersion"], "2025-11-25");
    EXPECT_EQ(a["5"]["result"]["protocolVersion"], "2025-06-18");
    EXPECT_EQ(a["6"]["result"]["protocolVersion"], "2025-11-25");
    EXPECT_EQ(a["4"]["result"]["serverInfo"].dump(), R"({"name":"tolvane","title":"Tolvane","version":"6.2.0"})");
    EXPECT_EQ(a["4"]["result"]["capabilities"].dump(), R"({"tools":{"listChanged":false}})");
    EXPECT_TRUE(hasPrefix(a["4"]["result"]["instructions"].get<std::string>(), "Tolvane es un editor de video con IA"));
    // A tools/call without a name and one with an unknown name are protocol errors, under "error".
    // A tool that is found and then fails, as in answer 10, gives a "result" with isError true
    // instead.
    EXPECT_EQ(a["7"]["error"].dump(), R"({"code":-32602,"message":"parámetros inválidos"})");
    EXPECT_EQ(a["8"]["error"]["message"], "herramienta desconocida: nada");
    EXPECT_EQ(a["9"]["result"]["isError"], false);
    // The text item is itself a JSON document, hence the second parse.
    EXPECT_EQ(parseJson(a["9"]["result"]["content"][0]["text"].get<std::string>())->at("estado").at("espacio"), t.ws);
    EXPECT_EQ(a["10"]["result"].dump(),
              R"({"content":[{"text":"{\n  \"error\": \"falta «id»\"\n}","type":"text"}],"isError":true})");
    Json tools = a["11"]["result"]["tools"];
    ASSERT_EQ(tools.size(), 24u);
    // Positions count here: a tool added or moved near the front of the table shifts these
    // indexes.
    EXPECT_EQ(tools[2]["name"], "proyecto_ver");
    EXPECT_EQ(tools[2]["annotations"].dump(), R"({"readOnlyHint":true})");
    // A tool that isn't read-only has no annotations key at all, rather than a readOnlyHint of
    // false.
    EXPECT_FALSE(tools[4].contains("annotations"));
    EXPECT_EQ(tools[3]["inputSchema"]["properties"]["archivos"]["items"]["type"], "string");
}

// The long line is well-formed JSON with a valid ping, so its length alone can explain the
// refusal.
TEST(McpStdio, AnOverlongLineIsRefusedAndSkipped) {
    TempApp t;
    std::string in = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{\"x\":\"";
    // 64 << 20 is 67,108,864 bytes. The 16 extra put the filler alone past that size, before the
    // JSON around it is counted.
    in.append((64u << 20) + 16, 'x');
    in += "\"}}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n";
    Salida s = brenk({"mcp"}, in);
    EXPECT_EQ(s.code, 0);
    // The refusal carries a null id although the line had id 1. The rest of the long line must be
    // dropped up to its line end, or its remains would give further errors before the answer to id
    // 2.
    EXPECT_EQ(s.out,
              "{\"error\":{\"code\":-32700,\"message\":\"JSON inválido\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"
              "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

// Needs a live process whose input stays open, so it starts brenk through startProcess. The order
// matters: start the export, queue a request that waits, then close the input while both are under
// way.
TEST(McpStdio, TheEndOfInputSendsPendingAnswersAndStopsTheExport) {
    TempApp t;
    // Two minutes of video, exported at the highest quality, keep the job running through the
    // whole test. With a short clip it could be finished before the input closes.
    std::string v = makeTestVideo(t.ws + "/Videos importados", 120, 640, 360, {.fps = 25, .audio = true});
    auto [ctx, cancel] = withCancel(Context::background());
    auto p = t->Projects->Create(ctx, "Larga", {*t->WS.Rel(v)}, "Claude");
    ASSERT_TRUE(p) << p.error().text();

    // The output callback holds references to these three, so they are declared ahead of the
    // process and outlive it. The mutex guards lines, and the condition variable wakes the wait
    // below.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> lines;
    ProcessSpec spec;
    spec.path = binDir() + "/brenk";
    spec.args = {"mcp"};
    spec.in = Input::pipe();
    spec.err = Output::discard();
    spec.out = Output::lines([&](std::string_view l) {
        std::lock_guard lk(mu);
        lines.emplace_back(l);
        cv.notify_all();
    });
    auto proc = startProcess(Context::background(), std::move(spec));
    ASSERT_TRUE(proc) << proc.error().text();
    std::string call =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"exportar\","
        "\"arguments\":{\"id\":\"" +
        p->id + "\",\"calidad\":\"max\",\"esperar\":0}}}\n";
    ASSERT_TRUE(proc->writeStdin(call));
    {
        std::unique_lock lk(mu);
        // The predicate covers an answer that arrived before the wait began, and a wake-up without
        // a new line.
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(30), [&] { return !lines.empty(); }));
    }
    Json first = parseJson(lines[0]).value();
    // The export was asked with "esperar" 0, so the answer describes a job that has just begun,
    // not its result.
    Json job = parseJson(first["result"]["content"][0]["text"].get<std::string>()).value();
    EXPECT_EQ(job["estado"], "en_curso") << job.dump();
    // Job ids start at t1 in a fresh server, which is what lets the next request name the job
    // literally.
    EXPECT_EQ(job["trabajo"], "t1");

    // A request still waiting when the input ends is answered before the process ends.
    ASSERT_TRUE(
        proc->writeStdin("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/"
                         "call\",\"params\":{\"name\":\"trabajo\",\"arguments\":{\"id\":\"t1\","
                         "\"esperar\":1}}}\n"));
    proc->closeStdin();
    // The request may wait 1 s, while the export would need far longer. Ending within 15 s shows
    // that the process doesn't sit through the render. The 30 s above is only the point where the
    // test gives up.
    double t0 = monotonicSeconds();
    EXPECT_TRUE(waitUntil([&] { return proc->exited(); }, 30));
    EXPECT_LT(monotonicSeconds() - t0, 15);
    EXPECT_TRUE(proc->wait());
    EXPECT_EQ(proc->exitCode(), 0);
    ASSERT_EQ(lines.size(), 2u);
    Json second = parseJson(lines[1]).value();
    EXPECT_EQ(second["id"], 2);
    // Still en_curso and not cancelado: the waiting request gets its answer before the stop shows
    // in the job.
    EXPECT_EQ(parseJson(second["result"]["content"][0]["text"].get<std::string>())->at("estado"), "en_curso");
    // The export stopped: no version, and nothing left in the edited-videos folder.
    EXPECT_TRUE(t->Projects->Load(p->id)->versions.empty());
    // With the error code, a folder that was never created gives an empty loop instead of an
    // exception, which is also a pass.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(t.ws + "/Editados", ec))
        ADD_FAILURE() << "left behind: " << e.path();
}
