// Repairs of the system check: which repair each row offers, and runs with
// fake tools (winget, the opener) first on the search path.
#include <gtest/gtest.h>

#include "app/app.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "core/reparaciones.h"
#include "support/fakes.h"
#include "support/procs.h"
#include "support/tempapp.h"

using namespace studio;

namespace {

struct Fixes {
    studio::testing::TempApp app{"gui"};
    std::string bin = app.dir + "/bin";
    std::string opened = app.dir + "/abiertos.txt";
    Reparaciones& fixes = *app->Fixes;
    Fixes() {
        std::string fakes = studio::testing::fakesOnPath(app.sandbox, {"xdg-open"});
        EXPECT_TRUE(mkdirAll(bin, 0755));
        // Only the fakes, this test's programs and the system's own tools.
        app.sandbox.setEnv("PATH", fakes + ":" + bin + ":/usr/bin:/bin");
        app.sandbox.setEnv("TOLVANE_FAKE_ABRIR", opened);
    }
    void program(const std::string& name, const std::string& body) {
        EXPECT_TRUE(writeFile(bin + "/" + name, "#!/bin/sh\n" + body + "\n", 0755));
    }
    // Waits for a run of the id to end; its error.
    std::string finished(const std::string& id) {
        EXPECT_TRUE(waitUntil([&] { return fixes.state(id) && !fixes.state(id)->Running; }, 10));
        return fixes.state(id) ? fixes.state(id)->Error : "<sin estado>";
    }
};

CheckItem row(std::string key, std::string status, std::string detail = "") {
    CheckItem it;
    it.Key = std::move(key);
    it.Status = std::move(status);
    it.Detail = std::move(detail);
    return it;
}

}  // namespace

TEST(Repairs, EachRowGetsItsRepair) {
    Fixes f;
    std::vector<CheckItem> rows{row("keys", "warn"),
                                row("bash", "missing"),
                                row("node", "ok"),
                                row("claude", "missing"),
                                row("claude", "warn"),
                                row("claude_login", "missing", "Primero instala Claude Code."),
                                row("claude_login", "missing", "Sin sesión iniciada."),
                                row("claude_login", "warn", "Actualízalo: claude update"),
                                row("ffmpeg", "missing"),
                                row("explainer", "missing")};
    f.fixes.attachFixes(rows);
    auto id = [&](size_t i) { return rows[i].Fix ? rows[i].Fix->ID + "/" + rows[i].Fix->Kind : std::string("-"); };
    EXPECT_EQ(id(0), "keys/settings");
    EXPECT_EQ(id(1), "git/url");  // no winget here
    EXPECT_EQ(id(2), "-");
    EXPECT_EQ(id(3), "claude-install/url");
    EXPECT_EQ(id(4), "claude-update/console");
    EXPECT_EQ(id(5), "-");
    EXPECT_EQ(id(6), "claude-login/login");
    EXPECT_EQ(id(7), "claude-update/console");
    EXPECT_EQ(id(8), "ffmpeg/download");
    EXPECT_EQ(id(9), "-");

    // The sound tool needs Git Bash first; with it, the same ids install and repair it.
    f.app->Store->UpdateConfig([](Config& c) { c.BashPath = "/no/hay/bash"; });
    f.app.sandbox.setEnv("PATH", f.bin);
    std::vector<CheckItem> voz{row("vozever", "missing")};
    voz[0].Help = "Ocupa unos 430 MB.";
    f.fixes.attachFixes(voz);
    EXPECT_FALSE(voz[0].Fix);
    EXPECT_EQ(voz[0].Help, "Ocupa unos 430 MB. Primero instala Git.");
    f.program("bash", "exit 0");
    // Without the sound tool's install script there is nothing to run.
    std::vector<CheckItem> sinScript{row("vozever", "missing")};
    f.fixes.attachFixes(sinScript);
    EXPECT_FALSE(sinScript[0].Fix);
    f.fixes.hooks.vozeverScript = [](bool, const std::string&) -> Result<std::string> { return std::string("exit 0\n"); };
    std::vector<CheckItem> conBash{row("vozever", "missing"), row("vozever", "warn"), row("vozever", "ok")};
    f.fixes.attachFixes(conBash);
    EXPECT_EQ(conBash[0].Fix->ID + "/" + conBash[0].Fix->Label, "vozever/Instalar earshot");
    EXPECT_EQ(conBash[1].Fix->ID + "/" + conBash[1].Fix->Label, "vozever/Reinstalar earshot");
    EXPECT_EQ(conBash[2].Fix->ID + "/" + conBash[2].Fix->Label, "vozever-escucha/Agregar modo escucha");
    f.fixes.hooks.vozeverEscucha = [] { return true; };
    std::vector<CheckItem> conEscucha{row("vozever", "ok")};
    f.fixes.attachFixes(conEscucha);
    EXPECT_FALSE(conEscucha[0].Fix);
}

TEST(Repairs, RunsByTheirKind) {
    Fixes f;
    EXPECT_EQ(f.fixes.RunFix("keys").value_or(""), "settings");
    EXPECT_EQ(f.fixes.RunFix("git").value_or(""), "url");
    EXPECT_TRUE(waitUntil([&] { return fileExists(f.opened); }, 5));
    EXPECT_EQ(trimSpace(readFile(f.opened).value_or("")), "https://git-scm.com/downloads");
    EXPECT_FALSE(f.fixes.state("git"));
    // Claude Code is installed from its vendor's instructions: nothing downloaded runs here.
    EXPECT_EQ(f.fixes.RunFix("claude-install").value_or(""), "url");
    EXPECT_TRUE(waitUntil([&] { return contains(readFile(f.opened).value_or(""), "claude-code"); }, 5));
    EXPECT_EQ(trimSpace(split(trimSpace(readFile(f.opened).value_or("")), "\n").back()),
              "https://docs.anthropic.com/en/docs/claude-code/setup");
    EXPECT_FALSE(f.fixes.state("claude-install"));

    auto nada = f.fixes.RunFix("nada");
    ASSERT_FALSE(nada);
    EXPECT_EQ(nada.error().text(), "no sé arreglar \"nada\"");
    EXPECT_EQ(f.fixes.state("nada")->Error, "no sé arreglar \"nada\"");

    auto ffmpeg = f.fixes.RunFix("ffmpeg");
    EXPECT_EQ(ffmpeg.value_or(""), "download");
    EXPECT_EQ(f.finished("ffmpeg"), "no hay un ffmpeg fijado para este equipo (linux/amd64)");
}

TEST(Repairs, AWingetThatFailsButInstallsCountsAsDone) {
    Fixes f;
    // winget says it failed, yet node is there afterwards.
    f.program("winget", "printf 'Buscando...\\n  ███▌ 30%%\\n' ; printf '#!/bin/sh\\n' > '" + f.bin +
                            "/node'; chmod +x '" + f.bin + "/node'; exit 5");
    EXPECT_EQ(f.fixes.RunFix("node").value_or(""), "silencio");
    EXPECT_EQ(f.finished("node"), "");

    f.program("winget", "printf 'Instalando uv\\nEl instalador falló con el código 1603\\n ---- \\n'; exit 1");
    EXPECT_EQ(f.fixes.RunFix("uv").value_or(""), "silencio");
    std::string log = f.app->WS.Hidden("tmp") + "/instalar-uv.log";
    EXPECT_EQ(f.finished("uv"), "winget no pudo instalar uv: El instalador falló con el código 1603. Lo que respondió quedó en " + log);
    EXPECT_NE(readFile(log).value_or("").find("1603"), std::string::npos);
}

TEST(Repairs, OneRunPerIdAtATime) {
    Fixes f;
    f.app.sandbox.setEnv(kFixCmdTestHook, "sleep 1");
    EXPECT_EQ(f.fixes.RunFix("claude-update").value_or(""), "console");
    auto again = f.fixes.RunFix("claude-update");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "Ya se está instalando. Consulta el progreso en Tu equipo.");
    std::vector<CheckItem> rows{row("claude", "warn")};
    f.fixes.attachFixes(rows);
    EXPECT_TRUE(rows[0].Fixing);
    EXPECT_EQ(f.finished("claude-update"), "");

    f.app.sandbox.setEnv(kFixCmdTestHook, "exit 3");
    EXPECT_EQ(f.fixes.RunFix("claude-update").value_or(""), "console");
    EXPECT_EQ(f.finished("claude-update"), "la ventana terminó con un error; revisa lo que mostró");
}

TEST(Repairs, TheLastUsefulLineOfAnOutput) {
    struct Case {
        std::string out, want;
    };
    for (const Case& c : std::vector<Case>{{"uno\ndos\n\n", ": dos"},
                                           {"Error real\r\n ---- \r\n  ███ 100%\n", ": Error real"},
                                           {"falló\n 1603 \n", ": falló"},
                                           {"primera\nÚltima línea útil  \n *** \n", ": Última línea útil"},
                                           {"--\n==\n", ""},
                                           {"", ""},
                                           {std::string(170, 'a'), ": " + std::string(160, 'a') + "…"}}) {
        EXPECT_EQ(ultimaLineaUtil(c.out), c.want) << c.out;
    }
}

TEST(Repairs, TheOfferedConsoleRepairsRunEndToEnd) {
    Fixes f;
    // A terminal that runs what it is handed, and Git Bash standing in for itself.
    f.program("xterm", "shift 3\nexec \"$@\"");
    f.program("bash", "exec /bin/bash \"$@\"");
    std::string noted = f.app.dir + "/corrio.txt";
    f.fixes.hooks.vozeverScript = [&](bool escucha, const std::string& log) -> Result<std::string> {
        return std::string("echo \"") + (escucha ? "escucha" : "completo") + " $BRENK_FFMPEG_DIR\" > '" + noted +
               "'\nexit ${FALLA:-0}\n";
    };
    f.program("claude", "echo \"$@\" > '" + noted + "'");
    f.fixes.hooks.claudePath = [&](const Context&) -> Result<std::string> { return f.bin + "/claude"; };

    std::vector<CheckItem> rows{row("vozever", "missing"), row("vozever", "ok"), row("claude", "warn")};
    f.fixes.attachFixes(rows);
    std::string ffmpegDir = pathDir(f.app->FF.ffmpeg);
    std::vector<std::string> want{"completo " + ffmpegDir, "escucha " + ffmpegDir, "update"};
    for (size_t i = 0; i < rows.size(); i++) {
        ASSERT_TRUE(rows[i].Fix) << i;
        std::string id = rows[i].Fix->ID;
        std::remove(noted.c_str());
        auto kind = f.fixes.RunFix(id);
        ASSERT_TRUE(kind) << id << ": " << kind.error().text();
        EXPECT_EQ(*kind, "console") << id;
        EXPECT_EQ(f.finished(id), "") << id;
        EXPECT_EQ(trimSpace(readFile(noted).value_or("")), want[i]) << id;
    }

    // A failed install points at its log.
    f.app.sandbox.setEnv("FALLA", "4");
    ASSERT_TRUE(f.fixes.RunFix("vozever"));
    EXPECT_EQ(f.finished("vozever"), "la instalación terminó con un error; lo que mostró la ventana quedó en " +
                                         f.app->WS.Hidden("tmp") + "/instalar-vozever.log");
}
