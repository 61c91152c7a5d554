/*
 * Provides both ends of a loopback HTTP test. On the client side a Call is turned into request
 * text, sent over a plain socket, read until the server closes and parsed into an HttpAnswer, with
 * no HTTP library to tidy up what was sent or received. On the server side LiveServer binds a free
 * port, builds the server for it and only then begins to serve.
 */
#include "support/http_test.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "app/app.h"
#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"

namespace testsupport {

namespace {
bool sameName(const std::string& a, const std::string& b) {
    return studio::toLowerASCII(a) == studio::toLowerASCII(b);
}
}  // namespace

std::string HttpAnswer::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (sameName(k, name)) return v;
    }
    return "";
}

bool HttpAnswer::has(const std::string& name) const { return count(name) > 0; }

int HttpAnswer::count(const std::string& name) const {
    int n = 0;
    // The comparison adds 0 or 1, so a header sent twice, such as Set-Cookie, counts as 2, while
    // header() gives just the first value.
    for (const auto& kv : headers) n += sameName(kv.first, name);
    return n;
}

HttpAnswer rawHttp(int port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("connect");
    }
    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could kill the test process.
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may answer and close before taking everything
        sent += size_t(n);
    }

    std::string raw;
    char buf[65536];
    while (true) {
        // Only a close or an error ends this loop, so a connection the server keeps open would
        // block here.
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        raw.append(buf, size_t(n));
    }
    ::close(fd);

    HttpAnswer a;
    size_t end = raw.find("\r\n\r\n");
    // Without a complete header block the answer keeps status 0, which a test can tell from a real
    // reply.
    if (end == std::string::npos) return a;
    auto lines = studio::split(raw.substr(0, end), "\r\n");
    if (lines.empty()) return a;
    auto first = studio::split(lines[0], " ");
    if (first.size() >= 2) a.status = std::stoi(first[1]);
    for (size_t i = 1; i < lines.size(); i++) {
        size_t colon = lines[i].find(':');
        if (colon == std::string::npos) continue;
        a.headers.emplace_back(lines[i].substr(0, colon), studio::trimSpace(lines[i].substr(colon + 1)));
    }
    std::string rest = raw.substr(end + 4);
    bool head = request.starts_with("HEAD ");
    // A HEAD answer may announce the length of a body that is not sent, so the body stays empty.
    if (head) return a;
    if (studio::contains(studio::toLowerASCII(a.header("Transfer-Encoding")), "chunked")) {
        size_t p = 0;
        while (p < rest.size()) {
            size_t eol = rest.find("\r\n", p);
            if (eol == std::string::npos) break;
            // Sizes are hexadecimal, and stoul stops at a ";" that begins an extension. In
            // "5\r\nhello\r\n0\r\n\r\n" the size line ends at 1, the data starts at 3, and p moves
            // to 1 + 2 + 5 + 2 = 10, where size 0 ends the body.
            size_t n = std::stoul(rest.substr(p, eol - p), nullptr, 16);
            if (n == 0) break;
            a.body += rest.substr(eol + 2, n);
            p = eol + 2 + n + 2;
        }
    } else if (a.has("Content-Length")) {
        a.body = rest.substr(0, std::stoul(a.header("Content-Length")));
    } else {
        a.body = rest;
    }
    return a;
}

HttpAnswer call(int port, const Call& c) {
    std::string req = c.method + " " + c.target + " HTTP/1.1\r\n";
    req += "Host: " + (c.host.empty() ? "127.0.0.1:" + std::to_string(port) : c.host) + "\r\n";
    for (const auto& [k, v] : c.headers) req += k + ": " + v + "\r\n";
    // POST and PUT state a length even when it is 0, so the server knows that no body follows.
    if (!c.body.empty() || c.method == "POST" || c.method == "PUT")
        req += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
    req += "Connection: close\r\n\r\n";
    req += c.body;
    return rawHttp(port, req);
}

LiveServer::LiveServer(studio::App* app, std::function<void(studio::Server&)> setup)
    : LiveServer(app ? studio::serviciosDe(*app) : studio::Servicios{}, std::move(setup)) {}

// The handler uses server_, which is still null when http_ is built. That holds because requests
// are served only from start(), after the server is made and setup has run; keep that order.
LiveServer::LiveServer(studio::Servicios svc, std::function<void(studio::Server&)> setup)
    : http_([this](studio::Response& w, studio::Request& r) { server_->ServeHTTP(w, r); }) {
    auto port = http_.bind("127.0.0.1", 0);
    if (!port) throw std::runtime_error(port.error().text());
    port_ = *port;
    token_ = studio::randHex(24);
    // A chat link given a data folder but no port is on the port this server got.
    if (!svc.chat.datos.empty() && svc.chat.puertoPedido == 0) svc.chat.puertoPedido = port_;
    server_ = studio::NewServer(svc, token_, port_);
    if (setup) setup(*server_);
    http_.start(nullptr);
}

// Serving stops before the members go. Being declared after server_, http_ is also destroyed
// before it, so the handler's target outlives the listener.
LiveServer::~LiveServer() { http_.shutdown(2); }

// The closing newline is part of the body, so tests can compare the whole text exactly.
std::string errBody(const std::string& text) {
    return "{\"error\":" + studio::jsonQuote(text) + "}\n";
}

}  // namespace testsupport
