#pragma once
// Cancellation and deadlines for long work, after Go's context: every
// outside call and every process run takes one. A Context is a cheap
// handle; cancelling a parent cancels its children.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace studio {

class Context {
public:
    // The root that is never cancelled.
    static Context background();

    bool done() const;
    // Nothing while running; kCanceled ("context canceled") or
    // kDeadlineExceeded ("context deadline exceeded") once done.
    Result<void> err() const;
    // The deadline on the steady clock (monotonicSeconds), if any.
    std::optional<double> deadline() const;
    // Seconds left before the deadline (infinity without one).
    double remaining() const;

    // Waits up to `seconds`; false when the context ended first.
    bool sleep(double seconds) const;
    // Blocks until done.
    void wait() const;

    // Runs fn once when the context ends (at once when it already has, on
    // the caller's thread). The id removes it again.
    uint64_t onDone(std::function<void()> fn) const;
    void removeOnDone(uint64_t id) const;
    // The value that withValue put under key on this context or one it
    // descends from (the nearest wins); nullptr when there is none.
    const std::any* value(std::string_view key) const;

    struct State;

private:
    using Values = std::map<std::string, std::any, std::less<>>;
    explicit Context(std::shared_ptr<State> s, std::shared_ptr<const Values> v = {})
        : s_(std::move(s)), v_(std::move(v)) {}
    std::shared_ptr<State> s_;
    std::shared_ptr<const Values> v_;  // shared, never changed once made
    friend std::pair<Context, std::function<void()>> withCancel(const Context&);
    friend std::pair<Context, std::function<void()>> withDeadline(const Context&, double);
    friend Context withValue(const Context&, std::string, std::any);
};

using CancelFunc = std::function<void()>;

std::pair<Context, CancelFunc> withCancel(const Context& parent);
// deadlineAt is on the steady clock (monotonicSeconds()).
std::pair<Context, CancelFunc> withDeadline(const Context& parent, double deadlineAt);
std::pair<Context, CancelFunc> withTimeout(const Context& parent, double seconds);
// The same context (it ends with its parent) carrying one more value, which
// every context derived from it sees too (Go's context.WithValue).
Context withValue(const Context& parent, std::string key, std::any value);

// Cancels on destruction: `auto [ctx, cancel] = withTimeout(...); CancelOnExit c{cancel};`
struct CancelOnExit {
    CancelFunc fn;
    ~CancelOnExit() {
        if (fn) fn();
    }
};

}  // namespace studio
