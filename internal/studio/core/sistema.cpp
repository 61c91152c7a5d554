/*
 * Runs the system check: one row per tool, sign-in or key, each with a status of ok, warn or
 * missing, a detail and sometimes a help text. SystemCheck starts one thread per row, waits for
 * them all and then lets the repairs mark the finished list. Rows built here probe a program
 * through cmdVersion, look for a file or read the store; the others come from the callbacks in
 * SystemCheckSources, with a fixed "missing" row where most of those are unset. A failed probe
 * becomes a row, so one absent tool does not stop the rest.
 */
#include "core/sistema.h"

#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "base/files.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "core/reparaciones.h"
#include "platform/process.h"

namespace studio {

namespace {

// The limit is per program run, not per row: pythonRow may try three candidates, each with its own
// 15 seconds.
constexpr double kProbeSeconds = 15;
constexpr const char* kNoEncontrado = "No se encontró.";

CheckItem row(std::string key, std::string name) {
    CheckItem it;
    it.Key = std::move(key);
    it.Name = std::move(name);
    return it;
}

// A line longer than 60 letters is cut to them followed by "…".
std::string cut60(const std::string& s) {
    // Exactly 60 letters stay whole; 61 become 60 plus the mark. Counting letters instead of bytes
    // keeps accented characters from being split.
    return runeCount(s) > 60 ? truncateRunes(s, 60) + "…" : s;
}

CheckItem ffmpegRow(const Core& core, const Context& ctx) {
    CheckItem it = row("ffmpeg", "ffmpeg de Tolvane");
    const char* help =
        "Tolvane usa el ffmpeg del sistema (el paquete ffmpeg de Debian) o el de la carpeta ffmpeg, junto al "
        "programa. Sin él no funcionan el editor, las miniaturas ni los fotogramas.";
    // Both paths are required, but only ffmpeg is run below; for ffprobe, having a path is enough.
    if (core.ff().ffmpeg.empty() || core.ff().ffprobe.empty()) {
        it.Status = "missing";
        it.Detail = kNoEncontrado;
        it.Help = help;
        return it;
    }
    // An ffmpeg that is there but cannot run is no working ffmpeg.
    auto v = cmdVersion(ctx, core.ff().ffmpeg, {"-version"});
    if (!v) {
        it.Status = "missing";
        it.Detail = cut60(v.error().text());
        it.Help = help;
        return it;
    }
    it.Status = "ok";
    it.Detail = cut60(*v);
    return it;
}

CheckItem bashRow(const Config& cfg) {
    CheckItem it = row("bash", "bash");
    // Bash is located but not run, so the detail is its path instead of a version.
    std::string bash = FindBash(cfg.BashPath);
    if (!bash.empty()) {
        it.Status = "ok";
        it.Detail = bash;
        return it;
    }
    it.Status = "missing";
    it.Detail = kNoEncontrado;
    it.Help = "Lo necesitan algunos proyectos antiguos y la instalación de earshot.";
    return it;
}

CheckItem nodeRow(const Context& ctx) {
    CheckItem it = row("node", "Node.js 18+");
    auto v = cmdVersion(ctx, "node", {"--version"});
    if (!v) {
        it.Status = "missing";
        it.Detail = kNoEncontrado;
        it.Help = "Davirazad Adavi lo usa para dibujar las películas.";
        return it;
    }
    it.Status = "ok";
    it.Detail = *v;
    // Text without a version reads as 0.0 and so also warns. "v18.19.0" gives 18 and passes;
    // "v16.20.2" gives 16 and warns.
    if (majorMinor(*v).first < 18) {
        it.Status = "warn";
        it.Help = "Davirazad Adavi necesita Node 18 o superior.";
    }
    return it;
}

CheckItem pythonRow(const Context& ctx) {
    CheckItem it = row("python", "Python 3.11+ o uv");
    // Order matters: the first candidate with a usable answer settles the row, even if it only
    // earns a warning, and the later ones are not run.
    const std::vector<std::pair<std::string, std::vector<std::string>>> candidates{
        {"python", {"--version"}}, {"python3", {"--version"}}, {"uv", {"--version"}}};
    for (const auto& [program, args] : candidates) {
        auto v = cmdVersion(ctx, program, args);
        // On Windows, the name python can belong to a placeholder that points to the Microsoft
        // Store; its answer does not count as an installed Python.
        if (!v || contains(toLowerASCII(*v), "microsoft store")) continue;
        it.Status = "ok";
        it.Detail = *v;
        if (program != "uv") {
            // Only a Python 3 of 3.11 or later passes.
            auto [major, minor] = majorMinor(*v);
            // The parts are compared as numbers, so 3.9 warns (9 is below 11) and 3.12 passes. uv
            // skips this test because its own version says nothing about Python's.
            if (major != 3 || minor < 11) {
                it.Status = "warn";
                it.Help = "Para herramientas de voz instala Python 3.11 o posterior, o uv.";
            }
        }
        return it;
    }
    it.Status = "missing";
    it.Detail = kNoEncontrado;
    it.Help = "Algunas herramientas de voz usan Python o uv.";
    return it;
}

CheckItem keysRow(const Store& store) {
    CheckItem it = row("keys", "API keys de video e imagen");
    std::vector<std::string> names;
    // Only the presence of a key is tested here; one key of the three is enough for "ok".
    if (!store.SandKey().empty()) names.push_back("Sand.AI");
    if (!store.ORKey().empty()) names.push_back("OpenRouter");
    if (!store.GoogleKey().empty()) names.push_back("Google AI Studio");
    if (names.empty()) {
        it.Status = "warn";
        it.Detail = "Ninguna configurada.";
        it.Help =
            "Agrega en Ajustes tu key de OpenRouter (Wan), Google AI Studio (Omni y Nano Banana) o Sand.AI (Magi 2).";
        return it;
    }
    // The last name is taken out so that it can follow "y": three keys give "Sand.AI, OpenRouter y
    // Google AI Studio", and a single one stands alone.
    std::string last = names.back();
    names.pop_back();
    it.Status = "ok";
    it.Detail = names.empty() ? last : join(names, ", ") + " y " + last;
    return it;
}

// The row of a service that is not there to fill it.
CheckItem absent(std::string key, std::string name, std::string detail, std::string help) {
    CheckItem it = row(std::move(key), std::move(name));
    it.Status = "missing";
    it.Detail = std::move(detail);
    it.Help = std::move(help);
    return it;
}

}  // namespace

CheckItem claudeRow(const Result<std::pair<std::string, std::string>>& found) {
    CheckItem it = row("claude", "Claude Code");
    if (!found) {
        it.Status = "missing";
        it.Detail = found.error().text();
        it.Help = "Se instala con el instalador oficial de Claude Code; después inicia sesión desde aquí.";
        return it;
    }
    const auto& [path, version] = *found;
    it.Status = "ok";
    it.Detail = version + " · " + path;
    // A version text without three dotted numbers also fails this test, so it gets the update hint
    // too.
    if (!versionAtLeast(version, 2, 1, 0)) {
        it.Status = "warn";
        it.Help = "Actualízalo: claude update";
    }
    return it;
}

CheckItem claudeLoginRow(const ClaudeAuth& st) {
    CheckItem it = row("claude_login", "Sesión de Claude");
    // The order of these tests matters: LoggedIn is read only once the state is known, so a state
    // that could not be determined warns instead of showing as signed out.
    if (!st.Installed) {
        it.Status = "missing";
        it.Detail = "Primero instala Claude Code.";
    } else if (!st.Known) {
        it.Status = "warn";
        it.Detail = st.Detail;
    } else if (st.LoggedIn) {
        it.Status = "ok";
        it.Detail = authText(st.Account, st.Method, st.Plan);
    } else {
        it.Status = "missing";
        it.Detail = "Sin sesión iniciada.";
        it.Help = "Se abre tu navegador: entra con la misma cuenta de tu plan de Claude.";
    }
    return it;
}

// Empty parts are left out, an unlisted method adds nothing, and the plan counts only with
// "claude.ai". With no account, that method and the plan "pro", the result is "Sesión iniciada:
// cuenta de Claude (pro)".
std::string authText(std::string_view account, std::string_view method, std::string_view plan) {
    std::vector<std::string> parts;
    if (!account.empty()) parts.emplace_back(account);
    if (method == "api_key" || method == "api_key_helper") {
        parts.emplace_back("API key de la Consola (se cobra aparte)");
    } else if (method == "claude.ai") {
        // The sign-in with a Claude subscription account, as Claude Code names it.
        parts.push_back("cuenta de Claude" + (plan.empty() ? std::string() : " (" + std::string(plan) + ")"));
    } else if (method == "oauth_token") {
        parts.emplace_back("token de larga duración");
    } else if (method == "third_party") {
        parts.emplace_back("proveedor externo");
    }
    return parts.empty() ? "Sesión iniciada." : "Sesión iniciada: " + join(parts, " · ");
}

Result<std::string> cmdVersion(const Context& parent, const std::string& program,
                               const std::vector<std::string>& args) {
    auto [ctx, cancel] = withTimeout(parent, kProbeSeconds);
    CancelOnExit stop{cancel};
    ProcessSpec spec;
    spec.path = program;
    spec.args = args;
    ProcessResult r = runProcess(ctx, std::move(spec));
    if (!r.ok()) return fail(r.status.error());
    // Some programs print their version on the error stream, which is used when standard output is
    // blank. If both are blank, the result is a successful empty string.
    std::string out = trimSpace(r.out).empty() ? r.err : r.out;
    out = trimSpace(out);
    size_t nl = out.find('\n');
    return trimSpace(nl == std::string::npos ? out : out.substr(0, nl));
}

// Takes the first two numbers joined by a dot, wherever they stand: "Python 3.11.4" gives {3, 11}.
// Without such a pair the result is {0, 0}, which callers see as too old.
std::pair<int, int> majorMinor(std::string_view text) {
    static const std::regex re(R"((\d+)\.(\d+))");
    std::cmatch m;
    // The copy supplies the ending null that a string_view may lack, and the match points into it,
    // so it must live until the groups are read.
    std::string s(text);
    if (!std::regex_search(s.c_str(), m, re)) return {0, 0};
    return {std::atoi(m[1].str().c_str()), std::atoi(m[2].str().c_str())};
}

bool versionAtLeast(std::string_view text, int major, int minor, int patch) {
    static const std::regex re(R"((\d+)\.(\d+)\.(\d+))");
    std::cmatch m;
    std::string s(text);
    if (!std::regex_search(s.c_str(), m, re)) return false;
    int v[3] = {std::atoi(m[1].str().c_str()), std::atoi(m[2].str().c_str()), std::atoi(m[3].str().c_str())};
    int want[3] = {major, minor, patch};
    for (int i = 0; i < 3; i++) {
        // The first part that differs decides: against 2.1.0, 2.0.99 fails at the second part
        // whatever its third, and 3.0.0 passes at the first.
        if (v[i] != want[i]) return v[i] > want[i];
    }
    return true;
}

// Tries the configured path, then the environment variable, then each PATH folder in order. A
// configured path that does not exist is passed over without an error. The first two only have to
// exist; a file found through PATH must also be executable.
std::string FindBash(std::string_view bashPath) {
    std::string set = trimSpace(bashPath);
    if (!set.empty() && fileExists(set)) return set;
    const char* env = std::getenv("CLAUDE_CODE_GIT_BASH_PATH");
    if (env && *env && fileExists(env)) return env;
    const char* path = std::getenv("PATH");
    for (const auto& dir : split(path ? path : "", ":")) {
        // An empty PATH entry traditionally means the current folder; skipping it keeps the result
        // independent of where the program was started.
        if (dir.empty()) continue;
        std::string bash = dir + "/bash";
        if (fileExists(bash) && ::access(bash.c_str(), X_OK) == 0) return bash;
    }
    return "";
}

std::vector<CheckItem> SystemCheck(Core& core, const Context& ctx, const SystemCheckSources& src, Reparaciones* fixes) {
    Config cfg = core.Store->Config();
    // The order here is the order of the rows shown. The callbacks run at the same time on
    // different threads, so they must not rely on one another's results. They hold references to
    // this function's locals, which is valid because the threads are joined before it returns.
    std::vector<std::function<CheckItem()>> makers{
        [&] { return ffmpegRow(core, ctx); },
        [&] {
            return src.claude
                       ? src.claude(ctx)
                       : absent(
                             "claude", "Claude Code", "No se encontró Claude Code. Puedes instalarlo desde Tu equipo.",
                             "Se instala con el instalador oficial de Claude Code; después inicia sesión desde aquí.");
        },
        [&] {
            return src.claudeLogin ? src.claudeLogin(ctx)
                                   : absent("claude_login", "Sesión de Claude", "Primero instala Claude Code.", "");
        },
        [&] { return bashRow(cfg); },
        [&] { return nodeRow(ctx); },
        [&] { return pythonRow(ctx); },
        [&] {
            return src.explainer ? src.explainer(ctx)
                                 : absent("explainer", "Davirazad Adavi", "Motor incompleto",
                                          "Comprueba la carpeta ExplainerVideo de esta versión en Ajustes.");
        },
        [&] { return keysRow(*core.Store); },
        [&] {
            return src.vozever ? src.vozever(ctx)
                               : absent("vozever", "vozever (sonidos para Claude)", "No está instalado.",
                                        "Le da a Claude efectos, foley y ambientes hechos a medida en tu PC, sin "
                                        "internet, y la forma de ponerlos en el momento justo. Ocupa unos 430 MB.");
        },
        [&] {
            return src.ytdlp ? src.ytdlp(ctx)
                             : absent("ytdlp", "yt-dlp (descargar de redes)", "No está instalado.",
                                      "Sirve para bajar videos de YouTube, Instagram, TikTok, Facebook y otros sitios "
                                      "desde la Biblioteca. Pesa unos 23 MB.");
        },
        [&] {
            return src.whisper ? src.whisper(ctx)
                               : absent("whisper", "whisper.cpp (subtítulos automáticos)", "No está instalado.",
                                        "Pasa la voz a subtítulos en tu PC, sin internet y sin costo. Son unos 195 MB: "
                                        "el programa y el modelo de voz «small», que entiende bien el español.");
        },
    };
    // Unlike the other sources, this one has no substitute: when unset, its row is left out.
    if (src.codex) makers.push_back([&] { return src.codex(ctx); });
    // Sized before any thread starts, so each writes its own element without a lock and nothing is
    // moved meanwhile.
    std::vector<CheckItem> rows(makers.size());
    std::vector<std::thread> tasks;
    tasks.reserve(makers.size());
    // The index is captured by value because the loop goes on changing it while the threads run.
    for (size_t i = 0; i < makers.size(); i++) tasks.emplace_back([&, i] { rows[i] = makers[i](); });
    for (auto& t : tasks) t.join();
    // Must follow the joins, since it works on the whole list; with a null pointer the rows are
    // returned without repairs.
    if (fixes) fixes->attachFixes(rows);
    return rows;
}

}  // namespace studio
