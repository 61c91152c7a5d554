#include "base/tareas.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>

namespace studio {

Tareas::Tareas(const Context& parent) : Tareas(std::string(), parent) {}

Tareas::Tareas(std::string nombre, const Context& parent) : nombre_(std::move(nombre)) {
    auto [ctx, cancel] = withCancel(parent);
    ctx_ = ctx;
    cancel_ = cancel;
}

Tareas::~Tareas() {
    Cancel();
    Wait(-1);
}

bool Tareas::Go(std::function<void(const Context&)> fn) {
    return Go(ctx_, std::move(fn));
}

bool Tareas::Go(const Context& ctx, std::function<void(const Context&)> fn) {
    std::vector<std::thread> ended;
    {
        std::lock_guard lk(mu_);
        if (closed_) return false;
        ended = takeEnded();
    }
    for (auto& t : ended) t.join();
    // The task's context ends with the caller's and with the owner's. A
    // context holds its parent weakly: the task holds the caller's, so that
    // the caller's cancel still reaches it once the caller's copy is gone.
    auto [both, cancel] = withCancel(ctx);
    uint64_t reg = ctx_.onDone(cancel);
    start(both, [fn = std::move(fn), cancel, reg, owner = ctx_, parent = ctx](const Context& c) {
        fn(c);
        owner.removeOnDone(reg);
        cancel();
    });
    return true;
}

void Tareas::start(const Context& ctx, std::function<void(const Context&)> fn) {
    std::unique_lock lk(mu_);
    uint64_t id = next_++;
    running_++;
    auto run = [this, id, ctx, fn = std::move(fn)] {
        try {
            fn(ctx);
        } catch (...) {
            // A task reports its own failures; one that escapes ends it alone.
        }
        std::lock_guard l(mu_);
        ended_.push_back(id);
        running_--;
        idle_.notify_all();
    };
    try {
        // Under the lock: the task cannot record its end before its thread is here.
        threads_.emplace(id, std::thread(run));
        return;
    } catch (const std::system_error&) {
    }
    lk.unlock();
    run();  // no thread to be had: run here rather than dropped
}

std::vector<std::thread> Tareas::takeEnded() {
    std::vector<std::thread> out;
    for (uint64_t id : ended_) {
        auto it = threads_.find(id);
        if (it == threads_.end()) continue;
        out.push_back(std::move(it->second));
        threads_.erase(it);
    }
    ended_.clear();
    return out;
}

void Tareas::Cancel() {
    {
        std::lock_guard lk(mu_);
        closed_ = true;
    }
    cancel_();
}

bool Tareas::Wait(double seconds) {
    std::vector<std::thread> ended;
    bool none;
    {
        std::unique_lock lk(mu_);
        auto all = [&] { return running_ == 0; };
        if (seconds < 0) {
            idle_.wait(lk, all);
        } else {
            idle_.wait_for(lk, std::chrono::duration<double>(seconds), all);
        }
        none = all();
        ended = takeEnded();
    }
    for (auto& t : ended) t.join();
    return none;
}

std::vector<std::string> Tareas::CancelAndWait(const std::vector<Tareas*>& owners, double seconds) {
    for (Tareas* t : owners)
        if (t) t->Cancel();
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::string> left;
    for (Tareas* t : owners) {
        if (!t) continue;
        double rest = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
        if (!t->Wait(seconds < 0 ? -1 : std::max(0.0, rest))) left.push_back(t->nombre_);
    }
    return left;
}

int Tareas::Running() const {
    std::lock_guard lk(mu_);
    return running_;
}

}  // namespace studio
