// Frames and exports through the project routes, with the real ffmpeg, over
// real HTTP on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "platform/process.h"
#include "render/renderer.h"
#include "server/server.h"
#include "server/project_api.h"
#include "support/http_test.h"
#include "support/media.h"
#include "support/procs.h"
#include "support/tempapp.h"

using namespace studio;
using testsupport::errBody;
using testsupport::call;
using testsupport::HttpAnswer;

namespace {

struct Fixture : testsupport::ProjectApi {

    // A project made at the window from one generated video of the imports folder.
    std::string projectWithVideo(const std::string& name, double seconds = 2) {
        std::string v = makeTestVideo(app->WS.Folder("importados"), seconds, 320, 180, {.fps = 25, .audio = true});
        std::string rel = app->WS.Rel(v).value_or(v);
        auto a = api("POST", "/api/projects", Json{{"name", name}, {"srcs", Json::array({rel})}}.dump());
        EXPECT_EQ(a.status, 200) << a.body;
        return json(a).value("id", "");
    }

    // Saves a project made here, as another program would.
    void save(Project& p) {
        auto held = app->Projects->LockProject(p.id);
        ASSERT_TRUE(held) << held.error().text();
        ASSERT_TRUE(app->Projects->save(*held, p, "Claude"));
    }

    // The payload's render state once the export ended.
    Json waitExport(const std::string& id) {
        Json st;
        waitUntil(
            [&] {
                st = json(api("GET", "/api/projects/" + id))["render"];
                return st.is_object() && !st.value("running", true);
            },
            120);
        return st;
    }

    // What the render folders of .brenk/tmp still hold.
    std::vector<std::string> tmpLeft() {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(app->WS.Hidden("tmp"), ec))
            out.push_back(e.path().filename().string());
        return out;
    }
};

// Width, height and the average colour of a JPEG answer, read by ffmpeg.
struct Picture {
    int w = 0, h = 0;
    int r = 0, g = 0, b = 0;
};
Picture look(const std::string& jpeg, const std::string& dir) {
    Picture p;
    std::string in = dir + "/cuadro-" + randHex(4) + ".jpg", px = in + ".rgb";
    EXPECT_TRUE(writeFile(in, jpeg));
    ProcessSpec spec;
    spec.path = testFFprobe();
    spec.args = {"-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", in};
    auto r = runProcess(Context::background(), spec);
    auto wh = split(trimSpace(r.out), ",");
    if (wh.size() == 2) p.w = std::stoi(wh[0]), p.h = std::stoi(wh[1]);
    if (runTestFFmpeg({"-i", in, "-vf", "scale=1:1:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", px})) {
        std::string rgb = readFile(px).value_or("");
        if (rgb.size() == 3) p.r = uint8_t(rgb[0]), p.g = uint8_t(rgb[1]), p.b = uint8_t(rgb[2]);
    }
    return p;
}

bool isJpeg(const HttpAnswer& a) {
    return a.header("Content-Type") == "image/jpeg" && hasPrefix(a.body, "\xFF\xD8\xFF");
}

}  // namespace

TEST(ProjectFrameRoute, PlainComposedAndBaseFrames) {
    Fixture f;
    std::string id = f.projectWithVideo("Cuadros");
    ASSERT_FALSE(id.empty());
    // A red cover over the whole picture: drawn in the composed frame only.
    auto ops = f.api("POST", "/api/projects/" + id + "/ops",
                     R"({"ops":[{"op":"add_effect","type":"cover","color":"#ff0000",)"
                     R"("rect":{"x":0,"y":0,"w":1,"h":1}}]})");
    ASSERT_EQ(ops.status, 200) << ops.body;
    std::string base = "/api/projects/" + id + "/frame?t=0.5&w=160";

    auto composed = f.api("GET", base + "&compuesto=1");
    ASSERT_EQ(composed.status, 200) << composed.body;
    ASSERT_TRUE(isJpeg(composed));
    Picture c = look(composed.body, f.app.dir);
    EXPECT_EQ(c.w, 160);
    EXPECT_EQ(c.h, 90);
    EXPECT_GT(c.r, 200);
    EXPECT_LT(c.g, 60);
    EXPECT_LT(c.b, 60);

    // The plain frame is the clip's own picture, and so is a mode not given as "1".
    for (std::string q : {"", "&compuesto=true", "&base=true&compuesto=0"}) {
        auto plain = f.api("GET", base + q);
        ASSERT_EQ(plain.status, 200) << q << " " << plain.body;
        ASSERT_TRUE(isJpeg(plain)) << q;
        Picture p = look(plain.body, f.app.dir);
        EXPECT_EQ(p.w, 160) << q;
        EXPECT_FALSE(p.r > 200 && p.g < 60 && p.b < 60) << q << ": the cover is not part of the plain frame";
    }

    // The base frame wins over the composed one; a width out of range gives 960.
    auto b = f.api("GET", "/api/projects/" + id + "/frame?t=1&w=5000&base=1&compuesto=1");
    ASSERT_EQ(b.status, 200) << b.body;
    ASSERT_TRUE(isJpeg(b));
    EXPECT_EQ(look(b.body, f.app.dir).w, 960);

    // Malformed numbers count as 0: the first moment at the source's width.
    auto z = f.api("GET", "/api/projects/" + id + "/frame?t=abc&w=");
    ASSERT_EQ(z.status, 200) << z.body;
    EXPECT_EQ(look(z.body, f.app.dir).w, 320);

    // The token may come in the address, as the web view loads images.
    auto k = call(f.srv.port(), {"GET", base + "&k=" + f.srv.token(), {}, "", ""});
    EXPECT_EQ(k.status, 200);
    EXPECT_TRUE(isJpeg(k));

    // No frame file or base folder outlives its request.
    EXPECT_TRUE(f.tmpLeft().empty()) << join(f.tmpLeft(), ", ");
}

TEST(ProjectFrameRoute, FailuresAnswerTheirOwnWay) {
    Fixture f;
    // A project that does not load: the plain-text 404.
    auto missing = f.api("GET", "/api/projects/pnoexiste/frame?t=1");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "404 page not found\n");
    EXPECT_EQ(missing.header("Content-Type"), "text/plain; charset=utf-8");

    // A failing step: a JSON error with its text, and nothing left behind.
    auto c = f.api("POST", "/api/projects", R"({"name":"Vacío"})");
    std::string id = Fixture::json(c).value("id", "");
    auto empty = f.api("GET", "/api/projects/" + id + "/frame?t=1");
    EXPECT_EQ(empty.status, 400);
    EXPECT_EQ(empty.body, errBody("el proyecto no tiene clips"));
    auto still = f.api("GET", "/api/projects/" + id + "/frame?t=1&compuesto=1");
    EXPECT_EQ(still.status, 400);
    EXPECT_FALSE(Fixture::json(still).value("error", "").empty()) << still.body;
    auto base = f.api("GET", "/api/projects/" + id + "/frame?t=1&base=1");
    EXPECT_EQ(base.status, 400);
    EXPECT_FALSE(Fixture::json(base).value("error", "").empty()) << base.body;
    EXPECT_TRUE(f.tmpLeft().empty()) << join(f.tmpLeft(), ", ");

    auto unauth = call(f.srv.port(), {"GET", "/api/projects/" + id + "/frame?t=1", {}, "", ""});
    EXPECT_EQ(unauth.status, 401);
}

TEST(ProjectRenderRoute, ExportsIntoEditadosAndAddsTheVersion) {
    Fixture f;
    std::string id = f.projectWithVideo("Viaje");
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(Fixture::json(f.api("GET", "/api/projects/" + id))["render"].is_null());

    auto r = f.api("POST", "/api/projects/" + id + "/render", R"({"note":"Primera","format":"mp4","height":240})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "{\"ok\":true}\n");
    Json st = f.waitExport(id);
    EXPECT_EQ(st.value("error", ""), "");
    EXPECT_EQ(st.value("output", ""), "Editados/Viaje_v1.mp4");
    EXPECT_EQ(st.value("by", ""), "tú");
    EXPECT_TRUE(fileExists(f.app->WS.Folder("editados") + "/Viaje_v1.mp4"));

    Json p = Fixture::json(f.api("GET", "/api/projects/" + id))["project"];
    ASSERT_EQ(p["versions"].size(), 1u);
    EXPECT_EQ(p["versions"][0].value("file", ""), "Editados/Viaje_v1.mp4");
    EXPECT_EQ(p["versions"][0].value("by", ""), "tú");
    EXPECT_TRUE(hasPrefix(p["versions"][0].value("note", ""), "Primera")) << p["versions"][0].dump();

    // No body at all: the default options.
    auto d = f.api("POST", "/api/projects/" + id + "/render");
    ASSERT_EQ(d.status, 200) << d.body;
    EXPECT_EQ(f.waitExport(id).value("output", ""), "Editados/Viaje_v2.mp4");
    EXPECT_TRUE(f.tmpLeft().empty()) << join(f.tmpLeft(), ", ");
}

// A body that does not decode, options the renderer refuses or a project
// that is not there start nothing: the answer is the error, never ok.
TEST(ProjectRenderRoute, RefusalsStartNothing) {
    Fixture f;
    std::string id = f.projectWithVideo("Rechazos");
    ASSERT_FALSE(id.empty());
    for (std::string body : {"{nope", "{\"format\":3}", "[\"mp4\"]", "{\"note\":", "\"mp4\""}) {
        auto a = f.api("POST", "/api/projects/" + id + "/render", body);
        EXPECT_EQ(a.status, 400) << body;
        EXPECT_EQ(a.body, errBody("datos inválidos")) << body;
    }
    auto opts = f.api("POST", "/api/projects/" + id + "/render", R"({"format":"gif"})");
    EXPECT_EQ(opts.status, 400);
    EXPECT_FALSE(Fixture::json(opts).value("error", "").empty());

    auto missing = f.api("POST", "/api/projects/pnoexiste/render", R"({"format":"mp4"})");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body, errBody("proyecto no encontrado: pnoexiste"));
    EXPECT_FALSE(f.app->Renderer->State("pnoexiste"));

    EXPECT_TRUE(Fixture::json(f.api("GET", "/api/projects/" + id))["render"].is_null());
    EXPECT_TRUE(f.tmpLeft().empty());
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(f.app->WS.Folder("editados"), ec));
}

TEST(ProjectRenderRoute, OneExportAtATimeAndCancel) {
    Fixture f;
    // Cancelling when nothing runs is fine.
    auto idle = f.api("POST", "/api/projects/pnoexiste/render/cancel");
    EXPECT_EQ(idle.status, 200);
    EXPECT_EQ(idle.body, "{\"ok\":true}\n");

    // A long still picture: enough frames to still be encoding when cancelled.
    std::string img = makeTestPNG(f.app->WS.Folder("importados"), 1280, 720);
    Project p;
    p.id = "plargo";
    p.name = "Largo";
    p.width = 1280;
    p.height = 720;
    p.fps = 30;
    Clip c;
    c.id = "c1";
    c.src = f.app->WS.Rel(img).value_or(img);
    c.out = 600;
    c.volume = 1;
    p.clips = {c};
    f.save(p);

    ASSERT_EQ(f.api("POST", "/api/projects/plargo/render", R"({"quality":"max"})").status, 200);
    auto again = f.api("POST", "/api/projects/plargo/render");
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.body, errBody("este proyecto ya se está exportando"));

    // Cancelled once ffmpeg reports its first progress.
    waitUntil(
        [&] {
            Json r = Fixture::json(f.api("GET", "/api/projects/plargo"))["render"];
            return !r.value("running", false) || r.value("progress", 0.0) > 0;
        },
        60);
    auto cancel = f.api("POST", "/api/projects/plargo/render/cancel");
    EXPECT_EQ(cancel.status, 200);
    EXPECT_EQ(cancel.body, "{\"ok\":true}\n");
    Json st = f.waitExport("plargo");
    EXPECT_EQ(st.value("error", ""), "render cancelado");
    EXPECT_EQ(st.value("output", ""), "");
    EXPECT_TRUE(Fixture::json(f.api("GET", "/api/projects/plargo"))["project"]["versions"].empty());
}
