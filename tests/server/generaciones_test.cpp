// The generation routes over loopback: reference uploads and files, library
// files as references, element detection, generation requests and the jobs,
// with the providers as fakes on loopback.
#include <gtest/gtest.h>

#include <dirent.h>

#include "base/files.h"
#include "base/json.h"
#include "core/core.h"
#include "gen/jobs.h"
#include "gen/gen_fixture.h"
#include "server/project_api.h"
#include "server/server_generaciones.h"
#include "support/fake_server.h"

using namespace studio;
using studio::testing::FakeResponse;
using studio::testing::greyPNG;

namespace {

// A delimiter line is two hyphens followed by this text, so the text must not occur inside an
// uploaded value.
constexpr const char* kBoundary = "----tolvane-gen";

// One multipart part: a field, or a file when fileName is given.
std::string part(const std::string& name, const std::string& value, const std::string& fileName = "") {
    std::string p = std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    // The file name is what makes a part a file; a part called "file" without one is read as a
    // plain field, which a test below relies on.
    if (!fileName.empty()) p += "; filename=\"" + fileName + "\"\r\nContent-Type: application/octet-stream";
    // An empty line ends the part's headers. The last line break belongs to the delimiter that
    // follows, not to the value, so uploaded bytes come back unchanged.
    return p + "\r\n\r\n" + value + "\r\n";
}
// The two extra hyphens at the end mark the last delimiter, so a form needs this after its final
// part.
std::string closing() {
    return std::string("--") + kBoundary + "--\r\n";
}

// Adds a loopback provider to the project API fixture. The base builds the app first, then the
// fake starts, and the constructor points the app's providers at it before a test sends its first
// request.
struct RutasGen : testsupport::ProjectApi {
    studio::testing::FakeServer fake;
    RutasGen() { studio::testing::providersAt(*app, fake.url()); }
    testsupport::HttpAnswer form(const std::string& body) {
        return testsupport::call(srv.port(), {"POST",
                                              "/api/assets",
                                              {{"X-Token", srv.token()},
                                               {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}},
                                              body,
                                              ""});
    }
    // Gives an empty string when the answer holds no error field.
    std::string error(const testsupport::HttpAnswer& a) { return json(a).value("error", ""); }
    // A finished job with its result in the work folder.
    Job finished(const std::string& id, const std::string& kind, const std::string& rel, const std::string& bytes) {
        Job j;
        // The routes take this key, not the bare id: "v1" becomes "google-v1".
        j.key = "google-" + id;
        j.id = id;
        j.provider = "google";
        j.api = "google";
        j.kind = kind;
        j.modelId = kind == "music" ? "lyria-3.5" : "omni-1.2";
        j.mode = "refs";
        j.status = "succeeded";
        j.createdAt = Time::now().utc();
        j.heartbeat = Time::now().utc();
        j.owner = "gui";
        // Relative to the work folder. An empty path makes a job that says it is downloaded but
        // has no file.
        j.localPath = rel;
        j.download = "done";
        if (!rel.empty()) {
            EXPECT_TRUE(writeFileAtomic(app->WS.Root + "/" + rel, bytes));
        }
        // The job goes straight into the running app, without a provider, and only after its file
        // is written.
        app->Gen->add(j);
        return j;
    }
    // Lists the work folder's hidden tmp folder. A folder that does not exist gives the same empty
    // list as one with nothing in it.
    std::vector<std::string> tmpFiles() {
        std::vector<std::string> out;
        if (auto* d = ::opendir(app->WS.Hidden("tmp").c_str())) {
            while (auto* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") out.push_back(n);
            }
            ::closedir(d);
        }
        return out;
    }
};

}  // namespace

TEST(RutasGen, ReferenceUploadsAndFiles) {
    RutasGen t;
    std::string png = greyPNG(40, 30);
    // The fields come before the file here; the sound upload further down sends them the other way
    // round.
    auto ok = t.form(part("duration", "0") + part("sand", "0") + part("file", png, "foto.png") + closing());
    ASSERT_EQ(ok.status, 200) << ok.body;
    Json j = t.json(ok);
    std::string sha = j.value("sha", "");
    EXPECT_EQ(sha.size(), 32u);
    EXPECT_EQ(j["kind"], "image");
    EXPECT_EQ(j["ext"], ".png");
    // With sand sent as 0 the answer carries no assetId.
    EXPECT_FALSE(j.contains("assetId"));

    auto served = t.api("GET", "/api/refs/" + sha);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, png);
    EXPECT_EQ(served.header("Cache-Control"), "private, max-age=86400");
    // Both ends of a byte range are included, so 0-3 is four bytes.
    auto range = testsupport::call(t.srv.port(), {"GET", "/api/refs/" + sha, {{"X-Token", t.srv.token()}, {"Range", "bytes=0-3"}}, "", ""});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, png.substr(0, 4));
    // The id has the right length and form but was never stored, so the 404 comes from the lookup;
    // the body is plain text, not JSON.
    auto missing = t.api("GET", "/api/refs/0123456789abcdef0123456789abcdef");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "404 page not found\n");

    // A duration that is not a number stores none; the field may come after the file.
    auto wav = t.form(part("file", std::string(4000, 'a'), "voz.wav") + part("duration", "abc") + closing());
    ASSERT_EQ(wav.status, 200) << wav.body;
    EXPECT_FALSE(t.json(wav).contains("duration"));
    auto [path, rec, known] = t.app->Store->RefPath(t.json(wav).value("sha", ""));
    EXPECT_TRUE(known);
    // The stored record holds 0 for an unknown duration, while the answer leaves the field out.
    EXPECT_EQ(rec.Duration, 0);

    // A form with no file and one whose file part has no file name get the same message.
    EXPECT_EQ(t.error(t.form(part("duration", "3") + closing())), "no se recibió ningún archivo");
    EXPECT_EQ(t.error(t.form(part("file", "texto sin nombre") + closing())), "no se recibió ningún archivo");
    // A body without the announced boundary shares its message with an upload that is too large.
    EXPECT_EQ(t.error(t.form("no es un formulario")), "archivo demasiado grande o envío inválido");
    auto refused = t.form(part("file", "hola", "nota.txt") + closing());
    EXPECT_EQ(refused.status, 400);
    EXPECT_TRUE(t.error(refused).starts_with("formato no soportado (.txt)")) << refused.body;
}

TEST(RutasGen, LargeUploadsSpillAndTheCapRefuses) {
    RutasGen t;
    // Over the part held in memory: it goes on through a temporary file that ends with the request.
    std::string video(40 << 20, 'v');
    // The duration follows 40 MiB of file, so the whole file has to be taken in before that field
    // is seen.
    auto big = t.form(part("file", video, "toma.mp4") + part("duration", "5") + closing());
    ASSERT_EQ(big.status, 200) << big.body;
    EXPECT_EQ(t.json(big)["size"], int64_t(video.size()));
    EXPECT_EQ(t.json(big)["duration"], 5);
    EXPECT_TRUE(t.tmpFiles().empty());

    // The file alone has exactly kRefUploadLimit bytes; the part headers and the closing line take
    // the request over it.
    std::string over(kRefUploadLimit, 'v');
    auto refused = t.form(part("file", over, "enorme.mp4") + closing());
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(t.error(refused), "archivo demasiado grande o envío inválido");
    // A refused upload must clean up its temporary file just as an accepted one does.
    EXPECT_TRUE(t.tmpFiles().empty());
}

TEST(RutasGen, LibraryFileAsReference) {
    RutasGen t;
    std::string png = greyPNG(20, 20);
    // The folder is looked up by an unaccented key, while the request names it as it stands in the
    // work folder, accent included.
    ASSERT_TRUE(writeFileAtomic(t.app->WS.Folder("imagenes") + "/gato.png", png));
    auto ok = t.api("POST", "/api/library/to-ref", R"({"path":"Imágenes/gato.png","sand":false})");
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(t.json(ok)["name"], "gato.png");
    EXPECT_EQ(t.error(t.api("POST", "/api/library/to-ref", R"({"path":""})")), "ruta vacía");
    EXPECT_EQ(t.error(t.api("POST", "/api/library/to-ref", R"({"path":"/etc/passwd"})")),
              "la ruta está fuera de la carpeta de trabajo");
}

TEST(RutasGen, ElementDetection) {
    RutasGen t;
    // A missing sha and JSON cut short are answered alike.
    EXPECT_EQ(t.error(t.api("POST", "/api/elementos", "{}")), "datos inválidos");
    EXPECT_EQ(t.error(t.api("POST", "/api/elementos", "{")), "datos inválidos");
    // Detection works on a stored reference, so the image is uploaded first and then named by its
    // sha.
    auto up = t.form(part("file", greyPNG(40, 30), "foto.png") + closing());
    std::string sha = t.json(up).value("sha", "");
    // The model's reply is JSON held as text inside another JSON answer, so it has to be parsed
    // twice.
    t.fake.script("POST", "/interactions",
                  FakeResponse::json(200, R"({"id":"i","status":"completed","outputs":[{"type":"text","text":"{\"boxes\":[{\"box_2d\":[100,200,600,500],\"label\":\"la persona\"}]}"}]})"));
    auto found = t.api("POST", "/api/elementos", Json{{"sha", sha}}.dump());
    ASSERT_EQ(found.status, 200) << found.body;
    // The box comes as top, left, bottom, right in thousandths. From 100, 200, 600, 500 follow x
    // 0.2, y 0.1, width (500-200)/1000 = 0.3 and height (600-100)/1000 = 0.5.
    EXPECT_EQ(t.json(found)["elementos"], parseJson(R"([{"nombre":"la persona","x":0.2,"y":0.1,"w":0.3,"h":0.5}])").value());
    EXPECT_EQ(t.error(t.api("POST", "/api/elementos", R"({"sha":"0123456789abcdef0123456789abcdef"})")),
              "esa imagen ya no está; vuelve a agregarla");
}

TEST(RutasGen, GenerationsAreTheWindowsAndUncapped) {
    RutasGen t;
    // At 0.5 a second, the ten seconds asked for below cost 5.
    t.app->Store->UpdateConfig([](Config& c) { c.SandPrice = 0.5; });
    t.fake.script("POST", "/v2/generations", FakeResponse::json(200, R"({"id":7})"));
    // The body claims another origin and a cap of 1. Neither counts on this route: the job is
    // marked as the user's own and goes ahead at an estimated 5.
    auto made = t.api("POST", "/api/generate",
                      R"({"model":"magi-2","prompt":"un faro","duration":10,"aspectRatio":"16:9","count":1,"maxCost":1,"origin":"agente"})");
    ASSERT_EQ(made.status, 200) << made.body;
    Json jobs = t.json(made)["jobs"];
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]["origin"], "tú");
    EXPECT_DOUBLE_EQ(jobs[0]["estCost"].get<double>(), 5);
    EXPECT_FALSE(t.json(made).contains("error"));

    // Valid JSON, but an array instead of an object.
    EXPECT_EQ(t.error(t.api("POST", "/api/generate", "[1]")), "datos inválidos");
    // A second variation the provider refuses: the first stays, with the failure told.
    int calls = 0;
    // The count lives outside the handler so that it lasts from one request to the next: the first
    // gets a job, later ones fail.
    t.fake.handle("POST", "/v2/generations", [&](const studio::testing::FakeRequest&) {
        return ++calls == 1 ? FakeResponse::json(200, R"({"id":8})") : FakeResponse::json(500, R"({"message":"caído"})");
    });
    auto half = t.api("POST", "/api/generate", R"({"prompt":"un faro","duration":5,"aspectRatio":"16:9","count":2})");
    // Part of the work was done, so the status is 200 and the failure travels in the error field
    // beside the jobs.
    ASSERT_EQ(half.status, 200) << half.body;
    EXPECT_EQ(t.json(half)["jobs"].size(), 1u);
    EXPECT_TRUE(t.json(half).value("error", "").starts_with("Se crearon 1 generación(es), pero la siguiente falló: ")) << half.body;
}

TEST(RutasGen, JobsRefreshDeleteMediaAndLyrics) {
    RutasGen t;
    // Refreshing an unknown job is no error, unlike deleting or downloading one.
    EXPECT_EQ(t.json(t.api("POST", "/api/jobs/nadie/refresh"))["ok"], true);
    EXPECT_EQ(t.error(t.api("DELETE", "/api/jobs/nadie")), "generación no encontrada");
    EXPECT_EQ(t.error(t.api("POST", "/api/jobs/nadie/download")), "generación no encontrada");
    for (const char* route : {"/api/jobs/nadie/media", "/api/jobs/nadie/lyrics"}) {
        auto a = t.api("GET", route);
        EXPECT_EQ(a.status, 404) << route;
        EXPECT_EQ(a.body, "404 page not found\n") << route;
    }

    Job video = t.finished("v1", "", "Generados IA/faro.mp4", "video");
    auto media = t.api("GET", "/api/jobs/" + video.key + "/media");
    EXPECT_EQ(media.status, 200);
    EXPECT_EQ(media.body, "video");
    EXPECT_EQ(t.json(t.api("GET", "/api/jobs/" + video.key + "/lyrics"))["text"], "");
    // A video with a lyrics file beside it is still no song.
    ASSERT_TRUE(writeFileAtomic(t.app->WS.Root + "/Generados IA/faro_letra.txt", "la la"));
    EXPECT_EQ(t.json(t.api("GET", "/api/jobs/" + video.key + "/lyrics"))["text"], "");

    // The name has a dot before its extension. Only ".mp3" is dropped when looking for the lyrics,
    // which gives "canción.v1_letra.txt".
    Job song = t.finished("m1", "music", "Audios/canción.v1.mp3", "mp3");
    // The byte order mark, the leading spaces and the final line breaks are stripped; the break
    // between the two lines stays.
    ASSERT_TRUE(writeFileAtomic(t.app->WS.Root + "/Audios/canción.v1_letra.txt", "\xEF\xBB\xBF  Verso uno\nCoro\n\n"));
    EXPECT_EQ(t.json(t.api("GET", "/api/jobs/" + song.key + "/lyrics"))["text"], "Verso uno\nCoro");

    // Marked as downloaded but with no path, so there is no media to serve.
    t.finished("v2", "", "", "");
    EXPECT_EQ(t.api("GET", "/api/jobs/google-v2/media").status, 404);

    // Forgotten without the file, then with it into the bin.
    ASSERT_EQ(t.json(t.api("DELETE", "/api/jobs/" + video.key))["ok"], true);
    EXPECT_FALSE(t.app->Gen->Get(video.key));
    // Without deleteFile only the record goes; the file stays where it was.
    EXPECT_TRUE(fileExists(t.app->WS.Root + "/Generados IA/faro.mp4"));
    ASSERT_EQ(t.json(t.api("DELETE", "/api/jobs/" + song.key + "?deleteFile=1"))["ok"], true);
    EXPECT_FALSE(fileExists(t.app->WS.Root + "/Audios/canción.v1.mp3"));
    // The bin is searched for part of the name, so the check does not depend on what is added to
    // the name there.
    bool inBin = false;
    if (auto* d = ::opendir(t.app->WS.Hidden("papelera").c_str())) {
        while (auto* e = ::readdir(d)) inBin = inBin || std::string(e->d_name).find("canción.v1") != std::string::npos;
        ::closedir(d);
    }
    EXPECT_TRUE(inBin);
    EXPECT_FALSE(t.app->Gen->Get(song.key));
}
