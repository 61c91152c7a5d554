// The link-download routes over loopback, with a fake yt-dlp script.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "descargas/downloader.h"
#include "server/project_api.h"
#include "support/media.h"
#include "support/procs.h"

using namespace studio;

namespace {

// A plain struct rather than a gtest fixture, so each TEST builds its own and starts with no
// downloads. The base is constructed first, which is what lets the constructor use app.dir and
// app.sandbox.
struct RutasDescarga : testsupport::ProjectApi {
    RutasDescarga() {
        app.sandbox.setEnv("BRENK_YTDLP_DIR", app.dir + "/yt");
        app.sandbox.setEnv("TOLVANE_CLIP", makeTestVideo(app.dir, 0.4, 64, 48, {.fps = 5}));
        // The script drops its first argument, so the version and -J checks look at the second
        // one. Any other call counts as a download: the loop remembers the previous argument to
        // pick up the folder after -P, copies the clip there and prints its path behind BRENKFILE.
        // TOLVANE_CLIP is read when the script runs, so it has to be in the environment by then.
        app.sandbox.setEnv("BRENK_YTDLP", makeScript(app.dir, "yt-dlp", R"(
shift
[ "$1" = "--version" ] && { echo 2026.12.06; exit 0; }
[ "$1" = "-J" ] && { echo '{"title":"Toma","formats":[{"vcodec":"avc1","width":1280,"height":720}]}'; exit 0; }
dir=""; prev=""
for a in "$@"; do [ "$prev" = "-P" ] && dir="$a"; prev="$a"; done
cp "$TOLVANE_CLIP" "$dir/Toma [t1].mp4"
echo "BRENKFILE $dir/Toma [t1].mp4"
)"));
    }
    testsupport::HttpAnswer post(const std::string& target, const std::string& body = "") {
        return api("POST", target, body);
    }
};

}  // namespace

TEST(RutasDescargas, RefusalsAndAnswers) {
    RutasDescarga t;
    struct Caso {
        std::string target, body;
        int status;
        std::string error;
    };
    // Each body has one bad field, with the fields before it valid, so the expected error can only
    // come from that field. The last case shows that quality is checked even when the mode is
    // audio.
    const std::vector<Caso> casos{
        {"/api/download/info", R"({"url":"hola mundo"})", 400, "pega un enlace que empiece con https://"},
        {"/api/download/info", R"({"url":"https://x","browser":"safari"})", 400,
         "navegador: edge, chrome, firefox, brave, opera o vivaldi"},
        {"/api/download/start", R"({"url":"https://x","quality":"4k","mode":"audio"})", 400,
         "calidad: max, 2160, 1440, 1080, 720, 480 o 360"},
    };
    for (const auto& c : casos) {
        auto a = t.post(c.target, c.body);
        EXPECT_EQ(a.status, c.status) << c.target << " " << c.body;
        EXPECT_EQ(t.json(a).value("error", ""), c.error) << a.body;
    }
    // Only a non-empty error is required for broken JSON; its wording is left open.
    for (const char* target : {"/api/download/info", "/api/download/start"}) {
        auto bad = t.post(target, "{");
        EXPECT_EQ(bad.status, 400);
        EXPECT_FALSE(t.json(bad).value("error", "").empty()) << bad.body;
    }
    // Nothing has been started here: cancelling an unknown id and clearing an empty list both
    // still answer ok.
    for (const char* target : {"/api/download/000000000000/cancel", "/api/download/clear"}) {
        auto ok = t.post(target);
        EXPECT_EQ(ok.status, 200);
        EXPECT_EQ(t.json(ok), Json({{"ok", true}}));
    }
    auto up = t.post("/api/download/update");
    EXPECT_EQ(up.status, 200);
    EXPECT_EQ(t.json(up).value("output", ""), "yt-dlp de desarrollo (BRENK_YTDLP): no se toca.");

    auto info = t.post("/api/download/info", R"({"url":"https://videos.example/v"})");
    EXPECT_EQ(info.status, 200) << info.body;
    // Compared as text, so key order counts too. The script's one format gives heights [720], and
    // its missing duration comes out as 0.
    EXPECT_EQ(trimSpace(info.body), R"({"title":"Toma","duration":0,"heights":[720],"hasVideo":true})");
}

TEST(RutasDescargas, StartedDownloadShowsInThePoll) {
    RutasDescarga t;
    // The spaces around the link must be gone in the answer, and the fields left out must come
    // back as defaults.
    auto a = t.post("/api/download/start", R"({"url":" https://videos.example/v "})");
    ASSERT_EQ(a.status, 200) << a.body;
    Json d = t.json(a);
    EXPECT_EQ(d.value("url", ""), "https://videos.example/v");
    EXPECT_EQ(d.value("mode", ""), "av");
    EXPECT_EQ(d.value("quality", ""), "max");
    EXPECT_EQ(d.value("format", ""), "mp4");
    EXPECT_EQ(d.value("status", ""), "running");
    EXPECT_EQ(d.value("stage", ""), "Empezando");
    EXPECT_EQ(d.value("id", "").size(), 12u);
    std::string id = d.value("id", "");
    // Declared outside the lambda so the last poll serves both the failure message and the checks
    // after the wait.
    Json last;
    ASSERT_TRUE(waitUntil(
        [&] {
            last = t.json(t.api("GET", "/api/state"));
            // A missing or empty list counts as not done yet, and the wait goes on.
            auto& list = last["downloads"];
            return list.is_array() && list.size() == 1 && list[0].value("status", "") == "done";
        },
        30))
        << last.dump();
    EXPECT_EQ(last["downloads"][0].value("id", ""), id);
    // The output is relative to the workspace root, as the file check below confirms.
    EXPECT_EQ(last["downloads"][0].value("output", ""), "Videos importados/Toma [t1].mp4");
    EXPECT_EQ(last["downloads"][0].value("progress", 0.0), 1);
    EXPECT_TRUE(fileExists(t.app->WS.Root + "/Videos importados/Toma [t1].mp4"));
    t.post("/api/download/clear");
    EXPECT_EQ(t.json(t.api("GET", "/api/state"))["downloads"], Json::array());

    // The system check shows the tool's row from the same program.
    Json check = t.json(t.api("GET", "/api/system-check"));
    // Without this flag, a check with no ytdlp row would pass with nothing compared.
    bool visto = false;
    for (const auto& row : check["items"]) {
        if (row.value("key", "") != "ytdlp") continue;
        visto = true;
        EXPECT_EQ(row.value("status", ""), "ok");
        EXPECT_TRUE(hasPrefix(row.value("detail", ""), "2026.12.06 · ")) << row.dump();
    }
    EXPECT_TRUE(visto) << check.dump();
}
