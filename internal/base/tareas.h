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
#include <thread>
#include <vector>

#include "base/context.h"

namespace studio {

class Tareas {
public:
    // Tasks run under a child of parent (background when none is given).
    explicit Tareas(const Context& parent = Context::background());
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

private:
    void start(const Context& ctx, std::function<void(const Context&)> fn);
    // Joins the threads of the tasks that ended; under mu_.
    std::vector<std::thread> takeEnded();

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
