// The film store over real folders and the film routes over real HTTP: the
// listing, the summary, the editable files and their links, the preview
// audio, and the preview server's film half.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/filepath.h"
#include "base/json.h"
#include "film/films.h"
#include "film/preview.h"
#include "server/project_api.h"

namespace {

using namespace studio;
using testsupport::ProjectApi;

// Tests lay out film folders by hand under agents, then look at them through the store (films) or
// through HTTP (f.api). Both reach the same app, so a write through one shows in the other. films
// and agents are initialized from f, which must stay declared before them.
struct FilmFixture : ::testing::Test {
    ProjectApi f;
    Films& films = *f.app->Films;
    std::string agents = f.app->WS.Folder("claude");

    // An empty manifest means no brenk.json is written, and index = false leaves out the page. It
    // uses EXPECT because the fatal ASSERT macros can't be used in a function that returns a
    // value.
    std::string film(const std::string& id, const std::string& manifest, bool index = true) {
        std::string dir = agents + "/" + id;
        EXPECT_TRUE(mkdirAll(dir, 0755));
        if (!manifest.empty()) EXPECT_TRUE(writeFile(dir + "/brenk.json", manifest));
        if (index) EXPECT_TRUE(writeFile(dir + "/index.html", "<html><head></head><body></body></html>"));
        return dir;
    }
    // Sets access and modification time to a whole second, so tests of newest-first choices don't
    // depend on how fast the files were written. A link would get the time itself, not its target.
    void touch(const std::string& path, int64_t sec) {
        struct timespec ts[2] = {{sec, 0}, {sec, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
    }
    // Drops the status code; tests that check it call f.api directly.
    Json api(const std::string& method, const std::string& target, const std::string& body = "") {
        return ProjectApi::json(f.api(method, target, body));
    }
};

// One valid editable file and one that climbs out of the film folder, so a single manifest covers
// both the accepted and the rejected entry.
constexpr const char* kRotulos =
    R"({"title":"Rótulos","duration":6,"size":"1080x1920","fps":30,"style":"s","build":"","output":"",)"
    R"("previewAudio":"","editable":[{"label":"Rótulos de la película","file":"rotulos.json","kind":"texts"},)"
    R"({"label":"Fuera","file":"../x.json","kind":"other"}],"notes":"n"})";

TEST_F(FilmFixture, ListsFilmFoldersOnly) {
    film("solo-manifiesto", R"({"title":"  "})", false);
    film("con-pagina", "");
    // These folders get both a manifest and a page, so it is their names alone that keep them out
    // of the list.
    for (const char* skip : {"capas", "estilos", ".x"}) film(skip, R"({"title":"no"})");
    ASSERT_TRUE(mkdirAll(agents + "/vacia", 0755));
    ASSERT_TRUE(writeFile(agents + "/suelto.json", "{}"));
    // 2000000000 falls in 2033, ahead of anything written now, so the film created first still has
    // to sort first.
    touch(agents + "/solo-manifiesto/brenk.json", 2000000000);

    std::vector<Film> list = films.List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "solo-manifiesto");  // newest first
    EXPECT_EQ(list[0].title, "solo-manifiesto");  // a blank title shows the folder
    EXPECT_TRUE(list[0].hasManifest);
    EXPECT_FALSE(list[0].hasIndex);
    EXPECT_EQ(list[1].id, "con-pagina");
    EXPECT_FALSE(list[1].hasManifest);
    // Without a manifest the JSON still carries an empty array, not null or a missing member.
    EXPECT_EQ(toJson(list[1])["editable"], Json::array());

    // The state poll carries the same list; the console words show it.
    Json state = api("GET", "/api/state");
    ASSERT_EQ(state["films"].size(), 2u);
    EXPECT_EQ(state["films"][0]["id"], "solo-manifiesto");

    // The second id holds an encoded slash, which must not turn into a path below the reserved
    // folder.
    for (const char* bad : {".x", "capas%2Fx"}) {
        auto a = f.api("GET", std::string("/api/films/") + bad);
        EXPECT_EQ(a.status, 404) << bad;
    }
    EXPECT_EQ(api("GET", "/api/films/.x")["error"], "película inválida");
    EXPECT_EQ(api("GET", "/api/films/nada")["error"], "no existe la película nada");
}

TEST_F(FilmFixture, SummaryBuildOutputAndRequest) {
    std::string engine = film("motor", R"({"engine":"explainer-video","title":"M","output":"out/falta.mp4"})");
    std::string own = film("propia", R"({"title":"P"})");
    ASSERT_TRUE(writeFile(engine + "/viejo.mp4", "a"));
    ASSERT_TRUE(writeFile(engine + "/NUEVO.MP4", "b"));
    ASSERT_TRUE(mkdirAll(engine + "/sub", 0755));
    ASSERT_TRUE(writeFile(engine + "/sub/mas.mp4", "c"));
    touch(engine + "/viejo.mp4", 1500000000);
    touch(engine + "/NUEVO.MP4", 1600000000);
    // The newest of the three videos is in a subfolder and is still not chosen. The expected
    // fallback is the newest one directly in the film folder, 1600000000 over 1500000000, with its
    // extension matched in either case.
    touch(engine + "/sub/mas.mp4", 1700000000);

    Film m = *films.load("motor");
    // There is no build.sh in this folder: the manifest's engine is enough to make it buildable.
    // The other film has no engine and needs the script.
    EXPECT_TRUE(m.hasBuild);
    EXPECT_EQ(m.output, "Proyectos Claude/motor/NUEVO.MP4");  // a missing output falls back
    Film p = *films.load("propia");
    EXPECT_FALSE(p.hasBuild);
    EXPECT_EQ(p.output, "");
    ASSERT_TRUE(writeFile(own + "/build.sh", "echo"));
    EXPECT_TRUE(films.load("propia")->hasBuild);
}

TEST_F(FilmFixture, EditableFilesAreReindentedAndKept) {
    std::string dir = film("f", kRotulos);
    ASSERT_TRUE(writeFile(dir + "/rotulos.json", "[\"viejo\"]"));
    // The outside file really exists, so its entry is dropped for its path and not because the
    // file is missing.
    ASSERT_TRUE(writeFile(agents + "/x.json", "{}"));

    Film fl = *films.load("f");
    ASSERT_EQ(fl.editable.size(), 1u);  // "../x.json" is left out
    EXPECT_EQ(fl.editable[0].file, "rotulos.json");

    // Takes the body as raw text, so a case can send broken JSON or a particular spelling of a
    // number.
    auto put = [&](const std::string& body) { return f.api("PUT", "/api/films/f/files", body); };
    auto a = put(R"({"file":"rotulos.json","content":{"a":1.50}})");
    EXPECT_EQ(a.status, 200) << a.body;
    // 1.50 keeps its final zero. Parsing the content into numbers and printing it again would give
    // 1.5.
    EXPECT_EQ(*readFile(dir + "/rotulos.json"), "{\n  \"a\": 1.50\n}\n");
    EXPECT_EQ(*readFile(dir + "/rotulos.json.antes"), "[\"viejo\"]");

    // Token by token: strings keep their escapes, empty members stay short.
    auto nested = put(R"({"content" : [ "\u00e9\"x" , {} , [ ] , {"b":[1e3,true,null]} ], "file":"rotulos.json"})");
    EXPECT_EQ(nested.status, 200) << nested.body;
    EXPECT_EQ(*readFile(dir + "/rotulos.json"),
              "[\n  \"\\u00e9\\\"x\",\n  {},\n  [],\n  {\n    \"b\": [\n      1e3,\n      true,\n      null\n    ]\n  }\n]\n");

    // The order of the checks shows in the messages: ../x.json is declared in the manifest, yet it
    // is refused for its path. A body that doesn't parse and a body without content also get
    // different answers.
    struct Case {
        std::string body, error;
    } cases[] = {
        {R"({"file":"Rotulos.json","content":1})", "ese archivo no está declarado como editable en brenk.json"},
        {R"({"file":"../x.json","content":1})", "ruta fuera de la película"},
        {R"({"file":"rotulos.json","content":tru})", "datos inválidos"},
        {R"({"file":"rotulos.json"})", "el contenido no es JSON válido"},
    };
    for (const auto& c : cases) {
        auto r = put(c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_EQ(ProjectApi::json(r)["error"], c.error) << c.body;
    }
    EXPECT_EQ(*readFile(agents + "/x.json"), "{}");
    // Over HTTP a broken body stops at the request's own parsing, so the store's check of the
    // content is reached here by a direct call.
    EXPECT_EQ(films.WriteEditable("f", "rotulos.json", "{").error().text(), "el contenido no es JSON válido");

    Json open = api("GET", "/api/films/f");
    ASSERT_EQ(open["files"].size(), 1u);
    // The file on disk holds the escaped form, but the reply carries it as parsed JSON, so the
    // character comes back decoded. It is also the last accepted write, unchanged by the refusals
    // above.
    EXPECT_EQ(open["files"][0]["content"][0], "é\"x");
    EXPECT_TRUE(open.contains("previewUrl"));
}

TEST_F(FilmFixture, LinksInAFilmAreNeitherReadNorWritten) {
    std::string dir = film("f", kRotulos);
    std::string outside = f.app->WS.Root + "/fuera.json";
    ASSERT_TRUE(writeFile(outside, "[\"secreto\"]"));
    ASSERT_EQ(::symlink(outside.c_str(), (dir + "/rotulos.json").c_str()), 0);

    // The manifest declares this name and the link's target is valid JSON; being a link is what
    // removes it from the list.
    EXPECT_TRUE(films.load("f")->editable.empty());
    EXPECT_TRUE(films.ReadEditable("f")->empty());
    auto a = f.api("PUT", "/api/films/f/files", R"({"file":"rotulos.json","content":["nuevo"]})");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(ProjectApi::json(a)["error"], "ruta fuera de la película");
    EXPECT_EQ(*readFile(outside), "[\"secreto\"]");
    // A write keeps the old content in a .antes file, so following the link would also have left
    // one beside the target.
    EXPECT_FALSE(fileExists(outside + ".antes"));

    // A linked folder on the way is refused as well.
    std::string other = f.app->WS.Root + "/otra";
    ASSERT_TRUE(mkdirAll(other, 0755));
    ASSERT_TRUE(writeFile(other + "/r.json", "1"));
    // Here r.json is an ordinary file and the link is its parent folder, so a check of the last
    // path component alone would let the write through.
    ASSERT_EQ(::symlink(other.c_str(), (dir + "/sub").c_str()), 0);
    ASSERT_TRUE(writeFile(dir + "/brenk.json", R"({"editable":[{"label":"x","file":"sub/r.json","kind":"other"}]})"));
    EXPECT_FALSE(films.WriteEditable("f", "sub/r.json", "2"));
    EXPECT_EQ(*readFile(other + "/r.json"), "1");

    // The preview server does not follow them either.
    std::string url = *films.PreviewURL("f");
    int port = (*films.preview())->port;
    ASSERT_EQ(::symlink(outside.c_str(), (dir + "/dato.json").c_str()), 0);
    // The PreviewURL call above is needed first: a film that no view has asked for answers 404,
    // which would hide the 403 expected here.
    auto linked = testsupport::get(port, "/@film/f/dato.json");
    EXPECT_EQ(linked.status, 403);
    EXPECT_EQ(linked.body, "fuera de la carpeta\n");
    EXPECT_EQ(testsupport::get(port, "/@film/f/sub/r.json").status, 403);
    (void)url;
}

TEST_F(FilmFixture, PreviewAudio) {
    // In the JSON text the double backslash is one backslash, so the manifest names sonido\voz.wav
    // and the file is expected at sonido/voz.wav.
    std::string dir = film("f", R"({"previewAudio":"sonido\\voz.wav"})");
    // A declared file that doesn't exist yet counts as no audio.
    EXPECT_EQ(films.AudioPath("f").error().text(), "sin audio de vista previa");
    EXPECT_EQ(f.api("GET", "/api/films/f/audio").status, 404);
    ASSERT_TRUE(mkdirAll(dir + "/sonido", 0755));
    ASSERT_TRUE(writeFile(dir + "/sonido/voz.wav", "RIFF"));
    EXPECT_TRUE(films.load("f")->previewAudio);
    auto a = f.api("GET", "/api/films/f/audio");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "RIFF");
    EXPECT_EQ(a.header("Content-Type"), "audio/wav");
}

TEST_F(FilmFixture, PreviewServerFilmHalf) {
    // The engine and the square size are what the end of the preview address is checked for below:
    // capture=1 and cuadrado=1.
    std::string dir = film("f", R"({"engine":"explainer-video","size":"1080x1080"})");
    ASSERT_TRUE(writeFile(dir + "/index.html", "<HTML><HEAD><title>t</title></HEAD></HTML>"));
    ASSERT_TRUE(mkdirAll(dir + "/sub", 0755));
    ASSERT_TRUE(writeFile(dir + "/sub/index.html", "<head></head>"));
    ASSERT_TRUE(writeFile(dir + "/A.PNG", "png"));
    film("sin-pagina", "{}", false);
    ASSERT_TRUE(mkdirAll(agents + "/capas/x", 0755));
    // The target of the climbing request below. It exists, so the refusal can't be mistaken for a
    // missing file.
    ASSERT_TRUE(writeFile(agents + "/s", "secreto"));

    EXPECT_EQ(films.PreviewURL("sin-pagina").error().text(), "la película aún no tiene index.html");
    Json noPage = api("GET", "/api/films/sin-pagina");
    // A film without a page is a normal state for this route: it leaves out the address and
    // reports no error either, although PreviewURL itself fails.
    EXPECT_FALSE(noPage.contains("previewUrl"));
    EXPECT_FALSE(noPage.contains("previewError"));

    // Has to come before the requests below, because the page's frame-ancestors header and the
    // bridge's list of origins are both expected to name this port.
    films.setWindowPort(f.srv.port());
    std::string url = api("GET", "/api/films/f")["previewUrl"];
    int port = (*films.preview())->port;
    std::string prefix = "http://127.0.0.1:" + std::to_string(port) + "/@film/f/index.html?v=";
    ASSERT_EQ(url.substr(0, prefix.size()), prefix);
    // Skips the eight characters after v=, whose value the test leaves open.
    EXPECT_EQ(url.substr(prefix.size() + 8), "&capture=1&aspect=16:9&cuadrado=1");

    auto at = [&](const std::string& path, const std::string& host = "") {
        return testsupport::call(port, {"GET", path, {}, "", host});
    };
    for (const char* host : {"evil:1", "[::1]:1"}) EXPECT_EQ(at("/@film/f/index.html", host).status, 403) << host;
    EXPECT_EQ(at("/@film/f/index.html", "localhost:" + std::to_string(port)).status, 200);
    auto page = at("/@film/f/index.html");
    // The tag goes right after the opening head tag, which is found in capitals and kept that way.
    EXPECT_EQ(page.body, "<HTML><HEAD><script src=\"/__brenk/bridge.js\"></script><title>t</title></HEAD></HTML>");
    std::string window = std::to_string(f.srv.port());
    EXPECT_EQ(page.header("Content-Security-Policy"),
              "frame-ancestors http://127.0.0.1:" + window + " http://localhost:" + window);
    // The bridge belongs to the film's main page; an index.html in a subfolder is served as it is
    // on disk.
    EXPECT_EQ(at("/@film/f/sub/index.html").body, "<head></head>");
    EXPECT_EQ(at("/@film/f/A.PNG").header("Content-Type"), "image/png");
    // From capas/x two steps up is the agents folder, so this path would reach the file s written
    // above.
    auto climb = at("/@capa/x/../../s");
    EXPECT_EQ(climb.status, 403);
    EXPECT_EQ(climb.body, "fuera de la carpeta\n");
    auto bridge = at("/__brenk/bridge.js");
    EXPECT_NE(bridge.body.find("var ORIGENES = [\"http://127.0.0.1:" + window + "\",\"http://localhost:" + window +
                               "\"];"),
              std::string::npos);
    // The quoted star is the postMessage target that means any origin, so the script must not
    // contain it.
    EXPECT_EQ(bridge.body.find("'*'"), std::string::npos);
}

TEST_F(FilmFixture, TwoOpenViewsEachLoadTheirOwnFilm) {
    for (const char* id : {"uno", "dos plaza"}) {
        std::string dir = film(id, "{}");
        // The id after the head tells the two pages apart, and img/a.txt does the same for what a
        // page loads.
        ASSERT_TRUE(writeFile(dir + "/index.html", std::string("<head></head>") + id));
        ASSERT_TRUE(mkdirAll(dir + "/img", 0755));
        ASSERT_TRUE(writeFile(dir + "/img/a.txt", id));
    }
    // The first view asks for its film, then a second view for another.
    std::string uno = *films.PreviewURL("uno");
    // Both addresses are requested before either page is fetched, so a server that kept just the
    // latest film would answer wrongly for the first.
    std::string dos = *films.PreviewURL("dos plaza");
    int port = (*films.preview())->port;
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    // 23 is the length of /@film/uno/index.html?v, which stops the comparison before the version
    // value. For the other film the space becomes %20, which makes it 31.
    EXPECT_EQ(uno.substr(0, base.size() + 23), base + "/@film/uno/index.html?v");
    EXPECT_EQ(dos.substr(0, base.size() + 31), base + "/@film/dos%20plaza/index.html?v");
    // Each page, and what it loads by relative addresses, is still its own.
    auto get = [&](const std::string& url) { return testsupport::get(port, url.substr(base.size())); };
    EXPECT_EQ(get(uno).body, "<head>" + std::string(kBridgeTag) + "</head>uno");
    EXPECT_EQ(get(dos).body, "<head>" + std::string(kBridgeTag) + "</head>dos plaza");
    EXPECT_EQ(testsupport::get(port, "/@film/uno/img/a.txt").body, "uno");
    EXPECT_EQ(testsupport::get(port, "/@film/dos%20plaza/img/a.txt").body, "dos plaza");
    // A film no view asked for is not served, nor a path without a film.
    film("otra", "{}");
    // The film has its manifest and page on disk, so the 404 below comes from PreviewURL not
    // having been called for it.
    ASSERT_TRUE(writeFile(agents + "/otra/index.html", "otra"));
    EXPECT_EQ(testsupport::get(port, "/@film/otra/index.html").status, 404);
    EXPECT_EQ(testsupport::get(port, "/@film/index.html").status, 404);
    EXPECT_EQ(testsupport::get(port, "/@film/../s").status, 404);
}

TEST(FilmPaths, SafeJoin) {
    // An empty want means the path must be refused. Backslashes count as separators, and climbing
    // is judged on the result: ./c/../d ends inside the folder and passes, while a/../../g ends
    // one level above it and is refused. Absolute paths are refused, not placed under the folder.
    struct Case {
        std::string rel, want;
    } cases[] = {
        {"a.json", "/f/a.json"},     {"sub\\b.json", "/f/sub/b.json"}, {"./c/../d", "/f/d"},
        {"..", ""},                  {"../x", ""},                     {"..\\x", ""},
        {"/etc/passwd", ""},         {"\\etc", ""},                    {"a/../../g", ""},
    };
    for (const auto& c : cases) {
        auto j = safeJoin("/f", c.rel);
        if (c.want.empty()) {
            EXPECT_FALSE(j) << c.rel;
            // EXPECT_FALSE lets the test go on after a failure, so this guard keeps error() from
            // being read on a result that holds a value.
            if (!j) {
                EXPECT_EQ(j.error().text(), "ruta fuera de la película");
            }
        } else {
            // A refusal becomes "?", which matches no expected path, so it is reported as a
            // mismatch for that case.
            EXPECT_EQ(j.value_or("?"), c.want) << c.rel;
        }
    }
}

}  // namespace
