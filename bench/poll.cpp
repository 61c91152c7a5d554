// The state poll. First its 204 answer (nothing changed) from 8 keep-alive
// connections beside the cheapest guarded route, a token check and a small
// JSON answer: the poll of a window at rest must cost about as much, reading
// no file. Then one full snapshot of a work folder with 200 projects beside
// reading and parsing those project files once.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/context.h"
#include "base/files.h"
#include "base/json.h"
#include "http/helpers.h"
#include "loopback.h"
#include "project/projects.h"
#include "server/server.h"
#include "server/state.h"
#include "support/http_test.h"
#include "support/media.h"
#include "support/tempapp.h"

using namespace studio;

namespace {

template <class F>
double secondsPerRun(int runs, F&& fn) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; i++) fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

}  // namespace

int main() {
    constexpr int kRequests = 40000;
    studio::testing::TempApp app("gui");
    testsupport::LiveServer srv(app.app.get(), [](Server& s) {
        s.route("GET /api/ping", Access::Token, [](Response& w, Request&) { writeJSON(w, 200, Json{{"ok", true}}); });
    });
    std::string host = "Host: 127.0.0.1:" + std::to_string(srv.port()) + "\r\nX-Token: " + srv.token() + "\r\n\r\n";

    // A window at rest: the counter it sends is the current one. The two
    // alternate over three rounds after a warm-up; each keeps its best round.
    std::string rev = std::to_string(app->Rev());
    std::string pingReq = "GET /api/ping HTTP/1.1\r\n" + host;
    std::string pollReq = "GET /api/state?rev=" + rev + " HTTP/1.1\r\n" + host;
    (void)bench::drive(srv.port(), pingReq, "200", kRequests);
    bench::Load ping, poll;
    auto best = [](bench::Load& b, const bench::Load& l) {
        if (l.perSecond > b.perSecond) b = l;
    };
    for (int round = 0; round < 3; round++) {
        best(ping, bench::drive(srv.port(), pingReq, "200", kRequests));
        best(poll, bench::drive(srv.port(), pollReq, "204", kRequests));
    }
    bool quiet = std::to_string(app->Rev()) == rev;

    std::printf("204 poll vs cheapest guarded route, 8 keep-alive connections, 40000 requests a round, best of 3\n");
    std::printf("  GET /api/ping:          %8.0f requests/s, p50 %.3f ms, p99 %.3f ms, %d failed\n", ping.perSecond,
                ping.p50, ping.p99, ping.failures);
    std::printf("  GET /api/state?rev=%s:  %8.0f requests/s, p50 %.3f ms, p99 %.3f ms, %d failed\n", rev.c_str(),
                poll.perSecond, poll.p50, poll.p99, poll.failures);
    std::printf("  poll cost vs ping:      %.2f× in time per request, %.2f× in p99 (goal: at most 1.20)%s\n",
                ping.perSecond / poll.perSecond, poll.p99 / ping.p99,
                quiet ? "" : "; the counter moved during the run");

    // A work folder with 200 projects of a few clips each.
    std::string video = makeTestVideo(app->WS.Folder("importados"), 1.0, 160, 90);
    if (video.empty()) return 1;
    for (int i = 0; i < 200; i++) {
        auto p =
            app->Projects->Create(Context::background(), "Proyecto " + std::to_string(i), {video, video, video}, "tú");
        if (!p) {
            std::printf("no pude crear el proyecto %d: %s\n", i, p.error().text().c_str());
            return 1;
        }
    }
    std::vector<std::string> files;
    for (const auto& p : app->Projects->List()) files.push_back(app->Projects->path(p.id));

    constexpr int kRuns = 30;
    size_t bytes = 0;
    double readOnce = secondsPerRun(kRuns, [&] {
        bytes = 0;
        for (const auto& f : files) {
            auto text = readFile(f);
            if (!text) continue;
            bytes += text->size();
            auto doc = parseJson(*text);
            if (!doc) std::printf("no se pudo leer %s\n", f.c_str());
        }
    });
    size_t answer = 0;
    double snapshot = secondsPerRun(kRuns, [&] {
        Json snap = gatherSnapshot(srv.server(), app->Rev());
        answer = encodeJson(snap).value_or("").size();
    });
    std::printf("full snapshot of %zu projects (%zu bytes of project files, %zu bytes of answer)\n", files.size(),
                bytes, answer);
    std::printf("  read and parse each file once: %.2f ms\n", readOnce * 1000);
    std::printf("  gather the snapshot and encode: %.2f ms (%.2f× the reading)\n", snapshot * 1000,
                snapshot / readOnce);
    return ping.failures == 0 && poll.failures == 0 ? 0 : 1;
}
