// The state poll and the settings routes over real HTTP on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/app.h"
#include "base/context.h"
#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/config.h"
#include "core/escritorio.h"
#include "core/sistema.h"
#include "gen/jobs.h"
#include "server/project_api.h"
#include "support/fake_server.h"

using namespace studio;
using studio::testing::FakeResponse;
using studio::testing::FakeServer;

namespace {

// Each test makes its own Poll, so counter, settings and work folder start afresh. Requests go
// through the HTTP routes, while app gives direct access to the same running state for setting up
// and checking.
struct Poll : testsupport::ProjectApi {
    // The text goes into the query as it is, so a caller who wants a space or a plus sign has to
    // write %20 or %2B.
    testsupport::HttpAnswer poll(const std::string& rev) { return api("GET", "/api/state?rev=" + rev); }
    Json snapshot() { return json(api("GET", "/api/state")); }
    testsupport::HttpAnswer post(const std::string& target, const Json& body) {
        return api("POST", target, body.dump());
    }
    // Reads the disk and not the store's memory, so a test can tell a saved change from one that
    // is merely in use. A file that is not there gives "".
    std::string configFile() { return readFile(app->Store->Dir() + "/config.json").value_or(""); }
    Json storedConfig() { return parseJson(configFile()).value_or(Json()); }
};

// An answer without an error member gives "", so a comparison with the expected text fails
// plainly.
std::string err(const testsupport::HttpAnswer& a) {
    return Poll::json(a).value("error", "");
}

}  // namespace

TEST(StatePoll, NothingChangedIsAnEmpty204UntilTheCounterMoves) {
    Poll f;
    // Taken from the app directly, so the first request the test makes is already the one expected
    // to find nothing new.
    int64_t rev = f.app->Rev();
    auto quiet = f.poll(std::to_string(rev));
    EXPECT_EQ(quiet.status, 204);
    EXPECT_EQ(quiet.body, "");

    // Any text other than the exact decimal of the counter gets the whole snapshot.
    for (const std::string& other : std::vector<std::string>{"0" + std::to_string(rev), std::to_string(rev) + "%20",
                                                             "%2B" + std::to_string(rev), ""}) {
        // With a counter of 7 these are "07", "7 ", "+7" and an empty text. Three of them have the
        // same numeric value, so the match is by text and not by number.
        auto full = f.poll(other);
        EXPECT_EQ(full.status, 200) << other;
        EXPECT_EQ(Poll::json(full).value("rev", int64_t(0)), rev) << other;
    }

    auto c = f.post("/api/projects", Json{{"name", "Nuevo"}});
    ASSERT_EQ(c.status, 200) << c.body;
    auto after = f.poll(std::to_string(rev));
    ASSERT_EQ(after.status, 200);
    Json snap = Poll::json(after);
    // Greater, not exactly one more: creating a project may raise the counter more than once.
    EXPECT_GT(snap.value("rev", int64_t(0)), rev);
    ASSERT_EQ(snap["projects"].size(), 1u);
    EXPECT_EQ(snap["projects"][0].value("name", ""), "Nuevo");
    // A window that sends back the counter from its last snapshot gets silence until something
    // else changes.
    EXPECT_EQ(f.poll(std::to_string(snap.value("rev", int64_t(0)))).status, 204);

    // HEAD runs the poll as GET does.
    auto head = f.api("HEAD", "/api/state?rev=" + std::to_string(f.app->Rev()));
    EXPECT_EQ(head.status, 204);
}

TEST(StatePoll, AnEmptyWorkFolderGivesEveryKeyItsEmptyValue) {
    Poll f;
    Json snap = f.snapshot();
    std::vector<std::string> keys;
    // Json keeps the members in the order they were written, so the comparison below covers their
    // order as well as their names.
    for (auto it = snap.begin(); it != snap.end(); ++it) keys.push_back(it.key());
    // Nineteen keys, written sorted as every object made from a map.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"authError", "codexLocal", "config", "cuenta", "dimensional", "downloads",
                                        "films", "jobs", "laminaJobs", "layerJobs", "mac", "personaJobs", "projects",
                                        "raviDOR", "renders", "requests", "rev", "subtitles", "version"}));
    for (const char* list : {"jobs", "projects", "requests", "films", "layerJobs", "personaJobs", "downloads",
                             "subtitles", "laminaJobs"}) {
        // The type is asked for too, because a null value also counts as empty, and a window that
        // walks the list needs a real array.
        EXPECT_TRUE(snap[list].is_array() && snap[list].empty()) << list;
    }
    // An object and not a list, unlike the job lists above.
    EXPECT_EQ(snap["renders"], Json::object());
    EXPECT_TRUE(snap["raviDOR"].is_null());
    EXPECT_TRUE(snap["codexLocal"].is_null());
    EXPECT_EQ(snap["mac"], false);
    EXPECT_EQ(snap["version"], "6.2.0");
    EXPECT_EQ(snap["authError"], "");

    const Json& cfg = snap["config"];
    EXPECT_EQ(cfg.size(), 24u);
    // This is the folder in use now; a newly chosen one appears under workspaceSaved until the
    // restart.
    EXPECT_EQ(cfg["workspace"], f.app->WS.Root);
    // No window here: the picker cannot show, and the settings say so.
    EXPECT_EQ(cfg["canPickFolder"], false);
    // This build carries no account address: the window offers no sign-in.
    EXPECT_EQ(cfg["cuentaEnLinea"], false);
    // Shown the other way round from the stored setting, which is SinAvisoVersiones: true here
    // means that the stored flag is false.
    EXPECT_EQ(cfg["avisoVersiones"], true);
    EXPECT_EQ(cfg["idiomaActivo"], "es");
    ASSERT_EQ(cfg["folders"].size(), 8u);
    EXPECT_EQ(cfg["folders"][0], (Json{{"key", "generados"}, {"name", "Generados IA"}, {"kind", "video"}}));
}

TEST(StatePoll, KeysAreShownMaskedNeverInClear) {
    struct Case {
        std::string key, masked;
        bool has;
    };
    // Eleven letters show the first five and the last four, hiding "fg". With ten, the same cut
    // would hide a single letter, so from there down the mask shows no letter of the key.
    for (const Case& c : std::vector<Case>{{"abcdefghijk", "abcde••••hijk", true},
                                           {"abcdefghij", "••••", true},
                                           {"abc", "••••", true},
                                           {"", "", false}}) {
        // A new program for each key, so the empty case really starts without one.
        Poll f;
        ASSERT_TRUE(f.app->Store->SetORKey(c.key));
        auto a = f.api("GET", "/api/state");
        Json cfg = Poll::json(a)["config"];
        EXPECT_EQ(cfg["orKeyMasked"], c.masked) << c.key;
        EXPECT_EQ(cfg["hasORKey"], c.has) << c.key;
        EXPECT_EQ(cfg["hasSandKey"], false);
        if (!c.key.empty()) {
            // The key is looked for with the closing quote behind it, as the end of a JSON string;
            // a short one such as "abc" could otherwise turn up inside an unrelated word.
            EXPECT_EQ(a.body.find(c.key + "\""), std::string::npos) << a.body;
        }
    }
}

TEST(SettingsRoute, AnEmptyChangeSavesAndRaisesTheCounter) {
    Poll f;
    // Removed first, so that the file found at the end can only come from this request. It does
    // not matter if there was none.
    std::remove((f.app->Store->Dir() + "/config.json").c_str());
    int64_t rev = f.app->Rev();
    auto a = f.post("/api/config", Json::object());
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "{\"ok\":true,\"restart\":false}\n");
    // Even a change without members counts as one change, and the counter goes up by exactly one.
    EXPECT_EQ(f.app->Rev(), rev + 1);
    EXPECT_FALSE(f.configFile().empty());
}

TEST(SettingsRoute, RefusedChangesApplyNothing) {
    struct Case {
        Json body;
        std::string error;
    };
    // Four of the bodies pair a member that would be accepted with one that is refused. This pins
    // the order of work: the whole body is checked before any of it is applied, whichever member
    // comes first.
    std::vector<Case> cases{
        {{{"workspace", "Videos"}}, "la carpeta de trabajo debe ser una ruta completa"},
        {{{"workspace", "   "}}, "la carpeta de trabajo debe ser una ruta completa"},
        {{{"orKey", "sk-nueva-0123456789"}, {"idioma", "fr"}}, "idioma desconocido"},
        {{{"sandModel", "otro"}, {"claudePermission", "todo"}}, "modo de permisos inválido"},
        {{{"googleKey", "g-nueva-0123456789"}, {"claudePermission", "bypassPermissions"}},
         "para quitar la revisión de Claude Code hay que confirmarlo en Ajustes"},
        {{{"sandKey", "s-nueva-0123456789"},
          {"claudePermission", "bypassPermissions"},
          {"claudePermissionConfirm", false}},
         "para quitar la revisión de Claude Code hay que confirmarlo en Ajustes"},
    };
    for (const auto& c : cases) {
        Poll f;
        // A saved key gives the comparisons something to lose: both the value in memory and the
        // file have known content before the refused request.
        ASSERT_TRUE(f.app->Store->SetORKey("sk-vieja-0123456789"));
        ASSERT_TRUE(f.app->Store->Save());
        // Read after the save and compared as plain text below, so even a rewrite with other
        // content in a single member would show.
        std::string before = f.configFile();
        int64_t rev = f.app->Rev();
        auto a = f.post("/api/config", c.body);
        EXPECT_EQ(a.status, 400) << c.body.dump();
        EXPECT_EQ(err(a), c.error) << c.body.dump();
        // Nothing of the body is in use, in memory or on disk.
        EXPECT_EQ(f.app->Store->ORKey(), "sk-vieja-0123456789");
        EXPECT_EQ(f.app->Store->SandKey(), "");
        EXPECT_EQ(f.app->Store->GoogleKey(), "");
        // Checked as "not the refused value", so the test does not depend on which model is the
        // default.
        EXPECT_NE(f.app->Store->Config().SandModel, "otro");
        EXPECT_EQ(f.app->Store->Config().ClaudePermission, "auto");
        EXPECT_EQ(f.configFile(), before);
        // The counter stays too, so windows that poll do not fetch a snapshot for a change that
        // did not happen.
        EXPECT_EQ(f.app->Rev(), rev);
    }
}

TEST(SettingsRoute, MembersFollowTheirRules) {
    Poll f;
    // A notice is put up first, to see that the change of key further down takes it away.
    f.app->Gen->setAuthErr("Sand.AI rechazó tu API key. Revísala en Ajustes.");
    ASSERT_TRUE(f.app->Store->SetSandKey("s-clave-0123456789"));
    // "ñandú-" has 6 letters but 8 bytes. The limit is 40 letters: 6 and 34 are kept and the
    // ellipsis follows, so a count in bytes would cut at another place.
    std::string voz41 = "ñandú-" + std::string(35, 'a');  // 41 letters
    // One request carries many members, each with its own rule: a key of spaces alone removes the
    // stored key, texts are trimmed, and a price of 100 is not taken.
    auto a = f.post("/api/config", Json{{"sandKey", "   "},
                                        {"sandModel", "  magi-3 "},
                                        {"sandPrice", 100},
                                        {"autoDownload", false},
                                        {"vozChatterbox", voz41},
                                        {"vozPerfil", "  Mi perfil  "},
                                        {"avisoVersiones", false},
                                        {"idioma", ""},
                                        {"claudePath", " /opt/claude "},
                                        {"bashPath", " /bin/bash "},
                                        {"workspace", f.app->WS.Root + "/"}});
    ASSERT_EQ(a.status, 200) << a.body;
    // The work folder with a slash at its end is still the same folder, so no restart is asked
    // for.
    EXPECT_EQ(a.body, "{\"ok\":true,\"restart\":false}\n");
    Config c = f.app->Store->Config();
    EXPECT_EQ(f.app->Store->SandKey(), "");
    // The stored form goes together with the readable one; otherwise the removed key could come
    // back when the settings are next loaded.
    EXPECT_EQ(c.SandKeyEnc, "");
    EXPECT_EQ(f.app->Gen->authErr(), "");
    EXPECT_EQ(c.SandModel, "magi-3");
    // The 100 was left out without refusing the request, and the other members were applied.
    EXPECT_EQ(c.SandPrice, 0.08);
    EXPECT_FALSE(c.AutoDownload);
    EXPECT_EQ(c.VozChatterbox, "ñandú-" + std::string(34, 'a') + "…");
    EXPECT_EQ(c.VozPerfil, "Mi perfil");
    // The request says avisoVersiones false and the store keeps the opposite flag as true.
    EXPECT_TRUE(c.SinAvisoVersiones);
    EXPECT_EQ(c.ClaudePath, "/opt/claude");
    EXPECT_EQ(c.BashPath, "/bin/bash");
    // Read from disk, where the names differ from the request: avisoVersiones is kept as
    // sinAvisoVersiones with its value turned round.
    Json stored = f.storedConfig();
    EXPECT_EQ(stored.value("sandModel", ""), "magi-3");
    EXPECT_EQ(stored.value("sinAvisoVersiones", false), true);

    // A price below 0 is dropped too; a new work folder is made and needs a restart.
    std::string other = f.app.dir + "/otra carpeta/trabajo";
    auto b = f.post("/api/config", Json{{"sandPrice", -1}, {"workspace", " " + other + " "}});
    ASSERT_EQ(b.status, 200) << b.body;
    EXPECT_EQ(b.body, "{\"ok\":true,\"restart\":true}\n");
    EXPECT_TRUE(dirExists(other));
    EXPECT_EQ(f.app->Store->Config().Workspace, other);
    EXPECT_EQ(f.app->Store->Config().SandPrice, 0.08);
    // The snapshot tells of the new folder at once, although the program keeps working in the old
    // one until it is started again.
    EXPECT_EQ(Poll::json(f.api("GET", "/api/state"))["config"]["workspaceSaved"], other);

    // The bypass mode needs the confirmation only to be switched on.
    EXPECT_EQ(f.post("/api/config", Json{{"claudePermission", "bypassPermissions"}, {"claudePermissionConfirm", true}})
                  .status,
              200);
    // No confirmation this time, and it passes because the mode is already on from the request
    // before. The order of these three requests matters: as the first one it would be refused.
    EXPECT_EQ(f.post("/api/config", Json{{"claudePermission", "bypassPermissions"}}).status, 200);
    EXPECT_EQ(f.post("/api/config", Json{{"claudePermission", "acceptEdits"}}).status, 200);
    EXPECT_EQ(f.app->Store->Config().ClaudePermission, "acceptEdits");
}

TEST(SettingsRoute, AFailedSaveIsReportedAndTheCounterStays) {
    Poll f;
    // config.json cannot be replaced: a folder with a file in it holds its name.
    std::string cfg = f.app->Store->Dir() + "/config.json";
    // The file has to go before a folder can take its name.
    std::remove(cfg.c_str());
    // The file inside matters: a folder that is not empty cannot be replaced by renaming a file
    // over it, and this holds whatever rights the test runs with.
    ASSERT_TRUE(mkdirAll(cfg + "/dentro", 0755));
    int64_t rev = f.app->Rev();
    auto a = f.post("/api/config", Json{{"sandModel", "magi-3"}});
    EXPECT_EQ(a.status, 500);
    EXPECT_NE(err(a).find("config.json"), std::string::npos) << a.body;
    // The counter moves after a successful save, so a failed one does not announce a change to the
    // windows.
    EXPECT_EQ(f.app->Rev(), rev);
}

TEST(SettingsRoute, KeyTestsAgainstFakeProviders) {
    FakeServer fake;
    Poll f;
    // One fake server plays three providers, each under its own path prefix, so a request sent to
    // the wrong provider would find no matching answer.
    f.app->Store->UpdateConfig([&](Config& c) {
        c.OpenRouterBase = fake.url() + "/or";
        c.SandAPIBase = fake.url() + "/sand";
        c.GoogleBase = fake.url() + "/google";
    });
    ASSERT_TRUE(f.app->Store->SetORKey("sk-or-0123456789"));
    ASSERT_TRUE(f.app->Store->SetSandKey("s-sand-0123456789"));
    ASSERT_TRUE(f.app->Store->SetGoogleKey("g-google-0123456789"));

    // A refused key answers the provider's error and shows the notice in the poll.
    FakeResponse orAnswer = FakeResponse::json(401, R"({"error":{"code":401,"message":"No auth credentials found"}})");
    // The handler holds orAnswer by reference: assigning a new answer to the variable below
    // changes what the provider says next, without setting up the route again.
    fake.handle("GET", "/or/videos/brenk-comprobacion", [&](const auto&) { return orAnswer; });
    auto refused = f.post("/api/test-key", Json{{"provider", "openrouter"}});
    // The provider's 401 reaches the window as a 400. The notice in the next poll is what marks
    // the key as refused.
    EXPECT_EQ(refused.status, 400);
    EXPECT_FALSE(err(refused).empty());
    EXPECT_EQ(Poll::json(f.api("GET", "/api/state"))["authError"],
              "OpenRouter rechazó tu API key. Revísala en Ajustes.");
    EXPECT_EQ(fake.requests().back().header("Authorization"), "Bearer sk-or-0123456789");

    // An unknown id answered as such means the key was taken; the notice goes.
    orAnswer = FakeResponse::json(404, R"({"error":{"message":"not found"}})");
    // The video id is made up, so a 404 is the good outcome: the provider looked for it, which it
    // would not have done with a refused key.
    EXPECT_EQ(f.post("/api/test-key", Json{{"provider", "openrouter"}}).status, 200);
    EXPECT_EQ(Poll::json(f.api("GET", "/api/state"))["authError"], "");

    // Sand.AI is asked in the same way, with a generation that is not there; "not found" counts as
    // success for the key.
    fake.script("GET", "/sand/v2/generations/1",
                FakeResponse::json(404, R"({"error":{"code":"generation_not_found","message":"no"}})"));
    // A body that does not decode tests the Sand.AI key.
    EXPECT_EQ(f.api("POST", "/api/test-key", "{no es json").status, 200);

    FakeResponse googleAnswer = FakeResponse::json(200, R"({"models":[]})");
    fake.handle("GET", "/google/models", [&](const auto&) { return googleAnswer; });
    EXPECT_EQ(f.post("/api/test-key", Json{{"provider", "google"}}).status, 200);
    auto g = fake.requests().back();
    // The query is compared whole, which also shows that the key travels in the header and not in
    // the address.
    EXPECT_EQ(g.query, "pageSize=1");
    EXPECT_EQ(g.header("x-goog-api-key"), "g-google-0123456789");

    googleAnswer =
        FakeResponse::json(400, R"({"error":{"code":400,"message":"API key not valid.","status":"INVALID_ARGUMENT"}})");
    // Google reports a key that is not valid with 400 and not 401, and that has to count as a
    // refusal too.
    EXPECT_EQ(f.post("/api/test-key", Json{{"provider", "google"}}).status, 400);

    // A key change clears the notice.
    f.app->Gen->setAuthErr("Google AI Studio rechazó tu API key. Revísala en Ajustes.");
    EXPECT_EQ(f.post("/api/config", Json{{"googleKey", "g-otra-0123456789"}}).status, 200);
    // The key that was changed and the one in the notice are both Google's here; the Sand.AI pair
    // is covered in MembersFollowTheirRules.
    EXPECT_EQ(f.app->Gen->authErr(), "");
}

TEST(SettingsRoute, ModelsCarryTheSettingsAndLivePrices) {
    FakeServer fake;
    Poll f;
    f.app->Store->UpdateConfig([&](Config& c) {
        c.OpenRouterBase = fake.url();
        c.SandModel = "magi-2";
        c.SandPrice = 0.12;
    });
    // The live list prices two sizes, as text: 720p, which the model has, and 4k, which is not
    // among its prices.
    fake.script(
        "GET", "/videos/models",
        FakeResponse::json(
            200,
            R"({"data":[{"id":"alibaba/wan-3.0","pricing_skus":{"duration_seconds_720p":"0.07","duration_seconds_4k":"9"}}]})"));
    auto a = f.api("GET", "/api/models");
    ASSERT_EQ(a.status, 200);
    Json models = Poll::json(a)["models"];
    ASSERT_FALSE(models.empty());
    // The flags are needed because the checks inside the loop would pass unnoticed if the model
    // were not in the list.
    bool sawWan = false, sawSand = false;
    for (const auto& m : models) {
        if (m.value("id", "") == "wan-3.0") {
            sawWan = true;
            // 720p takes the live 0.07 as a number, 480p and 1080p keep the prices they had, and
            // the 4k price is dropped. The provider's "alibaba/wan-3.0" was matched to the plain
            // id "wan-3.0".
            EXPECT_EQ(m["prices"], (Json{{"1080p", 0.2}, {"480p", 0.05}, {"720p", 0.07}}));
        }
        if (m.value("provider", "") == "sand") {
            sawSand = true;
        }
    }
    EXPECT_TRUE(sawWan);
    EXPECT_TRUE(sawSand);
}

TEST(SettingsRoute, TheClaudeDesktopConnectorAtTheWindow) {
    Poll f;
    std::string file = f.app.dir + "/claude/claude_desktop_config.json";
    // The folder alone is made, without the file. That is enough to count as installed below,
    // while connected stays false.
    ASSERT_TRUE(mkdirAll(f.app.dir + "/claude", 0755));
    // Set after the program is up, so the route has to read the variable when it is asked and not
    // once at the start.
    f.app.sandbox.setEnv("BRENK_CLAUDE_DESKTOP_CONFIG", file);
    Json st = Poll::json(f.api("GET", "/api/claude-desktop"));
    EXPECT_EQ(st["installed"], true);
    EXPECT_EQ(st["connected"], false);
    EXPECT_EQ(st["config"], file);
    EXPECT_EQ(st["nombre"], "tolvane");

    auto a = f.api("POST", "/api/claude-desktop/connect");
    // Whether the command-line program lies beside the test depends on how the tree was built, so
    // both outcomes are accepted, each with its own full answer.
    if (CLIPath().empty()) {
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(err(a), "no encontré brenk junto a Tolvane; descomprime el paquete completo");
    } else {
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(Poll::json(a)["connected"], true);
        EXPECT_EQ(Poll::json(a)["command"], CLIPath());
        // The file was not there before, so connecting has to create it and not just edit it.
        EXPECT_TRUE(fileExists(file));
    }
}

namespace {

// A program in dir that prints text and ends with code.
std::string script(const std::string& dir, const std::string& name, const std::string& text, int code = 0) {
    std::string path = dir + "/" + name;
    // The text stands between single quotes in the shell script and so must not contain one.
    // Writing the same name again replaces the program, which is how a test changes a tool's
    // version midway.
    EXPECT_TRUE(writeFile(path, "#!/bin/sh\necho '" + text + "'\nexit " + std::to_string(code) + "\n", 0755));
    return path;
}

}  // namespace

TEST(SystemCheckRoute, TwelveRowsInOrderWhateverFails) {
    Poll f;
    // Asks anew each time it is called, so a key stored in between shows up in the next list.
    auto rows = [&] { return Poll::json(f.api("GET", "/api/system-check"))["items"]; };
    Json items = rows();
    std::vector<std::string> keys;
    for (const auto& it : items) keys.push_back(it.value("key", ""));
    // The order is part of the contract: the tests below pick rows by position, such as 4 for
    // node, 5 for python and 7 for the keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"ffmpeg", "claude", "claude_login", "bash", "node", "python", "explainer",
                                              "keys", "vozever", "ytdlp", "whisper", "codex"}));
    EXPECT_EQ(items[7].value("status", ""), "warn");
    EXPECT_EQ(items[7].value("detail", ""), "Ninguna configurada.");
    // Debian's ffmpeg answers with a long first line: 60 letters are kept.
    std::string detail = items[0].value("detail", "");
    EXPECT_EQ(items[0].value("status", ""), "ok");
    EXPECT_TRUE(hasPrefix(detail, "ffmpeg version ")) << detail;
    EXPECT_TRUE(hasSuffix(detail, "…")) << detail;
    // Sixty letters and the ellipsis make 61. The count is in letters, since the ellipsis alone
    // takes three bytes in UTF-8.
    EXPECT_EQ(runeCount(detail), 61u) << detail;

    ASSERT_TRUE(f.app->Store->SetORKey("sk-or-0123456789"));
    ASSERT_TRUE(f.app->Store->SetGoogleKey("g-0123456789"));
    EXPECT_EQ(rows()[7].value("detail", ""), "OpenRouter y Google AI Studio");
    ASSERT_TRUE(f.app->Store->SetSandKey("s-0123456789"));
    // Sand.AI comes first although its key was stored last: the names follow a fixed order, with
    // commas and a final "y".
    EXPECT_EQ(rows()[7].value("detail", ""), "Sand.AI, OpenRouter y Google AI Studio");
}

TEST(SystemCheckRoute, ToolsThatDoNotRunOrAreTooOld) {
    Poll f;
    std::string bin = f.app.dir + "/bin";
    ASSERT_TRUE(mkdirAll(bin, 0755));
    // An ffmpeg that is there but fails to run is no working ffmpeg.
    f.app->setFF({script(bin, "ffmpeg", "error while loading shared libraries", 127), f.app->ff().ffprobe});
    // Both tools run and answer, but with versions that are too old; that has to give "warn",
    // where the broken ffmpeg gives "missing".
    script(bin, "python", "Python 2.7.18");
    script(bin, "node", "v16.20.2");
    // The test's folder comes first, so its python and node are found before the machine's own.
    // The system folders stay for whatever else is looked up by name.
    f.app.sandbox.setEnv("PATH", bin + ":/usr/bin:/bin");
    Json items = Poll::json(f.api("GET", "/api/system-check"))["items"];
    ASSERT_EQ(items.size(), 12u);
    EXPECT_EQ(items[0].value("status", ""), "missing");
    EXPECT_FALSE(items[0].value("detail", "").empty());
    EXPECT_EQ(items[4].value("status", ""), "warn");
    EXPECT_EQ(items[4].value("help", ""), "Davirazad Adavi necesita Node 18 o superior.");
    EXPECT_EQ(items[5].value("status", ""), "warn");
    EXPECT_EQ(items[5].value("detail", ""), "Python 2.7.18");
    EXPECT_EQ(items[5].value("help", ""), "Para herramientas de voz instala Python 3.11 o posterior, o uv.");

    // Same path, new version: the row turns to "ok" on the next request, so the answer from the
    // first check must not be kept.
    script(bin, "python", "Python 3.12.1");
    EXPECT_EQ(Poll::json(f.api("GET", "/api/system-check"))["items"][5].value("status", ""), "ok");
    // The engine renders with Debian 12's Node 18.
    script(bin, "node", "v18.19.0");
    EXPECT_EQ(Poll::json(f.api("GET", "/api/system-check"))["items"][4].value("status", ""), "ok");
}

// The window offers a Codex run only where this row reads "ok": a Codex
// that is not there is said before any run is tried.
TEST(SystemCheckRoute, CodexRowSaysWhetherARunCanStart) {
    Poll f;
    std::string bin = f.app.dir + "/bin";
    ASSERT_TRUE(mkdirAll(bin, 0755));
    f.app.sandbox.setEnv("PATH", bin + ":/usr/bin:/bin");
    // The codex row is the last of the list, so it is taken from the end.
    auto codex = [&] { return Poll::json(f.api("GET", "/api/system-check"))["items"].back(); };
    Json sin = codex();
    EXPECT_EQ(sin.value("key", ""), "codex");
    EXPECT_EQ(sin.value("status", ""), "missing");
    EXPECT_EQ(sin.value("detail", ""), "No se encontró Codex en este equipo.");
    // PATH already holds this folder, so putting the program there is enough for the next request
    // to find it, without a restart.
    std::string exe = script(bin, "codex", "codex-cli 0.50.0");
    Json con = codex();
    EXPECT_EQ(con.value("status", ""), "ok");
    // The detail is the path of the program found, not the version it prints.
    EXPECT_EQ(con.value("detail", ""), exe);
}

TEST(SystemCheck, VersionNumbersInText) {
    struct Case {
        std::string text;
        int major, minor;
        bool atLeast210;
    };
    // "Python 3.10" is read as 3 and 10, yet versionAtLeast answers false for it although 3 is
    // above 2. The two functions therefore do not accept the same texts, and one cannot stand in
    // for the other.
    for (const Case& c : std::vector<Case>{{"2.0.9 (Claude Code)", 2, 0, false},
                                           {"2.1.0 (Claude Code)", 2, 1, true},
                                           {"v20.11.1", 20, 11, true},
                                           {"Python 3.10", 3, 10, false},
                                           {"sin número", 0, 0, false}}) {
        // A text without numbers gives 0 and 0 and no error, so it reads as older than any real
        // requirement.
        EXPECT_EQ(majorMinor(c.text), std::make_pair(c.major, c.minor)) << c.text;
        EXPECT_EQ(versionAtLeast(c.text, 2, 1, 0), c.atLeast210) << c.text;
    }
}

TEST(SystemCheckRoute, RepairsStartedFromTheWindow) {
    Poll f;
    Json keys = Poll::json(f.api("GET", "/api/system-check"))["items"][7];
    // The id is what the window sends back to /api/system-fix, and the kind comes back in that
    // answer.
    EXPECT_EQ(keys["fix"], (Json{{"id", "keys"}, {"label", "Abrir Ajustes"}, {"kind", "settings"}}));
    auto a = f.post("/api/system-fix", Json{{"id", "keys"}});
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "{\"kind\":\"settings\",\"ok\":true}\n");
    EXPECT_EQ(err(f.post("/api/system-fix", Json{{"id", "nada"}})), "no sé arreglar \"nada\"");
    // A body that does not decode is an error here, unlike in /api/test-key, which falls back to a
    // default provider.
    EXPECT_EQ(f.api("POST", "/api/system-fix", "{roto").status, 400);
}

TEST(SystemCheck, TheClaudeCodeRows) {
    Poll f;
    std::string bin = f.app.dir + "/bin";
    ASSERT_TRUE(mkdirAll(bin, 0755));
    std::string claude = script(bin, "claude", "2.0.9 (Claude Code)");
    // This really runs the small script, so the text given to claudeRow below has passed through
    // the same reading as a real tool's answer.
    auto v = cmdVersion(Context::background(), claude, {"--version"});
    ASSERT_TRUE(v);
    CheckItem old = claudeRow(std::pair{claude, *v});
    EXPECT_EQ(old.Status, "warn");
    EXPECT_EQ(old.Detail, "2.0.9 (Claude Code) · " + claude);
    EXPECT_EQ(old.Help, "Actualízalo: claude update");
    // Parts are compared as numbers: 100 is a single last part, and 2.1 is above the 2.0 that was
    // refused. The row function does not run the program again, so the version can be passed as
    // plain text.
    EXPECT_EQ(claudeRow(std::pair{claude, std::string("2.1.100 (Claude Code)")}).Status, "ok");
    EXPECT_EQ(
        claudeRow(std::unexpected(Error("No se encontró Claude Code. Puedes instalarlo desde Tu equipo."))).Status,
        "missing");

    EXPECT_EQ(authText("a@b", "claude.ai", "Max"), "Sesión iniciada: a@b · cuenta de Claude (Max)");
    // With an account kind it does not know and no address, the text falls back to the short form,
    // and the plan "Pro" is left out too.
    EXPECT_EQ(authText("", "otro", "Pro"), "Sesión iniciada.");
    EXPECT_EQ(authText("", "api_key", ""), "Sesión iniciada: API key de la Consola (se cobra aparte)");
    ClaudeAuth out{true, true, false};
    EXPECT_EQ(claudeLoginRow(out).Detail, "Sin sesión iniciada.");
    // A default value reads as a Claude Code that is not installed; the row then names the
    // installation first, since signing in would not be possible without it.
    EXPECT_EQ(claudeLoginRow(ClaudeAuth{}).Detail, "Primero instala Claude Code.");

    // The runner's rows take the place of the absent ones.
    f.app->CheckSources.claude = [claude](const Context& ctx) {
        auto ver = cmdVersion(ctx, claude, {"--version"});
        // A version that could not be read is passed on as an error, so the row still exists and
        // the list keeps its twelve places.
        return ver ? claudeRow(std::pair{claude, *ver}) : claudeRow(std::unexpected(ver.error()));
    };
    Json rows = Poll::json(f.api("GET", "/api/system-check"))["items"];
    EXPECT_EQ(rows[1].value("status", ""), "warn");
    // The same old version as above now comes through the route, and the row carries the id of the
    // repair that the window can start.
    EXPECT_EQ(rows[1]["fix"].value("id", ""), "claude-update");
}

TEST(StatePoll, JobsAreTheGenerationManagersListNewestFirst) {
    Poll f;
    EXPECT_EQ(f.snapshot()["jobs"], Json::array());
    Job older;
    older.key = "sand-1";
    older.id = "1";
    older.status = "processing";
    // A minute apart, so the order by time does not hang on two clock readings that might be
    // equal.
    older.createdAt = Time::now().add(-60);
    Job newer = older;
    newer.key = "openrouter-2";
    newer.id = "2";
    newer.createdAt = Time::now();
    // Added oldest first and expected newest first, so a list in plain order of arrival would
    // fail.
    f.app->Gen->add(older);
    f.app->Gen->add(newer);
    Json jobs = f.snapshot()["jobs"];
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0]["key"], "openrouter-2");
    EXPECT_EQ(jobs[1]["key"], "sand-1");
    // The record's own order, and no progress before a download.
    EXPECT_EQ(jobs[0].begin().key(), "key");
    EXPECT_FALSE(jobs[0].contains("progress"));
    // A time that was not set is written as the first of January of year 1 and not left out, so a
    // reader has to treat that value as "none".
    EXPECT_EQ(jobs[0]["heartbeat"], "0001-01-01T00:00:00Z");
}
