// The console tool as the agents meet it. Every command is a whole process
// that opens the App, so its cost is shown beside `true` (starting any
// process) and a bare read of the project file by `cat`. Then the stdio
// tool server: 1,000 calls of proyecto_ver over one pipe (one App opened
// per call), beside the same view read by `brenk proyecto ver` processes.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/gofmt.h"
#include "base/timeutil.h"
#include "platform/process.h"
#include "project/projects.h"
#include "support/media.h"
#include "support/tempapp.h"

using namespace studio;

namespace {

std::string binDir() {
    const char* b = std::getenv("TOLVANE_BIN_DIR");
    return b && *b ? b : TOLVANE_BIN_DIR;
}

// A project of one long still and n texts, made by add_text batches of 100.
Result<std::string> proyecto(App& app, int n) {
    Context ctx = Context::background();
    std::string png = makeTestPNG(app.WS.Folder("imagenes"), 320, 180);
    Project p = TRY(app.Projects->Create(ctx, Sprintf("Banco %d", n), {*app.WS.Rel(png)}, "Claude"));
    Op largo;
    largo.op = "trim_clip";
    largo.id = p.clips[0].id;
    largo.out = n * 0.5 + 10;
    TRY(app.Projects->ApplyOps(ctx, p.id, {largo}, 0, "Claude"));
    for (int done = 0; done < n; done += 100) {
        std::vector<Op> ops;
        for (int i = done; i < std::min(n, done + 100); i++) {
            Op o;
            o.op = "add_text";
            o.text = Sprintf("Texto número %d con algo de contenido", i);
            o.start = i * 0.5;
            o.end = i * 0.5 + 2;
            ops.push_back(o);
        }
        TRY(app.Projects->ApplyOps(ctx, p.id, ops, 0, "Claude"));
    }
    return p.id;
}

// Milliseconds per run of a program, over rounds runs.
double porCorrida(const std::string& path, const std::vector<std::string>& args, int rounds) {
    double t0 = monotonicSeconds();
    for (int i = 0; i < rounds; i++) {
        ProcessSpec s;
        s.path = path;
        s.args = args;
        s.out = Output::discard();
        s.err = Output::discard();
        auto r = runProcess(Context::background(), std::move(s));
        if (!r.ok()) std::fprintf(stderr, "%s: %s\n", path.c_str(), r.status.error().text().c_str());
    }
    return (monotonicSeconds() - t0) / rounds * 1000;
}

}  // namespace

int main() {
    studio::testing::TempApp t;
    auto big = proyecto(*t, 1000);
    auto mid = proyecto(*t, 200);
    if (!big || !mid) {
        std::fprintf(stderr, "%s\n", (big ? mid : big).error().text().c_str());
        return 1;
    }
    std::string brenk = binDir() + "/brenk";
    const int rounds = 20;
    double nada = porCorrida("true", {}, rounds);
    double cat = porCorrida("cat", {t->Projects->path(*big)}, rounds);
    double estado = porCorrida(brenk, {"estado"}, rounds);
    double ver = porCorrida(brenk, {"proyecto", "ver", *big}, rounds);
    std::printf("one process per command, 1,000-item project (ms per run)\n");
    std::printf("%-28s %8.2f\n", "true", nada);
    std::printf("%-28s %8.2f  (%.1fx true)\n", "cat of the project file", cat, cat / nada);
    std::printf("%-28s %8.2f  (%.1fx true)\n", "brenk estado", estado, estado / nada);
    std::printf("%-28s %8.2f  (%.1fx true, %.1fx cat)\n", "brenk proyecto ver", ver, ver / nada, ver / cat);

    // The stdio server: one request at a time, each answer awaited.
    std::mutex mu;
    std::condition_variable cv;
    int answers = 0;
    ProcessSpec s;
    s.path = brenk;
    s.args = {"mcp"};
    s.in = Input::pipe();
    s.err = Output::discard();
    s.out = Output::lines([&](std::string_view) {
        std::lock_guard lk(mu);
        answers++;
        cv.notify_all();
    });
    auto p = startProcess(Context::background(), std::move(s));
    if (!p) {
        std::fprintf(stderr, "%s\n", p.error().text().c_str());
        return 1;
    }
    const int calls = 1000;
    std::vector<double> lat;
    double t0 = monotonicSeconds();
    for (int i = 0; i < calls; i++) {
        std::string req =
            Sprintf(
                R"({"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"proyecto_ver","arguments":{"id":"%s"}}})",
                i, *mid) +
            "\n";
        double a = monotonicSeconds();
        if (!p->writeStdin(req)) return 1;
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return answers > i; });
        lat.push_back((monotonicSeconds() - a) * 1000);
    }
    double total = monotonicSeconds() - t0;
    p->closeStdin();
    (void)p->wait();
    std::sort(lat.begin(), lat.end());
    double verMid = porCorrida(brenk, {"proyecto", "ver", *mid}, rounds);
    std::printf("\nstdio tool server, 200-item project\n");
    std::printf("%-28s %8.1f calls/s, p50 %.2f ms, p99 %.2f ms\n", "proyecto_ver over one pipe", calls / total,
                lat[lat.size() / 2], lat[size_t(lat.size() * 0.99)]);
    std::printf("%-28s %8.1f calls/s, %.2f ms each\n", "brenk proyecto ver processes", 1000 / verMid, verMid);
    return 0;
}
