/*
 * Serves files from a temporary folder through a live loopback server and checks the answers of
 * serveFile: type, ranges, conditions and large bodies. A test first makes a Files folder and
 * fills it with put, then starts a LiveServer whose single route joins the query value f to that
 * folder. The route holds the folder by reference, so Files must be declared before the server:
 * destruction runs in reverse, and the server goes before its files do. The last test calls the
 * HTTP date functions directly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "base/files.h"
#include "base/gofmt.h"
#include "http/helpers.h"
#include "server/server.h"
#include "support/http_test.h"

using namespace studio;
using testsupport::get;
using testsupport::LiveServer;

namespace {

struct Files {
    // The random suffix keeps test runs going on at the same time out of each other's folders.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tolvane-sf-" + randHex(6));
    Files() { std::filesystem::create_directories(dir); }
    ~Files() { std::filesystem::remove_all(dir); }
    std::string put(const std::string& name, const std::string& data, int64_t mtime = 1700000000) {
        auto p = (dir / name).string();
        EXPECT_TRUE(writeFile(p, data));
        // The time is set after the write, which would otherwise replace it with the present. It
        // is in whole seconds, as HTTP dates are, so the conditional requests can compare for
        // equality.
        struct utimbuf t {time_t(mtime), time_t(mtime)};
        utime(p.c_str(), &t);
        return p;
    }
};

}  // namespace

TEST(ServeFile, ContentTypes) {
    Files f;
    // The PNG signature followed by filler, stored under a name without an extension, so that the
    // type can come only from the content.
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(20, '\0');
    f.put("x.MOV", "movie");
    f.put("a.json", "{}");
    f.put("sin-extension", png);
    f.put("notas", "hola, texto");
    f.put("raro.qqq", std::string("\x01\x02\x03", 3));
    f.put("pagina.xhtml", "<html></html>");
    LiveServer s(nullptr, [&f](Server& srv) {
        srv.route("GET /api/archivo", Access::Open,
                  [&f](Response& w, Request& r) { serveFile(w, r, (f.dir / r.query("f")).string()); });
    });
    // The extension decides first, whatever its case: x.MOV is video/quicktime although it holds
    // plain text. Without a known extension the bytes decide, and control bytes such as those of
    // raro.qqq give application/octet-stream.
    struct {
        const char* file;
        const char* type;
    } cases[] = {
        {"x.MOV", "video/quicktime"},
        {"a.json", "application/json; charset=utf-8"},
        {"sin-extension", "image/png"},
        {"notas", "text/plain; charset=utf-8"},
        {"raro.qqq", "application/octet-stream"},
        {"pagina.xhtml", "application/xhtml+xml"},
    };
    for (const auto& c : cases) {
        auto a = get(s.port(), std::string("/api/archivo?f=") + c.file);
        EXPECT_EQ(a.status, 200) << c.file;
        EXPECT_EQ(a.header("Content-Type"), c.type) << c.file;
    }
    auto missing = get(s.port(), "/api/archivo?f=nada.mp4");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "404 page not found\n");
    EXPECT_EQ(missing.header("Content-Type"), "text/plain; charset=utf-8");
    // "." is the folder itself, which exists but is answered like a missing file, not with a
    // listing.
    auto folder = get(s.port(), "/api/archivo?f=.");
    EXPECT_EQ(folder.status, 404);
}

TEST(ServeFile, RangesAndConditions) {
    Files f;
    std::string data;
    // The alphabet repeats every 26 bytes, so a slice shows where it was cut: offset 10 is 'k',
    // and bytes 10-12 read "klm".
    for (int i = 0; i < 1000; i++) data += char('a' + i % 26);
    f.put("clip.mp4", data, 1700000000);
    LiveServer s(nullptr, [&f](Server& srv) {
        srv.route("GET /api/archivo", Access::Open,
                  [&f](Response& w, Request& r) { serveFile(w, r, (f.dir / r.query("f")).string()); });
    });
    int p = s.port();
    const std::string url = "/api/archivo?f=clip.mp4";

    auto whole = get(p, url);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, data);
    EXPECT_EQ(whole.header("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
    EXPECT_FALSE(whole.has("Cache-Control"));

    // Both ends of a range count, so 0-9 is ten bytes.
    auto r = get(p, url, {{"Range", "bytes=0-9"}});
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.body, data.substr(0, 10));
    EXPECT_EQ(r.header("Content-Range"), "bytes 0-9/1000");
    EXPECT_EQ(r.header("Content-Type"), "video/mp4");

    // Without a first number the range counts from the end: the last 5 of 1000 bytes start at 995.
    auto tailr = get(p, url, {{"Range", "bytes=-5"}});
    EXPECT_EQ(tailr.body, data.substr(995));
    auto open = get(p, url, {{"Range", "bytes=990-"}});
    EXPECT_EQ(open.body, data.substr(990));

    // The last valid offset is 999, so a range starting at 1000 overlaps nothing. The 416 answer
    // still gives the size, for the client to ask again.
    auto past = get(p, url, {{"Range", "bytes=1000-1010"}});
    EXPECT_EQ(past.status, 416);
    EXPECT_EQ(past.header("Content-Range"), "bytes */1000");
    EXPECT_EQ(past.body, "invalid range: failed to overlap\n");
    auto bad = get(p, url, {{"Range", "bytes=9-2"}});
    EXPECT_EQ(bad.status, 416);

    auto multi = get(p, url, {{"Range", "bytes=0-1,10-12"}});
    EXPECT_EQ(multi.status, 206);
    std::string ct = multi.header("Content-Type");
    ASSERT_TRUE(ct.starts_with("multipart/byteranges; boundary="));
    // The server picks the boundary, so it is read from the header before the expected body can be
    // built around it.
    std::string b = ct.substr(ct.find('=') + 1);
    EXPECT_EQ(multi.body, "--" + b + "\r\nContent-Range: bytes 0-1/1000\r\nContent-Type: video/mp4\r\n\r\nab\r\n--" + b +
                              "\r\nContent-Range: bytes 10-12/1000\r\nContent-Type: video/mp4\r\n\r\nklm\r\n--" + b +
                              "--\r\n");

    // A date equal to the file's counts as unchanged; one second earlier, below, brings the whole
    // file.
    auto same = get(p, url, {{"If-Modified-Since", "Tue, 14 Nov 2023 22:13:20 GMT"}});
    EXPECT_EQ(same.status, 304);
    EXPECT_TRUE(same.body.empty());
    EXPECT_FALSE(same.has("Content-Type"));
    auto older = get(p, url, {{"If-Modified-Since", "Tue, 14 Nov 2023 22:13:19 GMT"}});
    EXPECT_EQ(older.status, 200);
    auto unmod = get(p, url, {{"If-Unmodified-Since", "Mon, 13 Nov 2023 00:00:00 GMT"}});
    EXPECT_EQ(unmod.status, 412);
    // The If-Range date is not the file's, so the range is dropped and the answer is the full 200,
    // not an error.
    auto ifRange = get(p, url, {{"Range", "bytes=0-9"}, {"If-Range", "Mon, 13 Nov 2023 00:00:00 GMT"}});
    EXPECT_EQ(ifRange.status, 200);
    EXPECT_EQ(ifRange.body.size(), 1000u);

    auto head = testsupport::call(p, {.method = "HEAD", .target = url});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), "1000");
    EXPECT_TRUE(head.body.empty());
}

TEST(ServeFile, LargeFilesStream) {
    Files f;
    std::string data(5 << 20, '\0');
    // The pattern repeats every 251 bytes, a prime, so a block of a power-of-two size that was
    // lost or sent twice would shift the contents and show.
    for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 7 % 251);
    f.put("grande.bin", data);
    LiveServer s(nullptr, [&f](Server& srv) {
        srv.route("GET /api/archivo", Access::Open,
                  [&f](Response& w, Request& r) { serveFile(w, r, (f.dir / r.query("f")).string()); });
    });
    auto a = get(s.port(), "/api/archivo?f=grande.bin");
    EXPECT_EQ(a.header("Content-Type"), "application/octet-stream");
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
    EXPECT_TRUE(a.body == data);
    auto part = get(s.port(), "/api/archivo?f=grande.bin", {{"Range", "bytes=3000000-3000099"}});
    EXPECT_TRUE(part.body == data.substr(3000000, 100));
}

TEST(ServeFile, HttpDates) {
    auto t = parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->unix(), 784111777);
    // The two older HTTP forms must give the same instant: the two-digit year 94 is read as 1994,
    // and the third form pads a one-digit day with a space. httpDate writes the first form.
    EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT")->unix(), 784111777);
    EXPECT_EQ(parseHttpDate("Sun Nov  6 08:49:37 1994")->unix(), 784111777);
    EXPECT_FALSE(parseHttpDate("ayer"));
    EXPECT_EQ(httpDate(Time::fromUnix(784111777)), "Sun, 06 Nov 1994 08:49:37 GMT");
}
