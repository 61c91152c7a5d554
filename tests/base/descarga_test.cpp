/*
 * Exercises the downloads against a scripted local server. A file is written under a ".part" name
 * and takes its final place only when complete, so a failure leaves the earlier file untouched and
 * no partial behind. The verified variant adds a digest check before that last step, with
 * ".verificar" as its temporary name. The helpers that hash a file and pick the host out of an
 * address are checked at the end.
 */
#include "base/descarga.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "base/digest.h"
#include "base/files.h"
#include "base/strings.h"
#include "support/fake_server.h"
#include "support/tempdir.h"

using namespace studio;
using namespace studio::testing;

namespace {

// The marker for a file that cannot be read keeps a missing file apart from an empty one, which
// matters for the empty download.
std::string leer(const std::string& path) {
    return readFile(path).value_or("<falta>");
}

}  // namespace

TEST(Descarga, FailuresLeaveTheOldFileAndNoPartial) {
    FakeServer fake;
    fake.script("GET", "/no", FakeResponse::text(404, "no hay"));
    FakeResponse cortada = FakeResponse::text(200, std::string(2048, 'x'));
    cortada.cut = true;  // the headers promise 2 KB; 1 KB comes
    fake.script("GET", "/cortada", cortada);
    struct Caso {
        std::string path, prefijo;
    };
    const std::vector<Caso> casos{
        {"/no", "no pude descargar: 404 Not Found"},
        {"/cortada", "la descarga se cortó: "},
    };
    // Each case gets its own folder with an earlier file in it, so leftovers of one cannot hide a
    // failure of the other.
    for (const auto& c : casos) {
        TempDir dir;
        std::string dest = dir.join("sub/herramienta");
        ASSERT_TRUE(mkdirAll(dir.join("sub")));
        ASSERT_TRUE(writeFile(dest, "la anterior"));
        auto r = downloadFileTope(Context::background(), fake.url() + c.path, dest, 30);
        ASSERT_FALSE(r) << c.path;
        // Only the start is compared, because after a cut connection the message goes on with a
        // detail that may vary.
        EXPECT_TRUE(hasPrefix(r.error().text(), c.prefijo)) << r.error().text();
        EXPECT_EQ(leer(dest), "la anterior") << c.path;
        EXPECT_FALSE(fileExists(dest + ".part")) << c.path;
    }
}

TEST(Descarga, NoServerIsNoAnswer) {
    int port;
    {
        // The server lives just long enough to give a port that was free; once it is destroyed,
        // nothing listens there and the connection fails.
        FakeServer gone;
        port = gone.port();
    }
    TempDir dir;
    auto r =
        downloadFileTope(Context::background(), "http://127.0.0.1:" + std::to_string(port) + "/x", dir.join("f"), 10);
    ASSERT_FALSE(r);
    EXPECT_TRUE(hasPrefix(r.error().text(), "no pude descargar: ")) << r.error().text();
    EXPECT_FALSE(fileExists(dir.join("f.part")));
}

TEST(Descarga, ArrivesWholeExecutableWithProgress) {
    FakeServer fake;
    std::string body = randBytes(600000);  // more than one piece, and nothing to compress
    fake.script("GET", "/bin", FakeResponse::text(200, body));
    fake.script("GET", "/vacio", FakeResponse::text(200, ""));
    TempDir dir;
    std::vector<double> seen;
    // Neither nuevo nor dentro exists, so the download has to make the folders on the way to its
    // destination.
    std::string dest = dir.join("nuevo/dentro/bin");
    ASSERT_TRUE(
        downloadFileTope(Context::background(), fake.url() + "/bin", dest, 30, [&](double f) { seen.push_back(f); }));
    EXPECT_EQ(leer(dest), body);
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    // The file must come out executable, since what is downloaded this way may be a program to
    // run.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_FALSE(seen.empty());  // the first piece always reports
    // Progress is a fraction of the whole, above 0 and at most 1.
    for (double f : seen) {
        EXPECT_GT(f, 0);
        EXPECT_LE(f, 1);
    }
    // An empty body is a complete download, not a cut one: the file must exist and be empty. No
    // progress callback is given here.
    ASSERT_TRUE(downloadFileTope(Context::background(), fake.url() + "/vacio", dir.join("vacio"), 30));
    EXPECT_EQ(leer(dir.join("vacio")), "");
}

TEST(Descarga, VerifiedOnlyWithTheExpectedDigest) {
    FakeServer fake;
    fake.script("GET", "/tool", FakeResponse::text(200, "contenido revisado"));
    std::string sum = sha256Hex("contenido revisado");
    TempDir dir;
    std::string dest = dir.join("tool");
    ASSERT_TRUE(writeFile(dest, "la anterior"));

    for (std::string want : {std::string(), std::string(64, '0')}) {
        auto r = downloadVerified(Context::background(), fake.url() + "/tool", dest, want);
        ASSERT_FALSE(r);
        // The message names the host with its port, so the user can see where the rejected file
        // came from.
        EXPECT_EQ(r.error().text(), "el archivo que llegó de 127.0.0.1:" + std::to_string(fake.port()) +
                                        " no es el esperado (huella distinta); no se instaló");
        EXPECT_EQ(leer(dest), "la anterior");
        EXPECT_FALSE(fileExists(dest + ".verificar"));
        EXPECT_FALSE(fileExists(dest + ".verificar.part"));
    }
    std::string upper;
    // The digest is given in capitals to show that the comparison ignores case. toupper needs a
    // value in the range of unsigned char, hence the cast.
    for (char c : sum) upper += char(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(downloadVerified(Context::background(), fake.url() + "/tool", dest, upper));
    EXPECT_EQ(leer(dest), "contenido revisado");
    EXPECT_FALSE(fileExists(dest + ".verificar"));
}

TEST(Descarga, DigestsAndHosts) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.join("abc"), "abc"));
    EXPECT_EQ(sha256File(dir.join("abc")).value_or(""),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto missing = sha256File(dir.join("no"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(contains(missing.error().text(), "no such file")) << missing.error().text();

    // hostOf keeps the port but drops the user before the "@". Without a scheme or without a host,
    // it answers "internet", a word that still fits in a message.
    const std::vector<std::pair<std::string, std::string>> hosts{
        {"https://github.com/yt-dlp/yt-dlp/releases", "github.com"},
        {"http://127.0.0.1:8080/x?y", "127.0.0.1:8080"},
        {"https://user@host.example/p", "host.example"},
        {"herramienta.exe", "internet"},
        {"://sin-esquema", "internet"},
        {"http:///solo-ruta", "internet"},
        {"", "internet"},
    };
    for (const auto& [url, host] : hosts) EXPECT_EQ(hostOf(url), host) << url;
    // hostNameOf also drops the port and the brackets of an IPv6 address: "[::1]:9" gives "::1".
    for (const auto& [url, name] : std::vector<std::pair<std::string, std::string>>{
             {"http://127.0.0.1:8080/x?y", "127.0.0.1"}, {"https://[::1]:9/a", "::1"}, {"https://a.example/b", "a.example"}})
        EXPECT_EQ(hostNameOf(url), name) << url;
}
