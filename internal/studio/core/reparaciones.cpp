/*
 * Offers a repair for the rows of the equipment check and runs the one asked for. attachFixes
 * gives rows a Fix and the state of its last run; RunFix takes the Fix's id and opens a page,
 * starts a login, a download or an apt-get install, or opens a terminal window. Both ask porApt
 * and descargable, so a button and its action follow the same rules. Run states live in a shared
 * Tabla that background tasks hold: start marks a run, and end must close it.
 */
#include "core/reparaciones.h"

#include <cstdlib>
#include <thread>

#include "base/descarga.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "core/ffmpeg_descarga.h"
#include "platform/consolecmd.h"
#include "platform/desktop.h"

namespace studio {

namespace {

// The tools that repairs install. The package names are Debian's, fixed
// here and never taken from a request; a tool Debian does not package, or
// one that is there but too old for the studio, opens its vendor's page.
struct Herramienta {
    const char* id;       // the repair id
    const char* package;  // Debian's package; "" when it has none
    const char* name;     // in labels, the confirmation and messages
    const char* program;  // looked up on the search path after the install
    const char* page;     // its vendor's download page
};
constexpr Herramienta kHerramientas[] = {
    // The repair of the row "bash", under the id it has in every build.
    {"git", "bash", "bash", "bash", "https://www.gnu.org/software/bash/"},
    {"node", "nodejs", "Node.js", "node", "https://nodejs.org/es/download"},
    {"uv", "", "uv", "uv", "https://docs.astral.sh/uv/getting-started/installation/"},
    {"ffmpeg", "ffmpeg", "ffmpeg", "ffmpeg", "https://ffmpeg.org/download.html"},
    {"ytdlp", "yt-dlp", "yt-dlp", "yt-dlp", "https://github.com/yt-dlp/yt-dlp/wiki/Installation"},
};
// Claude Code is installed by the person from its vendor's instructions:
// nothing downloaded is run unchecked.
constexpr std::string_view kClaudeInstallPage = "https://docs.anthropic.com/en/docs/claude-code/setup";
// Half an hour. The timeout message in instalarConApt says so in words, so change both together.
constexpr double kAptSeconds = 1800;
// pkexec's exit codes when the person dismissed its dialog or was not allowed.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecRefused = 127;
constexpr std::string_view kYaInstalando = "Ya se está instalando. Consulta el progreso en Tu equipo.";

// Null for an id outside the table, such as "whisper" or "claude-update". attachFixes uses the
// result unchecked, so the ids it passes must be in the table.
const Herramienta* herramienta(std::string_view id) {
    for (const auto& t : kHerramientas)
        if (id == t.id) return &t;
    return nullptr;
}

bool onPath(const std::string& program) {
    return lookPath(program).has_value();
}

// Whether the tool installs with apt-get here: it is a package of Debian,
// missing, and apt-get can run with the administrator's rights.
bool porApt(const Herramienta& t, bool asRoot) {
    // The tests run from cheap to costly and stop at the first that fails. An empty package name,
    // as "uv" has, answers false without looking at the search path.
    return *t.package && !onPath(t.program) && onPath("apt-get") && (asRoot || onPath("pkexec"));
}

std::string W(std::string_view x) {
    return "Brenk instalará " + std::string(x) +
           " con apt-get, el instalador de paquetes del sistema, sin abrir una terminal. Puede tardar unos minutos. "
           "Si el sistema pide tu contraseña, escríbela. Al terminar, Brenk vuelve a revisar el equipo.";
}

Fix fix(std::string id, std::string label, std::string kind, std::string confirm = "") {
    return Fix{std::move(id), std::move(label), std::move(kind), std::move(confirm)};
}

// A text as one single-quoted word of a shell script.
std::string shQuote(std::string_view s) {
    // Inside single quotes a shell takes everything literally but the quote itself, so each one
    // closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    return "'" + replaceAll(s, "'", "'\\''") + "'";
}

}  // namespace

// Held through a shared_ptr by Reparaciones and by each running task, so a task that ends late
// still has somewhere to write. core may turn null at any moment and is therefore read only with
// mu held.
struct Reparaciones::Tabla {
    std::mutex mu;
    std::map<std::string, fixState, std::less<>> states;
    Core* core = nullptr;                  // none once the application is gone
    std::function<void()> claudeReset;     // taken from the hooks when a run starts
    Context base = Context::background();  // ended with the application
    CancelFunc cancel;

    // Callers already hold mu. It must not lock again, since std::mutex is not recursive.
    void bump() {
        // Under the lock, so that the application cannot go meanwhile.
        if (core) core->Bump();
    }
    // False when the id already runs.
    bool start(const std::string& id) {
        // The check and the mark happen under one lock, so of two requests for the same id at the
        // same time only one gets true. The error and progress of the previous run are cleared
        // here, not when it ends.
        std::lock_guard lk(mu);
        fixState& st = states[id];
        if (st.Running) return false;
        st.Accion = id;
        st.Running = true;
        st.Started = Time::now();
        st.Error.clear();
        st.Progress = 0;
        bump();
        return true;
    }
    // Closes a run, good or bad. The search path and the Claude state are renewed before Running
    // turns false, so whoever sees the run as finished also sees its effects.
    void end(const std::string& id, const Result<void>& outcome) {
        RefreshPath();
        std::function<void()> reset;
        {
            std::lock_guard lk(mu);
            // Copied under the lock and called outside it: a hook that came back to this table
            // would otherwise wait for itself. Once the application is gone it is not called.
            reset = core ? claudeReset : nullptr;
        }
        if (reset) reset();
        std::lock_guard lk(mu);
        fixState& st = states[id];
        st.Running = false;
        if (!outcome) st.Error = outcome.error().text();
        bump();
    }
    // After ffmpeg was installed: the application runs the one now found.
    Result<void> nuevoFFmpeg() {
        // The search runs before taking the lock, so other runs are not held up by it. Both
        // programs are required, and with just one found the application keeps the pair it had.
        FF found = FindFF();
        if (found.ffmpeg.empty() || found.ffprobe.empty())
            return fail("se instaló ffmpeg, pero no encuentro ffmpeg y ffprobe en el camino de búsqueda");
        std::lock_guard lk(mu);
        if (core) core->setFF(std::move(found));
        return {};
    }
    void progress(const std::string& id, double p) {
        std::lock_guard lk(mu);
        states[id].Progress = p;
        bump();
    }
};

Reparaciones::Reparaciones(Core& core) : asRoot(runsAsRoot()), core_(core), t_(std::make_shared<Tabla>()) {
    t_->core = &core;
    auto [ctx, cancel] = withCancel(Context::background());
    t_->base = ctx;
    t_->cancel = cancel;
}

// Cancelling comes first, to wake waiting tasks. Taking mu then waits for any call into Core in
// progress, and once core is null no task makes another.
Reparaciones::~Reparaciones() {
    t_->cancel();
    std::lock_guard lk(t_->mu);
    t_->core = nullptr;
    t_->claudeReset = nullptr;
}

// Gives a copy, which stays valid after the lock is released. Nothing is returned for an id that
// was never started.
std::optional<fixState> Reparaciones::state(std::string_view id) const {
    std::lock_guard lk(t_->mu);
    auto it = t_->states.find(id);
    if (it == t_->states.end()) return std::nullopt;
    return it->second;
}

// Looks from the end for the last line that holds a letter, to be appended to an error message;
// hence the leading ": ". From "E: falta el paquete\n100%\n" it gives ": E: falta el paquete".
// Carriage returns split lines too, because progress displays rewrite theirs with them.
std::string ultimaLineaUtil(std::string_view output) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : output) {
        if (c == '\n' || c == '\r') {
            if (!cur.empty()) lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string t = trimSpace(*it);
        bool letter = false;
        for (char32_t r : runes(t)) {
            if (isLetterRune(r)) {
                letter = true;
                break;
            }
        }
        if (!letter) continue;
        // Counted in characters, not bytes, so an accented letter is not cut in half. At most 160
        // remain, plus the ellipsis.
        if (runeCount(t) > 160) t = truncateRunes(t, 160) + "…";
        return ": " + t;
    }
    return "";
}

// Works in three passes: choose a repair for each row, settle the download repairs, then copy in
// the run states. The second pass may drop a Fix that the first one set.
void Reparaciones::attachFixes(std::vector<CheckItem>& rows) {
    std::string bash = FindBash(core_.Store->Config().BashPath);
    for (auto& row : rows) {
        const std::string& k = row.Key;
        // Handled before the test that skips rows in order, because this row can have a repair
        // even when its tool works: the listening mode, offered while the hook does not report it
        // as present.
        if (k == "vozever") {
            if (bash.empty()) {
                if (row.Status != "ok") row.Help = trimSpace(row.Help + " Primero instala bash.");
                continue;
            }
            // Only the sound tool knows how it installs: without its script there is nothing to offer.
            if (!hooks.vozeverScript) continue;
            std::string confirm =
                "Se abrirá una terminal que descarga earshot de GitHub, le crea su propio "
                "Python e instala sus paquetes (unos 430 MB). También copia sus skills para Claude a "
                "la carpeta de trabajo. Tarda unos minutos.";
            if (row.Status == "missing")
                row.Fix = fix("vozever", "Instalar earshot", "console", confirm);
            else if (row.Status == "warn")
                row.Fix = fix("vozever", "Reinstalar earshot", "console", confirm);
            else if (!(hooks.vozeverEscucha && hooks.vozeverEscucha()))
                row.Fix = fix("vozever-escucha", "Agregar modo escucha", "console",
                              "Se abrirá una terminal que agrega a earshot torch y los modelos de escucha "
                              "CLAP y AST (cerca de 1,1 GB de descarga y 2,2 GB en disco). Funciona sin tarjeta "
                              "gráfica. Tarda varios minutos.");
            continue;
        }
        if (row.Status == "ok") continue;
        // For the tools without a download of their own: apt-get when it can be used here, else
        // the vendor's page.
        auto tool = [&](const char* id) {
            const Herramienta* t = herramienta(id);
            row.Fix = porApt(*t, asRoot) ? fix(id, std::string("Instalar ") + t->name, "silencio", W(t->name))
                                         : fix(id, std::string("Descargar ") + t->name, "url");
        };
        // A tool Debian packages installs with apt-get; else its reviewed
        // download, when one is there to fetch; else its vendor's page.
        auto toolOrDownload = [&](const char* id, std::string label) {
            if (porApt(*herramienta(id), asRoot))
                tool(id);
            else if (descargable(id))
                row.Fix = fix(id, std::move(label), "download");
            else
                row.Fix = fix(id, std::string("Descargar ") + herramienta(id)->name, "url");
        };
        // Row keys and repair ids are different names: the row "bash" uses the repair "git", and
        // the row "python" uses "uv".
        if (k == "bash")
            tool("git");
        else if (k == "node")
            tool("node");
        else if (k == "python")
            tool("uv");
        else if (k == "keys")
            row.Fix = fix("keys", "Abrir Ajustes", "settings");
        else if (k == "ytdlp")
            toolOrDownload("ytdlp", row.Status == "missing" ? "Descargar yt-dlp" : "Descargar yt-dlp otra vez");
        else if (k == "claude")
            row.Fix = row.Status == "missing" ? fix("claude-install", "Instalar Claude Code", "url")
                                              : fix("claude-update", "Actualizar Claude Code", "console");
        else if (k == "ffmpeg") {
            toolOrDownload("ffmpeg", "Descargar ffmpeg");
            auto pieces = ffmpegDescarga();
            // Names the host of the first piece, so the person sees where the download comes from.
            // A confirmation registered in the hooks for this id replaces this text in the next
            // pass.
            if (row.Fix->Kind == "download" && !pieces.empty())
                row.Fix->Confirm = "Brenk descargará ffmpeg de " + hostNameOf(pieces.front().URL) +
                                   ", comprobará que sea la compilación revisada y lo guardará en la carpeta ffmpeg, "
                                   "junto al programa.";
        } else if (k == "whisper")
            row.Fix = fix("whisper", "Descargar whisper.cpp", "download");
        else if (k == "claude_login") {
            // The detail text decides here. One that mentions the update command gets the update,
            // even if the row is missing; one that starts with "Primero" asks for another step
            // before this and gets no login button.
            if (contains(row.Detail, "claude update"))
                row.Fix = fix("claude-update", "Actualizar Claude Code", "console");
            else if (row.Status == "missing" && !hasPrefix(row.Detail, "Primero"))
                row.Fix = fix("claude-login", "Iniciar sesión", "login");
        }
    }
    for (auto& row : rows) {
        if (!row.Fix) continue;
        // The whisper row was given its download without asking whether one exists; this is where
        // such a Fix is taken away.
        if (row.Fix->Kind == "download" && !descargable(row.Fix->ID)) {
            row.Fix.reset();
            continue;
        }
        // A service's confirmation speaks of its download; an install with apt-get keeps its own.
        if (auto c = hooks.confirmaciones.find(row.Fix->ID);
            row.Fix->Kind == "download" && c != hooks.confirmaciones.end() && c->second)
            row.Fix->Confirm = c->second();
    }
    // Locked only now, after the hooks have been called, so none of them runs with mu held. States
    // are looked up by repair id: two rows that both offer "claude-update" show the same progress.
    std::lock_guard lk(t_->mu);
    for (auto& row : rows) {
        if (!row.Fix) continue;
        auto it = t_->states.find(row.Fix->ID);
        if (it == t_->states.end()) continue;
        row.Fixing = it->second.Running;
        row.FixError = it->second.Error;
        row.FixProgress = it->second.Progress;
    }
}

// Needs a registered download. Its condition is optional: with no entry, or an empty function, the
// download counts as available.
bool Reparaciones::descargable(const std::string& id) const {
    if (!hooks.descargas.count(id)) return false;
    auto d = hooks.descargables.find(id);
    return d == hooks.descargables.end() || !d->second || d->second();
}

std::string Reparaciones::tmpPath(std::string_view name) const {
    return pathJoin(core_.WS.Hidden("tmp"), std::string(name));
}

// The word returned tells the caller what happened: "settings", "url", "login", "download",
// "silencio" or "console". Settings, pages and logins finish at once and leave no state; the rest
// go through start and end.
Result<std::string> Reparaciones::RunFix(std::string_view idView) {
    std::string id(idView);
    if (id == "keys") return std::string("settings");
    if (id == "claude-install") {
        TRY(shellOpen(std::string(kClaudeInstallPage)));
        return std::string("url");
    }
    const Herramienta* tool = herramienta(id);
    // Decided once and used for the whole call. After the install begins the program may appear on
    // the path, and asking again could give another answer.
    bool apt = tool && porApt(*tool, asRoot);
    // Reached by a tool that apt-get cannot install here and that has no download, for example
    // "uv" without a registered one.
    if (tool && !apt && !descargable(id)) {
        TRY(shellOpen(tool->page));
        return std::string("url");
    }
    if (id == "claude-login") {
        if (!hooks.claudeLogin) return fail("no se pudo abrir el inicio de sesión: Claude Code no está disponible");
        TRY(hooks.claudeLogin());
        return std::string("login");
    }
    {
        std::lock_guard lk(t_->mu);
        // Copied into the table because end runs in a background task, which must not reach into
        // this object's hooks.
        t_->claudeReset = hooks.claudeReset;
    }
    // From here on every way out must call end for this id. Otherwise it stays marked as running
    // and later requests are refused.
    if (!t_->start(id)) return fail(std::string(kYaInstalando));
    auto t = t_;
    // Asked while the program goes: the run is not started.
    auto cerrando = [&t](const std::string& id) -> Result<std::string> {
        // Go gave false, so the task will never run and cannot close its own state; it is closed
        // here.
        t->end(id, fail(kCerrando));
        return fail(kCerrando);
    };

    if (auto d = hooks.descargas.find(id); !apt && d != hooks.descargas.end()) {
        // The function is copied so that the task keeps no iterator into hooks.
        auto run = d->second;
        if (!tareas_.Go(t->base, [t, id, run](const Context& ctx) {
                auto r = run(ctx, [t, id](double p) { t->progress(id, p); });
                t->end(id, r);
            }))
            return cerrando(id);
        return std::string("download");
    }
    if (tool) {
        std::string log = tmpPath("instalar-" + id + ".log");
        // The task captures copies and the shared table, not this object, so it can finish after
        // Reparaciones is gone.
        if (!tareas_.Go(t->base, [t, id, log, root = asRoot](const Context& ctx) {
                auto r = instalarConApt(ctx, id, log, root);
                // The programs in use are the new ones from now on.
                if (r && id == "ffmpeg") r = t->nuevoFFmpeg();
                t->end(id, r);
            }))
            return cerrando(id);
        return std::string("silencio");
    }
    // What remains are the repairs that run in a terminal window. An unknown id ends here as well,
    // with the error from fixCommand, and its state is closed with the same error.
    auto spec = fixCommand(id);
    if (!spec) {
        t->end(id, fail(spec.error()));
        return fail(spec.error());
    }
    // Started under the background context instead of the table's, so that cancelling the table's
    // does not stop the window.
    auto p = startProcess(Context::background(), std::move(*spec));
    if (!p) {
        Error e = Errorf("no se pudo abrir la ventana: %w", p.error());
        t->end(id, fail(e));
        return fail(e);
    }
    auto proc = std::make_shared<Process>(std::move(*p));
    std::string vozLog = tmpPath("instalar-vozever.log");
    bool started = tareas_.Go(t->base, [t, id, proc, vozLog](const Context& ctx) {
        // The window is the person's: when the program goes first it is
        // left open, and reaped once it closes.
        while (!proc->exited()) {
            // Polls four times a second. sleep gives false when the context is cancelled, and the
            // window is then released without waiting for it.
            if (!ctx.sleep(0.25)) {
                proc->detach();
                t->end(id, fail(kCerrando));
                return;
            }
        }
        auto r = proc->wait();
        if (!r) {
            // Both repairs with this prefix write to the same log, so the message can name it.
            // Other windows leave no log to point to.
            r = hasPrefix(id, "vozever")
                    ? fail("la instalación terminó con un error; lo que mostró la ventana quedó en " + vozLog)
                    : fail("la ventana terminó con un error; revisa lo que mostró");
        }
        t->end(id, r);
    });
    if (!started) {
        // The window is already open although its watcher could not start, so it is released
        // before the run is closed.
        proc->detach();
        return cerrando(id);
    }
    return std::string("console");
}

// Installs the tool's package and judges the result in a fixed order: success, program present
// anyway, timeout, permission refused, any other failure.
Result<void> Reparaciones::instalarConApt(const Context& parent, const std::string& id, const std::string& log,
                                          bool asRoot) {
    const Herramienta* t = herramienta(id);
    if (!t || !*t->package) return fail(Sprintf("no sé arreglar %q", id));
    auto [ctx, cancel] = withTimeout(parent, kAptSeconds);
    CancelOnExit stop{cancel};
    ProcessSpec spec;
    spec.path = "apt-get";
    spec.args = {"install", "-y", t->package};
    if (!asRoot) spec = TRY(throughPkexec(std::move(spec)));
    ProcessResult r = runProcess(ctx, std::move(spec));
    std::string output = r.out + r.err;
    // Written before the outcome is examined, because the last error message sends the person to
    // this file. A log that cannot be written does not change the result.
    if (mkdirAll(pathDir(log), 0755)) (void)writeFile(log, output, 0644);
    if (r.ok()) return {};
    // What counts is the tool being there afterwards, not apt-get's own status.
    RefreshPath();
    if (onPath(t->program)) return {};
    // The limit hangs from the parent context. Only this one ended means that time ran out; if the
    // parent ended too, the program is closing and the message would be false.
    if (ctx.err() && !parent.err())
        return fail(Sprintf("la instalación de %s tardó más de media hora y se detuvo", t->name));
    // These codes are pkexec's own, so they mean a refusal only when the command went through it.
    // As root the same numbers would come from something else.
    if (!asRoot && (r.exitCode == kPkexecDismissed || r.exitCode == kPkexecRefused))
        return fail(Sprintf("no se dio el permiso para instalar %s", t->name));
    return fail(
        Sprintf("apt-get no pudo instalar %s%s. Lo que respondió quedó en %s", t->name, ultimaLineaUtil(output), log));
}

Result<ProcessSpec> Reparaciones::fixCommand(std::string_view idView) {
    std::string id(idView);
    // When this variable is set and not empty, its text runs through sh for whatever id arrives,
    // and no window is opened. The command can read the id from BRENK_FIX_ID.
    if (const char* hook = std::getenv(kFixCmdTestHook); hook && *hook) {
        ProcessSpec spec;
        spec.path = "sh";
        spec.args = {"-c", hook};
        spec.env = {{"BRENK_FIX_ID", id}};
        return spec;
    }
    auto script = [&](const std::string& name, const std::string& body) -> Result<std::string> {
        std::string path = tmpPath(name);
        TRY(mkdirAll(pathDir(path), 0755));
        // Mode 0644 is enough: the script is handed to bash as an argument and is not executed
        // directly.
        TRY(writeFile(path, body, 0644));
        return path;
    };
    if (id == "claude-update") {
        if (!hooks.claudePath) return fail("No se encontró Claude Code. Puedes instalarlo desde Tu equipo.");
        std::string claude = TRY(hooks.claudePath(Context::background()));
        // The status is saved right after the update, since echo and read would overwrite $?. The
        // script then exits with it, so a failed update is not hidden by the pause that keeps the
        // window open.
        std::string body =
            "#!/bin/bash\n" + shQuote(claude) +
            " update\nestado=$?\necho\nread -r -p 'Pulsa Enter para cerrar esta ventana' _\nexit $estado\n";
        std::string path = TRY(script("brenk-claude-update.sh", body));
        return ConsoleCommand("Tolvane: actualizar Claude Code", "bash", {path});
    }
    if (id == "vozever" || id == "vozever-escucha") {
        std::string bash = FindBash(core_.Store->Config().BashPath);
        if (bash.empty()) return fail("primero instala bash");
        if (!hooks.vozeverScript) return fail(Sprintf("no sé arreglar %q", id));
        std::string log = tmpPath("instalar-vozever.log");
        std::string body = TRY(hooks.vozeverScript(id == "vozever-escucha", log));
        std::string path = TRY(script("instalar-vozever.sh", body));
        // -l makes bash a login shell, which loads the person's profile and the search path set
        // there.
        auto spec = TRY(ConsoleCommand("Tolvane: earshot", bash, {"-l", path}));
        // Only an absolute path tells a folder. For a bare "ffmpeg" the variable stays unset.
        if (pathIsAbs(core_.ff().ffmpeg)) spec.env["BRENK_FFMPEG_DIR"] = pathDir(core_.ff().ffmpeg);
        return spec;
    }
    return fail(Sprintf("no sé arreglar %q", id));
}

}  // namespace studio
