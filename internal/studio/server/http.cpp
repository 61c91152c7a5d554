#include "server/http.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/timeutil.h"

namespace studio {

// ---- headers ----------------------------------------------------------------

std::string HeaderList::get(std::string_view name) const {
    for (const auto& [k, v] : items_) {
        if (asciiEqualFold(k, name)) return v;
    }
    return "";
}

bool HeaderList::has(std::string_view name) const {
    for (const auto& kv : items_) {
        if (asciiEqualFold(kv.first, name)) return true;
    }
    return false;
}

std::vector<std::string> HeaderList::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : items_) {
        if (asciiEqualFold(k, name)) out.push_back(v);
    }
    return out;
}

void HeaderList::set(std::string_view name, std::string_view value) {
    del(name);
    add(name, value);
}

void HeaderList::add(std::string_view name, std::string_view value) { items_.emplace_back(name, value); }

void HeaderList::del(std::string_view name) {
    std::erase_if(items_, [&](const auto& kv) { return asciiEqualFold(kv.first, name); });
}

// ---- request ----------------------------------------------------------------

Request::Request(const httplib::Request& req, const httplib::ContentReader* reader, Context ctx)
    : method_(req.method), path_(req.path), ctx_(std::move(ctx)), reader_(reader) {
    size_t q = req.target.find('?');
    if (q != std::string::npos) rawQuery_ = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) headers_.add(k, v);
    // One Host header, or none at all: two of them name no host.
    if (req.get_header_value_count("Host") == 1) host_ = req.get_header_value("Host");
    params_ = req.params;
    bool chunked = contains(toLowerASCII(req.get_header_value("Transfer-Encoding")), "chunked");
    if (req.has_header("Content-Length")) {
        contentLength_ = int64_t(req.get_header_value<uint64_t>("Content-Length"));
    }
    if (!reader_) {
        // The HTTP layer already read whatever body came with this method.
        preread_ = req.body;
        hasPreread_ = true;
        bodyDone_ = true;
        if (contentLength_ < 0 && !chunked) contentLength_ = int64_t(preread_.size());
    } else if (!chunked && contentLength_ <= 0) {
        // Without a length and without chunks a request has no body.
        contentLength_ = 0;
        bodyDone_ = true;
    }
}

std::string Request::query(std::string_view key) const {
    auto it = params_.find(std::string(key));
    return it == params_.end() ? "" : it->second;
}

std::string Request::pathValue(std::string_view name) const {
    auto it = pathValues_.find(std::string(name));
    return it == pathValues_.end() ? "" : it->second;
}

Result<std::string> Request::readUpTo(int64_t max) {
    std::string out;
    if (max < 0) max = 0;
    if (hasPreread_) {
        if (bodyStarted_) return out;
        bodyStarted_ = true;
        out = preread_.substr(0, size_t(std::min<int64_t>(max, int64_t(preread_.size()))));
        return out;
    }
    TRY(stream([&](std::string_view piece) {
        size_t room = size_t(max) - out.size();
        out.append(piece.substr(0, room));
        return out.size() < size_t(max);
    }));
    return out;
}

Result<void> Request::stream(const std::function<bool(std::string_view)>& fn) {
    if (hasPreread_) {
        if (!bodyStarted_ && !preread_.empty()) fn(preread_);
        bodyStarted_ = true;
        return {};
    }
    if (bodyStarted_ || bodyDone_) return {};
    bodyStarted_ = true;
    bool stopped = false;
    bool ok = (*reader_)([&](const char* data, size_t n) {
        bytesRead_ += int64_t(n);
        if (!fn(std::string_view(data, n))) {
            stopped = true;
            return false;
        }
        return true;
    });
    if (stopped) {
        // Stopping on the very last piece still leaves the connection clean.
        if (contentLength_ >= 0 && bytesRead_ >= contentLength_) bodyDone_ = true;
        return {};
    }
    if (!ok) return fail(std::string("unexpected EOF"));
    bodyDone_ = true;
    return {};
}

bool Request::discardBody(int64_t max) {
    if (bodyDone_) return true;
    if (bodyStarted_) return false;  // stopped half way: what is left cannot be read any more
    if (contentLength_ > max) return false;
    int64_t seen = 0;
    bool over = false;
    bodyStarted_ = true;
    bool ok = (*reader_)([&](const char*, size_t n) {
        seen += int64_t(n);
        if (seen > max) over = true;
        return !over;
    });
    bodyDone_ = ok && !over;
    return bodyDone_;
}

// ---- response ---------------------------------------------------------------

void Response::writeHeader(int status) {
    if (status_ == 0) status_ = status;
}

void Response::write(std::string_view data) {
    writeHeader(200);
    body_.append(data);
}

void Response::stream(int64_t length, ContentWriter writer) {
    writeHeader(200);
    streamLength_ = length;
    writer_ = std::move(writer);
}

void Response::finish(httplib::Response& out, bool head) const {
    out.status = status();
    out.headers.clear();
    bool streaming = streamLength_ >= 0;
    for (const auto& [k, v] : headers_.all()) {
        // The HTTP layer writes the length itself; the type goes with the stream.
        if (asciiEqualFold(k, "Content-Length")) continue;
        if (streaming && asciiEqualFold(k, "Content-Type")) continue;
        out.set_header(k, v);
    }
    if (streaming) {
        std::string type = headers_.get("Content-Type");
        if (type.empty()) type = "application/octet-stream";
        if (head || streamLength_ == 0) {
            // HEAD: the length is announced, nothing is produced.
            out.set_content_provider(size_t(streamLength_), type,
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        ContentWriter w = writer_;
        out.set_content_provider(size_t(streamLength_), type,
                                 [w](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return w(int64_t(offset), int64_t(length), [&](const char* d, size_t n) {
                                         return sink.write(d, n);
                                     });
                                 });
        return;
    }
    out.body = body_;
}

// ---- server -----------------------------------------------------------------

namespace {

// One thread per connection instead of the library's small pool: a request
// may wait for minutes and must not hold up the others.
class ThreadPerConnection : public httplib::TaskQueue {
public:
    explicit ThreadPerConnection(std::function<void(std::function<void()>)> spawn) : spawn_(std::move(spawn)) {}
    void enqueue(std::function<void()> fn) override { spawn_(std::move(fn)); }
    // Connections still under way are awaited by HttpServer::shutdown, with its limit.
    void shutdown() override {}

private:
    std::function<void(std::function<void()>)> spawn_;
};

// The library's default also sets SO_REUSEPORT, which lets a second program
// bind the same port and so defeats the check that the port is free.
void socketOptions(int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    int no = 0;
    setsockopt(sock, SOL_SOCKET, SO_REUSEPORT, &no, sizeof no);
    fcntl(sock, F_SETFD, FD_CLOEXEC);
}

constexpr int64_t kDrainLimit = 256 << 10;

// The library listens with a backlog of 5, which drops connections that
// arrive together (a page loading its files); its listener is reachable from
// a subclass, where the backlog is raised once bound.
class LoopbackHttplib : public httplib::Server {
public:
    void widenBacklog() {
        int fd = svr_sock_;
        if (fd >= 0) ::listen(fd, SOMAXCONN);
    }
    // A listener that was bound but never served is closed here; stop() only
    // acts on a serving loop.
    void closeUnserved() {
        int fd = svr_sock_.exchange(-1);
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

struct HttpServer::Shared : std::enable_shared_from_this<HttpServer::Shared> {
    HttpHandler handler;
    LoopbackHttplib svr;
    Context base = Context::background();
    CancelFunc cancelBase;
    std::mutex mu;
    std::condition_variable cv;
    int active = 0;
    std::thread serving;
    bool started = false;
    bool serveDone = false;
    std::atomic<bool> stopping{false};
    Result<void> serveResult;

    void handle(const httplib::Request& hr, httplib::Response& hw, const httplib::ContentReader* cr) {
        auto& mreq = const_cast<httplib::Request&>(hr);
        // Ranges are answered by serveContent for files alone; the library
        // would cut every answer by them.
        mreq.ranges.clear();
        auto [ctx, cancel] = withCancel(base);
        CancelOnExit c{cancel};
        Request req(hr, cr, ctx);
        Response res;
        try {
            handler(res, req);
        } catch (const std::exception& e) {
            logf("servidor: %s %s: %s", req.method(), req.path(), std::string(e.what()));
            res = Response();
            res.setHeader("Content-Type", "text/plain; charset=utf-8");
            res.writeHeader(500);
            res.write("error interno\n");
        }
        if (!req.bodyDone() && !req.discardBody(kDrainLimit)) {
            // The rest of the body was not read: this connection cannot carry
            // another request.
            mreq.headers.erase("Connection");
            mreq.headers.emplace("Connection", "close");
        }
        res.finish(hw, hr.method == "HEAD");
    }

    void spawn(std::function<void()> fn) {
        {
            std::lock_guard lk(mu);
            active++;
        }
        auto self = shared_from_this();
        auto run = [self, fn = std::move(fn)] {
            fn();
            std::lock_guard lk(self->mu);
            self->active--;
            self->cv.notify_all();
        };
        try {
            std::thread(run).detach();
        } catch (const std::system_error&) {
            run();  // no thread to be had: serve it here rather than drop it
        }
    }
};

HttpServer::HttpServer(HttpHandler handler) : s_(std::make_shared<Shared>()) {
    s_->handler = std::move(handler);
    auto [ctx, cancel] = withCancel(Context::background());
    s_->base = ctx;
    s_->cancelBase = cancel;
    Shared* s = s_.get();
    auto& svr = s_->svr;
    std::weak_ptr<Shared> weak = s_;
    svr.new_task_queue = [weak]() -> httplib::TaskQueue* {
        return new ThreadPerConnection([weak](std::function<void()> fn) {
            if (auto sh = weak.lock()) sh->spawn(std::move(fn));
        });
    };
    svr.set_socket_options(socketOptions);
    svr.set_tcp_nodelay(true);
    // Request headers must arrive within 10 s; answers may take their time.
    svr.set_read_timeout(10, 0);
    svr.set_write_timeout(24 * 3600, 0);
    svr.set_keep_alive_max_count(size_t(1) << 30);
    svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("error interno\n", "text/plain; charset=utf-8");
    });
    const char* all = "[\\s\\S]*";
    svr.Get(all, [s](const httplib::Request& r, httplib::Response& w) { s->handle(r, w, nullptr); });
    svr.Options(all, [s](const httplib::Request& r, httplib::Response& w) { s->handle(r, w, nullptr); });
    auto withBody = [s](const httplib::Request& r, httplib::Response& w, const httplib::ContentReader& cr) {
        s->handle(r, w, &cr);
    };
    svr.Post(all, withBody);
    svr.Put(all, withBody);
    svr.Patch(all, withBody);
    svr.Delete(all, withBody);
}

HttpServer::~HttpServer() { shutdown(0); }

Result<int> HttpServer::bind(const std::string& host, int port) {
    errno = 0;
    if (port == 0) {
        int got = s_->svr.bind_to_any_port(host);
        if (got > 0) {
            s_->svr.widenBacklog();
            return got;
        }
    } else if (s_->svr.bind_to_port(host, port)) {
        s_->svr.widenBacklog();
        return port;
    }
    int e = errno ? errno : EADDRINUSE;
    return fail(Sprintf("listen tcp %s:%d: bind: %s", host, port, errnoText(e)));
}

void HttpServer::start(std::function<void(const Error&)> onError) {
    std::lock_guard lk(s_->mu);
    if (s_->started) return;
    s_->started = true;
    s_->serving = std::thread([s = s_, onError = std::move(onError)] {
        bool ok = s->svr.listen_after_bind();
        {
            std::lock_guard lk(s->mu);
            s->serveDone = true;
            s->cv.notify_all();
        }
        if (!ok && !s->stopping && onError) onError(Error("accept: el servidor dejó de escuchar"));
    });
}

void HttpServer::shutdown(double seconds) {
    auto& s = *s_;
    if (s.stopping.exchange(true)) return;
    s.cancelBase();
    {
        std::unique_lock lk(s.mu);
        if (s.started) {
            // stop() acts only once the loop runs; keep asking until it ended.
            while (!s.serveDone) {
                lk.unlock();
                s.svr.stop();
                lk.lock();
                s.cv.wait_for(lk, std::chrono::milliseconds(10), [&] { return s.serveDone; });
            }
        }
    }
    if (s.serving.joinable()) s.serving.join();
    if (!s.started) s.svr.closeUnserved();
    std::unique_lock lk(s.mu);
    s.cv.wait_for(lk, std::chrono::duration<double>(seconds), [&] { return s.active == 0; });
}

int HttpServer::active() const {
    std::lock_guard lk(s_->mu);
    return s_->active;
}

}  // namespace studio
