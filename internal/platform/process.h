#pragma once
// Child processes: the one way the studio starts another program.
//
//   ProcessSpec spec{.path = "ffprobe", .args = {"-v", "error", file}};
//   ProcessResult r = runProcess(ctx, spec);          // blocking, output collected
//   if (!r.ok()) ... r.status.error(), r.err ...
//
//   spec.out = Output::lines([&](std::string_view l) { ... });  // streamed
//   Process p = TRY(startProcess(ctx, spec));          // a handle
//   ... p.writeStdin(...); KillTree(&p); p.wait();
//
// Programs are started from an argument vector, never through a shell. Each
// child leads its own process group, so that ending it (KillTree, a cancelled
// Context) ends whatever it started as well. A child whose spec asks for the
// tie (atarAlPrograma) and that starts while the child-process flag is on
// dies with the program, and so does everything it started: it runs under a
// small supervisor that leads its group, learns from the kernel when the
// program dies however it dies (SIGKILL included) and then kills the whole
// group, and that otherwise passes signals on and ends as the program it runs
// ended. The group is also killed when the program exits or gets SIGTERM,
// SIGINT or SIGHUP.
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace studio {

// One line of a child's output, without its line end ("\n" or "\r\n").
using LineFunc = std::function<void(std::string_view line)>;

// What the child reads on its standard input.
struct Input {
    enum class Kind { Null, Text, Pipe, Inherit };
    Kind kind = Kind::Null;
    std::string text;

    static Input none() { return {}; }  // /dev/null
    // The text, then end of input.
    static Input fromText(std::string t) { return {Kind::Text, std::move(t)}; }
    // A pipe the caller writes through Process::writeStdin and closes with closeStdin.
    static Input pipe() { return {Kind::Pipe, {}}; }
    static Input inherit() { return {Kind::Inherit, {}}; }
};

// Where one of the child's outputs goes.
struct Output {
    enum class Kind { Collect, Discard, Inherit, Lines, Bytes };
    Kind kind = Kind::Collect;
    LineFunc onLine;
    size_t maxLine = 0;  // Lines: a longer line is skipped whole (0: no bound)

    static Output collect() { return {}; }  // kept whole in memory
    static Output discard() { return {Kind::Discard, {}, 0}; }
    static Output inherit() { return {Kind::Inherit, {}, 0}; }
    // Each line handed over as it comes (on the process's reader thread), not kept;
    // a last line without a line end is handed over too.
    static Output lines(LineFunc fn) { return {Kind::Lines, std::move(fn), 0}; }
    // The same, skipping each line longer than maxLine bytes while reading
    // on, so that a child writing one endless line never grows the program.
    static Output lines(LineFunc fn, size_t maxLine) { return {Kind::Lines, std::move(fn), maxLine}; }
    // The bytes as they are read, in pieces of any size (on the process's
    // reader thread), not kept: raw output such as samples.
    static Output bytes(LineFunc fn) { return {Kind::Bytes, std::move(fn), 0}; }
};

struct ProcessSpec {
    std::string path;                        // a path, or a name looked up on the search path
    std::vector<std::string> args;           // the arguments after the program's name
    std::string dir;                         // working folder; empty: the program's own
    std::map<std::string, std::string> env;  // set on top of the inherited environment
    std::vector<std::string> unsetEnv;       // removed from it
    Input in;
    Output out;
    Output err;
    bool atarAlPrograma = false;  // tie the child to the program (see above)
    // The child leads a session of its own (and so its group), away from the
    // program's terminal: an app the person opens from the studio, which
    // outlives it.
    bool sesionPropia = false;
    // Once the Context has ended the child, how many seconds more its outputs
    // may take to close: a process that left the tree may still hold them.
    // Then they are closed unread and wait answers. Negative: until they close.
    double esperaSalida = -1;
};

// The detail of an error of a child that ended badly ("exit status 1", "signal: killed").
struct ExitDetail : ErrorDetail {
    int code = -1;   // exit code, -1 when a signal ended it
    int signal = 0;  // the signal that ended it, 0 when it exited
};
inline constexpr ErrorKind kExitError{"exit error"};

class Process {
public:
    Process() = default;
    Process(Process&&) noexcept = default;
    Process& operator=(Process&& o) noexcept;
    // A child that was neither waited for nor detached is ended with its
    // descendants and reaped here.
    ~Process();

    explicit operator bool() const { return s_ != nullptr; }
    pid_t pid() const;

    // For Input::pipe(). Blocks while the pipe is full.
    Result<void> writeStdin(std::string_view data);
    void closeStdin();

    // Waits until the child has ended and its outputs are closed, then reaps
    // it. Nothing on exit code 0; else "exit status N", "signal: killed", or
    // the Context's error when the Context ended it. Later calls give the
    // same answer.
    Result<void> wait();
    // The child has ended (it may not be reaped yet).
    bool exited() const;
    // After wait: the exit code (-1 when a signal ended it).
    int exitCode() const;
    // After wait: the collected outputs (Output::collect()).
    const std::string& outText() const;
    const std::string& errText() const;

    // Gives up the handle: a background task reaps the child when it ends.
    void detach();

    struct State;

private:
    explicit Process(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::shared_ptr<State> s_;
    friend Result<Process> startProcess(const Context&, ProcessSpec);
    friend Result<void> KillTree(Process*);
};

// Starts the child. Fails at once when the Context has ended, the program is
// not found ("exec: \"x\": executable file not found in $PATH"), the working
// folder cannot be entered ("chdir /x: ...") or the program cannot be run
// ("fork/exec /x: ..."). Ending the Context kills the child's whole tree.
Result<Process> startProcess(const Context& ctx, ProcessSpec spec);

struct ProcessResult {
    Result<void> status;  // the start error, or what wait answered
    std::string out;      // collected standard output (what came before a failure too)
    std::string err;      // collected error output
    int exitCode = -1;
    bool ok() const { return status.has_value(); }
};
// startProcess and wait in one call.
ProcessResult runProcess(const Context& ctx, ProcessSpec spec);

// Ends the child and all its descendants: its process group, and the
// descendants that left that group, found by their parents in /proc. No
// process: nothing. A child that was already reaped is never signalled (its
// number may belong to another process by now): that gives an error.
Result<void> KillTree(Process* p);

// The full path of a program name on the search path (a name with a slash
// is taken as it is, when it is an executable file).
Result<std::string> lookPath(const std::string& name);

// Whether this program runs as root.
bool runsAsRoot();
// The same run with the administrator's rights, through pkexec and the
// program's full path: pkexec asks the person for the password in a dialog
// of the desktop and passes no environment on. Fails when pkexec or the
// program is not on the search path.
Result<ProcessSpec> throughPkexec(ProcessSpec spec);

// The process-wide child-process flag: switched on once by the desktop
// program's start-up; the console programs leave it off, so their children
// outlive them.
void setAtarActivo(bool on);
bool atarActivo();

// The search path comes from the environment here; there is nothing to
// reload, so the program's PATH stays as it is.
void RefreshPath();

}  // namespace studio
