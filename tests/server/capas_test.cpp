// The layer-frame routes over real HTTP, the layer statuses of the project
// payload and of the state poll, and the film preview server that serves the
// layer pages with their bridge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/json.h"
#include "base/png.h"
#include "base/strings.h"
#include "film/films.h"
#include "project/layers.h"
#include "server/project_api.h"
#include "support/http_test.h"
#include "support/media.h"

using namespace studio;
using testsupport::call;

namespace {

// The eight bytes of the PNG signature followed by plain text, 14 bytes in all. No decoder could
// read it, yet the upload tests expect 200 for it, so they pin a check of the body's start and not
// of the whole image. Tests that look at pixels send raw pixels instead.
const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8) + "cuerpo";

// Drives the layer-frame routes for one layer. The three strings are empty until withLayer has
// run, and frame and done build their paths from key, so it has to come first.
struct Fixture : testsupport::ProjectApi {
    std::string pid, lid, key;
    // A 6 s project with one layer from 1 to 3 s.
    void withLayer() {
        std::string v = makeTestVideo(app->WS.Folder("importados"), 6, 160, 90);
        // A fatal assertion in a helper returns only from the helper. The tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that they stop too, instead of going on with an empty key.
        ASSERT_FALSE(v.empty());
        auto made = api("POST", "/api/projects",
                        Json{{"name", "Capas"}, {"srcs", Json::array({app->WS.Rel(v).value_or("")})}}.dump());
        ASSERT_EQ(made.status, 200) << made.body;
        pid = json(made).value("id", "");
        std::string dir = *NewLayerFolder(*app->Projects, "Animación", 2);
        // The span from 1 to 3 s gives the 2 s that the page address later carries as dur=2.000,
        // and the 60 frames that the poll asks for, which is 30 a second.
        Json op{
            {"op", "add_layer"}, {"src", app->WS.Rel(dir).value_or("")}, {"name", "Animación"}, {"from", 1}, {"to", 3}};
        auto a = api("POST", "/api/projects/" + pid + "/ops", Json{{"ops", Json::array({op})}}.dump());
        ASSERT_EQ(a.status, 200) << a.body;
        Json layers = json(a)["layers"];
        ASSERT_EQ(layers.size(), 1u);
        key = layers[0].value("key", "");
        lid = layers[0].value("id", "");
        ASSERT_EQ(key.size(), 24u);
    }
    // Puts one frame with the token. The text i goes into the path untouched, so a test can send a
    // bad number or add a query such as "0?w=2&h=1". An empty k means the fixture's own layer.
    testsupport::HttpAnswer frame(const std::string& i, const std::string& body, const std::string& k = "") {
        return call(srv.port(), {"PUT",
                                 "/api/layer-frames/" + (k.empty() ? key : k) + "/" + i,
                                 {{"X-Token", srv.token()}, {"Content-Type", "image/png"}},
                                 body,
                                 ""});
    }
    testsupport::HttpAnswer done(const Json& body) {
        return api("POST", "/api/layer-frames/" + key + "/done", body.dump());
    }
    // Gives an empty string when the answer has no error field, so a success can be compared with
    // "" in the same table as the refusals.
    std::string error(const testsupport::HttpAnswer& a) { return json(a).value("error", ""); }
};

}  // namespace

TEST(LayerFrameRoutes, FramesAndCompletion) {
    Fixture f;
    ASSERT_NO_FATAL_FAILURE(f.withLayer());

    // The highest index is accepted and the next one, 14401, is refused, so the limit is
    // inclusive. The list below also wants the whole text to be a number: "1x" does not pass as 1.
    auto ok = f.frame("14400", kPNG);
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(Fixture::json(ok), (Json{{"ok", true}}));
    for (const char* bad : {"14401", "abc", "-1", "1x"}) {
        auto a = f.frame(bad, kPNG);
        EXPECT_EQ(a.status, 400) << bad;
        EXPECT_EQ(f.error(a), "fotograma inválido") << bad;
    }
    // Index 0 is valid, so only the body can be the reason for this refusal.
    auto jpeg = f.frame("0", "\xff\xd8\xff\xe0\x00\x10JFIF");
    EXPECT_EQ(jpeg.status, 400);
    EXPECT_EQ(f.error(jpeg), "el fotograma no es un PNG");

    // The largest body is stored whole; one byte more stores nothing.
    std::string big = kPNG + std::string(41943040 - kPNG.size(), 'x');
    // The limit is 40 * 1024 * 1024 = 41943040 bytes, signature included. The body for frame 1 has
    // exactly that size and the one for frame 2 has one more.
    EXPECT_EQ(f.frame("1", big).status, 200);
    auto over = f.frame("2", big + "x");
    EXPECT_EQ(over.status, 400);
    EXPECT_EQ(f.error(over), "el fotograma pasa de 40 MiB");
    EXPECT_FALSE(fileExists(LayerFramePath(*f.app->Projects, f.key, 2)));
    EXPECT_EQ(readFile(LayerFramePath(*f.app->Projects, f.key, 1))->size(), big.size());

    auto zero = f.done(Json{{"frames", 0}});
    EXPECT_EQ(zero.status, 400);
    EXPECT_EQ(f.error(zero), "datos inválidos");
    // Frames 0 and 1 are now on disk and 2 was refused above, so asking for three frames names 2
    // as the first gap. The big upload has to stay before this step.
    f.frame("0", kPNG);
    auto missing = f.done(Json{{"frames", 3}});
    EXPECT_EQ(f.error(missing), "falta el fotograma 2");

    // A failure is kept and shown, a retry forgets it, even with an error and a count beside it.
    EXPECT_EQ(f.done(Json{{"error", std::string(700, 'e')}}).status, 200);
    Json pl = Fixture::json(f.api("GET", "/api/projects/" + f.pid));
    ASSERT_EQ(pl["layers"].size(), 1u);
    // The 700 letters come back as the first 600 and an ellipsis, so a long failure text cannot
    // swell the project payload.
    EXPECT_EQ(pl["layers"][0]["error"], std::string(600, 'e') + "…");
    EXPECT_EQ(f.done(Json{{"retry", true}, {"error", "x"}, {"frames", 9}}).status, 200);
    pl = Fixture::json(f.api("GET", "/api/projects/" + f.pid));
    EXPECT_FALSE(pl["layers"][0].contains("error"));

    // Writes over frames 0 and 1 from the earlier steps, the 40 MiB one included, which shows that
    // a frame may be sent again. Each upload is asserted, because one hole would make the
    // completion below fail for another reason.
    for (int i = 0; i < 60; i++) ASSERT_EQ(f.frame(std::to_string(i), kPNG).status, 200);
    EXPECT_EQ(f.done(Json{{"frames", 60}}).status, 200);
    pl = Fixture::json(f.api("GET", "/api/projects/" + f.pid));
    EXPECT_EQ(pl["layers"][0]["ready"], true);

    // Without the token nothing is stored.
    auto anon = call(f.srv.port(), {"PUT", "/api/layer-frames/" + f.key + "/3", {}, kPNG, ""});
    EXPECT_EQ(anon.status, 401);
}

TEST(LayerFrameRoutes, PixelsComeWithTheirSizeAndTheFormOfTheirAlpha) {
    Fixture f;
    ASSERT_NO_FATAL_FAILURE(f.withLayer());
    // Two pixels: half an orange of alpha 30, premultiplied or straight.
    const std::string px = std::string("\x07\x03\x00\x1e\xc8\x64\x00\xff", 8);
    // The first pixel is 7, 3, 0 with alpha 30 and the second is 200, 100, 0 and opaque. Two
    // pixels in one row of four bytes each make the 8 bytes that w=2 and h=1 call for.
    struct Caso {
        std::string query, body;
        int status;
        std::string error;
    };
    // The accepted rows fill frames 0 to 2 and the refused ones all aim at frame 3, so one look at
    // the disk afterwards covers every refusal. With w=3 the body would need 12 bytes and has 8. A
    // real PNG may not name an alpha form without a size.
    for (const Caso& k : std::vector<Caso>{
             {"0?w=2&h=1&alfa=premultiplicada", px, 200, ""},
             {"1?w=2&h=1&alfa=recta", px, 200, ""},
             {"2?w=2&h=1", px, 200, ""},
             {"3?w=2&h=1&alfa=otra", px, 400, "fotograma inválido"},
             {"3?alfa=premultiplicada", kPNG, 400, "fotograma inválido"},
             {"3?w=0&h=1", px, 400, "fotograma inválido"},
             {"3?w=3&h=1&alfa=premultiplicada", px, 400, "el fotograma no tiene 3x1 píxeles"},
         }) {
        auto a = f.frame(k.query, k.body);
        EXPECT_EQ(a.status, k.status) << k.query << " " << a.body;
        EXPECT_EQ(f.error(a), k.error) << k.query;
    }
    EXPECT_FALSE(fileExists(LayerFramePath(*f.app->Projects, f.key, 3)));
    EXPECT_EQ(f.done(Json{{"frames", 3}}).status, 200);
    // Reads a stored frame back as straight RGBA, or as an empty string if it does not decode. For
    // frame 0, 7 * 255 / 30 is 59.5 and 3 * 255 / 30 is 25.5, while the expected bytes are 59 and
    // 26. Plain truncation gives 25 for the second and rounding halves up gives 60 for the first,
    // so a simpler formula breaks this test.
    auto rgba = [&](int i) {
        auto img = decodePNG(*readFile(LayerFramePath(*f.app->Projects, f.key, i)), 2);
        return img ? std::string(img->rgba.begin(), img->rgba.end()) : std::string();
    };
    // Premultiplied 7 of 30 is 59 straight, as the engine's PNG of the canvas holds it.
    EXPECT_EQ(rgba(0), std::string("\x3b\x1a\x00\x1e\xc8\x64\x00\xff", 8));
    // Straight pixels are kept byte for byte, and a missing alfa is taken as straight.
    EXPECT_EQ(rgba(1), px);
    EXPECT_EQ(rgba(2), px);
}

TEST(LayerFrameRoutes, PollListsPendingLayersWithTheirPages) {
    Fixture f;
    ASSERT_NO_FATAL_FAILURE(f.withLayer());
    Json s = Fixture::json(f.api("GET", "/api/state"));
    ASSERT_EQ(s["layerJobs"].size(), 1u);
    Json job = s["layerJobs"][0];
    EXPECT_EQ(job["project"], f.pid);
    EXPECT_EQ(job["frames"], 60);
    EXPECT_EQ(job["width"], 1920);
    EXPECT_FALSE(job.contains("persona"));
    std::string url = job.value("url", "");
    // The parsing below cuts this prefix off by its length, so the test stops here if the address
    // has another form.
    ASSERT_TRUE(hasPrefix(url, "http://127.0.0.1:")) << url;
    EXPECT_TRUE(hasSuffix(url, "/@capa/animacion/index.html?w=1920&h=1080&dur=2.000&k=" + f.key)) << url;

    // The page comes from the preview server, with the bridge right after <head>.
    std::string rest = url.substr(std::string("http://127.0.0.1:").size());
    // What is left reads as port, slash, path: the digits before the first slash are the port, and
    // the path keeps its slash and query. The port has to differ from that of the API server.
    int port = std::stoi(rest.substr(0, rest.find('/')));
    EXPECT_NE(port, f.srv.port());
    std::string path = rest.substr(rest.find('/'));
    auto page = testsupport::get(port, path);
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.header("Cache-Control"), "no-store");
    EXPECT_TRUE(contains(page.body, "<head><script src=\"/__brenk/bridge.js\"></script>\n<meta charset")) << page.body;
    auto bridge = testsupport::get(port, "/__brenk/bridge.js");
    EXPECT_EQ(bridge.status, 200);
    EXPECT_TRUE(contains(bridge.body, "BRENK_PREVIEW"));
    auto content = testsupport::get(port, "/@capa/animacion/content.json");
    EXPECT_EQ(content.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_FALSE(contains(content.body, "bridge"));

    // Ready layers leave the list.
    for (int i = 0; i < 60; i++) f.frame(std::to_string(i), kPNG);
    f.done(Json{{"frames", 60}});
    s = Fixture::json(f.api("GET", "/api/state"));
    EXPECT_EQ(s["layerJobs"].size(), 0u);
}

TEST(FilmPreview, HostsPathsAndTypes) {
    testsupport::ProjectApi f;
    Films& films = *f.app->Films;
    std::string layers = f.app->WS.Folder("claude") + "/capas";
    ASSERT_TRUE(mkdirAll(layers + "/uno/sub", 0755));
    // The tags are in capitals on purpose: the bridge has to find the head whatever its case and
    // leave the page's own spelling alone.
    ASSERT_TRUE(writeFile(layers + "/uno/index.html", "<HTML><HEAD><title>x</title></HEAD></HTML>", 0644));
    ASSERT_TRUE(writeFile(layers + "/uno/sub/index.html", "<head></head>", 0644));
    ASSERT_TRUE(writeFile(layers + "/uno/frag.html", "<p>sin cabecera</p>", 0644));
    ASSERT_TRUE(writeFile(layers + "/uno/FOTO.PNG", "png", 0644));
    ASSERT_TRUE(writeFile(layers + "/uno/LEEME", "x", 0644));
    ASSERT_TRUE(writeFile(f.app->WS.Folder("claude") + "/secreto.txt", "no", 0644));

    EXPECT_EQ(films.LayerURL("", 1, 1).error().text(), "capa inválida");
    EXPECT_EQ(films.LayerURL("a/b", 1, 1).error().text(), "capa inválida");
    EXPECT_EQ(films.LayerURL(".x", 1, 1).error().text(), "capa inválida");
    // No folder "uno dos" is made, so the address is built without looking for it. The space
    // becomes %20, and this form of the call adds neither dur nor k.
    std::string url = *films.LayerURL("uno dos", 1280, 720);
    int port = (*films.preview())->port;
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port) + "/@capa/uno%20dos/index.html?w=1280&h=720");

    auto at = [&](const std::string& path, const std::string& host = "") {
        return call(port, {"GET", path, {}, "", host});
    };
    EXPECT_EQ(at("/@capa/uno/index.html", "localhost:" + std::to_string(port)).status, 200);
    EXPECT_EQ(at("/@capa/uno/index.html", "127.0.0.1").status, 200);
    // The loopback names pass with or without a port, as the two lines above show. An IPv6
    // loopback, another 127 address and an outside name are all refused, which keeps a foreign
    // host name that resolves to this machine from reading the pages.
    for (const char* host : {"[::1]:1", "ejemplo.com", "127.0.0.2"}) {
        auto a = at("/@capa/uno/index.html", host);
        EXPECT_EQ(a.status, 403) << host;
        EXPECT_EQ(a.body, "host no permitido\n");
    }
    EXPECT_EQ(at("/@capa/uno/index.html").body,
              "<HTML><HEAD><script src=\"/__brenk/bridge.js\"></script><title>x</title></HEAD></HTML>");
    EXPECT_EQ(at("/@capa/uno/sub/index.html").body, "<head></head>");  // only the layer's own page
    EXPECT_EQ(at("/@capa/uno/frag.html").body, "<p>sin cabecera</p>");
    // Called directly, the function puts the script in front of a page that has no head. Over HTTP
    // frag.html stays as it is, since it is not the layer's index page.
    EXPECT_EQ(withBridge("<p>x</p>"), "<script src=\"/__brenk/bridge.js\"></script><p>x</p>");
    EXPECT_EQ(at("/@capa/uno/FOTO.PNG").header("Content-Type"), "image/png");
    EXPECT_EQ(at("/@capa/uno/LEEME").header("Content-Type"), "application/octet-stream");

    // The dots lead out of the folder uno, and the answer is a refusal of its own, apart from the
    // plain 404 for a file that does not exist.
    auto climb = at("/@capa/uno/../secreto.txt");
    EXPECT_EQ(climb.status, 403) << climb.body;
    EXPECT_EQ(climb.body, "fuera de la carpeta\n");
    EXPECT_EQ(at("/@capa/.uno/index.html").status, 404);
    EXPECT_EQ(at("/@capa/uno/nada.js").status, 404);
    auto other = at("/otra/cosa");
    EXPECT_EQ(other.status, 404);
    EXPECT_EQ(other.body, "404 page not found\n");
    EXPECT_EQ(other.header("Cache-Control"), "no-store");
    EXPECT_EQ(at("/@film/index.html").status, 404);  // no film picked
}
