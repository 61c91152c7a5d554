// The person-analysis routes over real HTTP: preparation, base frames,
// masks, completion, the cut-outs and masks served back, and the state
// poll's pending analyses with the analyser page's address.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "base/files.h"
#include "base/json.h"
#include "base/png.h"
#include "base/strings.h"
#include "project/layers.h"
#include "project/persona.h"
#include "server/project_api.h"
#include "support/http_test.h"
#include "support/media.h"

using namespace studio;
using testsupport::call;

namespace {

// withLayer must run before pid or key is used: it builds the project and takes the key from the
// answer that puts the layer behind the person. That key then addresses the whole analysis, from
// preparation through frames and masks to completion and the finished cut-outs.
struct Fixture : testsupport::ProjectApi {
    std::string pid, key;
    // A 3 s project with a plain layer behind the person from 0 to 1 s.
    void withLayer() {
        // The install step is replaced by one that succeeds at once, so nothing is downloaded.
        app->Projects->hooks.instalarMediaPipe = [](const Context&) -> Result<void> { return {}; };
        std::string v = makeTestVideo(app->WS.Folder("importados"), 3, 160, 90, {.fps = 30});
        // A failed ASSERT leaves just this function, so the caller wraps it in
        // ASSERT_NO_FATAL_FAILURE to stop too.
        ASSERT_FALSE(v.empty());
        auto made = api("POST", "/api/projects",
                        Json{{"name", "Persona"}, {"srcs", Json::array({app->WS.Rel(v).value_or("")})}}.dump());
        ASSERT_EQ(made.status, 200) << made.body;
        pid = json(made).value("id", "");
        std::string dir = *NewLayerFolder(*app->Projects, "Detrás", 1);
        Json add{{"op", "add_layer"}, {"src", app->WS.Rel(dir).value_or("")}, {"name", "Detrás"}, {"from", 0}, {"to", 1}};
        auto a = api("POST", "/api/projects/" + pid + "/ops", Json{{"ops", Json::array({add})}}.dump());
        ASSERT_EQ(a.status, 200) << a.body;
        Json l = json(a)["layers"][0];
        // Two batches are needed, because the layer's id is known from the first answer. The
        // persona data is read once the layer is set behind the person.
        auto p = api("POST", "/api/projects/" + pid + "/ops",
                     Json{{"ops", Json::array({Json{{"op", "set_layer"}, {"id", l["id"]}, {"plano", "detras"}}})}}.dump());
        ASSERT_EQ(p.status, 200) << p.body;
        Json persona = json(p)["layers"][0]["persona"];
        key = persona.value("key", "");
        ASSERT_EQ(key.size(), 24u) << p.body;
        EXPECT_EQ(persona["modo"], "persona");
        // The layer lasts 1 s at 30 frames a second, so there are 30 frames, numbered 0 to 29, not
        // the 90 of the whole video.
        EXPECT_EQ(persona["frames"], 30);
    }
    // A mask travels as raw PNG bytes, not JSON, so this sets the token and the content type
    // itself.
    testsupport::HttpAnswer put(const std::string& target, const std::string& body) {
        return call(srv.port(), {"PUT", target, {{"X-Token", srv.token()}, {"Content-Type", "image/png"}}, body, ""});
    }
    // Gives an empty text when the answer has no error, so an unexpected success fails the
    // comparison with a message.
    std::string error(const testsupport::HttpAnswer& a) { return json(a).value("error", ""); }
};

// A PNG of one flat value, one byte per pixel.
std::string mascara(int w, int h, uint8_t v) {
    std::vector<uint8_t> px(size_t(w) * size_t(h), v);
    return *encodePNG(px.data(), w, h, 1, 1);
}

}  // namespace

// One long test, because each stage needs what the one before left: the masks must be in before
// completion, and completion must pass before the layer counts as ready.
TEST(PersonaRoutes, PrepareFramesMasksAndCompletion) {
    Fixture f;
    ASSERT_NO_FATAL_FAILURE(f.withLayer());
    const std::string base = "/api/persona/" + f.key;

    // The state poll lists it with the analyser page's address.
    auto st = f.api("GET", "/api/state?rev=0");
    ASSERT_EQ(st.status, 200);
    Json jobs = f.json(st)["personaJobs"];
    ASSERT_EQ(jobs.size(), 1u) << st.body;
    EXPECT_EQ(jobs[0]["key"], f.key);
    EXPECT_TRUE(hasPrefix(jobs[0].value("url", ""), "http://localhost:"));
    EXPECT_EQ(jobs[0]["ready"], false);

    auto prep = f.api("POST", base + "/preparar");
    ASSERT_EQ(prep.status, 200) << prep.body;
    Json pj = f.json(prep);
    EXPECT_EQ(pj["frames"], 30);
    // The video is 160 by 90 and the prepared frames are four times that each way, with the same
    // shape.
    EXPECT_EQ(pj["width"], 640);
    EXPECT_EQ(pj["height"], 360);
    EXPECT_EQ(pj["soloCaras"], false);
    EXPECT_EQ(pj["modo"], "persona");
    EXPECT_EQ(pj["marca"], 0);
    EXPECT_TRUE(pj["trazos"].is_null());
    // No mask has arrived yet: an empty array, where trazos above is null.
    EXPECT_EQ(pj["hechos"], Json::array());
    EXPECT_EQ(f.error(f.api("POST", "/api/persona/nohex/preparar")), "análisis inválido");

    auto frame = f.api("GET", base + "/cuadro/0");
    ASSERT_EQ(frame.status, 200);
    EXPECT_TRUE(hasPrefix(frame.body, "\xff\xd8"));
    // A base frame must not be marked immutable, unlike the finished cut-outs below. No header at
    // all passes too.
    EXPECT_FALSE(frame.has("Cache-Control") && contains(frame.header("Cache-Control"), "immutable"));
    EXPECT_EQ(f.api("GET", base + "/cuadro/x").status, 400);
    // 30 is one past the last frame: a valid number with nothing behind it, so 404. 14401 is
    // refused as a number.
    auto missing = f.api("GET", base + "/cuadro/30");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(f.error(missing), "ese cuadro no existe");
    EXPECT_EQ(f.error(f.api("GET", base + "/cuadro/14401")), "cuadro inválido");

    // The first two carry a good PNG, so the refusal comes from the number. The third has a good
    // number and the JPEG frame as its body.
    EXPECT_EQ(f.error(f.put(base + "/mascara/x", mascara(8, 8, 0))), "máscara inválida");
    EXPECT_EQ(f.error(f.put(base + "/mascara/14401", mascara(8, 8, 0))), "máscara inválida");
    EXPECT_EQ(f.error(f.put(base + "/mascara/0", frame.body)), "la máscara no es un PNG");
    // One mask for each of the 30 frames. They are smaller than the prepared frames, so the sizes
    // need not match, just the shape.
    for (int i = 0; i < 30; i++) ASSERT_EQ(f.put(base + "/mascara/" + std::to_string(i), mascara(64, 36, 230)).status, 200);

    // A body with retry retries whatever else it carries; an error is recorded.
    EXPECT_EQ(f.api("POST", base + "/listo", Json{{"error", "falló"}}.dump()).status, 200);
    EXPECT_EQ(f.json(f.api("GET", "/api/state?rev=0"))["personaJobs"][0]["error"], "falló");
    // The recorded failure is cleared although the body carries another error: retry wins, and the
    // error file is gone.
    EXPECT_EQ(f.api("POST", base + "/listo", Json{{"retry", true}, {"error", "x"}, {"frames", 30}}.dump()).status, 200);
    EXPECT_FALSE(fileExists(personaCache(*f.app->Projects, f.key) + "/error.json"));
    EXPECT_EQ(f.error(f.api("POST", base + "/listo", Json{{"frames", 0}}.dump())), "datos inválidos");
    // One list of faces per frame, here all empty, to agree with the 30 frames declared.
    Json caras = Json::array();
    for (int i = 0; i < 30; i++) caras.push_back(Json::array());
    auto done = f.api("POST", base + "/listo", Json{{"frames", 30}, {"caras", caras}, {"topes", Json::array()}}.dump());
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_TRUE(f.json(f.api("GET", "/api/state?rev=0"))["personaJobs"].empty());

    // The cut-outs and masks served back.
    auto recorte = f.api("GET", base + "/recorte/3");
    ASSERT_EQ(recorte.status, 200);
    // 86400 seconds is one day. A finished cut-out may stay in the browser's cache that long
    // without being asked for again.
    EXPECT_EQ(recorte.header("Cache-Control"), "private, max-age=86400, immutable");
    EXPECT_EQ(recorte.header("Content-Type"), "image/png");
    EXPECT_EQ(f.api("GET", base + "/mascara/3").status, 200);
    // The same number is answered in two ways: a cut-out that is not there gives 404, a mask
    // number out of range gives 400.
    auto lejos = f.api("GET", base + "/recorte/20000");
    EXPECT_EQ(lejos.status, 404);
    EXPECT_EQ(f.error(lejos), "ese recorte no existe");
    auto lejosM = f.api("GET", base + "/mascara/20000");
    EXPECT_EQ(lejosM.status, 400);
    EXPECT_EQ(f.error(lejosM), "máscara inválida");
    EXPECT_EQ(f.error(f.api("GET", base + "/mascara/29999")), "máscara inválida");
    // This key has the right 24 characters but ends in z, which is not hexadecimal, so the length
    // alone does not pass.
    EXPECT_EQ(f.error(f.api("GET", "/api/persona/0123456789abcdef0123456z/recorte/0")), "recorte inválido");
    EXPECT_EQ(f.error(f.api("GET", "/api/persona/0123456789abcdef0123456z/mascara/0")), "máscara inválida");
    EXPECT_EQ(f.error(f.api("GET", base + "/recorte/-1")), "recorte inválido");
    // Capital hexadecimal digits pass the check of the key's form, so the answer is that the
    // cut-out does not exist, not that it is invalid.
    EXPECT_EQ(f.error(f.api("GET", "/api/persona/0123456789ABCDEF01234567/recorte/0")), "ese recorte no existe");

    // The layer's payload shows it ready.
    auto proj = f.api("GET", "/api/projects/" + f.pid);
    EXPECT_EQ(f.json(proj)["layers"][0]["persona"]["ready"], true);
}

// withLayer is not called, so the real installer stays in place. Its download is sent to a
// loopback port expected to refuse, which needs no network, and just the start of the message is
// compared because the rest depends on the failure.
TEST(PersonaRoutes, ObjectSelectorNamesTheInstallRefusal) {
    Fixture f;
    f.app.sandbox.setEnv("BRENK_MEDIAPIPE_DIR", f.app.sandbox.sub("mp"));
    f.app.sandbox.setEnv("BRENK_MEDIAPIPE_URL", "http://127.0.0.1:9");
    auto a = f.api("POST", "/api/objeto/selector");
    EXPECT_EQ(a.status, 400);
    EXPECT_TRUE(hasPrefix(f.error(a), "no pude bajar el analizador de personas: ")) << a.body;
}
