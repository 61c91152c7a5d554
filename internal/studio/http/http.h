#pragma once
// The HTTP layer under the loopback server: a request and a response as the
// handlers see them, and the listener that carries them (cpp-httplib does the
// sockets and the protocol; routing is ours, see router.h).
//
// Every connection runs on a thread of its own, so a handler that waits for
// minutes (a folder picker, a long generation) never holds up the others.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace httplib {
struct Request;
struct Response;
class ContentReader;
class Server;
}  // namespace httplib

namespace studio {

// Header names compare without regard to case; a name may hold several values.
class HeaderList {
public:
    // The first value, empty when absent.
    std::string get(std::string_view name) const;
    bool has(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;
    // Replaces every earlier value.
    void set(std::string_view name, std::string_view value);
    void add(std::string_view name, std::string_view value);
    void del(std::string_view name);
    const std::vector<std::pair<std::string, std::string>>& all() const { return items_; }

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

class Request {
public:
    Request(const httplib::Request& req, const httplib::ContentReader* reader, Context ctx);

    const std::string& method() const { return method_; }
    // The decoded path ("/api/projects/x").
    const std::string& path() const { return path_; }
    // The query string as sent, without "?".
    const std::string& rawQuery() const { return rawQuery_; }
    const std::string& host() const { return host_; }
    const HeaderList& headers() const { return headers_; }
    std::string header(std::string_view name) const { return headers_.get(name); }
    // The first value of a query parameter, empty when absent.
    std::string query(std::string_view key) const;
    // Every query parameter, decoded, sorted by key.
    const std::multimap<std::string, std::string>& queryValues() const { return params_; }
    // A wildcard of the route's pattern ("{id}" gives pathValue("id")).
    std::string pathValue(std::string_view name) const;
    void setPathValues(std::map<std::string, std::string> v) { pathValues_ = std::move(v); }

    // Cancelled when the server shuts down.
    const Context& context() const { return ctx_; }

    // The body limit of the route (bytes); readBody and readAll honour it.
    int64_t bodyLimit() const { return bodyLimit_; }
    void setBodyLimit(int64_t n) { bodyLimit_ = n; }
    // The declared length of the body, -1 when not declared (chunked).
    int64_t contentLength() const { return contentLength_; }

    // Reads at most max bytes of the body; what lies beyond is left unread and
    // simply looks like the end of the body. The body can be read once.
    Result<std::string> readUpTo(int64_t max);
    // Hands the body over in pieces as it arrives; fn returns false to stop.
    // Fails when the connection breaks before the body's end.
    Result<void> stream(const std::function<bool(std::string_view)>& fn);
    // Whether the body was read to its end (or there is none).
    bool bodyDone() const { return bodyDone_; }
    // Reads and drops what is left of the body, up to max bytes; false when
    // more remains (the connection is then closed after the answer).
    bool discardBody(int64_t max);

private:
    std::string method_, path_, rawQuery_, host_;
    HeaderList headers_;
    std::multimap<std::string, std::string> params_;
    std::map<std::string, std::string> pathValues_;
    Context ctx_;
    int64_t bodyLimit_ = 0;
    int64_t contentLength_ = -1;
    const httplib::ContentReader* reader_ = nullptr;
    std::string preread_;  // a body that the HTTP layer read before routing
    bool hasPreread_ = false;
    bool bodyStarted_ = false;
    bool bodyDone_ = false;
    int64_t bytesRead_ = 0;
};

// Streams content: called with the offset and length wanted, writes through
// `write` and returns false on failure.
using ContentWriter = std::function<bool(int64_t offset, int64_t length,
                                         const std::function<bool(const char*, size_t)>& write)>;

class Response {
public:
    HeaderList& header() { return headers_; }
    void setHeader(std::string_view name, std::string_view value) { headers_.set(name, value); }
    // Sends the status (once; later calls are ignored, as the first one won).
    void writeHeader(int status);
    // Appends to the body (sending 200 first when no status was sent).
    void write(std::string_view data);
    // The body is `length` bytes produced by `writer` while the answer goes out.
    void stream(int64_t length, ContentWriter writer);
    // A body of unknown length, sent in chunks: produce writes all of it
    // through `write` and returns false on failure.
    void streamUnsized(std::function<bool(const std::function<bool(const char*, size_t)>& write)> produce);

    int status() const { return status_ == 0 ? 200 : status_; }
    bool wroteHeader() const { return status_ != 0; }
    const std::string& body() const { return body_; }

    // Copies the answer into the HTTP layer.
    void finish(httplib::Response& out, bool head) const;

private:
    HeaderList headers_;
    int status_ = 0;
    std::string body_;
    int64_t streamLength_ = -1;
    ContentWriter writer_;
    std::function<bool(const std::function<bool(const char*, size_t)>&)> unsized_;
};

using HttpHandler = std::function<void(Response&, Request&)>;

// The time a request's headers may take as a whole (10 s), and the most
// connections waiting for or reading a request's headers at once (128; one
// more ends the one that waited longest): process-wide settings that tests
// lower.
void setHeaderLimit(double seconds);
void setMaxWaiting(int n);

// The listener and its serving loop.
class HttpServer {
public:
    explicit HttpServer(HttpHandler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port (0: a free port chosen by the system) without
    // SO_REUSEPORT, so that a port in use is refused; returns the port.
    Result<int> bind(const std::string& host, int port);
    // Serves on a thread of its own until shutdown; onError hears of an end
    // that shutdown did not cause.
    void start(std::function<void(const Error&)> onError);
    // Stops accepting, ends idle connections and waits up to `seconds` for
    // the requests under way.
    void shutdown(double seconds);
    // Connections being served now.
    int active() const;

    struct Shared;

private:
    std::shared_ptr<Shared> s_;
};

}  // namespace studio
