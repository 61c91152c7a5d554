// Repairs of the system check: which repair each row offers, and runs with
// fake tools (apt-get, pkexec, the opener) first on the search path.
#include "core/reparaciones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "app/app.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "core/sistema.h"
#include "descargas/ytdlp.h"
#include "support/fakes.h"
#include "support/procs.h"
#include "support/tempapp.h"

using namespace studio;

namespace {

struct Fixes {
    studio::testing::TempApp app{"gui"};
    std::string bin = app.dir + "/bin";
    std::string opened = app.dir + "/abiertos.txt";
    std::string calls = app.dir + "/ordenes.txt";
    std::string fakes;
    Reparaciones& fixes = *app->Fixes;
    Fixes() {
        // The system's apt-get never runs here: the fake comes first.
        fakes = studio::testing::fakesOnPath(app.sandbox, {"xdg-open", "apt-get", "pkexec"});
        EXPECT_TRUE(mkdirAll(bin, 0755));
        // Only the fakes, this test's programs and the system's own tools.
        app.sandbox.setEnv("PATH", fakes + ":" + bin + ":/usr/bin:/bin");
        app.sandbox.setEnv("TOLVANE_FAKE_ABRIR", opened);
        app.sandbox.setEnv("TOLVANE_FAKE_ORDENES", calls);
    }
    // Only the fakes and this test's programs: no tool of the system is found.
    void bare() { app.sandbox.setEnv("PATH", fakes + ":" + bin); }
    // The calls the fake apt-get and pkexec noted, one "program args..." each, and forgets them.
    std::vector<std::string> noted() {
        std::vector<std::string> out;
        for (const auto& line : split(readFile(calls).value_or(""), "\n")) {
            if (line.empty()) continue;
            Json j = *parseJson(line);
            std::string call = j["program"].get<std::string>();
            for (const auto& a : j["args"]) call += " " + a.get<std::string>();
            out.push_back(call);
        }
        std::remove(calls.c_str());
        return out;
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
                                row("explainer", "missing"),
                                row("whisper", "missing"),
                                row("ytdlp", "missing")};
    f.fixes.attachFixes(rows);
    auto id = [&](size_t i) { return rows[i].Fix ? rows[i].Fix->ID + "/" + rows[i].Fix->Kind : std::string("-"); };
    EXPECT_EQ(id(0), "keys/settings");
    EXPECT_EQ(id(1), "git/url");  // bash is on the search path: its page
    EXPECT_EQ(id(2), "-");
    EXPECT_EQ(id(3), "claude-install/url");
    EXPECT_EQ(id(4), "claude-update/console");
    EXPECT_EQ(id(5), "-");
    EXPECT_EQ(id(6), "claude-login/login");
    EXPECT_EQ(id(7), "claude-update/console");
    // ffmpeg and yt-dlp are on the search path (a broken one, say) and
    // nothing is pinned to download: their pages.
    EXPECT_EQ(id(8), "ffmpeg/url");
    EXPECT_EQ(id(9), "-");
    // No whisper.cpp to download here: the row offers nothing that cannot start.
    EXPECT_EQ(id(10), "-");
    EXPECT_EQ(id(11), "ytdlp/url");

    // The sound tool needs bash first; with it, the same ids install and repair it.
    f.app->Store->UpdateConfig([](Config& c) { c.BashPath = "/no/hay/bash"; });
    f.app.sandbox.setEnv("PATH", f.bin);
    std::vector<CheckItem> voz{row("vozever", "missing")};
    voz[0].Help = "Ocupa unos 430 MB.";
    f.fixes.attachFixes(voz);
    EXPECT_FALSE(voz[0].Fix);
    EXPECT_EQ(voz[0].Help, "Ocupa unos 430 MB. Primero instala bash.");
    f.program("bash", "exit 0");
    // Without the sound tool's install script there is nothing to run.
    std::vector<CheckItem> sinScript{row("vozever", "missing")};
    f.fixes.attachFixes(sinScript);
    EXPECT_FALSE(sinScript[0].Fix);
    f.fixes.hooks.vozeverScript = [](bool, const std::string&) -> Result<std::string> {
        return std::string("exit 0\n");
    };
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
    EXPECT_EQ(trimSpace(readFile(f.opened).value_or("")), "https://www.gnu.org/software/bash/");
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

    // With an ffmpeg on the search path and none pinned, its page.
    EXPECT_EQ(f.fixes.RunFix("ffmpeg").value_or(""), "url");
    EXPECT_TRUE(waitUntil([&] { return contains(readFile(f.opened).value_or(""), "ffmpeg.org"); }, 5));
    EXPECT_FALSE(f.fixes.state("ffmpeg"));
}

// A fresh machine without ffmpeg or yt-dlp: each row installs Debian's
// package with apt-get through pkexec, and the program uses what came.
TEST(Repairs, MissingFfmpegAndYtdlpInstallWithAptGet) {
    Fixes f;
    f.bare();
    f.fixes.asRoot = false;
    std::string aptGet = f.fakes + "/apt-get";
    struct Case {
        std::string key, id, package, label;
        std::vector<std::string> programs;
    };
    for (const Case& c : std::vector<Case>{{"ffmpeg", "ffmpeg", "ffmpeg", "Instalar ffmpeg", {"ffmpeg", "ffprobe"}},
                                           {"ytdlp", "ytdlp", "yt-dlp", "Instalar yt-dlp", {"yt-dlp"}}}) {
        std::vector<std::string> paths;
        for (const auto& p : c.programs) paths.push_back(f.bin + "/" + p);
        f.app.sandbox.setEnv("TOLVANE_FAKE_APT_PROGRAMA", join(paths, ":"));
        std::vector<CheckItem> rows{row(c.key, "missing")};
        f.fixes.attachFixes(rows);
        ASSERT_TRUE(rows[0].Fix) << c.key;
        EXPECT_EQ(rows[0].Fix->ID + "/" + rows[0].Fix->Kind + "/" + rows[0].Fix->Label, c.id + "/silencio/" + c.label);
        EXPECT_TRUE(hasPrefix(rows[0].Fix->Confirm, "Brenk instalará " + c.package + " con apt-get, "))
            << rows[0].Fix->Confirm;
        EXPECT_EQ(f.fixes.RunFix(c.id).value_or(""), "silencio");
        EXPECT_EQ(f.finished(c.id), "") << c.key;
        EXPECT_EQ(f.noted(), (std::vector<std::string>{"pkexec " + aptGet + " install -y " + c.package,
                                                       "apt-get install -y " + c.package}));
        for (const auto& p : paths) EXPECT_TRUE(fileExists(p)) << p;
    }
    // The application runs the ffmpeg that came, from the next call on.
    EXPECT_EQ(f.app->ff().ffmpeg, f.bin + "/ffmpeg");
    EXPECT_EQ(f.app->ff().ffprobe, f.bin + "/ffprobe");
    // The system's yt-dlp is the one the downloads run.
    EXPECT_EQ(YtdlpBin(), f.bin + "/yt-dlp");

    // A package that brought no ffprobe: said, and the programs in use stay.
    std::remove((f.bin + "/ffmpeg").c_str());
    std::remove((f.bin + "/ffprobe").c_str());
    f.app.sandbox.setEnv("TOLVANE_FAKE_APT_PROGRAMA", f.bin + "/ffmpeg");
    EXPECT_EQ(f.fixes.RunFix("ffmpeg").value_or(""), "silencio");
    EXPECT_EQ(f.finished("ffmpeg"), "se instaló ffmpeg, pero no encuentro ffmpeg y ffprobe en el camino de búsqueda");
    EXPECT_EQ(f.app->ff().ffprobe, f.bin + "/ffprobe");

    // Without apt-get's rights, a pinned download is the way, else the vendor's page.
    std::remove((f.fakes + "/pkexec").c_str());
    std::vector<CheckItem> sin{row("ffmpeg", "missing")};
    f.fixes.attachFixes(sin);
    EXPECT_EQ(sin[0].Fix->ID + "/" + sin[0].Fix->Kind, "ffmpeg/url");
    f.app.sandbox.setEnv("BRENK_FFMPEG_URL", "https://ffmpeg.example/ffmpeg.tar.xz");
    f.app.sandbox.setEnv("BRENK_FFMPEG_SHA256", std::string(64, 'a'));
    std::vector<CheckItem> fijado{row("ffmpeg", "missing")};
    f.fixes.attachFixes(fijado);
    EXPECT_EQ(fijado[0].Fix->ID + "/" + fijado[0].Fix->Kind, "ffmpeg/download");
    EXPECT_EQ(fijado[0].Fix->Confirm,
              "Brenk descargará ffmpeg de ffmpeg.example, comprobará que sea la compilación revisada y lo guardará en "
              "la carpeta ffmpeg, junto al programa.");
    f.noted();
}

TEST(Repairs, ADebianToolInstallsWithAptGet) {
    Fixes f;
    f.bare();
    std::string node = f.bin + "/node";
    f.app.sandbox.setEnv("TOLVANE_FAKE_APT_PROGRAMA", node);
    std::string aptGet = f.fakes + "/apt-get";
    // As root apt-get runs as it is; else pkexec runs it by its full path.
    for (bool root : {true, false}) {
        f.fixes.asRoot = root;
        std::remove(node.c_str());
        std::vector<CheckItem> rows{row("node", "missing")};
        f.fixes.attachFixes(rows);
        ASSERT_TRUE(rows[0].Fix);
        EXPECT_EQ(rows[0].Fix->ID + "/" + rows[0].Fix->Kind + "/" + rows[0].Fix->Label, "node/silencio/Instalar Node.js");
        EXPECT_EQ(rows[0].Fix->Confirm,
                  "Brenk instalará Node.js con apt-get, el instalador de paquetes del sistema, sin abrir una terminal. "
                  "Puede tardar unos minutos. Si el sistema pide tu contraseña, escríbela. Al terminar, Brenk vuelve "
                  "a revisar el equipo.");
        EXPECT_EQ(f.fixes.RunFix("node").value_or(""), "silencio");
        EXPECT_EQ(f.finished("node"), "");
        std::vector<std::string> want{"apt-get install -y nodejs"};
        if (!root) want.insert(want.begin(), "pkexec " + aptGet + " install -y nodejs");
        EXPECT_EQ(f.noted(), want) << root;
        EXPECT_TRUE(fileExists(f.app->WS.Hidden("tmp") + "/instalar-node.log"));
    }

    // A tool that is there (too old, say) and one Debian does not package open their pages.
    std::vector<CheckItem> rows{row("node", "warn"), row("python", "missing")};
    f.fixes.attachFixes(rows);
    EXPECT_EQ(rows[0].Fix->ID + "/" + rows[0].Fix->Kind + "/" + rows[0].Fix->Label, "node/url/Descargar Node.js");
    EXPECT_EQ(rows[1].Fix->ID + "/" + rows[1].Fix->Kind + "/" + rows[1].Fix->Label, "uv/url/Descargar uv");
    EXPECT_EQ(f.fixes.RunFix("node").value_or(""), "url");
    EXPECT_EQ(f.fixes.RunFix("uv").value_or(""), "url");
    EXPECT_TRUE(waitUntil([&] { return split(trimSpace(readFile(f.opened).value_or("")), "\n").size() == 2; }, 5));
    EXPECT_EQ(split(trimSpace(readFile(f.opened).value_or("")), "\n"),
              (std::vector<std::string>{"https://nodejs.org/es/download",
                                        "https://docs.astral.sh/uv/getting-started/installation/"}));

    // Not root and no pkexec to ask for the rights: the page too.
    std::remove(node.c_str());
    std::remove((f.fakes + "/pkexec").c_str());
    f.fixes.asRoot = false;
    std::vector<CheckItem> sinPkexec{row("node", "missing")};
    f.fixes.attachFixes(sinPkexec);
    EXPECT_EQ(sinPkexec[0].Fix->Kind, "url");
    f.fixes.asRoot = true;
    EXPECT_EQ(f.noted(), std::vector<std::string>{});
}

TEST(Repairs, WhatAnAptGetRunEndsIn) {
    Fixes f;
    f.bare();
    std::string node = f.bin + "/node";
    std::string log = f.app->WS.Hidden("tmp") + "/instalar-node.log";
    f.fixes.asRoot = false;
    struct Case {
        std::string aptCode, pkexecCode, out;
        bool installs;
        std::string want;
    };
    for (const Case& c : std::vector<Case>{
             // apt-get says it failed, yet node is there afterwards.
             {"100", "", "Leyendo lista de paquetes...\n  ███▌ 30%\n", true, ""},
             // The person closed pkexec's dialog, or was not allowed.
             {"", "126", "", false, "no se dio el permiso para instalar Node.js"},
             {"", "127", "", false, "no se dio el permiso para instalar Node.js"},
             {"100", "", "Leyendo lista de paquetes...\nE: No se ha podido localizar el paquete nodejs\n ---- \n",
              false,
              "apt-get no pudo instalar Node.js: E: No se ha podido localizar el paquete nodejs. Lo que respondió quedó "
              "en " + log},
         }) {
        std::remove(node.c_str());
        f.app.sandbox.setEnv("TOLVANE_FAKE_APT_CODIGO", c.aptCode);
        f.app.sandbox.setEnv("TOLVANE_FAKE_PKEXEC_CODIGO", c.pkexecCode);
        f.app.sandbox.setEnv("TOLVANE_FAKE_APT_SALIDA", c.out);
        f.app.sandbox.setEnv("TOLVANE_FAKE_APT_PROGRAMA", c.installs ? node : "");
        EXPECT_EQ(f.fixes.RunFix("node").value_or(""), "silencio");
        EXPECT_EQ(f.finished("node"), c.want) << c.out;
    }
    EXPECT_NE(readFile(log).value_or("").find("localizar"), std::string::npos);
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
    std::string ffmpegDir = pathDir(f.app->ff().ffmpeg);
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

// Every text the system check and its repairs can show (rows, details, help,
// repair labels, confirmations and the messages of failed repairs), gathered
// from the rows and repairs in the states they can be in: each speaks of
// this system's tools.
TEST(Repairs, EveryTextSpeaksOfThisSystem) {
    Fixes f;
    f.app.sandbox.setEnv("CLAUDE_CODE_GIT_BASH_PATH", std::nullopt);
    std::set<std::string> texts;
    std::set<std::string> ids{"nada"};
    auto take = [&](const std::vector<CheckItem>& rows) {
        for (const auto& r : rows) {
            for (const std::string* t : {&r.Name, &r.Detail, &r.Help, &r.FixError})
                if (!t->empty()) texts.insert(*t);
            if (!r.Fix) continue;
            ids.insert(r.Fix->ID);
            texts.insert(r.Fix->Label);
            if (!r.Fix->Confirm.empty()) texts.insert(r.Fix->Confirm);
        }
    };
    std::string full = f.fakes + ":" + f.bin + ":/usr/bin:/bin";
    f.fixes.hooks.vozeverScript = [](bool, const std::string&) -> Result<std::string> { return std::string(); };
    f.fixes.hooks.claudePath = [](const Context&) -> Result<std::string> {
        return fail("No se encontró Claude Code. Puedes instalarlo desde Tu equipo.");
    };

    // The whole check, with nothing of the system found and with its tools.
    for (const std::string& path : {f.fakes + ":" + f.bin, full}) {
        f.app.sandbox.setEnv("PATH", path);
        take(SystemCheck(*f.app, Context::background(), f.app->CheckSources, &f.fixes));
    }
    // Each row in each state, with and without bash, apt-get's rights and a pinned yt-dlp.
    const std::vector<std::string> keys{"ffmpeg", "claude", "claude_login", "bash",    "node",   "python",
                                        "explainer", "keys", "vozever",      "ytdlp",  "whisper"};
    for (const std::string& path : {f.fakes + ":" + f.bin, full}) {
        for (bool root : {true, false}) {
            for (const char* sha : {"", "0123"}) {
                f.app.sandbox.setEnv("PATH", path);
                f.app.sandbox.setEnv("BRENK_YTDLP_SHA256", sha);
                f.fixes.asRoot = root;
                std::vector<CheckItem> rows;
                for (const auto& k : keys) {
                    for (const char* status : {"ok", "warn", "missing"}) {
                        for (const char* detail : {"", "Primero instala Claude Code.", "Actualízalo: claude update"})
                            rows.push_back(row(k, status, detail));
                    }
                }
                f.fixes.attachFixes(rows);
                take(rows);
            }
        }
    }
    // The rows that the coding agent and yt-dlp fill, in their other states.
    take({claudeRow(fail("No se encontró Claude Code. Puedes instalarlo desde Tu equipo.")),
          claudeRow(std::pair<std::string, std::string>{"/opt/claude", "2.0.9 (Claude Code)"})});
    for (ClaudeAuth st : {ClaudeAuth{}, ClaudeAuth{.Installed = true, .Detail = "no se pudo leer el estado"},
                          ClaudeAuth{.Installed = true, .Known = true}})
        take({claudeLoginRow(st)});
    f.app.sandbox.setEnv("BRENK_YTDLP", "/no/hay/yt-dlp");
    take({ytdlpCheck(Context::background())});
    f.app.sandbox.setEnv("BRENK_YTDLP", std::nullopt);

    // What every repair answers when it cannot do its work here: no terminal,
    // no bash, apt-get failing, its rights refused.
    f.app.sandbox.setEnv("TOLVANE_FAKE_APT_CODIGO", "100");
    f.app.sandbox.setEnv("TOLVANE_FAKE_APT_SALIDA", "E: No se ha podido localizar el paquete\n");
    for (const auto& [root, pkexecCode, bashPath] : std::vector<std::tuple<bool, std::string, std::string>>{
             {true, "", ""}, {false, "126", ""}, {true, "", "/bin/sh"}}) {
        f.bare();
        f.fixes.asRoot = root;
        f.app.sandbox.setEnv("TOLVANE_FAKE_PKEXEC_CODIGO", pkexecCode);
        f.app->Store->UpdateConfig([&](Config& c) { c.BashPath = bashPath; });
        for (const auto& id : ids) {
            auto kind = f.fixes.RunFix(id);
            if (!kind) texts.insert(kind.error().text());
            if (f.fixes.state(id)) {
                std::string err = f.finished(id);
                if (!err.empty()) texts.insert(err);
            }
        }
    }

    // The gathering reached the repairs and the messages it is meant to.
    for (const std::string& want :
         {"bash", "Instalar bash", "Instalar Node.js", "Descargar uv", "primero instala bash",
          "no se dio el permiso para instalar Node.js",
          "no hay una terminal donde abrir la consola (x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal o "
          "xterm)",
          "Brenk instalará bash con apt-get, el instalador de paquetes del sistema, sin "
          "abrir una terminal. Puede tardar unos minutos. Si el sistema pide tu contraseña, escríbela. Al terminar, "
          "Brenk vuelve a revisar el equipo."})
        EXPECT_TRUE(texts.count(want)) << want;
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return hasPrefix(t, "Se abrirá una terminal que descarga earshot");
    }));
    EXPECT_GT(texts.size(), 50u);
    for (const auto& t : texts) {
        for (const char* word : {"winget", "git bash", ".exe", "powershell", "explorer"})
            EXPECT_EQ(toLowerASCII(t).find(word), std::string::npos) << t;
    }
}
