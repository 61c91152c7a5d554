/*
 * Performs HTTP requests with libcurl and encodes query strings and multipart bodies for them.
 * send runs one transfer with handles of its own: curl calls onHeader and onBody along the way,
 * and they fill the response, or feed the request's sink, through a Transfer that lives in send's
 * frame. The loop also watches the Context, whose end wakes it through a Waker. Once the loop is
 * over, send weighs the outcome in a fixed order: cancellation, an error from the request's own
 * callbacks, a curl failure, and last the answer itself.
 */
#include "base/httpclient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "base/conexion.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/log.h"
#include "base/strings.h"

namespace studio {

// Names match without regard to ASCII case and the first match wins. An absent header and an empty
// one both give "".
std::string headerValue(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [k, v] : headers) {
        if (asciiEqualFold(k, name)) return v;
    }
    return "";
}

namespace {

void globalInit() {
    // curl_global_init may not be called concurrently in every build of libcurl; call_once runs it
    // once and makes other threads wait until it is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Go's url.Error operation word: "Get", "Post", ...
std::string opWord(std::string_view method) {
    // Lower-cases the word and raises its first letter by the ASCII distance of 32: "POST" becomes
    // "Post".
    std::string w = toLowerASCII(method);
    if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = char(w[0] - 32);
    return w;
}

// The error of an exchange that reached no server: a sentence for the person,
// the request and curl's words for the log (the address without its query,
// which may carry a key).
Error sinConexion(const HttpRequest& req, CURLcode code, std::string_view reason) {
    logWarning("%s %s: %s", opWord(req.method), quote(req.url.substr(0, req.url.find_first_of("?#"))), reason);
    std::string host, port;
    if (CURLU* u = curl_url()) {
        if (curl_url_set(u, CURLUPART_URL, req.url.c_str(), 0) == CURLUE_OK) {
            char* v = nullptr;
            if (curl_url_get(u, CURLUPART_HOST, &v, 0) == CURLUE_OK && v) host = v;
            curl_free(v);
            // Cleared so that, should the next call fail without setting v, the second curl_free
            // does not free the host again.
            v = nullptr;
            // With this flag curl supplies the scheme's port when the address names none, so an
            // http address on localhost reports 80.
            if (curl_url_get(u, CURLUPART_PORT, &v, CURLU_DEFAULT_PORT) == CURLUE_OK && v) port = v;
            curl_free(v);
        }
        curl_url_cleanup(u);
    }
    // curl returns an IPv6 host with its brackets, hence "[::1]".
    bool local = host == "localhost" || host == "[::1]" || hasPrefix(host, "127.");
    // A refused connection on this machine usually means a local server is not running, so the
    // message names its host and port. Both errors carry kSinConexion, so callers can treat them
    // alike.
    if (code == CURLE_COULDNT_CONNECT && local)
        return Error(Sprintf("No se pudo conectar con %s:%s", host, port), kSinConexion);
    return Error(std::string(kNoHayConexion), kSinConexion);
}

// A CR or LF inside a value would end the header line early and turn the rest into another header.
bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Accepts visible ASCII except the colon, which ends a name on the wire. unsigned char makes bytes
// above 0x7f compare as large values, so they are refused too.
bool validHeaderName(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        if (c <= ' ' || c >= 0x7f || c == ':') return false;
    }
    return true;
}

// Loopback addresses never go through a proxy, whatever the environment says.
std::string noProxyList() {
    std::string list = "localhost,127.0.0.1,::1";
    for (const char* name : {"NO_PROXY", "no_proxy"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        // curl honours the wildcard only when it is the whole list, so it is returned alone
        // instead of being appended.
        if (trimSpace(v) == "*") return "*";
        list += ",";
        list += v;
    }
    return list;
}

// What the curl callbacks share with send. The pointers are borrowed from send's arguments and
// locals, so a Transfer is of use only while that call runs.
struct Transfer {
    const HttpRequest* req = nullptr;
    HttpResponse* resp = nullptr;
    CURL* easy = nullptr;
    // Body bytes kept so far; with a positive maxBody it does not go beyond that limit.
    size_t received = 0;
    bool capped = false;
    bool answered = false;
    // A curl callback can only return a byte count, so the real error waits here for send to pick
    // up.
    std::optional<Error> sinkError;
};

// Returning a count other than len makes curl end the transfer with CURLE_WRITE_ERROR. send tells
// the reasons apart by sinkError and capped.
size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    std::string_view chunk(data, len);
    size_t max = t->req->maxBody;
    bool cut = false;
    // With a limit of 100 and 90 bytes received, a chunk of 20 is cut to 10. A body of exactly 100
    // bytes is not marked as truncated.
    if (max > 0 && t->received + len > max) {
        chunk = chunk.substr(0, max - t->received);
        cut = true;
    }
    t->received += chunk.size();
    // onAnswer runs once, before the first body bytes are delivered, so it can refuse an answer by
    // its status and headers before the sink sees anything.
    if (!t->answered && t->req->onAnswer) {
        t->answered = true;
        // send fills in the final address only after the transfer, so it is looked up here for
        // onAnswer to see where redirects led.
        if (char* last = nullptr; curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last)
            t->resp->url = last;
        if (auto r = t->req->onAnswer(*t->resp); !r) {
            t->sinkError = r.error();
            return 0;
        }
    }
    // With a sink the bytes go there and the response body stays empty.
    if (t->req->sink) {
        if (!chunk.empty()) {
            auto r = t->req->sink(chunk);
            if (!r) {
                t->sinkError = r.error();
                return 0;
            }
        }
    } else {
        t->resp->body.append(chunk);
    }
    if (cut) {
        t->capped = true;
        t->resp->truncated = true;
        return 0;  // stops the transfer; the answer so far stands
    }
    return len;
}

// curl passes one complete header line per call, line ending included and without a terminating
// null, so the length must be respected.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    std::string_view line(data, len);
    if (line.starts_with("HTTP/")) {
        t->resp->headers.clear();  // a new answer after a redirect or a 1xx
        size_t sp = line.find(' ');
        // Takes the three characters after the first space, which works with or without a reason
        // phrase: "HTTP/1.1 404 Not Found" gives 404. The copy supplies the null that atoi needs.
        if (sp != std::string_view::npos) t->resp->status = std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
        return len;
    }
    size_t colon = line.find(':');
    // Also skips the blank line that closes the header block.
    if (colon == std::string_view::npos || colon == 0) return len;
    // Splits at the first colon, so a value may hold more of them. Repeated headers are kept as
    // separate entries in order of arrival.
    t->resp->headers.emplace_back(std::string(line.substr(0, colon)), trimSpace(line.substr(colon + 1)));
    return len;
}

// Wakes the transfer loop when the context ends; cleared before the multi
// handle goes away, since the callback may run on another thread.
struct Waker {
    std::mutex mu;
    CURLM* multi = nullptr;
};

// Frees the handles on every way out of send. The easy handle leaves the multi before either is
// cleaned up, and the header list goes last because curl keeps a pointer to it, not a copy.
struct CurlHandles {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    ~CurlHandles() {
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        if (headers) curl_slist_free_all(headers);
    }
};

}  // namespace

std::shared_ptr<const HttpClient> HttpClient::shared() {
    // Built on the first call, with concurrent callers waiting for it; later calls hand out the
    // same client.
    static auto c = std::make_shared<const HttpClient>(0);
    return c;
}

std::string statusLine(int status) {
    static const std::pair<int, const char*> reasons[] = {
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {410, "Gone"},
        {416, "Requested Range Not Satisfiable"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    // A code without an entry is given as the bare number: 418 yields "418".
    for (const auto& [code, reason] : reasons)
        if (code == status) return Sprintf("%d %s", status, reason);
    return Sprintf("%d", status);
}

// An HTTP error status is not a failure here: a 404 comes back as a response with its status set.
// Errors mean that the exchange was invalid, stopped or did not complete.
Result<HttpResponse> HttpClient::send(const Context& ctx, const HttpRequest& req) const {
    globalInit();
    std::string prefix = Sprintf("%s %s: ", opWord(req.method), quote(req.url));
    // A context that has already ended stops the request before any handle is created; wrapping
    // keeps the cause reachable for the caller.
    if (auto e = ctx.err(); !e) return fail(Error::wrap(prefix + e.error().text(), e.error()));

    bool hasAccept = false, hasType = false, hasEncoding = false;
    CurlHandles h;
    for (const auto& [name, value] : req.headers) {
        if (!validHeaderName(name))
            return fail(Error(prefix + Sprintf("net/http: invalid header field name %q", name)));
        if (hasLineBreak(value))
            return fail(Error(prefix + Sprintf("net/http: invalid header field value for %q", name)));
        hasAccept |= asciiEqualFold(name, "Accept");
        hasType |= asciiEqualFold(name, "Content-Type");
        hasEncoding |= asciiEqualFold(name, "Accept-Encoding");
        // A trailing semicolon is curl's notation for a header sent with an empty value; a name
        // with a bare colon would remove the header instead.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        h.headers = curl_slist_append(h.headers, line.c_str());
    }
    // curl's own defaults that the callers never asked for.
    if (!hasAccept) h.headers = curl_slist_append(h.headers, "Accept:");
    // Without this, curl labels a POST body as a URL-encoded form when the caller named no type.
    if (!hasType) h.headers = curl_slist_append(h.headers, "Content-Type:");
    h.headers = curl_slist_append(h.headers, "Expect:");

    h.easy = curl_easy_init();
    h.multi = curl_multi_init();
    if (!h.easy || !h.multi) return fail(Error(prefix + "no se pudo preparar la conexión"));

    HttpResponse resp;
    Transfer t;
    t.req = &req;
    t.resp = &resp;
    t.easy = h.easy;
    // Starts empty so that an empty buffer later means curl left no detail.
    char errbuf[CURL_ERROR_SIZE] = {0};
    std::string noProxy = noProxyList();
    CURL* e = h.easy;
    curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, req.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for timeouts, which would affect the whole process and not
    // just this thread.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    if (req.noProxy) {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    } else {
        curl_easy_setopt(e, CURLOPT_NOPROXY, noProxy.c_str());
    }
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    if (!hasEncoding) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    // Seconds to milliseconds, rounded to the nearest: 2.5 becomes 2500. With a timeout_ of zero
    // no overall limit is set, and the context can still end the transfer.
    if (timeout_ > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(timeout_ * 1000 + 0.5));

    std::string method = req.method.empty() ? "GET" : req.method;
    if (method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        // Naming HEAD as a custom method would leave curl waiting for a body that does not come;
        // this option tells it that there is none.
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        // CUSTOMREQUEST changes only the method word; the POSTFIELDS options below are what attach
        // a body. POST sets them even when the body is empty.
        if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (method == "POST" || !req.body.empty()) {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.body.size()));
            // curl does not copy this data, so req.body must stay unchanged until the transfer
            // ends. The explicit size lets the body contain null bytes.
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body.data());
        }
    }

    curl_multi_add_handle(h.multi, e);
    // Shared with the callback, so the Waker still exists if the callback runs after send has
    // returned.
    auto waker = std::make_shared<Waker>();
    waker->multi = h.multi;
    uint64_t reg = ctx.onDone([waker] {
        // Holding the lock during the wakeup keeps send from going on to destroy the multi handle
        // in the middle of it.
        std::lock_guard lk(waker->mu);
        if (waker->multi) curl_multi_wakeup(waker->multi);
    });
    bool aborted = false;
    CURLcode code = CURLE_OK;
    for (;;) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(h.multi, &running);
        if (mc != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            snprintf(errbuf, sizeof errbuf, "%s", curl_multi_strerror(mc));
            break;
        }
        // Checked before the context, so a transfer that has just finished counts as finished even
        // if the context ended in the same round.
        if (running == 0) {
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(h.multi, &left)) {
                if (m->msg == CURLMSG_DONE) code = m->data.result;
            }
            break;
        }
        if (ctx.done()) {
            aborted = true;
            break;
        }
        // Returns on socket activity, on a wakeup or after a second, so a context that ends
        // without waking the loop is still noticed.
        curl_multi_poll(h.multi, nullptr, 0, 1000, nullptr);
    }
    // Unregisters first and then clears the pointer under the lock: a callback already running
    // finishes with a live handle, and a later one finds null. Both steps must precede the
    // destruction of h.
    ctx.removeOnDone(reg);
    {
        std::lock_guard lk(waker->mu);
        waker->multi = nullptr;
    }

    if (aborted) {
        auto err = ctx.err();
        // err holds a value when the context reports no error, and a plain cancellation then
        // stands in as the cause.
        Error cause = err ? Error("context canceled", kCanceled) : err.error();
        return fail(Error::wrap(prefix + cause.text(), cause));
    }
    // Goes back as the callback gave it, without the request prefix.
    if (t.sinkError) return fail(*t.sinkError);
    // A write error caused by the size limit counts as success, and the shortened body is returned
    // with truncated set.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.capped)) {
        if (code == CURLE_OPERATION_TIMEDOUT && timeout_ > 0) {
            return fail(Error(prefix + "context deadline exceeded (Client.Timeout exceeded while awaiting headers)",
                              kDeadlineExceeded));
        }
        // The error buffer usually says more than the fixed text for the code, which serves as the
        // fallback.
        std::string reason = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
        if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT)
            return fail(sinConexion(req, code, trimSpace(reason)));
        return fail(Error(prefix + trimSpace(reason)));
    }
    // curl writes a long through this pointer, so an int variable would be overrun where long is
    // wider.
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    resp.status = int(status);
    if (char* last = nullptr; curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last)
        resp.url = last;
    return resp;
}

std::string encodeQuery(const std::vector<std::pair<std::string, std::string>>& values) {
    auto sorted = values;
    // The stable sort keeps repeated keys in the order given: b=2, a=1, b=1 becomes "a=1&b=2&b=1".
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [k, v] : sorted) {
        if (!out.empty()) out += '&';
        out += queryEscape(k) + "=" + queryEscape(v);
    }
    return out;
}

// One random boundary serves the whole form; its length makes it very unlikely to occur inside a
// part's content, where it would end the part early.
MultipartForm::MultipartForm() : boundary_(randHex(30)) {}

void MultipartForm::addPart(const HttpHeaders& headers, std::string_view content) {
    // The line break before a delimiter belongs to the delimiter and not to the content, so the
    // first part goes without it and content is stored unchanged.
    parts_ += parts_.empty() ? "--" : "\r\n--";
    parts_ += boundary_;
    parts_ += "\r\n";
    for (const auto& [k, v] : headers) {
        std::string value = replaceAll(replaceAll(v, "\r", ""), "\n", "");
        parts_ += k + ": " + value + "\r\n";
    }
    parts_ += "\r\n";
    parts_.append(content);
}

void MultipartForm::addField(std::string_view name, std::string_view value) {
    // Backslashes are doubled before quotes are escaped; in the other order, the backslashes added
    // for the quotes would be doubled too.
    std::string escaped = replaceAll(replaceAll(name, "\\", "\\\\"), "\"", "\\\"");
    addPart({{"Content-Disposition", "form-data; name=\"" + escaped + "\""}}, value);
}

// Closes a copy and leaves parts_ open, so more parts can be added and body called again.
std::string MultipartForm::body() const {
    std::string b = parts_;
    b += parts_.empty() ? "--" : "\r\n--";
    b += boundary_;
    b += "--\r\n";
    return b;
}

}  // namespace studio
