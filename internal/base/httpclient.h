#pragma once
// The one HTTP client of the program, over libcurl. Every outside call goes
// through `send` with a Context: cancelling it or reaching its deadline aborts
// the transfer at once. Redirects are followed (at most 10, http and https
// only) unless the request says not to, answers are decompressed, proxies come from the environment except
// for loopback addresses.
//
//   HttpRequest req{.method = "POST", .url = base + "/v1/assets", .body = form.body()};
//   req.headers.push_back({"Content-Type", form.contentType()});
//   req.maxBody = 8 << 20;
//   auto resp = TRY(client.send(ctx, req));
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/strings.h"

namespace studio {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The status line of an answer as HTTP names it ("404 Not Found"), or the
// bare number for a status without a reason here.
std::string statusLine(int status);

// The first value of a header (names compared without regard to case); empty when absent.
std::string headerValue(const HttpHeaders& headers, std::string_view name);

// Query values encoded as Go's url.Values.Encode writes them: sorted by key,
// "k=v" joined by "&".
std::string encodeQuery(const std::vector<std::pair<std::string, std::string>>& values);

struct HttpResponse;

struct HttpRequest {
    std::string method = "GET";
    std::string url{};
    HttpHeaders headers{};
    std::string body{};  // sent for every method but GET and HEAD
    // Most bytes of the answer kept; a longer answer is cut there and marked
    // truncated (0: no limit).
    size_t maxBody = 0;
    // When set, the answer's bytes go here as they arrive instead of into
    // HttpResponse::body; an error stops the transfer and is returned.
    std::function<Result<void>(std::string_view)> sink{};
    // Called once with the answer's status, headers and address reached
    // before its first body byte (a download's declared length or its type);
    // an error stops the transfer.
    std::function<Result<void>(const HttpResponse&)> onAnswer{};
    // False: a redirect is the answer, so that what the request carries (a
    // bearer token, a one-time code) goes to the address asked and nowhere else.
    bool followRedirects = true;
    // True: straight to the address, never through a proxy of the environment.
    bool noProxy = false;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;  // of the last answer when redirects were followed
    std::string url;      // the address finally reached, after redirects
    std::string body;
    bool truncated = false;  // the answer was longer than maxBody
    std::string header(std::string_view name) const { return headerValue(headers, name); }
};

class HttpClient {
public:
    // timeoutSeconds bounds each whole exchange, reading included (0: none).
    explicit HttpClient(double timeoutSeconds = 0) : timeout_(timeoutSeconds) {}
    double timeout() const { return timeout_; }

    // Any status is an answer; only a failed exchange is an error, written as
    // `Post "http://host/path": reason`. A cancelled or expired context gives
    // an error of kind kCanceled or kDeadlineExceeded, and so does the client's
    // own time-out (kDeadlineExceeded).
    Result<HttpResponse> send(const Context& ctx, const HttpRequest& req) const;

    // The client shared by callers that bring none: no time-out.
    static std::shared_ptr<const HttpClient> shared();

private:
    double timeout_;
};

// A multipart/form-data body, laid out as Go's mime/multipart writes it.
class MultipartForm {
public:
    MultipartForm();  // a random boundary
    explicit MultipartForm(std::string boundary) : boundary_(std::move(boundary)) {}

    const std::string& boundary() const { return boundary_; }
    std::string contentType() const { return "multipart/form-data; boundary=" + boundary_; }

    // One part with its headers in the given order. Line breaks in header
    // values are dropped, so that no value can start a header or a part of its own.
    void addPart(const HttpHeaders& headers, std::string_view content);
    // A plain field: Content-Disposition form-data with the name quoted.
    void addField(std::string_view name, std::string_view value);
    // The whole body with its closing boundary.
    std::string body() const;

private:
    std::string boundary_;
    std::string parts_;
};

}  // namespace studio
