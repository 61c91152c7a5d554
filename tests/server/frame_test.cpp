/*
 * Checks the HTTP frame that surrounds the application's routes: host check, token, method and
 * path answers, JSON reading and writing, body limits, threads and shutdown. Many of the tests
 * start a server with no app behind it and add a few small routes, each built to trigger one
 * behaviour. Others drive HttpServer directly to test binding and stopping, or call writeErr on a
 * bare Response. Threads are coordinated through flags, futures and a condition variable that
 * handlers hold by reference, so these are declared before the server that uses them.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "base/digest.h"
#include "base/gofmt.h"
#include "gen/apierror.h"
#include "http/helpers.h"
#include "server/server.h"
#include "support/http_test.h"

using namespace studio;
using testsupport::call;
using testsupport::get;
using testsupport::LiveServer;

namespace {

// The exact body, final newline included, that a guarded route gives when the token is missing or
// wrong.
constexpr const char* kUnauthorized = "{\"error\":\"sesión inválida; vuelve a abrir Tolvane\"}\n";

// Fields absent from the JSON keep these defaults, so an empty object comes back as an empty name
// and n = 0.
struct Sample {
    std::string name;
    int n = 0;
    static constexpr auto jsonFields() { return std::tuple{field("name", &Sample::name), field("n", &Sample::n)}; }
};

// c is left empty here, so errorCode returns a code that is present but empty, which differs from
// having no code. The answer must then still contain "code":"".
struct CodeDetail : ErrorDetail {
    std::string c;
    std::optional<std::string> errorCode() const override { return c; }
};

// A server with a few guarded test routes beside the real table.
void testRoutes(Server& s) {
    s.route("GET /api/prueba", Access::Token, [](Response& w, Request&) {
        // The value holds <, & and > so that the tests can see them escaped in the JSON.
        writeJSON(w, 200, std::map<std::string, std::string>{{"ok", "<a&b>"}});
    });
    // The 64 is this route's own body limit in bytes, small enough for a test to exceed easily.
    s.route("POST /api/eco", Access::Token, 64, [](Response& w, Request& r) {
        Sample v;
        if (auto e = readBody(r, v); !e) return writeErr(w, 400, e.error());
        writeJSON(w, 200, v);
    });
    // No limit is given here, so the general kBodyLimit applies. The answer carries just the
    // length, to avoid sending 40 MiB back.
    s.route("POST /api/grande", Access::Token, [](Response& w, Request& r) {
        auto e = readBodyJson(r);
        if (!e) return writeErr(w, 400, e.error());
        writeJSON(w, 200, Json{{"len", (*e).get<std::string>().size()}});
    });
    // Leaves the request body unread on purpose, to test what happens to the next request on the
    // same connection.
    s.route("POST /api/ignora", Access::Token, [](Response& w, Request&) { writeJSON(w, 200, Json{{"ok", true}}); });
    s.route("GET /api/nan", Access::Token, [](Response& w, Request&) {
        // JSON has no form for NaN, so encoding this value must fail.
        writeJSON(w, 200, Json{{"x", std::nan("")}});
    });
    s.route("GET /api/falla", Access::Token, [](Response& w, Request&) {
        auto cause = Error("sin saldo").withDetail(std::make_shared<CodeDetail>());
        // The code sits on the inner error, so writeErr has to look through the wrapping to find
        // it.
        writeErr(w, 502, Errorf("generación: %w", cause));
    });
}

}  // namespace

TEST(ServerFrame, OnlyThisServersHostPasses) {
    LiveServer s(nullptr, testRoutes);
    int p = s.port();
    for (std::string host : {Sprintf("127.0.0.1:%d", p), Sprintf("localhost:%d", p)}) {
        auto a = call(p, {.target = "/", .host = host});
        EXPECT_EQ(a.status, 200) << host;
        EXPECT_EQ(a.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(a.header("Referrer-Policy"), "no-referrer");
        // Pins the policy by its length instead of repeating its text. A change to the policy
        // needs this number updated too.
        EXPECT_EQ(a.header("Content-Security-Policy").size(), 340u);
        EXPECT_EQ(a.count("Content-Security-Policy"), 1);
    }
    // Each name differs from the accepted ones in one way: no port, the next port, upper case, the
    // IPv6 loopback, a trailing dot, or a foreign domain. The comparison is therefore exact, with
    // no normalising.
    for (std::string host : {std::string("127.0.0.1"), Sprintf("127.0.0.1:%d", p + 1), Sprintf("LOCALHOST:%d", p),
                             Sprintf("[::1]:%d", p), Sprintf("localhost.:%d", p), Sprintf("evil.com:%d", p)}) {
        // The target is a guarded route and no token is sent, so getting 403 instead of 401 shows
        // that the host is checked before the token.
        auto a = call(p, {.target = "/api/prueba", .host = host});
        EXPECT_EQ(a.status, 403) << host;
        EXPECT_EQ(a.body, "host no permitido\n") << host;
        EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(a.header("X-Content-Type-Options"), "nosniff");
        EXPECT_FALSE(a.has("Content-Security-Policy")) << host;
    }
    // Two Host headers name no host; no Host at all neither.
    auto two = testsupport::rawHttp(p, Sprintf("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nHost: 127.0.0.1:%d\r\n"
                                               "Connection: close\r\n\r\n",
                                               p, p));
    EXPECT_EQ(two.status, 403);
    // HTTP/1.0 permits a request without Host, yet it is refused here all the same.
    auto none = testsupport::rawHttp(p, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(none.status, 403);
}

TEST(ServerFrame, TokenGuardsRoutes) {
    LiveServer s(nullptr, testRoutes);
    int p = s.port();
    const std::string& t = s.token();
    // The cases below rely on this length: 48 letters make a wrong token of the right size, and 47
    // characters a correct but cut one.
    ASSERT_EQ(t.size(), 48u);
    struct Case {
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        int want;
    };
    // The header goes first: if it is present and not empty, it alone decides. The k parameter
    // counts when the header is absent or empty.
    std::vector<Case> cases = {
        {"/api/prueba", {}, 401},
        {"/api/prueba", {{"X-Token", t}}, 200},
        {"/api/prueba?k=" + t, {}, 200},
        {"/api/prueba?k=" + t, {{"X-Token", std::string(48, 'a')}}, 401},  // a wrong header is not made good by k
        {"/api/prueba?k=" + t, {{"X-Token", ""}}, 200},                     // an empty header counts as absent
        {"/api/prueba", {{"X-Token", t.substr(0, 47)}}, 401},
        {"/api/prueba?k=" + t + "0", {}, 401},
        {"/api/prueba?k=", {}, 401},
    };
    for (const auto& c : cases) {
        auto a = get(p, c.target, c.headers);
        EXPECT_EQ(a.status, c.want) << c.target;
        if (c.want == 401) {
            EXPECT_EQ(a.body, kUnauthorized);
            EXPECT_EQ(a.header("Content-Type"), "application/json; charset=utf-8");
            EXPECT_EQ(a.header("Cache-Control"), "no-store");
        } else {
            EXPECT_EQ(a.body, "{\"ok\":\"\\u003ca\\u0026b\\u003e\"}\n");
        }
    }
    // Covers equal strings, a difference in the last byte, and a shorter string that is a prefix
    // of the other.
    EXPECT_TRUE(constantTimeEqual("abc", "abc"));
    EXPECT_FALSE(constantTimeEqual("abc", "abd"));
    EXPECT_FALSE(constantTimeEqual("abc", "ab"));
}

TEST(ServerFrame, UnknownPathsAndMethods) {
    LiveServer s(nullptr, testRoutes);
    int p = s.port();
    auto nf = get(p, "/api/no-existe");
    EXPECT_EQ(nf.status, 404);
    EXPECT_EQ(nf.body, "404 page not found\n");
    EXPECT_EQ(nf.header("Cache-Control"), "no-store");  // answered by the web folder

    // Sent without a token: the wrong method is answered with 405 before the token is looked at.
    auto m = call(p, {.method = "POST", .target = "/api/prueba"});
    EXPECT_EQ(m.status, 405);
    // A GET route also accepts HEAD, so both are listed although just GET was registered.
    EXPECT_EQ(m.header("Allow"), "GET, HEAD");
    auto d = call(p, {.method = "DELETE", .target = "/cualquier/cosa"});
    EXPECT_EQ(d.status, 405);
    EXPECT_EQ(d.header("Allow"), "GET, HEAD");
    auto put = call(p, {.method = "PUT", .target = "/api/eco"});
    EXPECT_EQ(put.header("Allow"), "GET, HEAD, POST");  // "GET /" takes every path

    // HEAD runs the GET handler and sends no body.
    auto h = call(p, {.method = "HEAD", .target = "/api/prueba", .headers = {{"X-Token", s.token()}}});
    EXPECT_EQ(h.status, 200);
    // The length of the body that GET would send: each of the three escaped characters takes six
    // bytes, 18 in total, and the other 12 include the final newline.
    EXPECT_EQ(h.header("Content-Length"), "30");
    EXPECT_TRUE(h.body.empty());

    // Dot segments are answered with the cleaned path.
    auto r = get(p, "/x/../api/prueba?k=1");
    // k=1 is not a valid token, so the redirect is given before the token check, and the query is
    // carried over.
    EXPECT_EQ(r.status, 301);
    EXPECT_EQ(r.header("Location"), "/api/prueba?k=1");
}

TEST(ServerFrame, EmbeddedWebFolder) {
    LiveServer s;
    int p = s.port();
    auto page = get(p, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.header("Cache-Control"), "no-store");
    EXPECT_NE(page.body.find("<title>Tolvane</title>"), std::string::npos);
    auto idx = get(p, "/index.html");
    // The page has one address: asking for index.html by name leads back to its folder.
    EXPECT_EQ(idx.status, 301);
    EXPECT_EQ(idx.header("Location"), "./");
    // Range ends are inclusive, so 0-4 asks for five bytes.
    auto part = get(p, "/", {{"Range", "bytes=0-4"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "<!doc");
}

TEST(ServerFrame, JsonAnswersAndErrors) {
    LiveServer s(nullptr, testRoutes);
    int p = s.port();
    std::vector<std::pair<std::string, std::string>> tok = {{"X-Token", s.token()}};

    // An encoding failure is told as one, never as an empty 200.
    auto nan = get(p, "/api/nan", tok);
    // The handler asked for 200, so the value has to be encoded before the status is settled.
    EXPECT_EQ(nan.status, 500);
    EXPECT_EQ(nan.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_NE(nan.body.find("\"error\":\"no se pudo preparar la respuesta: json: unsupported value"),
              std::string::npos);

    // A wrapped provider error keeps its code, also an empty one, before the text.
    auto f = get(p, "/api/falla", tok);
    EXPECT_EQ(f.status, 502);
    EXPECT_EQ(f.body, "{\"code\":\"\",\"error\":\"generación: sin saldo\"}\n");

    // No server is involved here. An error without a code gives an answer with no "code" key at
    // all, unlike the empty code above.
    Response w;
    writeErr(w, 400, Error("datos inválidos"));
    EXPECT_EQ(w.body(), "{\"error\":\"datos inválidos\"}\n");
    EXPECT_EQ(w.status(), 400);
}

TEST(ServerFrame, ReadBodyRules) {
    LiveServer s(nullptr, testRoutes);
    int p = s.port();
    std::vector<std::pair<std::string, std::string>> tok = {{"X-Token", s.token()}};
    struct Case {
        std::string body;
        int status;
        std::string want;
    };
    // The first case matches a key regardless of case, skips an unknown key and lets the last
    // duplicate win, so n ends as 3. Text after the first complete value is ignored. An empty body
    // reads as "EOF", while a value that breaks off reads as "unexpected EOF".
    std::vector<Case> cases = {
        {"{\"NAME\":\"x\",\"otro\":1,\"n\":2,\"n\":3}", 200, "{\"name\":\"x\",\"n\":3}\n"},
        {"{} y lo que sea", 200, "{\"name\":\"\",\"n\":0}\n"},
        {"", 400, "{\"error\":\"EOF\"}\n"},
        {"{\"name\":", 400, "{\"error\":\"unexpected EOF\"}\n"},
        // The route reads 64 bytes: a longer value is cut and so incomplete.
        {"{\"name\":\"" + std::string(100, 'a') + "\"}", 400, "{\"error\":\"unexpected EOF\"}\n"},
        {"{\"n\":\"tres\"}", 400, ""},
    };
    for (const auto& c : cases) {
        auto a = call(p, {.method = "POST", .target = "/api/eco", .headers = tok, .body = c.body});
        EXPECT_EQ(a.status, c.status) << c.body;
        // An empty want means that just the status is checked, leaving the wording of the type
        // error open.
        if (!c.want.empty()) {
            EXPECT_EQ(a.body, c.want) << c.body;
        }
    }

    // 40 MiB is read and no more.
    std::string fits = "\"" + std::string(kBodyLimit - 2, 'x') + "\"";
    // With its two quotes the value is exactly kBodyLimit bytes long. The two spaces after it lie
    // past the limit and do no harm, because the value is already complete.
    auto ok = call(p, {.method = "POST", .target = "/api/grande", .headers = tok, .body = fits + "  "});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, Sprintf("{\"len\":%d}\n", kBodyLimit - 2));
    // One letter more makes kBodyLimit + 1 bytes, so the closing quote falls outside what is read
    // and the string never ends.
    std::string over = "\"" + std::string(kBodyLimit - 1, 'x') + "\"";
    auto big = call(p, {.method = "POST", .target = "/api/grande", .headers = tok, .body = over});
    EXPECT_EQ(big.status, 400);
    EXPECT_EQ(big.body, "{\"error\":\"unexpected EOF\"}\n");
}

TEST(ServerFrame, UnreadBodiesLeaveTheConnectionUsable) {
    LiveServer s(nullptr, testRoutes);
    httplib::Client c("127.0.0.1", s.port());
    c.set_keep_alive(true);
    httplib::Headers tok = {{"X-Token", s.token()}};
    // The sizes run from ten bytes to 3 MiB (3 × 1048576). Whatever the handler left unread must
    // not be taken for the start of the next request, which is why a second post with a known
    // answer follows each one.
    for (size_t size : {size_t(10), size_t(100000), size_t(3) << 20}) {
        auto r1 = c.Post("/api/ignora", tok, std::string(size, 'z'), "application/json");
        ASSERT_TRUE(r1) << size;
        EXPECT_EQ(r1->status, 200);
        auto r2 = c.Post("/api/eco", tok, "{\"name\":\"b\"}", "application/json");
        ASSERT_TRUE(r2) << size;
        EXPECT_EQ(r2->body, "{\"name\":\"b\",\"n\":0}\n") << size;
    }
}

TEST(ServerFrame, ABlockedRequestDoesNotStallTheOthers) {
    // Declared before the server because its handler uses them by reference and they must outlive
    // it.
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> waiting{0};
    LiveServer s(nullptr, [&](Server& srv) {
        testRoutes(srv);
        srv.route("GET /api/espera", Access::Token, [&](Response& w, Request&) {
            // Counted before taking the lock, so the test can tell that the handler has been
            // entered.
            waiting++;
            std::unique_lock lk(mu);
            cv.wait(lk, [&] { return release; });
            writeJSON(w, 200, Json{{"ok", true}});
        });
    });
    int p = s.port();
    std::vector<std::pair<std::string, std::string>> tok = {{"X-Token", s.token()}};
    // More blocked requests than the library's pool would have threads.
    std::vector<std::future<testsupport::HttpAnswer>> blocked;
    // The async policy gives each request a thread of its own. With the default policy a call
    // could be deferred until get(), and the wait below would never end.
    for (int i = 0; i < 20; i++) blocked.push_back(std::async(std::launch::async, [&] { return get(p, "/api/espera", tok); }));
    while (waiting < 20) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // These answers must arrive while the twenty handlers are still held.
    for (int i = 0; i < 5; i++) EXPECT_EQ(get(p, "/api/prueba", tok).status, 200);
    {
        // The flag changes under the same mutex that the handlers wait on, so none can check it,
        // miss the notification and then sleep for good.
        std::lock_guard lk(mu);
        release = true;
    }
    cv.notify_all();
    for (auto& f : blocked) EXPECT_EQ(f.get().status, 200);
}

TEST(ServerFrame, APortInUseIsRefused) {
    HttpServer a([](Response& w, Request&) { w.write("a"); });
    // Port 0 lets the system pick a free port, and bind returns the one chosen. Binding is enough
    // to hold it: this server is never started.
    auto pa = a.bind("127.0.0.1", 0);
    ASSERT_TRUE(pa);
    HttpServer b([](Response& w, Request&) { w.write("b"); });
    // The failed bind comes back as an error value and leaves b usable, since it is bound again
    // below.
    auto pb = b.bind("127.0.0.1", *pa);
    ASSERT_FALSE(pb);
    EXPECT_NE(pb.error().text().find("address already in use"), std::string::npos) << pb.error().text();
    // Any free port still works.
    EXPECT_TRUE(b.bind("127.0.0.1", 0));
}

TEST(ServerFrame, ShutdownEndsServingAndWaitsBriefly) {
    std::atomic<bool> inHandler{false};
    std::promise<void> letGo;
    // A shared future lets more than one handler wait on the same gate.
    auto gate = letGo.get_future().share();
    HttpServer http([&](Response& w, Request&) {
        // Set before waiting, so that the shutdown below starts with a request truly under way.
        inHandler = true;
        gate.wait();
        w.write("fin");
    });
    int port = *http.bind("127.0.0.1", 0);
    http.start(nullptr);
    auto pending = std::async(std::launch::async, [&] {
        return testsupport::rawHttp(port, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    });
    while (!inHandler) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto t0 = std::chrono::steady_clock::now();
    // The handler is still held by the gate, so shutdown can return only by giving up after its
    // limit. The 5.0 seconds allowed below are far above 0.3, leaving room for a slow machine.
    http.shutdown(0.3);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(http.active(), 1);  // still under way: shutdown does not wait past its limit
    // Opened after shutdown has returned: the request already under way must still finish and
    // deliver its body.
    letGo.set_value();
    EXPECT_EQ(pending.get().body, "fin");
    // No new connections are taken.
    EXPECT_ANY_THROW(testsupport::rawHttp(port, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
}

TEST(ServerFrame, ProviderErrorsCarryTheirCode) {
    APIError e;
    e.Status = 429;
    e.Code = "rate_limited";
    Response w;
    // The provider error is wrapped in another message, and its code must still reach the answer
    // as a separate field.
    writeErr(w, 502, Errorf("no se pudo generar: %w", e.toError()));
    auto j = parseJson(w.body());
    ASSERT_TRUE(j);
    EXPECT_EQ((*j)["code"], "rate_limited");
    // Checks that the code comes before the text. The rest of the message is left open because it
    // comes from toError.
    EXPECT_TRUE(w.body().starts_with("{\"code\":\"rate_limited\",\"error\":\"no se pudo generar: "));
}

TEST(ServerFrame, AListenerThatNeverServedFreesItsPort) {
    int port;
    {
        // The inner scope destroys this server after it was bound but never started, a path where
        // no serving loop exists to close the listener.
        HttpServer a([](Response&, Request&) {});
        port = *a.bind("127.0.0.1", 0);
    }
    HttpServer b([](Response&, Request&) {});
    // Binding the same number succeeds only if the destructor released the port.
    EXPECT_TRUE(b.bind("127.0.0.1", port));
}
