// The render runner of the film store: an outside renderer run in the film
// folder (node with the engine's render.mjs for engine films, the film's own
// build script under bash for older ones), its output streamed into
// brenk-render.log and a short log the window shows, and the finished MP4
// copied into "Generados IA".
#include <fcntl.h>
#include <unistd.h>

#include "base/context.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/sistema.h"
#include "core/workspace.h"
#include "film/films.h"
#include "film/motor.h"
#include "platform/process.h"
#include "platform/userdirs.h"
#include "styles/explainer.h"

extern char** environ;

namespace studio {

namespace {

// What a redrawn progress line leaves: trailing carriage returns dropped,
// then only the text after the last one.
std::string_view lastDraw(std::string_view line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto cr = line.rfind('\r'); cr != std::string_view::npos) line = line.substr(cr + 1);
    return line;
}

// The name=value entries as the child's environment on top of the program's.
std::map<std::string, std::string> asMap(const std::vector<std::string>& env) {
    std::map<std::string, std::string> m;
    for (const auto& e : env) {
        auto eq = e.find('=');
        if (eq != std::string::npos) m[e.substr(0, eq)] = e.substr(eq + 1);
    }
    return m;
}

std::vector<std::string> ownEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; e++) env.emplace_back(*e);
    return env;
}

}  // namespace

std::map<std::string, std::string> entornoMotor(const Core& core, const Explainer& explainer, const std::string& lib) {
    std::string ffDir = pathIsAbs(core.ff().ffmpeg) ? pathDir(core.ff().ffmpeg) : "";
    std::vector<std::string> env = entornoRender(ownEnvironment(), lib, ffDir, executableDir().value_or(""));
    for (auto& e : explainer.entorno({})) env.push_back(std::move(e));
    return asMap(env);
}

Result<void> Films::Render(std::string_view idView) {
    std::string id(idView);
    std::string folder = TRY(dir(id));
    auto [m, ok] = manifest(folder);
    (void)ok;
    Config cfg = core_.Store->Config();
    std::string build = trimSpace(m.build).empty() ? std::string(kBuildPorDefecto) : m.build;

    ProcessSpec spec;
    std::string lib, first;
    if (m.engine == kMotorExplainer) {
        lib = trimSpace(cfg.ExplainerLib);
        TRY(verificaExplainer(lib));
        auto node = lookPath("node");
        if (!node) return fail("instala Node.js desde Tu equipo");
        spec.path = *node;
        spec.args = renderArgs(lib);
        first = "Davirazad Adavi · " + motorRevisado().revision.substr(0, 7);
    } else {
        auto script = safeJoin(folder, build);
        if (!script || !openInFolder(folder, *script))
            return fail(Sprintf("la película no tiene %s", build));
        std::string bash = FindBash(cfg.BashPath);
        if (bash.empty()) return fail("este proyecto anterior necesita bash, que no está en el camino de búsqueda (PATH)");
        spec.path = bash;
        spec.args = {replaceAll(build, "\\", "/")};
        lib = trimSpace(cfg.LegacyLib).empty() ? trimSpace(cfg.ExplainerLib) : trimSpace(cfg.LegacyLib);
        first = "$ bash " + build + "   (LIB=" + replaceAll(lib, "\\", "/") + ")";
    }

    {
        std::lock_guard<std::mutex> lock(renderMu_);
        auto it = renders_.find(id);
        if (it != renders_.end() && it->second.running) return fail("esta película ya se está renderizando");
        FilmRender st;
        st.running = true;
        st.startedAt = Time::now();
        st.log = {first};
        renders_[id] = std::move(st);
    }
    core_.Bump();

    spec.env = entornoMotor(core_, explainer_, lib);
    spec.dir = folder;
    spec.atarAlPrograma = true;

    auto run = std::make_shared<Run>();
    std::string logPath = pathJoin(folder, std::string(kRenderLog));
    run->log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    // One reader per stream, both into the one log: the lines of each keep
    // their order, and the log is closed only when both have ended.
    auto line = [this, id, run](std::string_view raw) {
        std::string_view l = lastDraw(raw);
        {
            std::lock_guard<std::mutex> lock(run->mu);
            if (run->log >= 0) {
                std::string out(l);
                out += '\n';
                (void)writeAll(run->log, out, std::string(kRenderLog));
            }
        }
        appendLog(id, l);
    };
    spec.out = Output::lines(line, kRenderLineMax);
    spec.err = Output::lines(line, kRenderLineMax);

    auto proc = startProcess(Context::background(), std::move(spec));
    if (!proc) {
        if (run->log >= 0) ::close(run->log);
        std::lock_guard<std::mutex> lock(renderMu_);
        renders_[id].running = false;
        renders_[id].error = proc.error().text();
        return fail(proc.error());
    }
    run->proc = std::make_shared<Process>(std::move(*proc));
    {
        std::lock_guard<std::mutex> lock(renderMu_);
        procs_[id] = run;
    }
    if (!tareas_.Go([this, id, run](const Context&) { waitRender(id, run); })) {
        // The service is going: so does the render.
        (void)KillTree(run->proc.get());
        waitRender(id, run);
    }
    return {};
}

void Films::waitRender(const std::string& id, std::shared_ptr<Run> run) {
    // wait returns once the child has ended and both readers have read the
    // pipes to their end, so no line comes after the log is closed.
    Result<void> end = run->proc->wait();
    {
        std::lock_guard<std::mutex> lock(run->mu);
        if (run->log >= 0) ::close(run->log);
        run->log = -1;
    }
    // A stop asked for before the end has left its words already.
    std::string error;
    {
        std::lock_guard<std::mutex> lock(renderMu_);
        procs_.erase(id);
        error = renders_[id].error;
    }
    if (error.empty() && !end)
        error = "El render falló: " + end.error().text() +
                ". Revisa el registro; puedes crear un pedido para que Claude lo corrija.";
    std::string output;
    if (error.empty()) {
        auto folder = dir(id);
        std::string mp4 = folder ? outputFile(*folder, manifest(*folder).first) : "";
        if (mp4.empty()) {
            error = "El script terminó pero no dejó ningún MP4 en la carpeta de la película.";
        } else {
            std::string name = (hasPrefix(id, "AI-Film-") ? id : "claude_" + id) + "_" +
                               Time::now().local().format("2006-01-02_15-04") + ".mp4";
            std::string generados = core_.WS.Folder("generados");
            auto copied = [&]() -> Result<std::string> {
                TRY(mkdirAll(generados, 0755));
                std::string dest = TRY(UniquePath(generados, name));
                if (auto c = copyFile(mp4, dest); !c) {
                    ::unlink(dest.c_str());
                    return fail(c.error());
                }
                return core_.WS.Rel(dest);
            }();
            if (copied)
                output = *copied;
            else
                error = "No se pudo copiar el video a Generados IA: " + copied.error().text();
        }
    }
    if (!output.empty()) appendLog(id, "✓ Listo: " + output);
    // The render counts as ended only with its outcome in place, so that a
    // reader never sees it ended with neither a copy nor an error.
    {
        std::lock_guard<std::mutex> lock(renderMu_);
        FilmRender& st = renders_[id];
        st.running = false;
        st.finishedAt = Time::now();
        st.error = error;
        st.output = output;
    }
    core_.Bump();
}

void Films::appendLog(std::string_view id, std::string_view line) {
    {
        std::lock_guard<std::mutex> lock(renderMu_);
        if (auto it = renders_.find(id); it != renders_.end()) {
            auto& log = it->second.log;
            log.emplace_back(line);
            if (log.size() > kRenderLogLines) log.erase(log.begin(), log.end() - kRenderLogLines);
        }
    }
    core_.Bump();
}

Result<void> Films::StopRender(std::string_view id) {
    std::shared_ptr<Run> run;
    {
        std::lock_guard<std::mutex> lock(renderMu_);
        if (auto it = procs_.find(id); it != procs_.end()) {
            run = it->second;
            if (auto st = renders_.find(id); st != renders_.end()) st->second.error = "Render detenido.";
        }
    }
    if (!run) return fail("no hay un render en curso");
    return KillTree(run->proc.get());
}

Films::~Films() {
    {
        std::lock_guard<std::mutex> lock(renderMu_);
        for (auto& [id, run] : procs_) (void)KillTree(run->proc.get());
    }
    // The waiters of the killed renders end now: joined first of all.
    (void)tareas_.Wait();
    if (http_) http_->shutdown(1);
}

}  // namespace studio
