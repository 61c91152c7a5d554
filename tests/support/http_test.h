#pragma once
// Real HTTP on loopback for the tests: a raw client that sends exactly the
// bytes it is given, and a running loopback server on a free port.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/http.h"
#include "app/app.h"
#include "server/server.h"

namespace testsupport {

struct HttpAnswer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(const std::string& name) const;
    bool has(const std::string& name) const;
    int count(const std::string& name) const;
};

// Sends the request text to 127.0.0.1:port and reads the answer to the end
// of the connection (the request should say "Connection: close").
HttpAnswer rawHttp(int port, const std::string& request);

struct Call {
    std::string method = "GET";
    std::string target = "/";
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    std::string host{};  // empty: "127.0.0.1:<port>"
};
// One request on its own connection.
HttpAnswer call(int port, const Call& c);
// The body of a route's error answer with this text (writeErr).
std::string errBody(const std::string& text);
inline HttpAnswer get(int port, const std::string& target,
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
    return call(port, Call{"GET", target, std::move(headers), "", ""});
}

// The loopback server on a free port, as the program runs it: the listener is
// opened first, then the server is made for its port. setup may add routes
// before the first request can come.
class LiveServer {
public:
    explicit LiveServer(studio::App* app = nullptr, std::function<void(studio::Server&)> setup = {});
    // Over services chosen by the test.
    explicit LiveServer(studio::Servicios svc, std::function<void(studio::Server&)> setup = {});
    ~LiveServer();
    studio::Server& server() { return *server_; }
    int port() const { return port_; }
    const std::string& token() const { return token_; }

private:
    std::unique_ptr<studio::Server> server_;
    studio::HttpServer http_;
    int port_ = 0;
    std::string token_;
};

}  // namespace testsupport
