#pragma once
// A fake outside service for tests: an HTTP server on 127.0.0.1 at a free
// port that records every request and answers from a script.
//
//   FakeServer fake;
//   fake.script("POST", "/v2/generations", FakeResponse::json(200, R"({"id":42})"));
//   fake.script("GET", "/v2/generations/*", FakeResponse::json(404, "{}"));
//   ... point the client at fake.url() ...
//   EXPECT_EQ(fake.requests().at(0).header("Authorization"), "Bearer k");
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/httpclient.h"

namespace studio::testing {

struct FakeRequest {
    std::string method;
    std::string path;   // without the query
    std::string query;  // the raw query text, without "?"
    std::string target;  // the request target as sent, escapes kept
    HttpHeaders headers;
    std::string body;  // empty for multipart bodies, which arrive parsed in `files`
    struct File {
        std::string name, filename, contentType, content;
    };
    std::vector<File> files;
    std::string header(std::string_view name) const { return headerValue(headers, name); }
    bool hasHeader(std::string_view name) const;
};

struct FakeResponse {
    int status = 200;
    std::string body{};
    std::string contentType = "application/json";
    HttpHeaders headers{};
    double delay = 0;  // seconds to wait before answering
    bool cut = false;  // send the headers and half the body, then close the connection
    // When set, the body is this many bytes of "x" made as they are sent
    // (a large answer without holding it in memory); body is then unused.
    int64_t size = 0;

    static FakeResponse json(int status, std::string body) { return FakeResponse{status, std::move(body)}; }
    static FakeResponse text(int status, std::string body) {
        return FakeResponse{status, std::move(body), "text/plain; charset=utf-8"};
    }
};

class FakeServer {
public:
    FakeServer();  // listening once constructed
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Appends an answer to the script of a route. A path ending in "*" matches
    // every path with that prefix (the longest such route wins; an exact path
    // before any prefix); the method "*" matches every method. A route gives
    // its answers in order and repeats its last one. A request that matches
    // no route gets 501.
    void script(std::string method, std::string path, FakeResponse r);
    // A route answered by a function (replaces the route's script).
    void handle(std::string method, std::string path, std::function<FakeResponse(const FakeRequest&)> fn);

    std::vector<FakeRequest> requests() const;
    size_t count() const;
    // Forgets the requests seen so far (the script stays).
    void clearRequests();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace studio::testing
