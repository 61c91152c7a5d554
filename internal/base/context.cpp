/*
 * Implements contexts as handles to a shared State that ends once, in finish. A cancel function,
 * the deadline thread or the parent's end leads there, and each child hooks onto its parent with
 * onDone, so an end spreads down the tree. The timer, the cancel functions and the parent's
 * callbacks hold weak references, so none of them keeps an abandoned context alive.
 */
#include "base/context.h"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <queue>
#include <thread>

#include "base/timeutil.h"

namespace studio {

struct Context::State {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool settled = false;  // done and every onDone callback has run
    // Null until done. Only the address is kept, so the kind must outlive the state.
    const ErrorKind* why = nullptr;
    std::optional<double> deadline;
    std::map<uint64_t, std::function<void()>> callbacks;
    uint64_t nextID = 1;
    // The registration of this context with its parent, removed when it ends first.
    std::weak_ptr<State> parent;
    uint64_t parentReg = 0;

    // The first call wins and fixes the reason; later ones return at once.
    void finish(const ErrorKind& kind) {
        std::map<uint64_t, std::function<void()>> run;
        std::shared_ptr<State> p;
        uint64_t reg = 0;
        {
            std::lock_guard lk(mu);
            if (done) return;
            done = true;
            why = &kind;
            // Taken out under the lock and run outside it, so a callback may use this context.
            // From here on removeOnDone can no longer stop them.
            run.swap(callbacks);
            p = parent.lock();
            reg = parentReg;
        }
        if (p && reg) {
            // Taken after the own mutex is released: parent and child are never locked together
            // here, so the two directions cannot deadlock.
            std::lock_guard lk(p->mu);
            p->callbacks.erase(reg);
        }
        for (auto& [id, fn] : run) fn();
        // Waiters wake only after the callbacks ran, so a wait that returns
        // sees their effects (a killed process, a closed connection).
        {
            std::lock_guard lk(mu);
            settled = true;
        }
        cv.notify_all();
    }
};

namespace {

// One thread fires every deadline of the process.
class DeadlineTimer {
public:
    static DeadlineTimer& get() {
        // Never destroyed, because the detached thread goes on using its members.
        static DeadlineTimer* t = new DeadlineTimer();  // lives for the whole process
        return *t;
    }
    void add(double at, std::weak_ptr<Context::State> s) {
        {
            std::lock_guard lk(mu_);
            q_.push({at, std::move(s)});
        }
        // The new deadline may come before the one the thread is sleeping towards.
        cv_.notify_all();
    }

private:
    struct Entry {
        double at;
        std::weak_ptr<Context::State> s;
        // With std::greater this puts the earliest deadline on top of the queue.
        bool operator>(const Entry& o) const { return at > o.at; }
    };
    DeadlineTimer() {
        std::thread([this] { loop(); }).detach();
    }
    void loop() {
        std::unique_lock lk(mu_);
        for (;;) {
            if (q_.empty()) {
                cv_.wait(lk);
                continue;
            }
            double now = monotonicSeconds();
            if (q_.top().at > now) {
                cv_.wait_for(lk, std::chrono::duration<double>(q_.top().at - now));
                continue;
            }
            auto e = q_.top();
            q_.pop();
            // Released while finish runs, since a callback may create a context with a deadline
            // and so need this mutex in add.
            lk.unlock();
            // A context cancelled earlier keeps its entry until this moment; finish then finds it
            // done, or the weak reference is empty.
            if (auto s = e.s.lock()) s->finish(kDeadlineExceeded);
            lk.lock();
        }
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> q_;
};

}  // namespace

Context Context::background() {
    static auto root = std::make_shared<State>();
    return Context(root);
}

bool Context::done() const {
    std::lock_guard lk(s_->mu);
    return s_->done;
}

Result<void> Context::err() const {
    std::lock_guard lk(s_->mu);
    if (!s_->done) return {};
    return fail(Error(s_->why->name, *s_->why));
}

std::optional<double> Context::deadline() const {
    std::lock_guard lk(s_->mu);
    return s_->deadline;
}

double Context::remaining() const {
    auto d = deadline();
    if (!d) return std::numeric_limits<double>::infinity();
    // Negative once the deadline has passed.
    return *d - monotonicSeconds();
}

bool Context::sleep(double seconds) const {
    std::unique_lock lk(s_->mu);
    auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                        std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    s_->cv.wait_until(lk, until, [&] { return s_->settled; });
    // Tests done, not settled: a sleep that times out while callbacks are still running also
    // returns false.
    return !s_->done;
}

void Context::wait() const {
    std::unique_lock lk(s_->mu);
    s_->cv.wait(lk, [&] { return s_->settled; });
}

uint64_t Context::onDone(std::function<void()> fn) const {
    {
        std::lock_guard lk(s_->mu);
        if (!s_->done) {
            uint64_t id = s_->nextID++;
            s_->callbacks.emplace(id, std::move(fn));
            return id;
        }
    }
    // Already ended: fn runs now on the caller's thread. The 0 returned is never a real id, as
    // those start at 1.
    fn();
    return 0;
}

void Context::removeOnDone(uint64_t id) const {
    std::lock_guard lk(s_->mu);
    s_->callbacks.erase(id);
}

std::pair<Context, CancelFunc> withCancel(const Context& parent) {
    auto s = std::make_shared<Context::State>();
    {
        std::lock_guard lk(parent.s_->mu);
        // Copied for deadline() and remaining(); the parent's end, not a timer entry of its own,
        // enforces it.
        s->deadline = parent.s_->deadline;
    }
    std::weak_ptr<Context::State> weak = s;
    s->parent = parent.s_;
    uint64_t reg = parent.onDone([weak, p = std::weak_ptr<Context::State>(parent.s_)] {
        auto child = weak.lock();
        auto par = p.lock();
        if (!child) return;
        // The child takes over the parent's reason, so a parent's expired deadline shows as such
        // below; kCanceled serves if the parent is gone.
        const ErrorKind* why = &kCanceled;
        if (par) {
            std::lock_guard lk(par->mu);
            if (par->why) why = par->why;
        }
        child->finish(*why);
    });
    {
        std::lock_guard lk(s->mu);
        s->parentReg = reg;
    }
    CancelFunc cancel = [weak] {
        if (auto c = weak.lock()) c->finish(kCanceled);
    };
    return {Context(s, parent.v_), cancel};
}

std::pair<Context, CancelFunc> withDeadline(const Context& parent, double deadlineAt) {
    auto [ctx, cancel] = withCancel(parent);
    bool later = false;
    {
        std::lock_guard lk(ctx.s_->mu);
        // With a parent deadline of 100, asking for 130 keeps 100, while asking for 70 stores 70
        // and needs its own timer.
        if (ctx.s_->deadline && *ctx.s_->deadline <= deadlineAt) {
            later = true;  // the parent's deadline comes first and already applies
        } else {
            ctx.s_->deadline = deadlineAt;
        }
    }
    if (!later) {
        if (deadlineAt <= monotonicSeconds()) {
            // A deadline already past ends the context before it is returned, without waiting for
            // the timer thread.
            ctx.s_->finish(kDeadlineExceeded);
        } else {
            DeadlineTimer::get().add(deadlineAt, ctx.s_);
        }
    }
    return {ctx, cancel};
}

std::pair<Context, CancelFunc> withTimeout(const Context& parent, double seconds) {
    return withDeadline(parent, monotonicSeconds() + seconds);
}

const std::any* Context::value(std::string_view key) const {
    if (!v_) return nullptr;
    auto it = v_->find(key);
    return it == v_->end() ? nullptr : &it->second;
}

Context withValue(const Context& parent, std::string key, std::any value) {
    // The map is copied, so the parent does not see the new key; the state is shared, so both end
    // together.
    auto v = parent.v_ ? std::make_shared<Context::Values>(*parent.v_) : std::make_shared<Context::Values>();
    (*v)[std::move(key)] = std::move(value);
    return Context(parent.s_, std::move(v));
}

}  // namespace studio
