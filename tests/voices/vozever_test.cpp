// earshot, the agents' sound tool: its row, the tool-server configuration,
// and the install script run with bash against a bare git repository made
// here (holding a tiny "vozever" package with its own build backend and the
// two skills) and Debian's python3 venv, pip kept offline; then a Claude
// Code run that receives the tool.
#include <gtest/gtest.h>

#include <thread>

#include "agents/claude.h"
#include "app/app.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "platform/process.h"
#include "support/fakes.h"
#include "support/procs.h"
#include "support/sandbox.h"
#include "support/tempapp.h"
#include "support/tempdir.h"
#include "voices/vozever.h"

using namespace studio;
using studio::testing::ScopedEnv;
using studio::testing::TempApp;

namespace {

// Expected whenever the program is installed but the two skills are not both in the workspace,
// with or without the listening mode.
const std::string kReinstalar =
    "Faltan sus skills en la carpeta de trabajo (.claude/skills). Reinstálalo para copiarlas.";

// The assertions end only this helper when they fail: the failure is recorded, but the calling
// test goes on.
void put(const std::string& path, const std::string& text = "x", int mode = 0644) {
    ASSERT_TRUE(mkdirAll(pathDir(path), 0755));
    ASSERT_TRUE(writeFile(path, text, mode));
}

// The first element is the program and the rest are its arguments, so args must not be empty. A
// failing exit code is only returned, and each caller decides what to check.
ProcessResult run(const std::string& dir, std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    ProcessSpec spec;
    spec.path = args[0];
    spec.args.assign(args.begin() + 1, args.end());
    spec.dir = dir;
    spec.env = std::move(env);
    return runProcess(Context::background(), std::move(spec));
}

// A bare repository holding the tool's package at one commit (its id in rev).
struct Repositorio {
    // Members are initialised in the order they are declared, so tmp has to come before bare,
    // which builds its path from it.
    TempDir tmp{"tolvane-earshot"};
    std::string bare = tmp.join("earshot.git");
    std::string rev;
    Repositorio() {
        std::string w = tmp.join("trabajo");
        // An empty requires list and a backend path inside the tree let pip build the package with
        // construir.py alone, without downloading a build tool.
        put(w + "/pyproject.toml",
            "[build-system]\nrequires = []\nbuild-backend = \"construir\"\nbackend-path = [\".\"]\n");
        // A wheel written by hand: nothing to fetch, no setuptools or wheel needed.
        put(w + "/construir.py", R"PY(import base64, hashlib, os, zipfile

DIST = "vozever-0.0.1.dist-info"
META = {
    DIST + "/METADATA": "Metadata-Version: 2.1\nName: vozever\nVersion: 0.0.1\nProvides-Extra: mcp\nProvides-Extra: listen\n",
    DIST + "/WHEEL": "Wheel-Version: 1.0\nGenerator: construir\nRoot-Is-Purelib: true\nTag: py3-none-any\n",
    DIST + "/entry_points.txt": "[console_scripts]\nvozever = vozever.__main__:main\n",
}

def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    here = os.path.dirname(os.path.abspath(__file__))
    files = dict(META)
    for name in sorted(os.listdir(os.path.join(here, "vozever"))):
        if name.endswith(".py"):
            with open(os.path.join(here, "vozever", name)) as f:
                files["vozever/" + name] = f.read()
    wheel = "vozever-0.0.1-py3-none-any.whl"
    record = []
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel), "w") as z:
        for path, text in files.items():
            data = text.encode()
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            record.append("%s,sha256=%s,%d" % (path, digest, len(data)))
            z.writestr(path, data)
        record.append(DIST + "/RECORD,,")
        z.writestr(DIST + "/RECORD", "\n".join(record) + "\n")
    return wheel
)PY");
        put(w + "/vozever/__init__.py", "");
        // Only "sfx list" succeeds, printing one sound name; other arguments exit with 2. The
        // install test looks for that name to see that the installed program was really run.
        put(w + "/vozever/__main__.py",
            "import sys\n\ndef main():\n    if sys.argv[1:3] == ['sfx', 'list']:\n        print('lluvia-suave')\n"
            "        return 0\n    return 2\n\nif __name__ == '__main__':\n    sys.exit(main())\n");
        // The row asks for both skills, so the repository has to carry the two of them for an
        // install to end as ok.
        put(w + "/skills/vozever/SKILL.md", "# vozever\n");
        put(w + "/skills/real-sound/SKILL.md", "# real-sound\n");
        // The identity comes from the environment, so the commit works on a machine where git has
        // no user configured. The system-wide git configuration is left out as well.
        std::map<std::string, std::string> who{{"GIT_AUTHOR_NAME", "t"},   {"GIT_AUTHOR_EMAIL", "t@t"},
                                               {"GIT_COMMITTER_NAME", "t"}, {"GIT_COMMITTER_EMAIL", "t@t"},
                                               {"GIT_CONFIG_NOSYSTEM", "1"}};
        // The commit must exist before the push, and so must the bare repository. Pushing HEAD to
        // refs/heads/main fixes the branch name whatever name git init gives the first branch.
        for (auto args : std::vector<std::vector<std::string>>{{"git", "init", "-q"},
                                                               {"git", "add", "-A"},
                                                               {"git", "commit", "-q", "-m", "earshot"},
                                                               {"git", "init", "-q", "--bare", bare},
                                                               {"git", "push", "-q", bare, "HEAD:refs/heads/main"}}) {
            auto r = run(w, args, who);
            EXPECT_TRUE(r.ok()) << args[1] << ": " << r.err;
        }
        // git ends its output with a newline, which would otherwise become part of the revision. A
        // full SHA-1 id has 40 digits, so the next check also catches an empty answer from a
        // failed command.
        rev = trimSpace(run(w, {"git", "rev-parse", "HEAD"}).out);
        EXPECT_EQ(rev.size(), 40u);
    }
};

// Runs an install script with bash, offline, with Debian's python3 first.
ProcessResult install(const std::string& script, const std::string& repo, const std::string& rev) {
    ProcessSpec spec;
    spec.path = "bash";
    spec.args = {"-c", script};
    // With no package index and no pip configuration file, a dependency that is not already there
    // makes the install fail instead of being fetched. The fixed PATH keeps out a Python from the
    // tester's own setup.
    spec.env = {{"BRENK_VOZEVER_REPO", repo},   {"BRENK_VOZEVER_REV", rev},      {"BRENK_SIN_PAUSA", "1"},
                {"PATH", "/usr/bin:/bin"},      {"PIP_NO_INDEX", "1"},            {"PIP_NO_BUILD_ISOLATION", "0"},
                {"PIP_CONFIG_FILE", "/dev/null"}, {"PIP_DISABLE_PIP_VERSION_CHECK", "1"}};
    // These could come in from the shell that runs the tests and give pip other package sources,
    // or point Python at another environment.
    spec.unsetEnv = {"PIP_FIND_LINKS", "PIP_INDEX_URL", "PIP_EXTRA_INDEX_URL", "VIRTUAL_ENV", "PYTHONHOME"};
    return runProcess(Context::background(), std::move(spec));
}

}  // namespace

TEST(Vozever, RowsByWhatIsThere) {
    TempApp t;
    std::string dir = t.sandbox.sub("tool");
    t.sandbox.setEnv("BRENK_VOZEVER_DIR", dir);
    // The variable wins over the setting.
    t->Store->UpdateConfig([](Config& c) { c.VozeverDir = "/otra/parte"; });
    EXPECT_EQ(VozeverDir(*t), dir);
    EXPECT_EQ(vozeverVenvFile(*t, "python"), dir + "/.venv/bin/python");

    // An environment with only its Python does not count as installed; the vozever command must be
    // there too.
    put(dir + "/.venv/bin/python");
    CheckItem row = vozeverCheck(*t);
    EXPECT_EQ(row.Key, "vozever");
    EXPECT_EQ(row.Name, "vozever (sonidos para Claude)");
    EXPECT_EQ(row.Status, "missing");
    EXPECT_EQ(row.Detail, "No está instalado.");

    put(dir + "/.venv/bin/vozever");
    row = vozeverCheck(*t);
    EXPECT_EQ(row.Status, "warn");
    EXPECT_EQ(row.Detail, dir);
    EXPECT_EQ(row.Help, kReinstalar);

    // The torch package inside the environment is what marks the listening mode. It adds to the
    // detail, but the missing skills still hold the row at warn.
    put(dir + "/.venv/lib/python3.11/site-packages/torch/__init__.py");
    EXPECT_TRUE(VozeverListen(*t));
    row = vozeverCheck(*t);
    EXPECT_EQ(row.Status, "warn");
    EXPECT_EQ(row.Detail, dir + " · con modo escucha");
    EXPECT_EQ(row.Help, kReinstalar);

    put(t->WS.Root + "/.claude/skills/vozever/SKILL.md");
    // One skill of the two is not enough.
    EXPECT_FALSE(VozeverSkills(*t));
    put(t->WS.Root + "/.claude/skills/real-sound/SKILL.md");
    row = vozeverCheck(*t);
    EXPECT_EQ(row.Status, "ok");
    EXPECT_EQ(row.Help, "");

    // This takes torch away but leaves the commands in bin, so the tool stays installed and only
    // the listening mode is lost. The row remains ok, and its help turns into the optional offer.
    removeTree(dir + "/.venv/lib");
    row = vozeverCheck(*t);
    EXPECT_EQ(row.Status, "ok");
    EXPECT_EQ(row.Detail, dir);
    EXPECT_EQ(row.Help,
              "Opcional: el modo escucha deja que Claude oiga, compare y critique los sonidos (descarga cerca de 1,1 "
              "GB).");

    auto path = vozeverMCPConfig(*t);
    ASSERT_TRUE(path) << path.error().text();
    EXPECT_EQ(*path, t->WS.Root + "/.brenk/vozever-mcp.json");
    // The text is compared whole, so the alphabetical order of the keys, the two-space indent and
    // the lack of a final newline are all part of the expectation.
    EXPECT_EQ(readFile(*path).value_or(""), "{\n"
                                            "  \"mcpServers\": {\n"
                                            "    \"vozever\": {\n"
                                            "      \"args\": [\n"
                                            "        \"-m\",\n"
                                            "        \"vozever\",\n"
                                            "        \"mcp\"\n"
                                            "      ],\n"
                                            "      \"command\": \"" +
                                                dir +
                                                "/.venv/bin/python\",\n"
                                                "      \"env\": {\n"
                                                "        \"VOZEVER_THREADS\": \"4\"\n"
                                                "      }\n"
                                                "    }\n"
                                                "  }\n"
                                                "}");
}

TEST(Vozever, ScriptQuotesItsPaths) {
    std::string script = vozeverInstallScript("/herramientas/a'b", "/w/.claude/skills", "/tmp/it's.log", true);
    // Inside single quotes the shell has no escape, so an apostrophe closes the quote, is written
    // escaped and opens the quote again: a'b becomes 'a'\''b'.
    EXPECT_TRUE(contains(script, "DIR='/herramientas/a'\\''b'\n")) << script;
    EXPECT_TRUE(contains(script, "ESCUCHA=1\n"));
    EXPECT_TRUE(contains(script, "Tolvane: vozever (modo escucha)"));
    // A script of this system: its paths and tools, none of another's.
    for (const char* word : {"cygpath", "chcp", ".exe", "Scripts/", "py -3"}) EXPECT_FALSE(contains(script, word)) << word;
    // The shell reads each quoted path back as it was.
    for (std::string path : {std::string("/x/a'b"), std::string("/x/$(no) `ni` \"esto\" \\n"), std::string("/x/'")}) {
        std::string line = vozeverInstallScript(path, "s", "l", false);
        // The leading newline in the search makes it match only a line that starts with DIR=, not
        // the same letters inside another line.
        auto at = line.find("\nDIR=");
        // The slice starts after that newline and stops before the next one. In "\nDIR='x'\nZ", at
        // is 0 and the next newline is at 8, so the length is 8 - 0 - 1 = 7, exactly DIR='x'.
        std::string assign = line.substr(at + 1, line.find('\n', at + 1) - at - 1);
        // Only the assignment is run, never the install itself. printf %s adds no newline and
        // interprets nothing in the value, so a substitution or backslash that the quoting let
        // through would show as a difference.
        auto r = run("", {"bash", "-c", assign + "\nprintf %s \"$DIR\""});
        EXPECT_EQ(r.out, path) << assign;
    }
}

TEST(Vozever, InstallAgainstABareRepositoryThenAClaudeRun) {
    // The repository comes first because its commit id goes into the environment, and that is set
    // before the app is built, whose hook is then expected to be there.
    Repositorio repo;
    // The install is offered only with a revision named.
    ScopedEnv rev{"BRENK_VOZEVER_REV", repo.rev};
    TempApp t{"gui"};
    // The apostrophe in the folder name takes the quoting through a real install and on into the
    // tool configuration and the search path.
    std::string dir = t.sandbox.sub("herramientas/a'b");
    t.sandbox.setEnv("BRENK_VOZEVER_DIR", dir);
    // The hook is checked first because the calls below use it without asking again.
    ASSERT_TRUE(t->Fixes->hooks.vozeverScript);
    std::string log = t.sandbox.sub("instalar.log");

    // A revision that names another commit than the one fetched is refused.
    auto otra = install(*t->Fixes->hooks.vozeverScript(false, log), repo.bare, "main");
    EXPECT_NE(otra.exitCode, 0);
    // The name main leads to the very commit that was pushed, yet it is refused: the revision has
    // to be the commit id itself, not a branch that points to it.
    EXPECT_TRUE(contains(otra.out, "\n✗ La copia de earshot no es la versión revisada; no la instalo.\n")) << otra.out;
    EXPECT_TRUE(contains(otra.out, "La instalación no terminó."));
    EXPECT_FALSE(VozeverInstalled(*t));

    auto done = install(*t->Fixes->hooks.vozeverScript(false, log), repo.bare, repo.rev);
    ASSERT_EQ(done.exitCode, 0) << done.out << done.err;
    EXPECT_TRUE(hasSuffix(done.out, "✓ earshot quedó listo. Vuelve a Tolvane: Claude lo usa en los próximos pedidos.\n"))
        << done.out;
    // The sound name right after the heading comes from the package's own main function, so the
    // script has run the command it installed.
    EXPECT_TRUE(contains(done.out, "== Probando earshot\nlluvia-suave\n")) << done.out;
    // Everything shown is in the log too (tee may still be writing it).
    EXPECT_TRUE(waitUntil([&] { return contains(readFile(log).value_or(""), "✓ earshot quedó listo."); }));
    EXPECT_TRUE(fileExists(dir + "/.venv/bin/vozever"));
    EXPECT_TRUE(fileExists(t->WS.Root + "/.claude/skills/real-sound/SKILL.md"));
    EXPECT_EQ(vozeverCheck(*t).Status, "ok");

    // A second run updates the same copy and environment.
    auto again = install(*t->Fixes->hooks.vozeverScript(false, log), repo.bare, repo.rev);
    EXPECT_EQ(again.exitCode, 0) << again.out;
    EXPECT_TRUE(contains(again.out, "== Actualizando earshot a la versión revisada\n"));
    // The heading for creating the environment must be missing, which shows that the existing one
    // was kept.
    EXPECT_FALSE(contains(again.out, "== Creando el Python"));

    // The next request run receives the tool.
    studio::testing::fakesOnPath(t.sandbox, {"claude"});
    t.sandbox.setEnv("FAKE_CLAUDE_MODE", "done");
    t.sandbox.setEnv("FAKE_CLAUDE_LOG", t.sandbox.sub("claude-log.jsonl"));
    instalarClaude(*t.app);
    NewRequestInput in;
    in.kind = "edicion";
    in.comment = "Pon lluvia de fondo";
    auto req = t->Requests->Create(Context::background(), in);
    ASSERT_TRUE(req);
    ASSERT_TRUE(t->Claude->Run(req->id));
    // Run returns while the agent may still be working, so the test waits first for the log and
    // then for the run to end before reading it.
    ASSERT_TRUE(waitUntil([&] { return fileExists(t.sandbox.sub("claude-log.jsonl")); }));
    ASSERT_TRUE(waitUntil([&] { return !t->Claude->IsRunning(req->id); }, 30));
    // The whole trimmed file is parsed as one JSON value, so the log is expected to hold a single
    // record, with the arguments and the PATH that the fake received.
    auto line = parseJson(trimSpace(readFile(t.sandbox.sub("claude-log.jsonl")).value_or("")));
    ASSERT_TRUE(line);
    auto args = (*line)["args"].get<std::vector<std::string>>();
    std::string config = t->WS.Root + "/.brenk/vozever-mcp.json";
    auto at = std::find(args.begin(), args.end(), "--mcp-config");
    // The iterator must be known to point at the option before the element after it is read as its
    // value.
    ASSERT_NE(at, args.end());
    EXPECT_EQ(*(at + 1), config);
    auto tools = std::find(args.begin(), args.end(), "--allowedTools");
    ASSERT_NE(tools, args.end());
    // The three arguments right after the option are compared in order, so the tool's entries must
    // follow the app's own command directly.
    EXPECT_EQ(std::vector<std::string>(tools + 1, tools + 4),
              (std::vector<std::string>{"Bash(brenk:*)", "mcp__vozever", "Bash(earshot:*)"}));
    EXPECT_TRUE(contains(readFile(config).value_or(""), dir + "/.venv/bin/python"));
    // The colons on both sides make this match a complete entry of the path, and one with
    // neighbours before and after it.
    EXPECT_TRUE(contains(line->value("PATH", ""), ":" + dir + "/.venv/bin:")) << line->value("PATH", "");
}
