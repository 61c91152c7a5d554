/*
 * Runs an httplib server on its own thread and sends each request it handles through one path:
 * copy it, record it, pick a route, then send the scripted or computed answer. The test's thread
 * edits routes and reads the record while server threads use them, so both sit behind the mutex in
 * Impl. The constructor returns only when the server is running, and the destructor wakes delayed
 * answers before stopping and joining.
 */
#include "support/fake_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <stdexcept>

#include "base/json.h"

namespace studio::testing {

bool FakeRequest::hasHeader(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (asciiEqualFold(k, name)) return true;
    }
    return false;
}

namespace {

struct Route {
    std::string method;
    std::string path;
    std::deque<FakeResponse> answers;
    std::function<FakeResponse(const FakeRequest&)> fn;

    bool prefix() const { return !path.empty() && path.back() == '*'; }
    bool matches(const std::string& m, const std::string& p) const {
        if (method != "*" && method != m) return false;
        if (prefix()) return p.starts_with(std::string_view(path).substr(0, path.size() - 1));
        return p == path;
    }
};

// httplib passes connection facts as headers of its own.
bool pseudoHeader(const std::string& k) {
    return k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT";
}

}  // namespace

// The mutex mu guards stopping, routes and seen. It is not recursive, so nothing that holds it may
// call back into the server's public methods.
struct FakeServer::Impl {
    httplib::Server svr;
    mutable std::mutex mu;
    std::condition_variable cv;  // wakes delayed answers when the server stops
    bool stopping = false;
    std::vector<Route> routes;
    std::vector<FakeRequest> seen;

    // The answer for a request: the exact route first, else the longest prefix.
    std::optional<FakeResponse> answer(const FakeRequest& r) {
        // A route's function is copied out and called after the lock is released, so it may itself
        // call script() or requests() without deadlock, and a slow one does not hold up other
        // requests.
        std::function<FakeResponse(const FakeRequest&)> fn;
        {
            std::lock_guard lk(mu);
            Route* best = nullptr;
            for (auto& rt : routes) {
                // A HEAD request matches routes scripted for GET as well as those scripted for
                // HEAD.
                if (!rt.matches(r.method == "HEAD" ? "GET" : r.method, r.path) && !rt.matches(r.method, r.path))
                    continue;
                if (!best || (best->prefix() && (!rt.prefix() || rt.path.size() > best->path.size()))) best = &rt;
            }
            if (!best) return std::nullopt;
            if (best->fn) {
                fn = best->fn;
            } else {
                if (best->answers.empty()) return std::nullopt;
                FakeResponse a = best->answers.front();
                // The last answer is kept for repeats: a script of 500 then 200 gives 500, 200,
                // 200 and so on.
                if (best->answers.size() > 1) best->answers.pop_front();
                return a;
            }
        }
        return fn(r);
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        FakeRequest r;
        r.method = req.method;
        r.path = req.path;
        r.target = req.target;
        size_t q = req.target.find('?');
        if (q != std::string::npos) r.query = req.target.substr(q + 1);
        for (const auto& [k, v] : req.headers) {
            // Dropping these leaves the headers the client sent, so tests can compare them.
            if (!pseudoHeader(k)) r.headers.emplace_back(k, v);
        }
        r.body = req.body;
        for (const auto& [name, f] : req.files) r.files.push_back({f.name, f.filename, f.content_type, f.content});
        {
            std::lock_guard lk(mu);
            // Recorded before the answer is chosen, so a request that gets 501, or is still
            // waiting out its delay, already shows in requests().
            seen.push_back(r);
        }
        auto a = answer(r);
        if (!a) {
            res.status = 501;
            res.set_content("fake server: nothing scripted for " + r.method + " " + r.path, "text/plain");
            return;
        }
        if (a->delay > 0) {
            std::unique_lock lk(mu);
            // The wait gives up the mutex, so other requests go on meanwhile, and it ends early
            // when the destructor sets stopping.
            cv.wait_for(lk, std::chrono::duration<double>(a->delay), [&] { return stopping; });
        }
        res.status = a->status;
        for (const auto& [k, v] : a->headers) res.set_header(k, v);
        if (a->cut) {
            std::string half = a->body.substr(0, a->body.size() / 2);
            // The promised length is one more than the body, so even an empty body arrives short.
            // A body of 10 bytes announces 11 and sends 5 before the connection closes.
            res.set_content_provider(a->body.size() + 1, a->contentType,
                                     [half](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == 0 && !half.empty()) sink.write(half.data(), half.size());
                                         return false;  // closes the connection mid-answer
                                     });
            return;
        }
        if (a->size > 0) {
            res.set_content_provider(size_t(a->size), a->contentType,
                                     [](size_t offset, size_t length, httplib::DataSink& sink) {
                                         static const std::string chunk(size_t(1) << 16, 'x');
                                         (void)offset;
                                         // httplib calls again with the new offset until the
                                         // promised size is sent: 100000 bytes go as 65536 and
                                         // then 34464.
                                         return sink.write(chunk.data(), std::min(length, chunk.size()));
                                     });
            return;
        }
        res.set_content(a->body, a->contentType);
    }
};

FakeServer::FakeServer() : impl_(std::make_unique<Impl>()) {
    auto& svr = impl_->svr;
    // Only SO_REUSEADDR: with SO_REUSEPORT two servers could share one port.
    svr.set_socket_options([](socket_t s) {
        int yes = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    auto h = [this](const httplib::Request& req, httplib::Response& res) { impl_->serve(req, res); };
    // httplib hands HEAD requests to the Get handlers, so HEAD needs no registration of its own.
    svr.Get(".*", h);
    svr.Post(".*", h);
    svr.Put(".*", h);
    svr.Patch(".*", h);
    svr.Delete(".*", h);
    svr.Options(".*", h);
    // Binding here rather than on the thread makes port_ known, and a failure to bind throwable,
    // before the thread exists.
    port_ = svr.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake server: no free port on 127.0.0.1");
    thread_ = std::thread([this] { impl_->svr.listen_after_bind(); });
    // stop() does nothing before the server runs, so a quick destructor would wait forever.
    while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeServer::~FakeServer() {
    {
        std::lock_guard lk(impl_->mu);
        // Set under the mutex so that a delayed answer cannot test the flag, miss the notify and
        // then sleep out its full delay, which would hold up the join.
        impl_->stopping = true;
    }
    impl_->cv.notify_all();
    impl_->svr.stop();
    if (thread_.joinable()) thread_.join();
}

void FakeServer::script(std::string method, std::string path, FakeResponse r) {
    std::lock_guard lk(impl_->mu);
    for (auto& rt : impl_->routes) {
        if (rt.method == method && rt.path == path) {
            // Scripting a route that had a function drops the function. Routes merge only when
            // method and path text are equal, so "*" and "GET" on one path stay separate.
            rt.fn = nullptr;
            rt.answers.push_back(std::move(r));
            return;
        }
    }
    impl_->routes.push_back(Route{std::move(method), std::move(path), {std::move(r)}, nullptr});
}

void FakeServer::handle(std::string method, std::string path, std::function<FakeResponse(const FakeRequest&)> fn) {
    std::lock_guard lk(impl_->mu);
    for (auto& rt : impl_->routes) {
        if (rt.method == method && rt.path == path) {
            // Earlier answers are discarded, so a later script() on this route starts afresh.
            rt.answers.clear();
            rt.fn = std::move(fn);
            return;
        }
    }
    impl_->routes.push_back(Route{std::move(method), std::move(path), {}, std::move(fn)});
}

std::vector<FakeRequest> FakeServer::requests() const {
    std::lock_guard lk(impl_->mu);
    return impl_->seen;
}

size_t FakeServer::count() const {
    std::lock_guard lk(impl_->mu);
    return impl_->seen.size();
}

void FakeServer::clearRequests() {
    std::lock_guard lk(impl_->mu);
    impl_->seen.clear();
}

}  // namespace studio::testing
