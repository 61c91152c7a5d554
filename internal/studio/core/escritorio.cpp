/*
 * Writes the program's application-menu entry and lists its console tool in the Claude desktop
 * app's configuration. Each job is split in two: an outer function gathers the facts of this
 * machine into an AccesoDirecto or a Conector, and an inner one works from that struct and the
 * files it names. Connecting runs through connectDesktopFor, which checks, picks the target files,
 * has conectarArchivo rewrite them and reads the state back with desktopConnectionFor. The two
 * jobs meant for start-up return nothing and send their failures to the log.
 */
#include "core/escritorio.h"

#include <unistd.h>

#include <cstdlib>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/strings.h"
#include "core/config.h"
#include "platform/desktop.h"
#include "platform/procesos.h"
#include "platform/userdirs.h"

namespace studio {

namespace {

// Holds the executable path of the last entry written; another path in it means the program has
// moved.
constexpr std::string_view kMarcador = "acceso-directo.txt";
// Appended to the whole file name, so the copy sits beside its original:
// claude_desktop_config.json.antes-de-brenk.
constexpr std::string_view kRespaldo = ".antes-de-brenk";
constexpr std::string_view kDescargaClaude = "https://claude.ai/download";
// Serve both as names of .desktop files and as keys of mcpServers; only the principal edition
// looks for them.
const std::vector<std::string> kNombresViejos{"quillane", "dravik"};

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The executable as one argument of an Exec line: quoted, with the quoting
// and field-code characters escaped, then as a string value of the file.
std::string execValue(const std::string& exe) {
    // Two layers of escaping, the argument's first and the file's last: /opt/a$b becomes
    // "/opt/a\$b" and then "/opt/a\\$b" in the file. A percent sign is doubled instead, since a
    // single one would start a field code.
    std::string q = "\"";
    for (char c : exe) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
        if (c == '%') q += '%';
        q += c;
    }
    q += '"';
    return replaceAll(q, "\\", "\\\\");
}

// A single-line value of the desktop entry.
std::string lineValue(std::string_view v) {
    // The backslash is replaced first; done later, it would double the backslashes that the
    // line-break replacements add.
    return replaceAll(replaceAll(replaceAll(v, "\\", "\\\\"), "\n", "\\n"), "\r", "\\r");
}

bool underTemp(const std::string& exe) {
    std::string tmp = pathClean(tempDir());
    // The temporary folder may be a symbolic link, so an executable is compared with both its
    // given and its resolved path.
    std::string real = resolvePath(tmp).value_or(tmp);
    for (const auto& t : {tmp, real}) {
        // The added slash keeps a sibling out: /tmp matches /tmp/x but not /tmpfiles/x. The root
        // already ends in one.
        if (!t.empty() && (exe == t || hasPrefix(exe, t == "/" ? t : t + "/"))) return true;
    }
    return false;
}

}  // namespace

// ---- the application-menu entry ---------------------------------------------

Result<bool> asegurarAccesoDirecto(const AccesoDirecto& a) {
    // Nothing to do is an answer, not an error: the caller logs errors alone.
    if (a.exe.empty() || underTemp(a.exe) || a.menu.empty()) return false;
    std::string entry = pathJoin(a.menu, std::string(a.edition.connector) + ".desktop");
    if (a.edition.principal) {
        // Comes before the marker check, so leftover entries under earlier names go even when the
        // current entry needs no writing.
        for (const auto& viejo : kNombresViejos) (void)::unlink(pathJoin(a.menu, viejo + ".desktop").c_str());
    }
    std::string marker = pathJoin(a.datos, kMarcador);
    // Both must hold to skip the write: the marker names this same executable and the entry is
    // still there. A deleted entry is therefore written again although the marker matches.
    if (auto m = readFile(marker); m && trimSpace(*m) == a.exe && fileExists(entry)) return false;

    std::string text = "[Desktop Entry]\nType=Application\nName=" + lineValue(a.edition.title) +
                       "\nComment=Tolvane: video con IA y edición con Claude\nExec=" + execValue(a.exe) +
                       "\nPath=" + lineValue(pathDir(a.exe)) +
                       "\nTerminal=false\nCategories=AudioVideo;Video;AudioVideoEditing;\n";
    TRY(mkdirAll(a.menu, 0755));
    // The marker follows the entry, so a failed write here leaves the old marker and the next call
    // tries again. Failing to write the marker is ignored; it costs one more rewrite next time.
    TRY(writeFileAtomic(entry, text, 0644));
    (void)writeFile(marker, a.exe, 0600);
    return true;
}

void EnsureStartMenuShortcut() {
    AccesoDirecto a;
    // A path that cannot be found stays empty, here and for the menu folder below, and
    // asegurarAccesoDirecto then does nothing.
    a.exe = executablePath().value_or("");
    a.datos = AppDataDir();
    if (auto data = userDataDir()) a.menu = pathJoin(*data, "applications");
    if (auto made = asegurarAccesoDirecto(a); !made) logWarning("acceso directo en el menú Inicio: %v", made.error());
}

// ---- the Claude desktop app -------------------------------------------------

bool esClaudeCode(std::string_view path) {
    std::string p = replaceAll(path, "\\", "/");
    // The slashes on both sides match whole folder names: /home/u/.local/bin/claude counts,
    // /home/u/my.local/bin/claude does not. An empty path matches none of them.
    return contains(p, "/.local/bin/") || contains(p, "/node_modules/") || contains(p, "/.local/share/claude/");
}

bool esClaudeDesktop(const ProcesoVivo& p) {
    return p.nombre == "claude" && !esClaudeCode(p.exe);
}

bool ClaudeDesktopRunning() {
    for (const auto& p : procesosVivos()) {
        if (esClaudeDesktop(p)) return true;
    }
    return false;
}

// ---- the connector ----------------------------------------------------------

Error errClaudeAbierto() {
    return Error(
        "cierra Claude para escritorio del todo antes de conectar: clic derecho en su ícono junto al reloj > Salir "
        "(Quit). Después pulsa Conectar y vuelve a abrir Claude",
        kClaudeAbierto);
}

std::string CLIPath() {
    auto dir = executableDir();
    if (!dir) return "";
    std::string cli = pathJoin(*dir, "brenk");
    return fileExists(cli) ? cli : "";
}

std::vector<std::string> desktopConfigPaths() {
    std::string fixed = envOr("BRENK_CLAUDE_DESKTOP_CONFIG");
    // A variable set to the empty string counts as unset, the same test that fills variableFijada.
    if (!fixed.empty()) return {fixed};
    std::vector<std::string> out;
    if (auto cfg = userConfigDir()) out.push_back(pathJoin(*cfg, "Claude", "claude_desktop_config.json"));
    return out;
}

Conector Conector::deEstePrograma() {
    Conector c;
    c.cli = CLIPath();
    c.paths = desktopConfigPaths();
    c.variableFijada = !envOr("BRENK_CLAUDE_DESKTOP_CONFIG").empty();
    c.claudeAbierto = ClaudeDesktopRunning();
    return c;
}

DesktopStatus desktopConnectionFor(const Conector& c) {
    DesktopStatus st;
    st.Command = c.cli;
    st.Nombre = std::string(c.edition.connector);
    for (const auto& file : c.paths) {
        // The folder is enough, so the app counts as installed before it has written its
        // configuration file. The first such file is the one reported unless an entry is found
        // below.
        if (dirExists(pathDir(file))) {
            st.Installed = true;
            if (st.Config.empty()) st.Config = file;
        }
        auto text = readFile(file);
        // A file that cannot be read or parsed adds no entry to the state, and the search goes on
        // with the next one.
        if (!text) continue;
        auto doc = parseJsonNumbers(*text);
        if (!doc || !doc->is_object()) continue;
        auto servers = doc->find("mcpServers");
        if (servers == doc->end() || !servers->is_object()) continue;
        if (c.edition.principal) {
            for (const auto& viejo : kNombresViejos) {
                if (auto it = servers->find(viejo); it != servers->end() && !it->is_null()) {
                    st.Legacy = true;
                    st.Config = file;
                }
            }
        }
        auto mine = servers->find(st.Nombre);
        if (mine == servers->end() || !mine->is_object()) continue;
        std::string command;
        if (auto cmd = mine->find("command"); cmd != mine->end() && cmd->is_string()) command = cmd->get<std::string>();
        // Paths are compared exactly: names differ by their case here.
        if (!c.cli.empty() && !command.empty() && pathClean(command) == pathClean(c.cli)) {
            st.Connected = true;
        } else {
            // Also reached when the console tool is missing or the entry has no command text. With
            // several files, Connected and Other can both end up true.
            st.Other = true;
        }
        // The last file with an entry of this edition wins over the earlier choices.
        st.Config = file;
    }
    return st;
}

DesktopStatus DesktopConnection() {
    return desktopConnectionFor(Conector::deEstePrograma());
}

namespace {

// Writes this program's entry into one configuration file.
Result<void> conectarArchivo(const Conector& c, const std::string& file) {
    // A missing or blank file, or one holding just null, starts from this empty object.
    Json doc = Json::object();
    if (fileExists(file)) {
        std::string text = TRY(readFile(file));
        if (!trimSpace(text).empty()) {
            // Numbers keep the text they were written with, whatever their size.
            auto parsed = parseJsonNumbers(text);
            if (!parsed || !(parsed->is_object() || parsed->is_null()))
                return fail(Sprintf("el archivo de configuración de Claude tiene un error y no lo toqué: %s", file));
            if (parsed->is_object()) doc = std::move(*parsed);
            std::string backup = file + std::string(kRespaldo);
            // An existing backup is kept: by a second run the file already carries this program's
            // changes, and copying it would lose the user's original.
            if (!fileExists(backup)) (void)writeFile(backup, text, 0600);
        }
    }
    Json servers = Json::object();
    // The other servers are carried over. A mcpServers that is not an object is replaced by a
    // fresh one.
    if (auto it = doc.find("mcpServers"); it != doc.end() && it->is_object()) servers = *it;
    if (c.edition.principal) {
        for (const auto& viejo : kNombresViejos) servers.erase(viejo);
    }
    // Replaces the whole entry, so extra keys of an earlier one under this name are dropped.
    servers[std::string(c.edition.connector)] = Json{{"args", Json::array({"mcp"})}, {"command", c.cli}};
    doc["mcpServers"] = std::move(servers);
    std::string out = TRY(encodeJson(sortedKeys(doc), true, false)) + "\n";
    TRY(mkdirAll(pathDir(file), 0755));
    return writeFileAtomic(file, out, 0600);
}

}  // namespace

Result<DesktopStatus> connectDesktopFor(const Conector& c) {
    if (c.cli.empty()) return fail("no encontré brenk junto a Tolvane; descomprime el paquete completo");
    // A file fixed through the variable is written even while the desktop app runs.
    if (c.claudeAbierto && !c.variableFijada) return fail(errClaudeAbierto());
    if (c.paths.empty()) return fail("no encontré la carpeta de configuración de este usuario");
    std::vector<std::string> targets;
    for (const auto& f : c.paths) {
        if (fileExists(f) || dirExists(pathDir(f))) targets.push_back(f);
    }
    if (targets.empty())
        return fail(Sprintf("no encontré Claude para escritorio en este equipo; instálalo desde %s y ábrelo una vez",
                            kDescargaClaude));
    // Stops at the first failure; files already rewritten before it stay that way.
    for (const auto& f : targets) TRY(conectarArchivo(c, f));
    return desktopConnectionFor(c);
}

Result<DesktopStatus> ConnectDesktop() {
    return connectDesktopFor(Conector::deEstePrograma());
}

void ActualizarConectorViejo() {
    if (!kEdition.principal) return;
    Conector c = Conector::deEstePrograma();
    DesktopStatus st = desktopConnectionFor(c);
    // Without an entry under an earlier name nothing is written, so a user who never connected is
    // not connected here. While the app runs the move is left for a later call.
    if (!st.Legacy || st.Command.empty() || c.claudeAbierto) return;
    if (auto r = connectDesktopFor(c); !r) logWarning("conector de Claude: no pude pasarlo a Tolvane: %v", r.error());
}

}  // namespace studio
