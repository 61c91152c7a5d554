#include "http/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

void Response::streamUnsized(std::function<bool(const std::function<bool(const char*, size_t)>&)> produce) {
    writeHeader(200);
    unsized_ = std::move(produce);
}

void Response::finish(httplib::Response& out, bool head) const {
    out.status = status();
    out.headers.clear();
    bool streaming = streamLength_ >= 0 || unsized_;
    for (const auto& [k, v] : headers_.all()) {
        // The HTTP layer writes the length itself; the type goes with the stream.
        if (asciiEqualFold(k, "Content-Length")) continue;
        if (streaming && asciiEqualFold(k, "Content-Type")) continue;
        out.set_header(k, v);
    }
    if (streaming) {
        std::string type = headers_.get("Content-Type");
        if (type.empty()) type = "application/octet-stream";
        if (unsized_ && !head) {
            auto produce = unsized_;
            out.set_chunked_content_provider(type, [produce](size_t, httplib::DataSink& sink) {
                bool ok = produce([&](const char* d, size_t n) { return sink.write(d, n); });
                if (ok) sink.done();
                return ok;
            });
            return;
        }
        if (unsized_) {
            out.set_header("Content-Type", type);
            return;
        }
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

std::atomic<double> gHeaderLimit{10};
std::atomic<int> gMaxWaiting{128};

// Connections are aged by the order they were accepted in (their threads
// may start in any order) and, for a later request on one of them, by when
// that request began to be awaited.
std::atomic<uint64_t> gTurn{0};
thread_local uint64_t tAcceptTurn = 0;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One connection as the serving loop sees it. While it waits for a request
// or reads one up to its handler it counts among the waiting connections,
// which are bounded: a new one beyond the bound ends the one that has waited
// longest, so that clients who never finish their headers cannot crowd out
// the program's own requests.
struct Conexion {
    int fd;
    uint64_t seq = 0;
    std::atomic<bool> ended{false};
    std::atomic<int64_t> deadlineMs{0};  // of the headers; 0 once they are in
};

class Waiting {
public:
    void enter(Conexion* c, uint64_t turn) {
        std::lock_guard lk(mu_);
        c->seq = turn;
        waiting_[c->seq] = c;
        while (int(waiting_.size()) > gMaxWaiting.load()) {
            auto oldest = waiting_.begin();
            Conexion* o = oldest->second;
            waiting_.erase(oldest);
            o->ended = true;
            // Its own thread notices and closes it; the descriptor stays
            // open until then, so this reaches that connection alone.
            ::shutdown(o->fd, SHUT_RDWR);
        }
    }
    // Whether it was still among the waiting (and not ended).
    bool leave(Conexion* c) {
        std::lock_guard lk(mu_);
        return waiting_.erase(c->seq) > 0;
    }

private:
    std::mutex mu_;
    std::map<uint64_t, Conexion*> waiting_;  // by age
};

// The socket under httplib's request reader: reads are buffered, and until
// the handler starts the headers must all have come by their deadline, not
// merely each piece within the read limit.
class ConexionStream : public httplib::Stream {
public:
    ConexionStream(Conexion& c, int readLimitMs, int64_t writeLimitMs)
        : c_(c), readLimitMs_(readLimitMs), writeLimitMs_(writeLimitMs) {}

    bool is_readable() const override { return buffered() || waitFor(POLLIN, readWait()); }
    // Bytes of the next request already read with the last one.
    bool buffered() const { return pos_ < len_; }
    bool is_writable() const override { return !c_.ended && waitFor(POLLOUT, writeLimitMs_); }
    ssize_t read(char* ptr, size_t size) override {
        if (pos_ == len_) {
            if (!waitFor(POLLIN, readWait())) return -1;
            ssize_t n;
            do {
                n = ::recv(c_.fd, buf_, sizeof buf_, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            pos_ = 0;
            len_ = size_t(n);
        }
        size_t n = std::min(size, len_ - pos_);
        std::memcpy(ptr, buf_ + pos_, n);
        pos_ += n;
        return ssize_t(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do {
            n = ::send(c_.fd, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    int socket() const override { return c_.fd; }

private:
    Conexion& c_;
    int readLimitMs_;
    int64_t writeLimitMs_;
    char buf_[4096];
    size_t pos_ = 0, len_ = 0;

    int64_t readWait() const {
        if (c_.deadlineMs == 0) return readLimitMs_;
        return std::min<int64_t>(readLimitMs_, std::max<int64_t>(0, c_.deadlineMs - nowMs()));
    }
    bool waitFor(short events, int64_t ms) const {
        if (c_.ended) return false;
        pollfd p{c_.fd, events, 0};
        int64_t until = nowMs() + ms;
        for (;;) {
            int r = ::poll(&p, 1, int(std::min<int64_t>(std::max<int64_t>(0, until - nowMs()), 1 << 30)));
            if (r < 0 && errno == EINTR) continue;
            return r > 0 && !c_.ended;
        }
    }
    void address(bool local, std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        int r = local ? ::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&a), &n)
                      : ::getpeername(c_.fd, reinterpret_cast<sockaddr*>(&a), &n);
        if (r != 0) return;
        char text[INET6_ADDRSTRLEN] = {};
        if (a.ss_family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
            ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            port = ntohs(v4->sin_port);
        } else if (a.ss_family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            port = ntohs(v6->sin6_port);
        }
        ip = text;
    }
};

// The library listens with a backlog of 5, which drops connections that
// arrive together (a page loading its files); its listener is reachable from
// a subclass, where the backlog is raised once bound. The subclass also
// serves each connection itself (see Conexion).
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

private:
    Waiting waiting_;

    bool process_and_close_socket(int sock) override {
        Conexion c{sock};
        const int readLimitMs = int(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
        const int64_t writeLimitMs = int64_t(write_timeout_sec_) * 1000 + write_timeout_usec_ / 1000;
        bool ok = false;
        ConexionStream strm(c, readLimitMs, writeLimitMs);
        for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != -1; left--) {
            waiting_.enter(&c, left == keep_alive_max_count_ && tAcceptTurn ? tAcceptTurn : ++gTurn);
            c.deadlineMs = 0;
            if (!strm.buffered() && !nextRequest(c)) break;
            c.deadlineMs = nowMs() + int64_t(gHeaderLimit.load() * 1000);
            bool closed = false;
            // Once its headers are in, a request has its time and no longer waits.
            ok = process_request(strm, left == 1, closed, [&](httplib::Request&) {
                c.deadlineMs = 0;
                waiting_.leave(&c);
            });
            waiting_.leave(&c);
            if (!ok || closed || c.ended) break;
        }
        waiting_.leave(&c);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    // Waits for the first byte of the next request, within the keep-alive
    // time, checking now and then whether the server still runs.
    bool nextRequest(Conexion& c) {
        int64_t until = nowMs() + int64_t(keep_alive_timeout_sec_) * 1000;
        pollfd p{c.fd, POLLIN, 0};
        while (!c.ended && svr_sock_ != -1) {
            int64_t left = until - nowMs();
            if (left <= 0) return false;
            int r = ::poll(&p, 1, int(std::min<int64_t>(left, 100)));
            if (r < 0 && errno != EINTR) return false;
            if (r > 0) return !c.ended;
        }
        return false;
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
        if (cr && hr.is_multipart_form_data()) {
            // The library would parse a form body itself and keep it in
            // memory; the routes read it as a stream (the request keeps the
            // header as sent).
            mreq.headers.erase("Content-Type");
            mreq.headers.emplace("Content-Type", "application/octet-stream");
        }
        Response res;
        try {
            handler(res, req);
        } catch (const std::exception& e) {
            logError("servidor: %s %s: %s", req.method(), req.path(), std::string(e.what()));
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
        uint64_t turn = ++gTurn;
        auto run = [self, fn = std::move(fn), turn] {
            tAcceptTurn = turn;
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

void setHeaderLimit(double seconds) { gHeaderLimit.store(seconds); }
void setMaxWaiting(int n) { gMaxWaiting.store(n); }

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
    // Each read of a body waits up to 10 s (the headers have their own limit
    // as a whole, see Conexion); answers may take their time.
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
