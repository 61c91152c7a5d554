// The film render runner with the fixture engine (tests/styles/motor's
// render.mjs in Debian's Chromium and the real ffmpeg) and with an older
// film's own build script under bash.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "film/films.h"
#include "platform/process.h"
#include "support/motor_explainer.h"
#include "support/procs.h"
#include "support/tempapp.h"

namespace {

using namespace studio;

// A canvas film page that draws its time.
constexpr const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<canvas id="c" width="320" height="180"></canvas><script>
window.DUR = 1;
window.render = function (t) {
  var g = document.getElementById('c').getContext('2d');
  g.fillStyle = 'rgb(' + Math.round(t * 255) + ',40,90)'; g.fillRect(0, 0, 320, 180);
  return Promise.resolve();
};
window.READY = true;
</script></body></html>)";

// Each test gets a fresh App and its own copy of the fixture engine. The order of the fields
// matters: the engine is set up from the App and a folder inside it, and films is a reference into
// that same App, so app has to be built first and destroyed last.
struct RenderFixture : ::testing::Test {
    studio::testing::TempApp app{"gui"};
    studio::testing::MotorDePrueba motor{*app, app.dir + "/motor"};
    Films& films = *app->Films;

    // The environment belongs to the whole process, so a mode left over from another test would
    // change how the engine behaves here. It is cleared both before and after each test.
    void SetUp() override {
        ::setenv("MOTOR_PLAYWRIGHT", TOLVANE_SOURCE_DIR "/tests/e2e/node_modules/playwright-core", 1);
        ::unsetenv("MOTOR_MODO");
    }
    void TearDown() override { ::unsetenv("MOTOR_MODO"); }

    // Writes a film folder with the page and its manifest and returns the folder's path. Without a
    // manifest the film uses the engine: one second at 10 frames a second, 320x180. A test passes
    // its own manifest to take the other path.
    std::string film(const std::string& id, const std::string& manifest = "") {
        std::string dir = app->WS.Folder("claude") + "/" + id;
        EXPECT_TRUE(mkdirAll(dir, 0755));
        EXPECT_TRUE(writeFile(dir + "/index.html", kPage));
        EXPECT_TRUE(writeFile(dir + "/brenk.json",
                              manifest.empty() ? R"({"engine":"explainer-video","title":"F","duration":1,)"
                                                 R"("size":"320x180","fps":10,"output":"out/pelicula.mp4"})"
                                               : manifest));
        return dir;
    }
    // The render state once the render has ended.
    FilmRender ended(const std::string& id) {
        // The state is dereferenced unchecked, so Render must have been called for this id first.
        // If the wait runs out the test is marked as failed, but the state is still returned as it
        // stands.
        EXPECT_TRUE(waitUntil([&] { return !films.renderState(id)->running; }, 120));
        return *films.renderState(id);
    }
    // A mode given here stays in the environment after the call, so a later render without one
    // runs in the same mode until TearDown. It is set before Render so that it is in place when
    // the engine starts.
    FilmRender render(const std::string& id, const char* modo = nullptr) {
        if (modo) ::setenv("MOTOR_MODO", modo, 1);
        auto r = films.Render(id);
        EXPECT_TRUE(r) << (r ? "" : r.error().text());
        return ended(id);
    }
};

TEST_F(RenderFixture, EngineFilmToGeneratedVideos) {
    std::string dir = film("Ejemplo-x");
    ASSERT_TRUE(films.Render("Ejemplo-x"));
    // Asked again while the first render is still running, the film is refused; the request is
    // neither queued nor does it restart the render.
    auto again = films.Render("Ejemplo-x");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "esta película ya se está renderizando");
    FilmRender st = ended("Ejemplo-x");
    ASSERT_EQ(st.error, "") << join(st.log, "\n");
    ASSERT_FALSE(st.log.empty());
    EXPECT_EQ(st.log.front(), std::string("Davirazad Adavi · ") + std::string(studio::testing::kRevisionMotorPrueba).substr(0, 7));
    EXPECT_TRUE(hasPrefix(st.output, "Generados IA/claude_Ejemplo-x_")) << st.output;
    EXPECT_EQ(st.log.back(), "✓ Listo: " + st.output);
    // The date in the name changes from run to run, so only the length is compared, against a
    // sample of the same pattern.
    EXPECT_EQ(st.output.size(), std::string("Generados IA/claude_Ejemplo-x_2026-01-01_00-00.mp4").size());

    ProcessSpec spec;
    spec.path = "ffprobe";
    // The output path is relative to the work folder's root, hence the join. The stream has to
    // show the manifest's values: 320 by 180, and fps 10 as the fraction 10/1.
    spec.args = {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height,r_frame_rate",
                 "-of", "json", app->WS.Root + "/" + st.output};
    ProcessResult probe = runProcess(Context::background(), spec);
    ASSERT_TRUE(probe.ok()) << probe.err;
    Json s = parseJson(probe.out).value()["streams"][0];
    EXPECT_EQ(s["codec_name"], "h264");
    EXPECT_EQ(s["width"], 320);
    EXPECT_EQ(s["height"], 180);
    EXPECT_EQ(s["r_frame_rate"], "10/1");
    EXPECT_TRUE(fileExists(dir + "/brenk-render.log"));

    // A second copy in the same minute gets its number (the MP4 is already there).
    FilmRender second = render("Ejemplo-x", "sinmp4");
    // Cuts the four characters of ".mp4", so that "x.mp4" can be compared with "x (2).mp4".
    std::string base = st.output.substr(0, st.output.size() - 4);
    if (second.output != base + " (2).mp4") {
        // The minute turned between the two renders: the name is new instead.
        EXPECT_TRUE(hasPrefix(second.output, "Generados IA/claude_Ejemplo-x_")) << second.output;
    }
    EXPECT_EQ(second.error, "");
}

TEST_F(RenderFixture, FailuresOfTheRenderer) {
    film("f");
    FilmRender progress = render("f", "progreso");
    ASSERT_EQ(progress.log.size(), 2u);
    EXPECT_EQ(progress.log[1], "30%");
    // A script that ends well without an MP4 in the folder is still an error for the user.
    EXPECT_EQ(progress.error, "El script terminó pero no dejó ningún MP4 en la carpeta de la película.");

    FilmRender many = render("f", "mil");
    // The state keeps just the tail of the log: with 1000 lines printed and 601 the first one
    // left, that is 400 lines. The log file on disk keeps all 1000.
    ASSERT_EQ(many.log.size(), kRenderLogLines);
    EXPECT_EQ(many.log.front(), "línea 601");
    EXPECT_EQ(many.log.back(), "línea 1000");
    std::string file = *readFile(app->WS.Folder("claude") + "/f/brenk-render.log");
    // Trimming removes the last newline, which would otherwise add an empty 1001st piece to the
    // split.
    EXPECT_EQ(split(trimSpace(file), "\n").size(), 1000u);
    EXPECT_TRUE(hasPrefix(file, "línea 1\n"));

    FilmRender failed = render("f", "falla");
    EXPECT_EQ(failed.error,
              "El render falló: exit status 1. Revisa el registro; puedes crear un pedido para que Claude lo corrija.");
    EXPECT_EQ(failed.log.back(), "algo se rompió");
    EXPECT_TRUE(failed.output.empty());
}

TEST_F(RenderFixture, StopEndsTheWholeGroup) {
    std::string dir = film("f");
    EXPECT_EQ(films.StopRender("f").error().text(), "no hay un render en curso");
    ::setenv("MOTOR_MODO", "cuelga", 1);
    ASSERT_TRUE(films.Render("f"));
    // Stopping is tested only once the engine has reported that it is waiting, so that its
    // processes are sure to be up. The state may not exist yet, hence the check before its log is
    // read.
    ASSERT_TRUE(waitUntil([&] {
        auto st = films.renderState("f");
        return st && st->log.size() >= 2 && st->log.back() == "esperando";
    }, 60));
    // Every process whose working folder is the film's: node and its sleep.
    auto inFilm = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc")) {
            // With an error code read_symlink does not throw on entries that are not processes,
            // that belong to another user or that ended since the listing; those are skipped.
            std::error_code ec;
            auto cwd = std::filesystem::read_symlink(e.path() / "cwd", ec);
            if (!ec && cwd == dir && processAlive(std::atoi(e.path().filename().c_str()))) n++;
        }
        return n;
    };
    // At least two processes must be seen before the stop, or the count of zero afterwards would
    // prove nothing.
    EXPECT_GE(inFilm(), 2);
    ASSERT_TRUE(films.StopRender("f"));
    FilmRender st = ended("f");
    EXPECT_EQ(st.error, "Render detenido.");
    // Polled, since processes may take a moment to leave /proc after the render's state has ended.
    EXPECT_TRUE(waitUntil([&] { return inFilm() == 0; }, 10));
    EXPECT_FALSE(st.finishedAt.isZero());
}

TEST_F(RenderFixture, OlderFilmRunsItsBuildScript) {
    // This manifest names no engine, so the film needs a build.sh; until one is written, Render
    // refuses at once.
    std::string dir = film("AI-Film-0123456789abcdef", R"({"title":"Vieja","output":"v.mp4"})");
    EXPECT_EQ(films.Render("AI-Film-0123456789abcdef").error().text(), "la película no tiene build.sh");
    // PATH goes to stderr on purpose: finding it in the log below shows that both streams are
    // collected. The script leaves its result under the name the manifest gives as output.
    ASSERT_TRUE(writeFile(dir + "/build.sh",
                          "echo \"LIB=$LIB\"; echo \"BRENK_RENDER=$BRENK_RENDER\"; echo \"PATH=$PATH\" >&2\n"
                          "printf 'mp4' > v.mp4\n"));
    FilmRender st = render("AI-Film-0123456789abcdef");
    ASSERT_GE(st.log.size(), 4u) << join(st.log, "\n");
    EXPECT_EQ(st.log[0], "$ bash build.sh   (LIB=" + motor.dir() + ")");
    std::string all = join(st.log, "\n");
    EXPECT_NE(all.find("LIB=" + motor.dir()), std::string::npos);
    EXPECT_NE(all.find("BRENK_RENDER=1"), std::string::npos);
    // readlink adds no terminating zero, so the buffer starts zeroed and its last byte is held
    // back.
    char self[PATH_MAX] = {};
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string front = std::filesystem::path(self).parent_path().string() + ":";
    std::string ff = app->ff().ffmpeg;
    // The expected start of PATH is the folder of the running binary, with ffmpeg's folder before
    // it when that is an absolute path. For /b/bin/t and /opt/ff/ffmpeg it is "/opt/ff:/b/bin:".
    if (!ff.empty() && ff[0] == '/') front = std::filesystem::path(ff).parent_path().string() + ":" + front;
    EXPECT_NE(all.find("PATH=" + front), std::string::npos) << all;
    EXPECT_EQ(st.error, "");
    EXPECT_TRUE(hasPrefix(st.output, "Generados IA/AI-Film-0123456789abcdef_")) << st.output;
}

}  // namespace
