/*
 * Locates a tool folder, tells how much of the tool is set up there, and produces the two texts
 * that put it to use: a JSON server entry and a bash installer. VozeverDir settles the folder, and
 * the checks, the status row and the server entry build their paths from it, so they agree on one
 * place. Nothing is cached; the environment, the settings and the disk are read again on each
 * call. The installer is returned as text and not run here, and it takes its folders as arguments,
 * so the caller must pass the same folder for the checks to find the result.
 */
#include "voices/vozever.h"

#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <vector>

#include "base/filepath.h"
#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/jsonfile.h"
#include "platform/userdirs.h"

namespace studio {

namespace {

// A variable that is not set and one set to nothing both come back as "", which is why callers
// test empty() and fall through to their next choice.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The tool server's entry in Claude Code's configuration.
struct ServidorMCP {
    // These follow the command, so the server starts as "<venv>/bin/python -m vozever mcp". The
    // defaults hold for the entry; vozeverMCPConfig fills in the command and nothing else.
    std::vector<std::string> args{"-m", "vozever", "mcp"};
    std::string command;
    std::map<std::string, std::string> env{{"VOZEVER_THREADS", "4"}};
    static constexpr auto jsonFields() {
        return std::tuple{field("args", &ServidorMCP::args), field("command", &ServidorMCP::command),
                          field("env", &ServidorMCP::env)};
    }
};
struct ConfigMCP {
    std::map<std::string, ServidorMCP> mcpServers;
    static constexpr auto jsonFields() { return std::tuple{field("mcpServers", &ConfigMCP::mcpServers)}; }
};

// A text as the script's shell reads it back unchanged: in single quotes,
// each quote written as '\''.
std::string enComillas(std::string_view text) {
    // Inside single quotes the shell expands nothing, so $ and backticks in a path stay literal.
    // For a quote, the string is closed, an escaped quote added and the string reopened: it's
    // becomes 'it'\''s'.
    return "'" + replaceAll(text, "'", "'\\''") + "'";
}

}  // namespace

std::string VozeverDir(const Core& core) {
    if (std::string d = env("BRENK_VOZEVER_DIR"); !d.empty()) return d;
    if (std::string d = core.Store->Config().VozeverDir; !d.empty()) return d;
    // The settings' own folder is used when the system gives no cache folder, so a path always
    // comes out; whether it exists is not tested here.
    auto cache = userCacheDir();
    return pathJoin(cache ? *cache : core.Store->Dir(), "Dravik", "vozever");
}

std::string vozeverVenvFile(const Core& core, std::string_view program) {
    return pathJoin(VozeverDir(core), ".venv", "bin", std::string(program));
}

bool VozeverInstalled(const Core& core) {
    return fileExists(vozeverVenvFile(core, "vozever")) && fileExists(vozeverVenvFile(core, "python"));
}

bool VozeverListen(const Core& core) {
    std::string venv = pathJoin(VozeverDir(core), ".venv");
    std::error_code ec;
    // The Python version is part of the path, as in lib/python3.12/site-packages/torch, so lib is
    // searched for it instead of fixing a number. The error_code form does not throw on a missing
    // or unreadable lib: the loop just ends and the answer is false.
    for (std::filesystem::directory_iterator it(pathJoin(venv, "lib"), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (hasPrefix(name, "python3") && dirExists(pathJoin(it->path().string(), "site-packages", "torch")))
            return true;
    }
    return false;
}

bool VozeverSkills(const Core& core) {
    std::string skills = pathJoin(core.WS.Root, ".claude", "skills");
    return fileExists(pathJoin(skills, "vozever", "SKILL.md")) && fileExists(pathJoin(skills, "real-sound", "SKILL.md"));
}

Result<std::string> vozeverMCPConfig(const Core& core) {
    std::string dir = core.WS.Hidden();
    // The folder must exist before the file is written. A failure in either step returns its
    // error, so a caller that gets a path has a file written by this call.
    TRY(mkdirAll(dir, 0755));
    ConfigMCP c;
    // The full path to the environment's Python is written, so the server does not depend on PATH
    // or on an activated environment. A file made before the tool folder changed keeps the old
    // path until this runs again.
    c.mcpServers["vozever"].command = vozeverVenvFile(core, "python");
    std::string path = pathJoin(dir, "vozever-mcp.json");
    TRY(writeJSONAtomic(path, c, 0644));
    return path;
}

CheckItem vozeverCheck(const Core& core) {
    CheckItem it;
    it.Key = "vozever";
    it.Name = "vozever (sonidos para Claude)";
    // Checked first because the listening mode and the skills mean nothing without the program;
    // this return leaves the later steps free to assume it is there.
    if (!VozeverInstalled(core)) {
        it.Status = "missing";
        it.Detail = "No está instalado.";
        it.Help =
            "Le da a Claude efectos, foley y ambientes hechos a medida en tu PC, sin internet, y la forma de "
            "ponerlos en el momento justo. Ocupa unos 430 MB.";
        return it;
    }
    it.Status = "ok";
    it.Detail = VozeverDir(core);
    if (VozeverListen(core))
        it.Detail += " · con modo escucha";
    else
        it.Help =
            "Opcional: el modo escucha deja que Claude oiga, compare y critique los sonidos (descarga cerca de "
            "1,1 GB).";
    // Comes last on purpose: missing skills turn "ok" into "warn" and replace the optional
    // listening hint, since Help holds one message. Detail keeps the folder and the listening
    // note.
    if (!VozeverSkills(core)) {
        it.Status = "warn";
        it.Help = "Faltan sus skills en la carpeta de trabajo (.claude/skills). Reinstálalo para copiarlas.";
    }
    return it;
}

bool vozeverFijado() {
    // Agrees with the script's ${BRENK_VOZEVER_REV:-...}, which also treats a blank variable as
    // not set.
    return !kVozeverRev.empty() || !env("BRENK_VOZEVER_REV").empty();
}

std::string vozeverInstallScript(std::string_view dir, std::string_view skills, std::string_view log,
                                 bool escucha) {
    std::string titulo = escucha ? "vozever (modo escucha)" : "vozever";
    std::string s;
    s += "# Tolvane: instala earshot, la herramienta de sonidos de Claude, en su carpeta.\n";
    // Sets the terminal window's title. It is printed before output is sent to the log, so the
    // escape codes stay out of the file.
    s += "printf '\\033]0;%s\\007' " + enComillas("Tolvane: " + titulo) + "\n";
    s += "LOG=" + enComillas(log) + "\n";
    // The log is emptied, then everything printed from here on goes both to the window and to the
    // file. The >(...) form is bash, so plain sh cannot run this script.
    s += R"SH(: > "$LOG"
exec > >(tee -a "$LOG") 2>&1
)SH";
    // The title goes in without enComillas because it is one of two fixed texts; $(date) sits in
    // double quotes so that it is worked out when the script runs.
    s += "echo \"Tolvane · instalación de " + titulo + " · $(date)\"\n";
    s += R"SH(if [ -n "${BRENK_FFMPEG_DIR:-}" ]; then export PATH="$BRENK_FFMPEG_DIR:$PATH"; fi
)SH";
    s += "DIR=" + enComillas(dir) + "\n";
    s += "SKILLS=" + enComillas(skills) + "\n";
    s += std::string("ESCUCHA=") + (escucha ? "1" : "0") + "\n";
    // The ":-" lets the variable win when it has a value, and the quoted default stands in
    // otherwise.
    s += "REPO=${BRENK_VOZEVER_REPO:-" + enComillas(kVozeverRepo) + "}\n";
    s += "REV=${BRENK_VOZEVER_REV:-" + enComillas(kVozeverRev) + "}\n";
    // Each failing step calls falla, which returns 1, and the bare return after it passes that 1
    // on as the status of instalar and of the script. REV must be the full commit hash, because it
    // is compared with what rev-parse HEAD prints: a branch name or a short hash stops the
    // install, and so does an empty one. If the fetch fails, a copy already at REV is still used.
    // A second run keeps an existing .venv but installs the packages again and replaces both skill
    // folders.
    s += R"SH(
paso() { echo; echo "== $1"; }
falla() { echo; echo "✗ $1"; return 1; }
python_sirve() { "$@" -c 'import sys; sys.exit(0 if sys.version_info >= (3, 10) else 1)' >/dev/null 2>&1; }
python_entorno() {
  if [ -x "$DIR/.venv/bin/python" ]; then echo "$DIR/.venv/bin/python"; else return 1; fi
}

instalar() {
  mkdir -p "$DIR" || { falla "No pude crear la carpeta $DIR"; return; }
  if [ -e "$DIR/src/.git" ]; then
    paso "Actualizando earshot a la versión revisada"
  else
    paso "Descargando earshot de GitHub (versión revisada)"
    rm -rf "$DIR/src"
    { mkdir -p "$DIR/src" && git -C "$DIR/src" init -q; } || { falla "No pude crear la carpeta $DIR/src"; return; }
  fi
  git -C "$DIR/src" remote remove origin >/dev/null 2>&1
  git -C "$DIR/src" remote add origin "$REPO"
  if git -C "$DIR/src" fetch -q --depth 1 origin "$REV" && git -C "$DIR/src" reset -q --hard FETCH_HEAD; then
    git -C "$DIR/src" clean -q -fd
  elif [ -n "$REV" ] && [ "$(git -C "$DIR/src" rev-parse HEAD 2>/dev/null)" = "$REV" ]; then
    echo "(no pude conectarme; sigo con la copia revisada que ya estaba)"
  else
    falla "No pude descargar la versión revisada de earshot. Revisa tu conexión a internet."; return
  fi
  if [ -z "$REV" ] || [ "$(git -C "$DIR/src" rev-parse HEAD 2>/dev/null)" != "$REV" ]; then
    falla "La copia de earshot no es la versión revisada; no la instalo."; return
  fi

  if ! python_entorno >/dev/null; then
    paso "Creando el Python de earshot en $DIR/.venv"
    if command -v uv >/dev/null 2>&1; then
      uv venv --python 3.12 "$DIR/.venv" || { falla "uv no pudo crear el entorno de Python."; return; }
    else
      PY=()
      for c in python3.13 python3.12 python3.11 python3.10 python3 python; do
        if command -v "$c" >/dev/null 2>&1 && python_sirve "$c"; then PY=("$c"); break; fi
      done
      if [ ${#PY[@]} -eq 0 ]; then
        falla "vozever necesita Python 3.10 o superior, o uv. Instálalo desde la revisión del equipo en Tolvane y vuelve a intentarlo."; return
      fi
      "${PY[@]}" -m venv "$DIR/.venv" || { falla "No pude crear el entorno de Python."; return; }
    fi
  fi
  VPY=$(python_entorno) || { falla "El entorno de Python quedó incompleto."; return; }

  EXTRAS=mcp
  [ "$ESCUCHA" = 1 ] && EXTRAS=mcp,listen
  SRC="$DIR/src"
  if [ "$ESCUCHA" = 1 ]; then
    paso "Instalando el modo escucha (torch y librosa; cerca de 1 GB, tarda)"
  else
    paso "Instalando earshot y sus paquetes (unos 400 MB)"
  fi
  if command -v uv >/dev/null 2>&1; then
    uv pip install --python "$VPY" "$SRC[$EXTRAS]" || { falla "No se pudieron instalar los paquetes de earshot."; return; }
  else
    "$VPY" -m pip install --disable-pip-version-check "$SRC[$EXTRAS]" || { falla "No se pudieron instalar los paquetes de earshot."; return; }
  fi

  paso "Copiando las skills de earshot para Claude a $SKILLS"
  { mkdir -p "$SKILLS" && rm -rf "$SKILLS/vozever" "$SKILLS/real-sound" &&
    cp -R "$DIR/src/skills/vozever" "$DIR/src/skills/real-sound" "$SKILLS/"; } || { falla "No pude copiar las skills."; return; }

  paso "Probando earshot"
  "$VPY" -m vozever sfx list || { falla "vozever quedó instalado pero no arranca."; return; }

  if [ "$ESCUCHA" = 1 ]; then
    paso "Bajando los modelos de escucha (CLAP y AST, cerca de 1,1 GB)"
    "$VPY" -m vozever doctor --fetch || { falla "No se pudieron bajar los modelos de escucha."; return; }
  fi
}

instalar
estado=$?
echo
if [ "$estado" -eq 0 ]; then
  echo "✓ earshot quedó listo. Vuelve a Tolvane: Claude lo usa en los próximos pedidos."
else
  echo "La instalación no terminó. Arriba está lo que pasó; puedes volver a intentarlo desde Tolvane."
fi
if [ -z "${BRENK_SIN_PAUSA:-}" ]; then read -r -p 'Pulsa Enter para cerrar esta ventana' _; fi
exit "$estado"
)SH";
    return s;
}

}  // namespace studio
