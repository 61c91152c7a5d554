#pragma once
// The owner of a service's background tasks: each task runs on a thread of
// its own under a context the owner cancels, the owner counts them, and it
// joins every one before it goes, so that no task outlives the service whose
// members it reaches. A service declares its Tareas last, so that it goes
// first and the members its tasks use are still there while they end.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"

namespace studio {

// What a service answers for work asked of it once its owner was cancelled.
inline constexpr const char* kCerrando = "el programa se está cerrando";

class Tareas {
public:
    // Tasks run under a child of parent (background when none is given).
    explicit Tareas(const Context& parent = Context::background());
    // The same with a name, which the shutdown's log gives for an owner
    // whose tasks outlast its limit ("exportaciones").
    explicit Tareas(std::string nombre, const Context& parent = Context::background());
    // Cancel, then Wait without a limit.
    ~Tareas();
    Tareas(const Tareas&) = delete;
    Tareas& operator=(const Tareas&) = delete;

    // Runs fn on a new thread of its own with the owner's context (ended by
    // Cancel); what escapes fn is caught and dropped, as a task reports its
    // own failures. False, and nothing run, once Cancel was called.
    bool Go(std::function<void(const Context&)> fn);
    // The same under a context of the caller's that ends with the owner's as
    // well (ctx: a job's own cancel).
    bool Go(const Context& ctx, std::function<void(const Context&)> fn);
    // Ends the owner's context: running tasks are told to stop and no new
    // one starts.
    void Cancel();
    // Waits until no task runs, at most seconds (a negative number: as long
    // as it takes), and joins the ended ones; true when none runs.
    bool Wait(double seconds = -1);
    // How many tasks run now.
    int Running() const;
    // The owner's context, which Cancel ends.
    const Context& context() const { return ctx_; }
    const std::string& nombre() const { return nombre_; }

    // Cancels every owner, then waits for them under one limit of seconds
    // shared by all (a negative number: as long as it takes); the names of
    // those whose tasks still run after it.
    static std::vector<std::string> CancelAndWait(const std::vector<Tareas*>& owners, double seconds);

private:
    void start(const Context& ctx, std::function<void(const Context&)> fn);
    // Joins the threads of the tasks that ended; under mu_.
    std::vector<std::thread> takeEnded();

    std::string nombre_;
    Context ctx_ = Context::background();
    CancelFunc cancel_;
    mutable std::mutex mu_;
    std::condition_variable idle_;
    bool closed_ = false;
    uint64_t next_ = 0;
    int running_ = 0;
    std::map<uint64_t, std::thread> threads_;
    std::vector<uint64_t> ended_;
};

}  // namespace studio
