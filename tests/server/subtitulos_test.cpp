// The subtitle routes on a served desktop App, with the fake whisper-cli
// held in its "hang" mode so that a job stays running.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/gofmt.h"
#include "project/projects.h"
#include "support/fakes.h"
#include "support/media.h"
#include "support/procs.h"
#include "project_api.h"

using namespace studio;

// Takes one project through refusals, a start, a second start and a cancel, in that order: the
// mode checks need a project still without subtitles, and the later ones need a job that is
// running.
TEST(SubtitleRoutes, StartCancelModeAndThePoll) {
    testsupport::ProjectApi f;
    std::string model = f.app.dir + "/ggml-prueba.bin";
    ASSERT_TRUE(writeFile(model, "modelo", 0644));
    f.app.sandbox.setEnv("BRENK_WHISPER", studio::testing::fakesDir() + "/whisper-cli");
    f.app.sandbox.setEnv("BRENK_WHISPER_MODEL", model);
    f.app.sandbox.setEnv("FAKE_WHISPER_TEXTO", "hola");
    // Without the hang the job could end before the second start and the state request, which both
    // expect to find it running.
    f.app.sandbox.setEnv("FAKE_WHISPER_MODO", "hang");
    std::string v = makeTestVideo(f.app.ws + "/Videos importados", 2, 160, 90, {.fps = 10, .audio = true});
    auto p = f.app->Projects->Create(Context::background(), "Voz", {*f.app->WS.Rel(v)}, "tú");
    ASSERT_TRUE(p);
    std::string base = "/api/projects/" + p->id;

    // The payload says the mode: none without subtitles.
    EXPECT_EQ(testsupport::ProjectApi::json(f.api("GET", base))["modoSubtitulos"], "");
    // An unknown mode is refused for itself, before the lack of subtitles is looked at.
    auto bad = f.api("POST", base + "/subtitles/modo", R"({"modo":"otro","opciones":{}})");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(testsupport::ProjectApi::json(bad)["error"], "modo: «dinamicos» o «clasicos»");
    // The capital and the accent are accepted: the error is now about the missing subtitles, so
    // the mode itself was understood.
    auto first = f.api("POST", base + "/subtitles/modo", R"({"modo":"Dinámicos"})");
    EXPECT_EQ(first.status, 400);
    EXPECT_EQ(testsupport::ProjectApi::json(first)["error"],
              "primero crea los subtítulos (Herramientas > Subtítulos): los textos dinámicos salen de ellos");

    // Cancelling where no job exists still answers ok.
    EXPECT_EQ(f.api("POST", "/api/subtitles/nadie/cancel").body, "{\"ok\":true}\n");
    // The cut-off JSON must leave no job behind, or the valid start that follows would be refused
    // as a second one.
    EXPECT_EQ(f.api("POST", base + "/subtitles", "{").status, 400);
    auto started = f.api("POST", base + "/subtitles", R"({"source":"mezcla","lang":"es","highlight":true})");
    ASSERT_EQ(started.status, 200) << started.body;
    EXPECT_EQ(started.body, "{\"ok\":true}\n");
    auto again = f.api("POST", base + "/subtitles", R"({"source":"mezcla"})");
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(testsupport::ProjectApi::json(again)["error"], "ya se están haciendo los subtítulos de este proyecto");

    Json state = testsupport::ProjectApi::json(f.api("GET", "/api/state"));
    ASSERT_EQ(state["subtitles"].size(), 1u);
    EXPECT_EQ(state["subtitles"][0]["project"], p->id);
    EXPECT_EQ(state["subtitles"][0]["status"], "running");

    EXPECT_EQ(f.api("POST", "/api/subtitles/" + p->id + "/cancel").status, 200);
    // The cancel request may answer before the job has stopped, so the state is polled. The job
    // stays listed as canceled instead of disappearing.
    ASSERT_TRUE(waitUntil(
        [&] {
            Json s = testsupport::ProjectApi::json(f.api("GET", "/api/state"));
            return s["subtitles"].size() == 1 && s["subtitles"][0]["status"] == "canceled";
        },
        30));
}
