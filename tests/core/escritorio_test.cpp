// The Claude desktop connector, the desktop entry of the application menu and
// the Claude desktop detection, on files and processes of the test's own.
#include "core/escritorio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/context.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/json.h"
#include "platform/process.h"
#include "support/procs.h"
#include "support/sandbox.h"
#include "support/tempdir.h"

using namespace studio;

namespace {

// Checks how the connector entry is written into the desktop app's JSON configuration and read
// back as a status, when a menu entry is created, and how running processes are told apart. The
// connector tests share a fixture that makes the folders and a small executable script but not the
// configuration file, so a test starts with that file missing unless it writes one. Each request
// is built afresh over the same path, so one call learns of an earlier one through the disk. The
// menu test carries its state the same way, in the entry and in a text file with the executable's
// path.
struct Connector {
    TempDir dir;
    std::string file = dir.join("Claude/claude_desktop_config.json");
    std::string cli = dir.join("bin/brenk");
    Connector() {
        EXPECT_TRUE(mkdirAll(pathDir(file), 0755));
        EXPECT_TRUE(mkdirAll(pathDir(cli), 0755));
        EXPECT_TRUE(writeFile(cli, "#!/bin/sh\n", 0755));
    }
    // The empty name selects the default edition, whose entry is "tolvane"; "piloto" gives
    // "tolvane-piloto". The result of findEdition is dereferenced unchecked, so pass only names it
    // knows.
    Conector c(std::string edition = "") const {
        Conector k;
        k.edition = *findEdition(edition);
        k.cli = cli;
        k.paths = {file};
        return k;
    }
    // The marker keeps a missing file apart from an empty one, which would read as "".
    std::string text() const { return readFile(file).value_or("<ninguno>"); }
    std::string backup() const { return readFile(file + ".antes-de-brenk").value_or("<ninguno>"); }
};

}  // namespace

TEST(DesktopConnector, ABlankFileBecomesTheEntryAlone) {
    Connector f;
    // Only white space is not JSON, yet it must count as an empty configuration and not as a
    // broken one.
    ASSERT_TRUE(writeFile(f.file, "  \n"));
    auto st = connectDesktopFor(f.c());
    ASSERT_TRUE(st) << st.error().text();
    // The whole text is compared, so indentation, key order and the final line feed are part of
    // what is checked.
    EXPECT_EQ(f.text(),
              "{\n  \"mcpServers\": {\n    \"tolvane\": {\n      \"args\": [\n        \"mcp\"\n      ],\n"
              "      \"command\": \"" +
                  f.cli + "\"\n    }\n  }\n}\n");
    // A blank file holds nothing worth keeping, so no backup is made.
    EXPECT_EQ(f.backup(), "<ninguno>");
    EXPECT_TRUE(st->Installed);
    EXPECT_TRUE(st->Connected);
    EXPECT_FALSE(st->Other);
    EXPECT_EQ(st->Config, f.file);
    EXPECT_EQ(st->Command, f.cli);
    EXPECT_EQ(st->Nombre, "tolvane");
}

TEST(DesktopConnector, EverythingElseOfTheFileStaysAsWritten) {
    Connector f;
    // These values show up a careless rewrite. 9007199254740993 is 2^53 + 1, which a double would
    // round to 9007199254740992; 1.50 would come back as 1.5; and an encoder that escapes for HTML
    // would change the <, > and & signs.
    const std::string original = R"({"globalShortcut":"Ctrl+<Space> & more","big":9007199254740993,"ratio":1.50,
"mcpServers":{"otro":{"command":"/usr/bin/otro","args":["-x"],"env":{"N":"1"}},"dravik":{"command":"/viejo"},
"tolvane":{"command":"/otra/ruta/brenk"}}})";
    ASSERT_TRUE(writeFile(f.file, original));
    // The "dravik" entry is an earlier name of the connector, and its presence alone sets Legacy.
    // Connecting removes it, which is why the flag is false afterwards.
    ASSERT_TRUE(desktopConnectionFor(f.c()).Legacy);
    auto st = connectDesktopFor(f.c());
    ASSERT_TRUE(st) << st.error().text();
    EXPECT_TRUE(st->Connected);
    EXPECT_FALSE(st->Legacy);

    std::string now = f.text();
    // Searched in the raw text, because parsing could hide a number that was written differently.
    EXPECT_NE(now.find("\"big\": 9007199254740993,"), std::string::npos) << now;
    EXPECT_NE(now.find("\"ratio\": 1.50"), std::string::npos) << now;
    EXPECT_NE(now.find("\"globalShortcut\": \"Ctrl+<Space> & more\""), std::string::npos) << now;
    Json doc = parseJson(now).value_or(Json());
    EXPECT_EQ(doc["mcpServers"]["otro"], (Json{{"args", {"-x"}}, {"command", "/usr/bin/otro"}, {"env", {{"N", "1"}}}}));
    EXPECT_FALSE(doc["mcpServers"].contains("dravik"));
    // The old entry pointed at another path. It is replaced in full, with args added, while the
    // neighbour "otro" keeps its env and arguments.
    EXPECT_EQ(doc["mcpServers"]["tolvane"], (Json{{"args", {"mcp"}}, {"command", f.cli}}));
    EXPECT_EQ(f.backup(), original);

    // A second registration keeps the first backup.
    ASSERT_TRUE(connectDesktopFor(f.c()));
    EXPECT_EQ(f.backup(), original);
    // Connecting again over a finished file gives the same bytes. Had the backup been renewed
    // here, the user's own text would have been lost to the rewritten one.
    EXPECT_EQ(f.text(), now);
}

TEST(DesktopConnector, ListsBrokenFilesAndRefusals) {
    {
        Connector f;
        // A list cannot hold named servers, so it gives way to an object with the one entry; the
        // unrelated key "x" survives.
        ASSERT_TRUE(writeFile(f.file, R"({"mcpServers":["a","b"],"x":true})"));
        ASSERT_TRUE(connectDesktopFor(f.c()));
        Json doc = parseJson(f.text()).value_or(Json());
        EXPECT_EQ(doc["mcpServers"], (Json{{"tolvane", {{"args", {"mcp"}}, {"command", f.cli}}}}));
        EXPECT_EQ(doc["x"], true);
    }
    {
        Connector f;
        // The comma before the brace and the outer object left open both make this invalid JSON.
        // The file must stay byte for byte, with no backup beside it.
        const std::string broken = "{\"mcpServers\": {\"a\": 1,}";
        ASSERT_TRUE(writeFile(f.file, broken));
        auto st = connectDesktopFor(f.c());
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().text(), "el archivo de configuración de Claude tiene un error y no lo toqué: " + f.file);
        EXPECT_EQ(f.text(), broken);
        EXPECT_EQ(f.backup(), "<ninguno>");
    }
    {
        Connector f;
        Conector c = f.c();
        c.claudeAbierto = true;
        auto st = connectDesktopFor(c);
        ASSERT_FALSE(st);
        // The refusal is a known error value that callers can test for, and it comes before any
        // write: the file is still missing on the next line.
        EXPECT_TRUE(st.error().is(kClaudeAbierto));
        EXPECT_EQ(f.text(), "<ninguno>");
        // A file named by the variable is written while the app runs, and made when missing.
        c.variableFijada = true;
        // claudeAbierto is still true here, so it is variableFijada that lifts the refusal.
        ASSERT_TRUE(connectDesktopFor(c));
        EXPECT_TRUE(fileExists(f.file));

        c.cli = "";
        EXPECT_EQ(connectDesktopFor(c).error().text(),
                  "no encontré brenk junto a Tolvane; descomprime el paquete completo");
        // A fresh request drops both flags and brings the program's path back, leaving the unknown
        // folder as the one thing wrong.
        c = f.c();
        // Neither the file nor its folder exists, unlike the fixture's own path, whose folder is
        // made in the constructor. That reads as an app that is not installed.
        c.paths = {f.dir.join("no/hay/claude.json")};
        EXPECT_EQ(connectDesktopFor(c).error().text(),
                  "no encontré Claude para escritorio en este equipo; instálalo desde https://claude.ai/download y "
                  "ábrelo una vez");
        EXPECT_FALSE(desktopConnectionFor(c).Installed);
    }
}

TEST(DesktopConnector, StatusByTheEntryOfThisEdition) {
    Connector f;
    // Every call overwrites the file, so a status depends on the servers given to it and not on
    // earlier checks.
    auto status = [&](const std::string& servers, const std::string& edition = "") {
        EXPECT_TRUE(writeFile(f.file, "{\"mcpServers\":" + servers + "}"));
        return desktopConnectionFor(f.c(edition));
    };
    // With the bin folder as D/bin this spells D/bin/./../bin//brenk, which cleans to D/bin/brenk,
    // so it must count as the same program.
    std::string cliDots = pathDir(f.cli) + "/./../bin//brenk";
    // Cuts the five letters of "brenk" and puts them back in capitals: on a file system that minds
    // case this is another program.
    std::string upper = f.cli.substr(0, f.cli.size() - 5) + "BRENK";
    DesktopStatus a = status("{\"tolvane\":{\"command\":" + jsonQuote(cliDots) + "}}");
    EXPECT_TRUE(a.Connected);
    EXPECT_FALSE(a.Other);
    DesktopStatus b = status("{\"tolvane\":{\"command\":" + jsonQuote(upper) + "}}");
    EXPECT_FALSE(b.Connected);
    EXPECT_TRUE(b.Other);
    // An entry without a command still occupies the name, so it counts as someone else's; a null
    // one counts as no entry.
    EXPECT_TRUE(status("{\"tolvane\":{\"args\":[\"mcp\"]}}").Other);
    EXPECT_FALSE(status("{\"tolvane\":null}").Other);

    // Earlier names belong to the default edition only.
    DesktopStatus p = status("{\"quillane\":{\"command\":\"/x\"}}", "piloto");
    EXPECT_FALSE(p.Legacy);
    EXPECT_EQ(p.Nombre, "tolvane-piloto");
    // Connecting this edition adds its entry beside "quillane". Removing that one would break the
    // default edition's old connection.
    ASSERT_TRUE(connectDesktopFor(f.c("piloto")));
    Json doc = parseJson(f.text()).value_or(Json());
    EXPECT_TRUE(doc["mcpServers"].contains("quillane"));
    EXPECT_TRUE(doc["mcpServers"].contains("tolvane-piloto"));
    EXPECT_TRUE(status("{\"quillane\":{\"command\":\"/x\"}}").Legacy);
    EXPECT_FALSE(status("{\"quillane\":null}").Legacy);
}

TEST(DesktopEntry, OncePerExecutableAndAgainWhenDeleted) {
    TempDir dir;
    AccesoDirecto a;
    // Spaces, quotes and a dollar sign are the characters that need quoting in an Exec line.
    a.exe = "/opt/Mis programas/Tolvane \"1\" $HOME/Tolvane";
    a.datos = dir.join("datos");
    a.menu = dir.join("applications");
    ASSERT_TRUE(mkdirAll(a.datos, 0700));
    ASSERT_TRUE(mkdirAll(a.menu, 0755));
    ASSERT_TRUE(writeFile(dir.join("applications/dravik.desktop"), "[Desktop Entry]\n"));
    std::string entry = a.menu + "/tolvane.desktop";

    // The fallback is the opposite of the expected value here and below, so an error can never
    // pass for the right answer.
    EXPECT_EQ(asegurarAccesoDirecto(a).value_or(false), true);
    std::string text = readFile(entry).value_or("");
    EXPECT_NE(text.find("\nName=Tolvane\n"), std::string::npos) << text;
    // The file holds two backslashes before each quote and dollar sign. Reading the value as a
    // string turns two into one, and the quoting rules of Exec then use up the other.
    EXPECT_NE(text.find("\nExec=\"/opt/Mis programas/Tolvane \\\\\"1\\\\\" \\\\$HOME/Tolvane\"\n"), std::string::npos)
        << text;
    EXPECT_EQ(readFile(a.datos + "/acceso-directo.txt").value_or(""), a.exe);
    EXPECT_FALSE(fileExists(dir.join("applications/dravik.desktop")));

    EXPECT_EQ(asegurarAccesoDirecto(a).value_or(true), false);
    // The noted path still matches, so a deleted entry has to be noticed by looking for the file
    // itself.
    std::remove(entry.c_str());
    EXPECT_EQ(asegurarAccesoDirecto(a).value_or(false), true);
    // Another place of the executable, another entry.
    a.exe = "/usr/local/bin/Tolvane";
    EXPECT_EQ(asegurarAccesoDirecto(a).value_or(false), true);

    // The copy shares executable, data folder and menu with the default edition and still gets an
    // entry of its own. The "quillane" file stays, as old names are not this edition's to clear.
    AccesoDirecto p = a;
    p.edition = *findEdition("piloto");
    ASSERT_TRUE(writeFile(dir.join("applications/quillane.desktop"), "[Desktop Entry]\n"));
    EXPECT_EQ(asegurarAccesoDirecto(p).value_or(false), true);
    EXPECT_NE(readFile(a.menu + "/tolvane-piloto.desktop").value_or("").find("\nName=Tolvane Piloto\n"),
              std::string::npos);
    EXPECT_TRUE(fileExists(dir.join("applications/quillane.desktop")));

    // Never for a program run from the temporary folder.
    TempDir other;
    // New folders hold no earlier entry or note, so the false below cannot mean that the work was
    // already done.
    AccesoDirecto t = a;
    t.exe = tempDir() + "/descarga/Tolvane";
    t.menu = other.join("applications");
    t.datos = other.path();
    EXPECT_EQ(asegurarAccesoDirecto(t).value_or(true), false);
    EXPECT_FALSE(fileExists(t.menu + "/tolvane.desktop"));
    EXPECT_FALSE(fileExists(other.join("acceso-directo.txt")));
}

TEST(ClaudeDesktop, TheDesktopAppIsAClaudeThatIsNotClaudeCode) {
    // The backslash path is judged on Linux too, so both separators must be understood. An empty
    // path is not taken for the command line tool.
    for (const auto& [path, code] :
         std::vector<std::pair<std::string, bool>>{{"/home/ana/.local/bin/claude", true},
                                                   {"/home/ana/.local/share/claude/versions/2.1.3", true},
                                                   {"/usr/lib/node_modules/@anthropic-ai/claude-code/claude", true},
                                                   {"C:\\Users\\ana\\.local\\bin\\claude", true},
                                                   {"/opt/Claude/claude", false},
                                                   {"", false}}) {
        EXPECT_EQ(esClaudeCode(path), code) << path;
    }

    // A running program named claude outside those places is the desktop app.
    // Other tests run fake programs named claude at the same time, so only
    // this test's own processes are judged, as /proc lists them.
    TempDir dir;
    // A copy of a real binary is needed: for a script, /proc would name the interpreter. The 30
    // second sleep bounds its life even if the test stops early.
    auto runAs = [&](const std::string& rel) {
        std::string exe = dir.join(rel);
        EXPECT_TRUE(mkdirAll(pathDir(exe), 0755));
        std::filesystem::copy_file("/bin/sleep", exe);
        ::chmod(exe.c_str(), 0755);
        ProcessSpec spec;
        spec.path = exe;
        spec.args = {"30"};
        return startProcess(Context::background(), std::move(spec));
    };
    auto listed = [](int pid) -> std::optional<ProcesoVivo> {
        for (const auto& p : procesosVivos()) {
            if (p.pid == pid) return p;
        }
        return std::nullopt;
    };
    auto app = runAs("opt/claude");
    ASSERT_TRUE(app) << app.error().text();
    std::optional<ProcesoVivo> seen;
    // Right after the fork the child can still show the test's own executable, so the wait goes on
    // until the path is the copy's. The last sighting stays in seen for the checks below.
    EXPECT_TRUE(waitUntil([&] { return (seen = listed(app->pid())) && seen->exe == dir.join("opt/claude"); }, 5));
    ASSERT_TRUE(seen);
    EXPECT_TRUE(esClaudeDesktop(*seen)) << seen->exe;
    EXPECT_TRUE(ClaudeDesktopRunning());
    (void)KillTree(&*app);
    (void)app->wait();

    // The same binary under the same name; only its folder differs, and that alone turns the
    // verdict.
    auto code = runAs("home/.local/bin/claude");
    ASSERT_TRUE(code);
    EXPECT_TRUE(
        waitUntil([&] { return (seen = listed(code->pid())) && seen->exe == dir.join("home/.local/bin/claude"); }, 5));
    ASSERT_TRUE(seen);
    EXPECT_FALSE(esClaudeDesktop(*seen)) << seen->exe;
    (void)KillTree(&*code);
    (void)code->wait();
}

TEST(DesktopConnector, TheCandidateFiles) {
    studio::testing::Sandbox sb;
    // Cleared first, since a value set on the developer's machine would replace the default path.
    sb.setEnv("BRENK_CLAUDE_DESKTOP_CONFIG", std::nullopt);
    EXPECT_EQ(desktopConfigPaths(), std::vector<std::string>{sb.configHome() + "/Claude/claude_desktop_config.json"});
    sb.setEnv("BRENK_CLAUDE_DESKTOP_CONFIG", sb.sub("otro/claude.json"));
    // The variable replaces the default list instead of adding to it.
    EXPECT_EQ(desktopConfigPaths(), std::vector<std::string>{sb.sub("otro/claude.json")});
}
