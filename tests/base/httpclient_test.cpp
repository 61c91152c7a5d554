/*
 * Runs HttpClient against a FakeServer in the same process. A test scripts an answer for a method
 * and path, sends a request, and then looks both at the result and at the requests the server
 * recorded. That second look proves what was put on the wire, or that nothing was sent at all.
 * Failures are checked by kind, which callers can branch on, and by text, which people read. The
 * last test lays out a multipart body without any network.
 */
#include "base/httpclient.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/conexion.h"
#include "base/files.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "support/fake_server.h"
#include "support/sandbox.h"

using namespace studio;
using namespace studio::testing;

TEST(HttpClient, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
    FakeServer fake;
    FakeResponse r = FakeResponse::json(201, R"({"ok":true})");
    r.headers = {{"Retry-After", "7"}, {"X-Extra", "a b"}};
    fake.script("PUT", "/things/1", r);

    HttpClient c;
    // The script was registered for the bare path; the query plays no part in the match and is
    // recorded apart from it.
    HttpRequest req{.method = "PUT", .url = fake.url() + "/things/1?x=1", .headers = {{"X-Key", "v"}}, .body = "hola"};
    req.headers.push_back({"Content-Type", "text/plain"});
    auto resp = c.send(Context::background(), req);
    ASSERT_TRUE(resp) << resp.error().text();
    EXPECT_EQ(resp->status, 201);
    EXPECT_EQ(resp->body, R"({"ok":true})");
    // Header names are looked up without regard to case: the server sent Retry-After.
    EXPECT_EQ(resp->header("retry-after"), "7");
    EXPECT_EQ(resp->header("X-Extra"), "a b");
    EXPECT_FALSE(resp->truncated);

    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].path, "/things/1");
    EXPECT_EQ(seen[0].query, "x=1");
    EXPECT_EQ(seen[0].body, "hola");
    EXPECT_EQ(seen[0].header("X-Key"), "v");
    EXPECT_EQ(seen[0].header("Content-Type"), "text/plain");
    // curl's own defaults stay out unless asked for.
    EXPECT_FALSE(seen[0].hasHeader("Expect"));
    EXPECT_FALSE(seen[0].hasHeader("Accept"));
}

TEST(HttpClient, PostWithoutTypeSendsNoFormType) {
    FakeServer fake;
    fake.script("POST", "/p", FakeResponse::json(200, "{}"));
    auto resp = HttpClient().send(Context::background(), {.method = "POST", .url = fake.url() + "/p", .body = "a=b"});
    ASSERT_TRUE(resp);
    // Left alone, curl labels a POST body as application/x-www-form-urlencoded, which would
    // misdescribe a body whose type the caller did not state.
    EXPECT_FALSE(fake.requests().at(0).hasHeader("Content-Type"));
}

TEST(HttpClient, AnswerOverTheCapIsCutAndMarked) {
    FakeServer fake;
    fake.script("GET", "/big", FakeResponse::text(200, std::string(100000, 'x')));
    // Going over the cap is not an error: the call succeeds with the real status, the first 1000
    // of 100000 bytes and the truncated flag, so a caller that needs the whole body has to look at
    // that flag.
    auto resp = HttpClient().send(Context::background(), {.url = fake.url() + "/big", .maxBody = 1000});
    ASSERT_TRUE(resp) << resp.error().text();
    EXPECT_EQ(resp->status, 200);
    EXPECT_EQ(resp->body.size(), 1000u);
    EXPECT_TRUE(resp->truncated);

    // A body of exactly the cap is complete; the flag needs at least one byte beyond it.
    auto exact = HttpClient().send(Context::background(), {.url = fake.url() + "/big", .maxBody = 100000});
    ASSERT_TRUE(exact);
    EXPECT_FALSE(exact->truncated);
}

TEST(HttpClient, SinkReceivesTheBodyAndItsErrorStops) {
    FakeServer fake;
    fake.script("GET", "/f", FakeResponse::text(200, "contenido"));
    std::string got;
    HttpRequest req{.url = fake.url() + "/f"};
    // The body may arrive in several pieces, so the sink appends. With a sink set, resp->body
    // stays empty and the bytes are not held twice.
    req.sink = [&](std::string_view b) -> Result<void> {
        got += b;
        return {};
    };
    auto resp = HttpClient().send(Context::background(), req);
    ASSERT_TRUE(resp);
    EXPECT_EQ(got, "contenido");
    EXPECT_TRUE(resp->body.empty());

    // An error from the sink ends the transfer and comes back with its own text, without the Get
    // "url" prefix that transport errors carry.
    req.sink = [](std::string_view) -> Result<void> { return fail("disco lleno"); };
    auto bad = HttpClient().send(Context::background(), req);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "disco lleno");
}

TEST(HttpClient, TransportFailuresAreErrorsNamingTheRequest) {
    FakeServer fake;
    FakeResponse cut = FakeResponse::json(200, R"({"id":"123456"})");
    // A 200 status alone does not make a success: when the transfer breaks off, the caller gets an
    // error and not a partial body.
    cut.cut = true;
    fake.script("GET", "/cut", cut);
    auto r = HttpClient().send(Context::background(), {.url = fake.url() + "/cut"});
    ASSERT_FALSE(r);
    EXPECT_TRUE(hasPrefix(r.error().text(), "Get \"" + fake.url() + "/cut\": ")) << r.error().text();

    // Nothing listens on a port whose server has gone.
    std::string gone;
    {
        FakeServer tmp;
        gone = tmp.url();
    }
    auto refused = HttpClient().send(Context::background(), {.method = "POST", .url = gone + "/x"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "No se pudo conectar con " + gone.substr(7)) << refused.error().text();
    EXPECT_TRUE(refused.error().is(kSinConexion));

    // curl itself can read file URLs, so the client has to refuse the scheme or a URL could open
    // local files.
    auto scheme = HttpClient().send(Context::background(), {.url = "file:///etc/passwd"});
    EXPECT_FALSE(scheme);
}

TEST(HttpClient, ANameThatDoesNotResolveSaysThereIsNoConnectionAndLogsTheRequest) {
    Sandbox sb;
    std::string logPath = sb.sub("brenk.log");
    ASSERT_TRUE(logToFile(logPath, false));
    // A reserved name (.invalid) with a label longer than DNS allows: no
    // resolver can answer it, so the lookup fails at once on any machine.
    std::string host = std::string(70, 'a') + ".invalid";
    auto r = HttpClient().send(Context::background(), {.url = "https://" + host + "/v1/audio/?q=lluvia&key=k1"});
    // The log is closed before it is read back and before the first ASSERT can leave the test, so
    // the sink does not stay open on a file of this sandbox.
    logClose();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "No hay conexión a internet");
    EXPECT_TRUE(r.error().is(kSinConexion));
    std::string log = *readFile(logPath);
    // The closing quote right after the path shows that the query was removed before logging,
    // which keeps the key out of the file.
    EXPECT_NE(log.find("Get \"https://" + host + "/v1/audio/\": "), std::string::npos) << log;
    // First and last positions differ only if the host appears at least twice: once in the URL and
    // once in curl's message.
    EXPECT_NE(log.find(host), log.rfind(host)) << "curl's own words name the host too: " << log;
    EXPECT_EQ(log.find("k1"), std::string::npos) << log;
}

TEST(HttpClient, HeaderValuesWithLineBreaksAreRefused) {
    FakeServer fake;
    // Written as it is, the value would end its line and start a second header, X-Injected. The
    // request is refused before anything reaches the server, hence the count of zero.
    auto r =
        HttpClient().send(Context::background(), {.url = fake.url() + "/", .headers = {{"X-A", "v\r\nX-Injected: 1"}}});
    ASSERT_FALSE(r);
    EXPECT_TRUE(contains(r.error().text(), "invalid header field value for \"X-A\"")) << r.error().text();
    EXPECT_EQ(fake.count(), 0u);
}

TEST(HttpClient, CancelAbortsAWaitingTransfer) {
    FakeServer fake;
    FakeResponse slow = FakeResponse::json(200, "{}");
    slow.delay = 60;
    fake.script("GET", "/slow", slow);
    auto [ctx, cancel] = withCancel(Context::background());
    // The thread waits until the server has recorded the request, so the cancel lands during the
    // wait for the answer and not before the send.
    std::thread t([cancel = cancel, &fake] {
        while (fake.count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel();
    });
    double t0 = monotonicSeconds();
    auto r = HttpClient().send(ctx, {.url = fake.url() + "/slow"});
    // The join comes before the first ASSERT: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the process.
    t.join();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(kCanceled));
    EXPECT_EQ(r.error().text(), "Get \"" + fake.url() + "/slow\": context canceled");
    EXPECT_LT(monotonicSeconds() - t0, 30.0);

    // An ended context sends nothing.
    fake.clearRequests();
    auto again = HttpClient().send(ctx, {.url = fake.url() + "/slow"});
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().is(kCanceled));
    EXPECT_EQ(fake.count(), 0u);
}

TEST(HttpClient, DeadlinesOfContextAndClientAreDeadlineErrors) {
    FakeServer fake;
    FakeResponse slow = FakeResponse::json(200, "{}");
    slow.delay = 60;
    fake.script("GET", "/slow", slow);

    auto [ctx, cancel] = withTimeout(Context::background(), 0.2);
    CancelOnExit c{cancel};
    auto r = HttpClient().send(ctx, {.url = fake.url() + "/slow"});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(kDeadlineExceeded));

    // The context has no deadline here, so the limit is the client's own. Both limits give the
    // same kind, and only the text "Client.Timeout" tells them apart.
    auto own = HttpClient(0.2).send(Context::background(), {.url = fake.url() + "/slow"});
    ASSERT_FALSE(own);
    EXPECT_TRUE(own.error().is(kDeadlineExceeded));
    EXPECT_TRUE(contains(own.error().text(), "Client.Timeout")) << own.error().text();
}

TEST(HttpClient, FollowsRedirects) {
    FakeServer fake;
    FakeResponse moved = FakeResponse::text(302, "");
    // The Location has no host, so it is resolved against the URL of the request. The caller sees
    // the final 200 and not the 302.
    moved.headers = {{"Location", "/there"}};
    fake.script("GET", "/here", moved);
    fake.script("GET", "/there", FakeResponse::text(200, "llegó"));
    auto r = HttpClient().send(Context::background(), {.url = fake.url() + "/here"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "llegó");
}

TEST(MultipartForm, LaysOutPartsAsGoDoes) {
    // A fixed boundary makes the whole body predictable, so it can be compared byte for byte. In
    // header values a quote in a field name is escaped, while the line break in the file name is
    // dropped, since it would split the header.
    MultipartForm f("B");
    f.addField("a\"b", "1");
    f.addPart(
        {{"Content-Disposition", "form-data; name=\"file\"; filename=\"x\r\n.png\""}, {"Content-Type", "image/png"}},
        "PNG");
    EXPECT_EQ(f.contentType(), "multipart/form-data; boundary=B");
    EXPECT_EQ(f.body(),
              "--B\r\nContent-Disposition: form-data; name=\"a\\\"b\"\r\n\r\n1"
              "\r\n--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.png\"\r\n"
              "Content-Type: image/png\r\n\r\nPNG\r\n--B--\r\n");
    EXPECT_EQ(MultipartForm().boundary().size(), 60u);
}
