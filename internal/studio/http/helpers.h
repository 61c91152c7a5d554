#pragma once
// The small functions through which every route handler reads JSON bodies and
// writes JSON answers, errors and files.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/files.h"
#include "base/json.h"
#include "base/timeutil.h"
#include "http/http.h"

namespace studio {

// The body limit of readBody unless a route sets a smaller one: 40 MiB.
inline constexpr int64_t kBodyLimit = 41943040;

// Writes the encoded answer, or, when encoding failed, a 500 error answer
// (never the status asked with an empty body).
void writeJSONText(Response& w, int status, const Result<std::string>& encoded);

// A JSON answer: Content-Type "application/json; charset=utf-8", no caching,
// the value and one newline. The value is encoded before anything is sent.
template <class T>
void writeJSON(Response& w, int status, const T& v) {
    writeJSONText(w, status, encodeValue(v));
}

// An error answer: {"code": ..., "error": text}, with "code" only when the
// error carries one (a provider's error code, also when empty).
void writeErr(Response& w, int status, const Error& err);

// Decodes the request's JSON body, read up to the route's body limit, into
// target. Unknown keys are ignored; what follows the first value is not read.
// A positive maxValues bounds the values of the document (see parseJsonPrefix).
Result<Json> readBodyJson(Request& r, size_t maxValues = 0);
// What the window reads of a body that did not decode: a document nested too
// deep is told as such, any other failure as instead (the decoder's own
// words mean nothing at the window).
Error bodyError(const Result<Json>& read, std::string_view instead);
template <class T>
Result<void> readBody(Request& r, T& target) {
    auto j = TRY(readBodyJson(r));
    return fromJson(j, target);
}

// A plain-text error answer as the HTTP layer writes them: the text and a newline.
void httpError(Response& w, std::string_view text, int status);
// 404 "404 page not found".
void notFound(Response& w);

// The JPEG a frame route draws into: "frame-" and 10 random hexadecimal
// digits in the folder tmp of the hidden data folder (made when missing),
// removed when this goes. Two requests never share one.
class FrameFile {
public:
    static Result<FrameFile> in(const std::string& tmpDir);
    FrameFile(FrameFile&& o) noexcept : path(std::move(o.path)) { o.path.clear(); }
    FrameFile(const FrameFile&) = delete;
    ~FrameFile();
    std::string path;

private:
    explicit FrameFile(std::string p) : path(std::move(p)) {}
};

// A number of the query as the frame routes read them: a missing or
// malformed value is 0.
double queryFloat(const std::string& v);
int queryInt(std::string v);

// Answers the content of a local file: Content-Type from the file's extension
// (the studio's table, then the system's, else sniffed), Last-Modified,
// conditional requests, single and multiple ranges, HEAD without a body. A
// file that cannot be opened answers notFound. Sets no caching header.
void serveFile(Response& w, Request& r, const std::string& path);
// serveFile of a file already opened (a closed one answers notFound); path
// gives the name its type is told by.
void serveOpenFile(Response& w, Request& r, OpenFile file, const std::string& path);

// The content behind serveContent: `size` bytes read by `read`.
struct ContentSource {
    int64_t size = 0;
    // Reads up to n bytes at offset into buf; returns the count, 0 at the end, -1 on failure.
    std::function<int64_t(int64_t offset, char* buf, int64_t n)> read;
};
// Answers content with ranges and conditional requests. The name gives the
// type when no Content-Type was set; a zero modtime sends no Last-Modified.
void serveContent(Response& w, Request& r, std::string_view name, const Time& modtime, ContentSource src);

// The studio's content type of a file name by its lower-cased extension; empty
// when the extension is not in the table.
std::string serveFileType(std::string_view name);
// The system's content type of an extension (".js"), as the HTTP layer knows
// them: a built-in table, then the system's MIME database; empty when unknown.
std::string mimeByExtension(std::string_view ext);
// The content type of the first bytes of some content (at most 512 are looked at).
std::string detectContentType(std::string_view data);

// The HTTP date form ("Mon, 02 Jan 2006 15:04:05 GMT") and its reader, which
// also takes the two older forms.
std::string httpDate(const Time& t);
Result<Time> parseHttpDate(std::string_view s);

}  // namespace studio
