/*
 * Reads loosely typed tool arguments, runs tool handlers under a time limit and keeps long work
 * going as background jobs. A call goes from callContext to callHandler, and handlers reach the
 * application's commands through cli or textCLI. Jobs begin in startJob, are polled with waitJob
 * and are stopped with cancelAll. The job table, the id counter and the state of each job are
 * shared between threads and guarded by mu.
 */
#include "agents/mcp.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

#include "app/app.h"
#include "base/base64.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"

namespace studio {

// ---- arguments -----------------------------------------------------------------------

const Json* mcpArgs::get(std::string_view name) const {
    if (!v.is_object()) return nullptr;
    auto it = v.find(name);
    return it == v.end() ? nullptr : &*it;
}

// Absent, null, array and object values all give "", so callers cannot tell them from blank text.
// Numbers and booleans are turned into text, which lets an id arrive as a JSON number.
std::string mcpArgs::str(std::string_view name) const {
    const Json* j = get(name);
    if (!j) return "";
    if (j->is_string()) return trimSpace(j->get<std::string>());
    if (j->is_boolean()) return j->get<bool>() ? "true" : "false";
    if (j->is_number()) return formatFloat(j->get<double>(), 'f', -1);
    return "";
}

double mcpArgs::num(std::string_view name, double def) const {
    const Json* j = get(name);
    if (!j) return def;
    if (j->is_number()) return j->get<double>();
    if (j->is_string()) {
        // A decimal comma is accepted: "1,5" reads as 1.5. It is never a thousands separator, so
        // "1,234" reads as 1.234.
        if (auto x = parseFloat(replaceAll(trimSpace(j->get<std::string>()), ",", "."))) return *x;
    }
    return def;
}

// Only an empty text form counts as missing; a numeric 0 or a false passes, as "0" or "false".
Result<std::string> mcpArgs::need(std::string_view name) const {
    std::string s = str(name);
    if (s.empty()) return fail(Errorf("falta «%s»", name));
    return s;
}

// Text is compared exactly, without trimming or case folding, so "True" is false, and so is the
// number 1.
bool mcpArgs::flag(std::string_view name) const {
    const Json* j = get(name);
    if (!j) return false;
    if (j->is_boolean()) return j->get<bool>();
    if (!j->is_string()) return false;
    const auto& s = j->get_ref<const std::string&>();
    return s == "true" || s == "si" || s == "sí";
}

// Blank values are left out, but a boolean false is still passed on, as "false".
void optFlags(cliCall& c, const mcpArgs& a, const std::vector<std::string>& names) {
    for (const auto& n : names) {
        std::string v = a.str(n);
        if (!v.empty()) c.opt(n, v);
    }
}

// ---- calls -------------------------------------------------------------------------------

Result<Contenido> mcpServer::callHandler(const Context& parent, const mcpHandler& h, const mcpArgs& args) {
    auto [tctx, cancel] = withTimeout(parent, 600);
    CancelOnExit c{cancel};
    Context ctx = withValue(tctx, kAutorMCP, autor);
    // Exceptions become failed results here, so a throwing handler does not take its caller down.
    try {
        return h(ctx, *this, args);
    } catch (const std::exception& e) {
        return fail(Errorf("falla interna: %v", std::string(e.what())));
    } catch (...) {
        return fail("falla interna: error desconocido");
    }
}

Result<Contenido> mcpServer::callContext(const Context& parent, std::string_view tool, const mcpArgs& args) {
    const mcpTool* t = findTool(tool);
    if (!t) return fail(Errorf("herramienta desconocida: %s", tool));
    return callHandler(parent, t->handler, args);
}

Result<Json> mcpServer::cli(const Context& ctx, const cliCall& c) {
    std::shared_ptr<App> app = TRY(newApp());
    return runCommand(ctx, *app, c.words, c.opts);
}

Result<Contenido> mcpServer::textCLI(const Context& ctx, const cliCall& c) {
    Json v = TRY(cli(ctx, c));
    return Contenido{mcpText(v)};
}

// ---- jobs -----------------------------------------------------------------------------------

std::shared_ptr<mcpJob> mcpServer::startJob(const std::string& kind, const std::string& title, Work work) {
    // Starts from the background context, not the request's, so the job outlives the call that
    // launched it. That is also why the author has to be attached again.
    auto [base, cancel] = withCancel(Context::background());
    Context jctx = withValue(base, kAutorMCP, autor);
    auto job = std::make_shared<mcpJob>();
    {
        // The job enters the table before its task starts, so cancelAll can already find it. Ids
        // follow the counter: when seq goes from 4 to 5, the job is "t5".
        std::lock_guard lk(mu);
        seq++;
        job->ID = "t" + std::to_string(seq);
        job->Kind = kind;
        job->Title = title;
        job->Started = Time::now();
        job->cancel = cancel;
        jobs[job->ID] = job;
    }
    bool started = tareas_.Go(jctx, [this, job, cancel, work = std::move(work)](const Context& jctx) {
        Result<Json> r = fail("falla interna");
        try {
            // Runs without holding mu, because setProgress takes that lock and would deadlock if
            // the work reported progress.
            r = work(jctx, *job);
        } catch (const std::exception& e) {
            r = fail(Errorf("falla interna: %v", std::string(e.what())));
        }
        {
            std::lock_guard lk(mu);
            job->Finished = Time::now();
            if (!r) {
                // Read before cancel() is called below; afterwards the context would be done in
                // every case and plain errors would look like cancellations. Work that succeeds
                // despite a cancellation still ends as "listo".
                bool cancelled = jctx.done();
                job->Status = cancelled ? "cancelado" : "error";
                job->Error = cancelled ? "cancelado" : r.error().text();
            } else {
                job->Status = "listo";
                job->Result_ = std::move(*r);
                job->Progress = 1;
            }
            job->done = true;
        }
        cancel();
        job->doneCv.notify_all();
    });
    // The task was refused, so its lambda will not settle the job. Closing it here keeps waitJob
    // from waiting out its full time.
    if (!started) {
        std::lock_guard lk(mu);
        job->Finished = Time::now();
        job->Status = "cancelado";
        job->Error = kCerrando;
        job->done = true;
        cancel();
    }
    return job;
}

void mcpServer::setProgress(mcpJob& job, double x) {
    std::lock_guard lk(mu);
    // Progress never moves back: after 0.6, a report of 0.4 is ignored.
    if (x > job.Progress) job.Progress = x;
}

Contenido mcpServer::waitJob(const std::shared_ptr<mcpJob>& job, double seconds) {
    // Written as a negation so that NaN, like negatives, becomes a zero wait.
    if (!(seconds > 0)) seconds = 0;
    if (seconds > esperaMaxima) seconds = esperaMaxima;
    std::unique_lock lk(mu);
    // The wait releases mu, letting the task finish meanwhile. Running out of time is no error:
    // the job's current state is reported.
    job->doneCv.wait_for(lk, std::chrono::duration<double>(seconds), [&] { return job->done; });
    // Copied field by field under the lock, since a condition variable makes the struct
    // noncopyable. The JSON is then built without blocking other jobs.
    mcpJob c;
    c.ID = job->ID;
    c.Kind = job->Kind;
    c.Title = job->Title;
    c.Status = job->Status;
    c.Progress = job->Progress;
    c.Result_ = job->Result_;
    c.Error = job->Error;
    c.Started = job->Started;
    lk.unlock();
    // Progress is rounded down to hundredths, so 0.999 shows as 0.99 and not as finished.
    std::vector<std::pair<std::string, Json>> m{
        {"trabajo", c.ID},
        {"tipo", c.Kind},
        {"titulo", c.Title},
        {"estado", c.Status},
        {"avance", std::floor(c.Progress * 100) / 100},
        {"segundos", int64_t(std::trunc(Time::now().sub(c.Started)))},
    };
    if (c.Status == "en_curso")
        m.emplace_back("nota", "Sigue en segundo plano. Consulta con la herramienta «trabajo» y este id.");
    if (c.Result_) m.emplace_back("resultado", *c.Result_);
    if (!c.Error.empty()) m.emplace_back("error", c.Error);
    return {mcpText(jsonMap(std::move(m)))};
}

// Only signals the jobs; each one's status changes later, when its own task ends.
void mcpServer::cancelAll() {
    std::lock_guard lk(mu);
    for (auto& [id, j] : jobs) {
        if (j->cancel) j->cancel();
    }
}

// Call it without holding mu, which tasks need in order to finish.
bool mcpServer::waitTasks(double seconds) {
    return tareas_.Wait(seconds);
}

}  // namespace studio
