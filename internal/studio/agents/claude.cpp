/*
 * Runs Claude Code as a child process for the studio's work requests and writes its progress and
 * outcome back into them. Run takes a slot for the request, finds the program and its session,
 * builds the command and starts it; one line reader turns its event stream into log entries,
 * another keeps the end of its error output, and consume waits for the exit and settles the
 * request. The slots, stop marks and both caches share mu_, while a run's own mutex guards its
 * start latch and error lines. Stop only marks and kills: the closing state is still written by
 * consume.
 */
#include "agents/claude.h"

#include <condition_variable>
#include <deque>
#include <thread>

#include "app/app.h"
#include "base/context.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/sistema.h"
#include "platform/consolecmd.h"
#include "platform/process.h"
#include "platform/userdirs.h"
#include "voices/vozever.h"

// POSIX leaves the declaration of this variable to the program. Run reads it to extend the search
// path.
extern char** environ;

namespace studio {

namespace {

// In seconds. The time holds for failures as well: a search that found nothing is not repeated
// within the minute unless ResetCache is called.
constexpr double kFindTTL = 60;
constexpr double kAuthTTL = 30;
// The longest, in seconds, that one question to the program may take, so that one that hangs does
// not hold its caller for good.
constexpr double kProbeLimit = 20;
constexpr std::string_view kAgente = "Claude Code";
constexpr std::string_view kNoEncontrado = "No se encontró Claude Code. Puedes instalarlo desde Tu equipo.";

// Decides the working folder, the guide topic, the extra prompt text and the access to the style
// library.
bool esFilm(const WorkRequest& r) {
    return r.kind == "pelicula" || r.kind == "ajuste_pelicula";
}

// A zero time means that nothing is cached; ResetCache and Login use it to force a new question.
bool fresh(const Time& at, double ttl) {
    return !at.isZero() && Time::now().sub(at) < ttl;
}

// Counts runes and not bytes, so an accented letter is not split. A text of exactly n runes comes
// back whole, a longer one cut and marked with an ellipsis.
std::string cutText(std::string_view s, size_t n) {
    if (runeCount(s) <= n) return std::string(s);
    return truncateRunes(s, n) + "…";
}

// A missing key, a value of another kind and a parent that is no object all give "", so the stream
// reader can take odd events without a test at each field.
std::string strOf(const Json& o, std::string_view key) {
    if (!o.is_object()) return "";
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A raw JSON value as its text (a JSON string as its own text).
std::string textOf(const Json& v) {
    // A string is returned without quotes; dump would add them, along with escapes.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "";
    return v.dump();
}

// The paragraph on the studio's own 3D film style.
constexpr std::string_view kDimensional =
    " Brenk Dimensional es un estilo propio del taller integrado en AI Film: construye el decorado, la cámara y los "
    "objetos físicos en 3D, con sombras y profundidad; solo las personas son figuras 2D de palitos como la vendedora "
    "de \"Brenk-Plaza/vendedora.js\" (cabeza grande y circular, ojos con brillo, ropa compacta, extremidades de tinta "
    "oscura, manos pequeñas y zapatos apoyados en el suelo). Arma primer plano, zona de acción y fondo con materiales, "
    "detalles de acabado, objetos propios del lugar y luz local. Cada gesto debe tener una consecuencia visible en un "
    "objeto; anima anticipación, peso, contacto y reacción, y mantén la velocidad continua entre fotogramas clave. "
    "Evita bustos flotantes. Si hay una copia de ejemplo en la carpeta de trabajo, consúltala sin cambiarla. Lee "
    "también \"styles/brenk-dimensional/STYLE.md\" en Davirazad Adavi.";

}  // namespace

// One run: its process once started, and the latch that holds the reader
// until the start has been recorded, so that the log keeps its order.
struct ClaudeRunner::Run_ {
    // Null while the run is being started. It is written and read under the runner's mu_, and Stop
    // tells by it whether there is something to kill yet.
    std::shared_ptr<Process> proc;
    // Guards ready and errTail. The fields the stream reader fills are not under it; consume reads
    // them after waiting for the process.
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    // consume uses it to tell a message written during this run from older ones in the
    // conversation.
    Time ref;  // when reading began, less a second

    // What the reader gathers.
    std::string session;
    // A later result event replaces an earlier one. If this is still false at the end, consume
    // counts the run as failed, unless it was stopped.
    bool haveResult = false;
    Json result;
    std::string lastText;
    std::deque<std::string> errTail;  // the last lines of the error output

    void waitReady() {
        // The wait tests ready itself, so a line that comes after setReady passes at once and a
        // spurious wake-up does no harm.
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return ready; });
    }
    void setReady() {
        {
            std::lock_guard lk(m);
            ready = true;
        }
        cv.notify_all();
    }
};

ClaudeRunner::ClaudeRunner(App& app) : app_(app) {}
// Runs still going end with the runner: their readers write into services
// of the App, which go after it.
ClaudeRunner::~ClaudeRunner() {
    // The processes are gathered under the lock and killed outside it, because consume needs the
    // same lock to finish.
    std::vector<std::shared_ptr<Process>> running;
    {
        std::lock_guard lk(mu_);
        for (auto& [id, run] : procs_) {
            // The mark goes on runs without a process too: Run reads it as soon as the process
            // exists and ends it then.
            stops_[id] = true;
            if (run->proc) running.push_back(run->proc);
        }
    }
    for (auto& p : running) (void)KillTree(p.get());
    // lectores_ then joins their readers.
}

// Used when neither the configured path nor the search path gives the program. Without a home
// folder the list is empty.
std::vector<std::string> claudeCandidates() {
    std::vector<std::string> out;
    // The native installer's place, then the one of the older local install.
    if (auto home = userHomeDir()) {
        out.push_back(pathJoin(*home, ".local", "bin", "claude"));
        out.push_back(pathJoin(*home, ".claude", "local", "claude"));
    }
    return out;
}

// A key may be a path with dots. For {"account":{"plan":"pro"}} and the keys "plan",
// "account.plan", the first is missing and the second gives "pro". A blank string does not count,
// and the search goes on with the next key.
std::string firstString(const Json& obj, const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
        const Json* at = &obj;
        bool found = true;
        for (const auto& step : split(key, ".")) {
            if (!at->is_object()) {
                found = false;
                break;
            }
            auto it = at->find(step);
            if (it == at->end()) {
                found = false;
                break;
            }
            at = &*it;
        }
        if (found && at->is_string()) {
            std::string v = trimSpace(at->get<std::string>());
            if (!v.empty()) return v;
        }
    }
    return "";
}

// Gives one line for the log: the tool's name and the first of its telling fields that has a
// value. A Bash call with the description "Ver audios" reads "Bash Ver audios"; without one its
// command is shown.
std::string toolSummary(std::string_view name, const Json& input) {
    std::vector<std::string> keys;
    // For Bash a description of nothing but spaces is passed over in favour of the command; other
    // tools test only for emptiness.
    bool trimmed = false;
    if (name == "Bash")
        keys = {"description", "command"}, trimmed = true;
    else if (name == "Read" || name == "Edit" || name == "Write" || name == "MultiEdit" || name == "NotebookEdit")
        keys = {"file_path", "notebook_path"};
    else if (name == "Glob" || name == "Grep")
        keys = {"pattern"};
    else if (name == "Task" || name == "Agent")
        keys = {"description"};
    else if (name == "Skill")
        keys = {"skill", "command"};
    else if (name == "WebFetch" || name == "WebSearch")
        keys = {"url", "query"};
    else
        keys = {"description", "command", "path"};
    std::string detail;
    if (input.is_object()) {
        for (const auto& k : keys) {
            std::string v = strOf(input, k);
            if (trimmed ? !trimSpace(v).empty() : !v.empty()) {
                detail = v;
                break;
            }
        }
    }
    // The two-character line end is replaced first, so that it gives one space and leaves no
    // carriage return behind.
    detail = replaceAll(replaceAll(detail, "\r\n", " "), "\n", " ");
    detail = cutText(detail, 160);
    // Trimming also removes the space left after the name when there is no detail.
    return trimSpace(std::string(name) + " " + detail);
}

// The lock is not held while the program is asked for its version, so other methods do not wait on
// it. Two callers may then both probe, and the later result stays in the cache.
Result<ClaudeFound> ClaudeRunner::Find() {
    {
        std::lock_guard lk(mu_);
        if (fresh(cache_.at, kFindTTL)) {
            if (!cache_.err.empty()) return fail(cache_.err);
            return ClaudeFound{cache_.path, cache_.version};
        }
    }
    std::string path, version, err;
    std::string setting = app_.Store->Config().ClaudePath;
    // A configured path that no longer exists is not an error: the search goes on as if none were
    // set.
    if (!setting.empty() && fileExists(setting)) {
        path = setting;
    } else if (auto found = lookPath("claude")) {
        path = *found;
    } else {
        for (const auto& c : claudeCandidates()) {
            if (fileExists(c)) {
                path = c;
                break;
            }
        }
    }
    if (path.empty()) {
        err = std::string(kNoEncontrado);
    } else {
        auto [ctx, cancel] = withTimeout(Context::background(), kProbeLimit);
        CancelOnExit c{cancel};
        ProcessSpec spec;
        spec.path = path;
        spec.args = {"--version"};
        auto r = runProcess(ctx, std::move(spec));
        if (!r.ok())
            err = "Claude Code no respondió a --version: " + r.status.error().text();
        else
            version = trimSpace(r.out);
    }
    std::lock_guard lk(mu_);
    // Failures are stored along with successes. A failed version question keeps its path in the
    // cache, but the stored error decides what later callers get.
    cache_ = Cache{Time::now(), path, version, err};
    if (!err.empty()) return fail(err);
    return ClaudeFound{path, version};
}

void ClaudeRunner::ResetCache() {
    std::lock_guard lk(mu_);
    // Clearing the times is enough: the old values stay but are no longer fresh.
    cache_.at = Time();
    authAt_ = Time();
}

// force passes over this method's own cache, not that of Find, which may still answer with a path
// up to a minute old.
ClaudeAuth ClaudeRunner::AuthStatus(bool force) {
    if (!force) {
        std::lock_guard lk(mu_);
        if (fresh(authAt_, kAuthTTL)) return auth_;
    }
    ClaudeAuth a;
    auto found = Find();
    if (!found) {
        a.Detail = found.error().text();
    } else if (!versionAtLeast(found->version, 2, 1, 100)) {
        // Installed without Known: the session's state is simply not known, and Run does not
        // refuse to start because of it.
        a.Installed = true;
        a.Detail = "Esta versión de Claude Code no informa la sesión. Actualízala con «claude update».";
    } else {
        a.Installed = true;
        auto [ctx, cancel] = withTimeout(Context::background(), kProbeLimit);
        CancelOnExit c{cancel};
        ProcessSpec spec;
        spec.path = found->path;
        spec.args = {"auth", "status"};
        auto r = runProcess(ctx, std::move(spec));
        // The output is read before the exit code is judged, since a JSON answer counts even when
        // the program ends with a failure.
        auto doc = parseJson(trimSpace(r.out));
        if (!doc || !doc->is_object()) {
            // Exit code 1 without a JSON object is taken as an answer, not as a fault: the state
            // is known, and no login is recorded. Another code leaves it unknown, with the reason
            // in Detail.
            if (r.exitCode == 1) {
                a.Known = true;
            } else {
                a.Detail = "No pude leer la sesión de Claude Code.";
                if (!r.ok()) a.Detail += " " + r.status.error().text();
            }
        } else {
            a.Known = true;
            a.Method = strOf(*doc, "authMethod");
            // An explicit loggedIn decides. Without it, a successful exit and a method other than
            // "none" count as a session: "none", or no method at all, does not.
            if (auto it = doc->find("loggedIn"); it != doc->end() && it->is_boolean())
                a.LoggedIn = it->get<bool>();
            else
                a.LoggedIn = r.ok() && !a.Method.empty() && a.Method != "none";
            // The account's own address comes first, and the organization's name is used when no
            // address is given.
            a.Account = firstString(*doc, {"email", "emailAddress", "account.email", "account.emailAddress",
                                           "organizationName", "orgName"});
            a.Plan = firstString(*doc, {"subscriptionType", "plan", "account.subscriptionType"});
        }
    }
    std::lock_guard lk(mu_);
    auth_ = a;
    authAt_ = Time::now();
    return a;
}

Result<void> ClaudeRunner::Login() {
    ClaudeFound found = TRY(Find());
    if (!versionAtLeast(found.version, 2, 1, 100))
        return fail("actualiza Claude Code («claude update») para iniciar sesión desde Brenk, o abre una terminal y "
                    "escribe «claude»");
    auto spec = ConsoleCommand("Tolvane: iniciar sesión en Claude", found.path, {"auth", "login"});
    if (!spec) return fail(Errorf("no se pudo abrir el inicio de sesión: %w", spec.error()));
    if (auto home = userHomeDir()) spec->dir = *home;
    auto proc = startProcess(Context::background(), std::move(*spec));
    if (!proc) return fail(Errorf("no se pudo abrir el inicio de sesión: %w", proc.error()));
    {
        std::lock_guard lk(mu_);
        // Forgets the state from before the login at once, so that the next question is not
        // answered with it while the console is open.
        authAt_ = Time();
    }
    // When the console closes the state is asked again. The console is the
    // person's: when the runner goes first it is left open.
    auto p = std::make_shared<Process>(std::move(*proc));
    // Polls four times a second instead of blocking in wait, so that it can notice the runner
    // closing and let go of the console. If the watcher cannot be started, the process is let go
    // straight away.
    if (!lectores_.Go([this, p](const Context& ctx) {
            while (!p->exited()) {
                if (!ctx.sleep(0.25)) return p->detach();
            }
            (void)p->wait();
            {
                std::lock_guard lk(mu_);
                authAt_ = Time();
            }
            app_.Bump();
        }))
        p->detach();
    return {};
}

bool ClaudeRunner::IsRunning(std::string_view id) {
    std::lock_guard lk(mu_);
    return procs_.count(std::string(id)) > 0;
}

// The child starts in this folder, and the path to the brief in the prompt is written relative to
// it.
std::string ClaudeRunner::workDir(const WorkRequest& r) const {
    return esFilm(r) ? app_.WS.Folder("claude") : app_.WS.Root;
}

std::string ClaudeRunner::prompt(const WorkRequest& r, const std::string& dir, bool resume) const {
    // "animacion" gives estilos, "ajuste_pelicula" gives pelicula, and a kind named in neither
    // test keeps edicion.
    std::string topic = "edicion";
    if (r.kind == "estilo" || r.kind == "animacion") topic = "estilos";
    if (esFilm(r)) topic = "pelicula";
    std::string brief = pathJoin(app_.Requests->dir(r.id), "PEDIDO.md");
    // Stays an absolute path when no relative one can be formed.
    if (auto rel = pathRel(dir, brief)) brief = *rel;
    // A resumed session already holds the first instructions, so it is told just to read the brief
    // again and keep what was approved.
    if (resume)
        return Sprintf("El usuario respondió en el pedido %s de Tolvane. Vuelve a leer %s (sección Conversación) y "
                       "conserva lo aprobado. Conserva el manual completo y consulta brenk guia %s para esta tarea.",
                       r.id, brief, topic);
    std::string p = Sprintf(
        "Atiende el pedido %s de Tolvane. Lee primero %s y sus imágenes. Lee el manual del taller con brenk guia "
        "completa y aplica también brenk guia %s. Respeta las instrucciones del taller y el límite de gasto del "
        "pedido. Trabaja en español. Registra el resultado con brenk pedido estado.",
        r.id, brief, topic);
    if (esFilm(r)) {
        p += " Para películas nuevas usa Davirazad Adavi y sigue el contrato de brenk.json. No modifiques el motor.";
        if (r.brief && !r.brief->sonido.empty())
            p += " Lee la pauta de sonido del pedido con brenk pedido ver " + r.id +
                 ". En un proyecto de código propio incluye ambiente y efectos locales por fracción de plano junto a "
                 "la voz en previewAudio, sin música. Guarda la locución limpia aparte.";
        // The studio's own style brings its whole paragraph. For another style a new film is sent
        // to that style's page in the library, while an adjustment of an existing film gets
        // neither.
        if (r.brief && contains(r.brief->style, "brenk-dimensional"))
            p += kDimensional;
        else if (r.kind == "pelicula")
            p += " Lee la ficha STYLE.md del estilo externo elegido en " + app_.Store->Config().ExplainerLib +
                 "/styles.";
    }
    return p;
}

// Returns once the process is started and recorded, not when the work is done. Failures up to the
// start go through refuse and leave the request unchanged.
Result<void> ClaudeRunner::Run(std::string_view idView) {
    std::string id(idView);
    WorkRequest req = TRY(app_.Requests->Load(id));

    // The slot is taken before anything is probed: a second call for the
    // same request finds it taken, however the two interleave.
    auto run = std::make_shared<Run_>();
    {
        std::lock_guard lk(mu_);
        if (procs_.count(id)) return fail("Claude Code ya está trabajando en este pedido");
        // The entry has no process yet, but from here IsRunning answers yes and Stop can leave its
        // mark.
        procs_[id] = run;
        stops_[id] = false;
    }
    // Gives the slot back when the start fails. Without it the request would count as running for
    // the rest of the program's life.
    auto release = [&] {
        std::lock_guard lk(mu_);
        procs_.erase(id);
        stops_.erase(id);
    };
    auto refuse = [&](Error e) -> Result<void> {
        release();
        return fail(std::move(e));
    };

    auto found = Find();
    if (!found) return refuse(found.error());
    ClaudeAuth auth = AuthStatus(false);
    // Refuses only on a definite answer that nobody is logged in. When the state could not be read
    // the run goes ahead.
    if (auth.Known && !auth.LoggedIn)
        return refuse(Error("Claude Code no tiene una sesión iniciada. Pulsa «Iniciar sesión» en Ajustes y vuelve a "
                            "intentarlo"));
    Config cfg = app_.Store->Config();
    std::string dir = workDir(req);
    // The process starts in this folder, so it has to exist beforehand.
    if (auto made = mkdirAll(dir, 0755); !made) return refuse(made.error());
    bool resume = !req.session.empty();
    std::string mode = trimSpace(cfg.ClaudePermission).empty() ? "auto" : cfg.ClaudePermission;

    // With stream-json the program prints one JSON event per line, which is what the line reader
    // below needs; in -p mode that format has to go with --verbose.
    std::vector<std::string> args{"-p", prompt(req, dir, resume), "--output-format", "stream-json", "--verbose",
                                  "--permission-mode", mode};
    // Version 2.1.258 gets the command without this option, 2.1.259 and later with it.
    if (versionAtLeast(found->version, 2, 1, 259)) args.insert(args.end(), {"--permission-prompts", "none"});
    if (resume) args.insert(args.end(), {"--resume", req.session});
    // earshot, when installed, comes as a tool server and as a command.
    bool earshot = VozeverInstalled(app_);
    std::string mcpConfig;
    if (earshot) {
        // A configuration that cannot be written costs the run its tool server and nothing more:
        // earshot stays allowed as a command.
        if (auto written = vozeverMCPConfig(app_))
            mcpConfig = *written;
        else
            logWarning("claude: no pude escribir la configuración de earshot: %v", written.error());
    }
    if (!mcpConfig.empty()) args.insert(args.end(), {"--mcp-config", mcpConfig});
    args.push_back("--allowedTools");
    // Lets the agent run commands that begin with brenk without asking. The values for
    // --allowedTools go on until the next option.
    args.push_back("Bash(brenk:*)");
    if (earshot) {
        if (!mcpConfig.empty()) args.push_back("mcp__vozever");
        args.push_back("Bash(earshot:*)");
    }
    args.insert(args.end(), {"--add-dir", app_.WS.Root});
    if (esFilm(req) && !cfg.ExplainerLib.empty() && dirExists(cfg.ExplainerLib))
        args.insert(args.end(), {"--add-dir", cfg.ExplainerLib});

    ProcessSpec spec;
    spec.path = found->path;
    spec.args = std::move(args);
    spec.dir = dir;
    spec.env["BRENK_WORKSPACE"] = app_.WS.Root;
    spec.env["BRENK_REQUEST"] = id;
    spec.env["BRENK_HOME"] = app_.Store->Dir();
    // The console tool beside this program comes first on the search path,
    // then earshot's programs, under the name the environment already uses for it.
    std::string front;
    // Each part ends in a colon so that the old value can be appended as it is. With this program
    // in /a, earshot in /v/bin and a PATH of /usr/bin the child gets /a:/v/bin:/usr/bin.
    if (earshot) front = pathDir(vozeverVenvFile(app_, "vozever")) + ":";
    if (auto self = executableDir()) front = *self + ":" + front;
    if (!front.empty()) {
        for (char** e = environ; e && *e; ++e) {
            std::string_view entry(*e);
            auto eq = entry.find('=');
            // The name is compared without regard to case and then used as the environment spells
            // it, so the entry is replaced and not doubled. An entry without an equals sign is
            // skipped.
            if (eq == std::string_view::npos || !asciiEqualFold(entry.substr(0, eq), "PATH")) continue;
            spec.env[std::string(entry.substr(0, eq))] = front + std::string(entry.substr(eq + 1));
        }
    }
    spec.atarAlPrograma = true;
    spec.out = Output::lines(
        [this, id, run](std::string_view line) {
            run->waitReady();
            Time at = Time::now().utc();
            auto ev = parseJson(line);
            // A line that is not a JSON object is dropped, and the reading goes on.
            if (!ev || !ev->is_object()) return;
            std::string session = strOf(*ev, "session_id");
            // Saved with the first event that names a session and not at the end, so a run that is
            // stopped or fails can still be resumed.
            if (run->session.empty() && !session.empty()) {
                run->session = session;
                (void)app_.Requests->Update(id, [&](WorkRequest& r) -> Result<void> {
                    r.session = session;
                    return {};
                });
            }
            std::string type = strOf(*ev, "type");
            if (type == "result") {
                run->haveResult = true;
                run->result = *ev;
            } else if (type == "system") {
                std::string sub = strOf(*ev, "subtype");
                if (sub == "init") {
                    std::string text = "Sesión iniciada.";
                    std::vector<std::string> names;
                    if (auto it = ev->find("plugins"); it != ev->end() && it->is_array())
                        for (const auto& p : *it) names.push_back(strOf(p, "name"));
                    if (!names.empty()) text += " Plugins: " + join(names, ", ") + ".";
                    app_.Requests->logAct(id, kAgente, at, "system", text);
                } else if (sub == "api_retry") {
                    int64_t attempt = 0;
                    if (auto it = ev->find("attempt"); it != ev->end() && it->is_number_integer())
                        attempt = it->get<int64_t>();
                    app_.Requests->logAct(id, kAgente, at, "system",
                                          Sprintf("Reintentando la conexión con Claude (intento %d: %s).", attempt,
                                                  strOf(*ev, "error")));
                } else if (sub == "permission_denied") {
                    app_.Requests->logAct(id, kAgente, at, "error", "Permiso denegado para una acción.");
                }
            } else if (type == "assistant" || type == "user") {
                auto msg = ev->find("message");
                if (msg == ev->end() || !msg->is_object()) return;
                auto content = msg->find("content");
                if (content == msg->end() || !content->is_array()) return;
                // Events with a parent tool call come from a subagent. Their tool calls are logged
                // with an arrow, but their text is left out, so it cannot become the answer
                // either.
                bool sub = !strOf(*ev, "parent_tool_use_id").empty();
                for (const auto& item : *content) {
                    std::string kind = strOf(item, "type");
                    if (type == "assistant" && kind == "text") {
                        std::string text = trimSpace(strOf(item, "text"));
                        if (text.empty() || sub) continue;
                        app_.Requests->logAct(id, kAgente, at, "text", text);
                        // Kept in case the run ends without a result text; consume then uses it as
                        // the answer.
                        run->lastText = text;
                    } else if (type == "assistant" && kind == "tool_use") {
                        Json input = item.contains("input") ? item["input"] : Json();
                        app_.Requests->logAct(id, kAgente, at, "tool",
                                              (sub ? "↳ " : "") + toolSummary(strOf(item, "name"), input));
                    } else if (type == "user" && kind == "tool_result") {
                        auto err = item.find("is_error");
                        // Results that do not carry a true is_error are skipped, because the call
                        // itself has already been logged.
                        if (err == item.end() || !err->is_boolean() || !err->get<bool>()) continue;
                        // The content may be a string or a structure such as an array; the latter
                        // is shown as its JSON text.
                        std::string text = item.contains("content") ? textOf(item["content"]) : "";
                        app_.Requests->logAct(id, kAgente, at, "error",
                                              "La herramienta falló: " + cutText(trimSpace(text), 220));
                    }
                }
            }
        },
        kClaudeMaxLine);
    // Only the last lines of the error output are used: a bounded tail,
    // read alongside the stream so the child never waits on a full pipe.
    spec.err = Output::lines(
        [run](std::string_view line) {
            // consume reads this list from another thread, hence the lock. Each line is cut to
            // 4096 bytes and the oldest goes when the limit is passed, which bounds the memory a
            // noisy program can take.
            std::lock_guard lk(run->m);
            run->errTail.emplace_back(line.substr(0, 4096));
            if (run->errTail.size() > kClaudeErrLines) run->errTail.pop_front();
        },
        64 * 1024);

    // The second taken off lets a message stamped right at the start count as one of this run.
    run->ref = Time::now().add(-1);
    auto proc = startProcess(Context::background(), std::move(spec));
    if (!proc) return refuse(Errorf("no se pudo iniciar Claude Code: %w", proc.error()));
    auto shared = std::make_shared<Process>(std::move(*proc));
    bool stopNow = false;
    {
        // The process is stored and the stop mark read under one lock. Stop uses the same lock, so
        // either it finds the process, or its mark is seen here.
        std::lock_guard lk(mu_);
        run->proc = shared;
        stopNow = stops_[id];
    }
    // A stop that came while the run was starting ends it now.
    if (stopNow) (void)KillTree(shared.get());

    (void)app_.Requests->Update(id, [](WorkRequest& r) -> Result<void> {
        // The state of an earlier run is replaced before the latch opens; denials are cleared so
        // that they do not mix with those of this run.
        r.runner = "claude-code";
        r.running = true;
        r.status = "en_curso";
        r.denials.clear();
        return {};
    });
    app_.Requests->logAct(id, kAgente, Time::now().utc(), "system",
                          Sprintf("Claude Code %s (%s, modo de permisos: %s).",
                                  resume ? "retomó la conversación" : "empezó a trabajar",
                                  trimSpace(found->version).empty() ? "versión desconocida" : found->version, mode));
    // Opened after the request and the first log entry are written, and before consume is started.
    // In the other order the closing state could be overwritten with running = true.
    run->setReady();
    if (!lectores_.Go([this, id, run](const Context&) { consume(id, run); })) {
        // The runner is going: its run ends with it.
        (void)KillTree(shared.get());
        consume(id, run);
    }
    return {};
}

void ClaudeRunner::consume(std::string id, std::shared_ptr<Run_> run) {
    // Blocks until the process has ended. A failure is kept and judged below together with the
    // result event.
    Result<void> ended = run->proc->wait();
    Time endAt = Time::now().utc();
    bool stopped = false;
    {
        std::lock_guard lk(mu_);
        // Copied before the entry is erased, since the mark is what tells a requested stop from a
        // failure.
        stopped = stops_[id];
        procs_.erase(id);
        stops_.erase(id);
    }

    std::vector<std::string> denials;
    double cost = 0;
    std::string finalResult;
    bool isError = false;
    if (run->haveResult) {
        const Json& r = run->result;
        if (auto it = r.find("permission_denials"); it != r.end() && it->is_array())
            for (const auto& d : *it)
                denials.push_back(toolSummary(strOf(d, "tool_name"), d.contains("tool_input") ? d["tool_input"] : Json()));
        if (auto it = r.find("total_cost_usd"); it != r.end() && it->is_number()) cost = it->get<double>();
        finalResult = trimSpace(strOf(r, "result"));
        if (auto it = r.find("is_error"); it != r.end() && it->is_boolean()) isError = it->get<bool>();
    }
    // The result's own text is preferred; the last text of the main agent stands in when it is
    // empty.
    std::string finalText = !finalResult.empty() ? finalResult : run->lastText;
    std::string errTail;
    {
        std::lock_guard lk(run->m);
        std::string all;
        for (const auto& l : run->errTail) all += l + "\n";
        errTail = tail(all, 4);
    }

    (void)app_.Requests->Update(id, [&](WorkRequest& r) -> Result<void> {
        r.running = false;
        r.denials = denials;
        // Adds up over the runs of a request: 0.30 and then 0.20 make 0.50.
        if (cost > 0) r.runCost += cost;
        // Tested first, because a killed process usually leaves no result and a failed exit, and
        // would otherwise be reported as an error.
        if (stopped) {
            r.status = "cancelado";
            r.messages.push_back(Msg{endAt, "sistema", "Detuviste a Claude Code."});
        } else if (!run->haveResult || isError || !ended) {
            std::string text = "Claude Code terminó con un error.";
            if (!finalResult.empty())
                text += " " + cutText(finalResult, 400);
            else if (!trimSpace(errTail).empty())
                text += " " + cutText(errTail, 400);
            // The agent can set the request's status itself while it works, as the prompt tells it
            // to. A status that is no longer en_curso is therefore kept, here and in the
            // successful case.
            if (r.status == "en_curso") r.status = "error";
            r.messages.push_back(Msg{endAt, "sistema", text});
        } else {
            // True when the conversation already holds a message from Claude written during this
            // run; the final answer is then not added as a second one.
            bool already = false;
            for (const auto& m : r.messages)
                if (m.from == "Claude" && m.at.after(run->ref)) already = true;
            // The agent's answer is kept within a message's bound, not refused.
            std::string said = cutText(finalText, kMaxMensajePedido);
            // Compares with the text as it would be stored, after cutting, so that a long answer
            // is recognised too.
            bool repeats = !r.messages.empty() && r.messages.back().text == said;
            if (!said.empty() && !repeats && !already) r.messages.push_back(Msg{endAt, "Claude", said});
            if (r.status == "en_curso") {
                // An answer that ends in a question mark, such as "¿Qué voz prefieres?", leaves
                // the request waiting for the person. Other answers, an empty one included, close
                // it as done.
                if (hasSuffix(trimSpace(finalText), "?")) {
                    r.status = "necesita_respuesta";
                } else {
                    r.status = "hecho";
                    // A result recorded earlier is kept; the answer's first 400 characters fill in
                    // only when there is none.
                    if (r.result.empty()) r.result = cutText(finalText, 400);
                }
            }
        }
        // Added whatever the outcome, since a run can finish well and still have been denied some
        // actions.
        if (!denials.empty())
            r.messages.push_back(Msg{endAt, "sistema",
                                     Sprintf("Claude Code no pudo hacer %d acción(es) por falta de permiso. Puedes "
                                             "cambiar el modo de permisos en Ajustes o abrir la sesión en una terminal "
                                             "para aprobarlas.",
                                             int64_t(denials.size()))});
        return {};
    });

    if (stopped) {
        app_.Requests->logAct(id, kAgente, Time::now().utc(), "error", "Detenido.");
    } else {
        std::string text = "Claude Code terminó.";
        if (cost > 0)
            text += Sprintf(" Uso de la sesión: equivale a US$ %.2f a precio de API (con un plan Pro o Max no se cobra "
                            "aparte).",
                            cost);
        app_.Requests->logAct(id, kAgente, Time::now().utc(), "result", text);
    }
}

// Returns without waiting for the end. The slot stays taken until consume has seen the process
// exit.
Result<void> ClaudeRunner::Stop(std::string_view idView) {
    std::string id(idView);
    std::shared_ptr<Process> proc;
    {
        std::lock_guard lk(mu_);
        auto it = procs_.find(id);
        if (it == procs_.end()) return fail("Claude Code no está trabajando en este pedido");
        stops_[id] = true;
        proc = it->second->proc;
    }
    // Still starting: the start sees the mark and ends the run itself.
    if (!proc) return {};
    // Called without the lock, which consume needs as soon as the process ends.
    return KillTree(proc.get());
}

// Takes no slot and records nothing in the request, so IsRunning does not know of this session. It
// resumes the saved conversation, or starts one with the full prompt.
Result<void> ClaudeRunner::OpenTerminal(std::string_view id) {
    WorkRequest req = TRY(app_.Requests->Load(id));
    ClaudeFound found = TRY(Find());
    std::string dir = workDir(req);
    std::vector<std::string> args;
    if (!req.session.empty())
        args = {"--resume", req.session};
    else
        args = {prompt(req, dir, false)};
    ProcessSpec spec = TRY(ConsoleCommand("Claude Code", found.path, args));
    spec.dir = dir;
    Process p = TRY(startProcess(Context::background(), std::move(spec)));
    // The window belongs to the person from here on: the handle is given up and nobody waits for
    // its end.
    p.detach();
    return {};
}

void instalarClaude(App& app) {
    auto runner = std::make_unique<ClaudeRunner>(app);
    // The App owns the runner, while SesionClaude and the functions below hold this plain pointer.
    // They are valid just as long as app.Claude keeps the same object.
    ClaudeRunner* r = runner.get();
    app.Claude = std::move(runner);
    app.SesionClaude = r;
    app.CheckSources.claude = [r](const Context&) {
        auto f = r->Find();
        using Found = Result<std::pair<std::string, std::string>>;
        return claudeRow(f ? Found(std::pair{f->path, f->version}) : Found(fail(f.error())));
    };
    app.CheckSources.claudeLogin = [r](const Context&) {
        // Forced, so that the check shows the session as it is now and not as it was up to half a
        // minute ago.
        return claudeLoginRow(r->AuthStatus(true));
    };
    // The repair hooks are set only when the App already has its Fixes, so Fixes has to be created
    // before this call.
    if (app.Fixes) {
        app.Fixes->hooks.claudeLogin = [r] { return r->Login(); };
        app.Fixes->hooks.claudeReset = [r] { r->ResetCache(); };
        app.Fixes->hooks.claudePath = [r](const Context&) -> Result<std::string> {
            ClaudeFound f = TRY(r->Find());
            return f.path;
        };
    }
}

}  // namespace studio
