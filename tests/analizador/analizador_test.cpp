// The person analyser: its npm packages installed from a loopback copy of the
// registry (the real archives, fetched by the set-up step mediapipe_paquetes
// and checked here against the program's pinned digests), the object model's
// refusals, and the read-only page server.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "analizador/analizador.h"
#include "base/descarga.h"
#include "base/files.h"
#include "base/strings.h"
#include "platform/process.h"
#include "support/fake_server.h"
#include "support/http_test.h"
#include "support/tempapp.h"
#include "support/tempdir.h"

using namespace studio;
using studio::testing::FakeResponse;
using studio::testing::FakeServer;
using studio::testing::TempApp;

namespace {

namespace fs = std::filesystem;

// The archive of a package as npm names it ("mediapipe-face_detection-0.4….tgz"
// of "/@mediapipe/face_detection/-/face_detection-0.4….tgz"), in build/mediapipe
// where the set-up step puts it.
std::string paquete(const mpPaquete& p) {
    // Keeps what follows the last slash. Without a slash rfind gives npos, and npos + 1 wraps to
    // 0, so the whole ruta would be kept.
    std::string base = p.ruta.substr(p.ruta.rfind('/') + 1);
    return std::string(TOLVANE_BIN_DIR) + "/../mediapipe/mediapipe-" + base;
}

// A registry on loopback serving the three archives under their paths.
struct Registro {
    // Declared before fake, so it is built first and destroyed last: the sandbox whose variables
    // hold the server's address outlives the server.
    TempApp t;
    FakeServer fake;
    std::string dir;
    Analizador& an() { return *t->Analizador; }
    Registro() {
        dir = t.sandbox.sub("mediapipe");
        t.sandbox.setEnv("BRENK_MEDIAPIPE_DIR", dir);
        // The slash at the end here, and the three on the models' base below, must be trimmed by
        // the program. Otherwise requests would go out with doubled slashes and miss the exact
        // paths scripted on the fake server.
        t.sandbox.setEnv("BRENK_MEDIAPIPE_URL", fake.url() + "/");
        t.sandbox.setEnv("BRENK_MEDIAPIPE_MODELOS_URL", fake.url() + "/modelos///");
        for (const auto* grupo : {&paquetesMediaPipe(), &paquetesObjeto()}) {
            for (const auto& p : *grupo) {
                // An entry without a ruta has no archive to serve from the registry.
                if (p.ruta.empty()) continue;
                auto bytes = readFile(paquete(p));
                EXPECT_TRUE(bytes) << paquete(p);
                // A constructor cannot use ASSERT, which returns from the function. The failure is
                // recorded by EXPECT and the loop moves on, so an empty result is never
                // dereferenced below.
                if (!bytes) continue;
                // Checked before it is served, so a wrong archive in the build folder shows up
                // here with its path, and not later as an installation that refuses its download.
                EXPECT_EQ(*sha256File(paquete(p)), p.SHA256) << paquete(p);
                fake.script("GET", p.ruta, FakeResponse{200, *bytes, "application/octet-stream"});
            }
        }
        // The status is 200 on purpose: the model has to be refused for its content, not for a
        // failed request.
        fake.script("GET", "/modelos/*", FakeResponse{200, "no es el modelo", "application/octet-stream"});
    }
    // The paths asked for, in the order the server lists them. clearRequests empties that list,
    // which lets a test look at a single installation.
    std::vector<std::string> pedidos() {
        std::vector<std::string> out;
        for (const auto& r : fake.requests()) out.push_back(r.path);
        return out;
    }
};

bool tar(std::vector<std::string> args) {
    return runProcess(Context::background(), ProcessSpec{.path = "tar", .args = std::move(args)}).ok();
}

// Modification time in whole seconds, or -1 when the file cannot be examined.
int64_t mtime(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) : -1;
}

}  // namespace

TEST(Analizador, FoldersAndBases) {
    TempApp t;
    // nullopt takes the variable out of the environment, so the default folder under the cache
    // home applies.
    t.sandbox.setEnv("BRENK_MEDIAPIPE_DIR", std::nullopt);
    EXPECT_EQ(t->Analizador->MediaPipeDir(), t.sandbox.cacheHome() + "/Dravik/mediapipe-1.3.0");
    t.sandbox.setEnv("BRENK_MEDIAPIPE_DIR", "/x/y");
    EXPECT_EQ(t->Analizador->MediaPipeDir(), "/x/y");
    t.sandbox.setEnv("BRENK_MEDIAPIPE_URL", std::nullopt);
    // Two slashes at the end must both go: "/m//" is expected back as "/m".
    t.sandbox.setEnv("BRENK_MEDIAPIPE_MODELOS_URL", "http://127.0.0.1:9/m//");
    EXPECT_EQ(mpRegistro(), "https://registry.npmjs.org");
    EXPECT_EQ(mpModelosBase(), "http://127.0.0.1:9/m");
}

TEST(Analizador, InstallsOnceAndAgainOnlyWhatChanged) {
    Registro r;
    ASSERT_TRUE(r.an().InstalarMediaPipe(Context::background()));
    // One request for each of the two packages: a package comes as one archive, however many files
    // it holds.
    EXPECT_EQ(r.pedidos().size(), 2u);
    for (const auto& p : paquetesMediaPipe()) {
        for (const auto& a : p.archivos) EXPECT_TRUE(r.an().mpArchivoOK(a)) << a.Nombre;
    }
    EXPECT_TRUE(fileExists(r.dir + "/caras.tflite"));
    EXPECT_TRUE(fileExists(r.dir + "/segmentador.tflite"));
    // The archive and the .part names exist only while the installation works. Finding one
    // afterwards would mean that a step did not tidy up.
    EXPECT_FALSE(fileExists(r.dir + "/paquete.tgz"));
    EXPECT_FALSE(fileExists(r.dir + "/caras.tflite.part"));

    // Everything verified: at once, nothing fetched.
    r.fake.clearRequests();
    ASSERT_TRUE(r.an().InstalarMediaPipe(Context::background()));
    EXPECT_TRUE(r.pedidos().empty());

    // One file edited: only its package is fetched again, and all its files rewritten.
    ASSERT_TRUE(writeFile(r.dir + "/selfie_segmentation.js", "cambiado"));
    // Access and modification time, both set to second 1000000000 (September 2001) as a mark. A
    // file written again takes the current time, while one left alone keeps the mark.
    struct timespec viejo[2] = {{1000000000, 0}, {1000000000, 0}};
    // This file comes from the same package as the edited script, and caras.tflite from the other
    // one. Marking both shows that the first is rewritten although it was intact, and that the
    // second is not touched.
    ASSERT_EQ(::utimensat(AT_FDCWD, (r.dir + "/segmentador.tflite").c_str(), viejo, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, (r.dir + "/caras.tflite").c_str(), viejo, 0), 0);
    ASSERT_TRUE(r.an().InstalarMediaPipe(Context::background()));
    EXPECT_EQ(r.pedidos(), (std::vector<std::string>{paquetesMediaPipe()[1].ruta}));
    EXPECT_NE(mtime(r.dir + "/segmentador.tflite"), 1000000000);
    EXPECT_EQ(mtime(r.dir + "/caras.tflite"), 1000000000);
    EXPECT_TRUE(r.an().mpArchivoOK(paquetesMediaPipe()[1].archivos[0]));
    EXPECT_FALSE(fileExists(r.dir + "/paquete.tgz"));
}

TEST(Analizador, RefusedDownloadsAndArchives) {
    Registro r;
    // A registry that hands out something else: nothing is installed, no archive stays.
    r.fake.handle("GET", paquetesMediaPipe()[0].ruta,
                  [](const auto&) { return FakeResponse{200, "otra cosa", "application/octet-stream"}; });
    // The answer was a 200 with the wrong bytes, so only a check of the content can stop this
    // installation.
    auto e = r.an().InstalarMediaPipe(Context::background());
    ASSERT_FALSE(e);
    EXPECT_TRUE(hasPrefix(e.error().text(), "no pude bajar el analizador de personas: ")) << e.error().text();
    EXPECT_FALSE(fileExists(r.dir + "/paquete.tgz"));
    EXPECT_FALSE(fileExists(r.dir + "/caras.tflite"));

    // The archive's own refusals.
    TempDir tmp;
    const mpPaquete& caras = paquetesMediaPipe()[0];
    // From here on extraerMediaPipe is called directly, without the server, so each refusal comes
    // from the archive alone.
    ASSERT_TRUE(writeFile(tmp.join("plano.tgz"), "no es gzip"));
    EXPECT_TRUE(hasPrefix(extraerMediaPipe(tmp.join("plano.tgz"), tmp.path(), caras).error().text(),
                          "el paquete de MediaPipe no se puede abrir: "));
    // A package with one file changed, packed again.
    std::string x = tmp.join("x");
    ASSERT_TRUE(mkdirAll(x));
    // Unpacked and packed again with "package" as the top folder, the layout npm archives have.
    // Only the edited file then differs from what the extractor expects.
    ASSERT_TRUE(tar({"xzf", paquete(caras), "-C", x}));
    ASSERT_TRUE(writeFile(x + "/package/face_detection_full.binarypb", "otro grafo"));
    ASSERT_TRUE(tar({"czf", tmp.join("cambiado.tgz"), "-C", x, "package"}));
    auto c = extraerMediaPipe(tmp.join("cambiado.tgz"), tmp.path(), caras);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().text(),
              "face_detection_full.binarypb del paquete de MediaPipe no es el esperado (huella distinta); no se instaló");
    // Neither the final name nor the .part may remain, or a rejected file could later be taken for
    // an installed one.
    EXPECT_FALSE(fileExists(tmp.join("face_detection_full.binarypb")));
    EXPECT_FALSE(fileExists(tmp.join("face_detection_full.binarypb.part")));
    // One that lacks a file.
    ASSERT_EQ(::unlink((x + "/package/face_detection_full.binarypb").c_str()), 0);
    // The same tree without that file: every entry present can be right and the archive is still
    // refused, because the full list of files is required.
    ASSERT_TRUE(tar({"czf", tmp.join("corto.tgz"), "-C", x, "package"}));
    EXPECT_EQ(extraerMediaPipe(tmp.join("corto.tgz"), tmp.path(), caras).error().text(),
              "al paquete de MediaPipe le faltan archivos");
}

TEST(Analizador, ObjectModelIsRefusedWhenItIsNotThePinnedOne) {
    Registro r;
    // The library's archive is the real one and the model is plain text, so the installation gets
    // past the first and fails on the second.
    auto e = r.an().InstalarObjeto(Context::background());
    ASSERT_FALSE(e);
    EXPECT_TRUE(hasPrefix(e.error().text(), "no pude bajar el selector de objetos: ")) << e.error().text();
    EXPECT_FALSE(fileExists(r.dir + "/objeto.task"));
    // The tasks library itself came and stays verified.
    EXPECT_TRUE(r.an().mpArchivoOK(paquetesObjeto()[0].archivos[0]));
    // Proves that the failure came after the model was requested. The path has a single slash
    // after "modelos" although the configured base ended in three.
    bool pidioModelo = false;
    for (const auto& p : r.pedidos()) pidioModelo = pidioModelo || p == "/modelos/" + paquetesObjeto()[1].archivos[0].Origen;
    EXPECT_TRUE(pidioModelo);
}

// The server is started by the first call for its address and works before anything is installed.
// The test first tries its refusals and headers, then installs the files while it runs, and last
// changes one on disk to see it withdrawn.
TEST(Analizador, PageServer) {
    Registro r;
    auto url = r.an().AnalizadorURL();
    ASSERT_TRUE(url);
    ASSERT_TRUE(hasPrefix(*url, "http://localhost:"));
    EXPECT_EQ(*r.an().AnalizadorURL(), *url);  // one server per program
    int port = std::stoi(url->substr(17, url->find('/', 17) - 17));
    using testsupport::call;

    // The last value is the Host sent. The connection itself is to loopback, so the 403 depends on
    // that name alone.
    auto evil = call(port, {"GET", "/analizador.html", {}, "", "evil.com"});
    EXPECT_EQ(evil.status, 403);
    EXPECT_EQ(evil.body, "host no permitido\n");
    // The Host is a permitted one here, so the 405 can only come from the method.
    auto post = call(port, {"POST", "/analizador.html", {}, "x", "localhost:" + std::to_string(port)});
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.body, "solo lectura\n");

    auto page = call(port, {"GET", "/analizador.html", {}, "", "localhost:" + std::to_string(port)});
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_TRUE(contains(page.body, "<title>Analizador de personas · Tolvane</title>"));
    EXPECT_EQ(page.header("Content-Security-Policy"),
              "default-src 'none'; script-src 'self' 'wasm-unsafe-eval' 'unsafe-eval'; connect-src 'self'; "
              "img-src 'self' blob: data:; worker-src 'self' blob:; style-src 'self'; "
              "frame-ancestors http://127.0.0.1:* http://localhost:*; base-uri 'none'; form-action 'none'");
    EXPECT_EQ(page.header("Cache-Control"), "no-store");
    EXPECT_EQ(page.header("Referrer-Policy"), "no-referrer");
    // The numeric loopback address is accepted as Host too, and without a port.
    EXPECT_EQ(call(port, {"GET", "/analizador.js", {}, "", "127.0.0.1"}).header("Content-Type"),
              "text/javascript; charset=utf-8");

    // HEAD must announce the length that GET would send and yet carry no body, so the page fetched
    // above gives the expected number.
    auto head = testsupport::rawHttp(
        port, "HEAD /analizador.html HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), std::to_string(page.body.size()));
    EXPECT_EQ(head.body, "");

    // 503 is for a file the server knows but cannot vouch for, here one not yet installed. The
    // names below get 404: a subfolder, a climb with "..", and an unknown route.
    auto objeto = call(port, {"GET", "/mp/objeto.task", {}, "", "localhost"});
    EXPECT_EQ(objeto.status, 503);
    EXPECT_EQ(objeto.body, "el analizador de personas no está instalado o cambió\n");
    EXPECT_EQ(call(port, {"GET", "/mp/package/face_detection.js", {}, "", "localhost"}).status, 404);
    EXPECT_EQ(call(port, {"GET", "/mp/../caras.tflite", {}, "", "localhost"}).status, 404);
    EXPECT_EQ(call(port, {"GET", "/otra", {}, "", "localhost"}).body, "404 page not found\n");

    // Installed while the server is running: the next request finds the files without a restart.
    ASSERT_TRUE(r.an().InstalarMediaPipe(Context::background()));
    auto modelo = call(port, {"GET", "/mp/caras.tflite", {}, "", "localhost"});
    ASSERT_EQ(modelo.status, 200);
    EXPECT_EQ(modelo.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(modelo.body, *readFile(r.dir + "/caras.tflite"));
    EXPECT_EQ(call(port, {"GET", "/mp/face_detection_solution_simd_wasm_bin.wasm", {}, "", "localhost"})
                  .header("Content-Type"),
              "application/wasm");
    // A file changed on disk is not served.
    ASSERT_TRUE(writeFile(r.dir + "/caras.tflite", "otro"));
    // The same request answered 200 a moment ago, so a file is checked when it is asked for and an
    // earlier good answer does not count.
    EXPECT_EQ(call(port, {"GET", "/mp/caras.tflite", {}, "", "localhost"}).status, 503);

    // The pending list gets the page's address.
    std::vector<PersonaStatus> list(2);
    // Every entry gets the same address, that of the one server. An empty list stays empty.
    for (const auto& st : r.an().withAnalizador(list)) EXPECT_EQ(st.url, *url);
    EXPECT_TRUE(r.an().withAnalizador({}).empty());
}
