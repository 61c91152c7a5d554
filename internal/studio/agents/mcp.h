#pragma once
// The agent tool runner: the tools of the tool table run through it, for
// the stdio tool server of the console tool (author "Claude") and for the
// chat link of the desktop program (author "RaviDOR"). It gives every call
// a bounded context carrying the author, reads arguments leniently, wraps
// results as content items, runs console words through the command engine,
// and keeps the background jobs of the long tools.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "agents/cli.h"
#include "base/contenido.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/tareas.h"
#include "base/timeutil.h"

namespace studio {

class App;

// The arguments of one call: a JSON object (an empty one when none came).
struct mcpArgs {
    Json v = Json::object();

    const Json* get(std::string_view name) const;
    bool has(std::string_view name) const { return get(name) != nullptr; }
    // Text trimmed; a boolean "true"/"false"; a number in its shortest
    // decimal form without exponent; "" for anything else.
    std::string str(std::string_view name) const;
    // A number, or a text read as one (a comma is the decimal point); def otherwise.
    double num(std::string_view name, double def) const;
    // str, or "falta «name»" when that is empty.
    Result<std::string> need(std::string_view name) const;
    // true, "true", "si" or "sí" exactly.
    bool flag(std::string_view name) const;
};

// The words of one command, built so that an agent's value can never turn
// into an option: positional words and option values are kept apart, and
// the engine receives them already split.
struct cliCall {
    std::vector<std::string> words;
    cliArgs opts;

    cliCall() = default;
    cliCall(std::initializer_list<std::string> ws) : words(ws) {}
    cliCall& word(std::string w) {
        words.push_back(std::move(w));
        return *this;
    }
    cliCall& opt(const std::string& name, std::string value) {
        opts.add(name, std::move(value));
        return *this;
    }
    cliCall& sw(const std::string& name) { return opt(name, "true"); }
};

// For each name whose str is not empty, that option with that value.
void optFlags(cliCall& c, const mcpArgs& a, const std::vector<std::string>& names);

// Content items (mcpText, mcpImage: base/contenido.h).
using Contenido = std::vector<Json>;

// One background job.
struct mcpJob {
    std::string ID, Kind, Title;
    std::string Status = "en_curso";
    double Progress = 0;
    std::optional<Json> Result_;
    std::string Error;
    Time Started, Finished;
    CancelFunc cancel;
    bool done = false;
    std::condition_variable doneCv;  // with the runner's mu
};

class mcpServer;
using mcpHandler = std::function<Result<Contenido>(const Context&, mcpServer&, const mcpArgs&)>;
using AppFactory = std::function<Result<std::shared_ptr<App>>()>;

class mcpServer {
public:
    mcpServer(std::string autor, AppFactory newApp) : autor(std::move(autor)), newApp(std::move(newApp)) {}

    std::string autor;  // "" stands for "Claude"
    std::mutex outMu;
    std::function<void(std::string_view)> out;  // the stdio server's writer
    std::mutex mu;
    std::map<std::string, std::shared_ptr<mcpJob>> jobs;
    int64_t seq = 0;
    AppFactory newApp;
    // The longest wait of waitJob; a setting so that tests need not wait it out.
    double esperaMaxima = 50;

    // Runs a tool: 600 s, the author in the context, a fault caught as "falla interna: %v".
    Result<Contenido> callContext(const Context& parent, std::string_view tool, const mcpArgs& args);
    // Runs a tool's handler the same way.
    Result<Contenido> callHandler(const Context& parent, const mcpHandler& h, const mcpArgs& args);

    // Console words on an App from the factory, under the call context.
    Result<Json> cli(const Context& ctx, const cliCall& c);
    Result<Contenido> textCLI(const Context& ctx, const cliCall& c);

    using Work = std::function<Result<Json>(const Context&, mcpJob&)>;
    std::shared_ptr<mcpJob> startJob(const std::string& kind, const std::string& title, Work work);
    void setProgress(mcpJob& job, double x);
    Contenido waitJob(const std::shared_ptr<mcpJob>& job, double seconds);
    // Cancels every job (the end of the stdio server's input).
    void cancelAll();
    // Waits up to seconds for every job task to end; false when some still run.
    bool waitTasks(double seconds);

private:
    // Last: it goes first, joining the jobs while what they use is here.
    Tareas tareas_{"trabajos"};
};

// The project tools.
Result<Contenido> toolProyectoVer(const Context& ctx, mcpServer& s, const mcpArgs& a);
Result<Contenido> toolProyectoOps(const Context& ctx, mcpServer& s, const mcpArgs& a);

// ---- the tool table ------------------------------------------------------------------

struct mcpParam {
    std::string name, type, description;
    bool required = false;
    std::vector<std::string> allowed;
    std::string items;
};

struct mcpTool {
    std::string name, title, description;
    bool readOnly = false;
    std::vector<mcpParam> params;
    mcpHandler handler;

    // The tool's input schema for "tools/list".
    Json schema() const;
};

// The 24 tools, in their fixed order.
const std::vector<mcpTool>& mcpTools();
const mcpTool* findTool(std::string_view name);

// ---- the stdio tool server -----------------------------------------------------------

// The longest line the server reads; a longer one is refused and skipped.
inline constexpr size_t kMaxLineaMCP = 64u << 20;

// Serves the tool protocol on the input until it ends; 0.
int RunMCP(int inFd, int outFd);
// The same with the runner given (tests), and the longest line.
int serveMCP(mcpServer& s, int inFd, size_t maxLine = kMaxLineaMCP);

}  // namespace studio
