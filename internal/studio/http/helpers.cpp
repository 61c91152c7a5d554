/*
 * Builds JSON and plain-text answers, parses JSON bodies and query numbers, and ties temporary
 * frame files to an object's lifetime. writeErr goes through writeJSON to writeJSONText, which
 * picks the status only after seeing the encoding result, because Response keeps the first status
 * it gets. A failed readBodyJson result can go to bodyError, which chooses the message.
 */
#include "http/helpers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/num.h"
#include "base/strings.h"

namespace studio {

void writeJSONText(Response& w, int status, const Result<std::string>& encoded) {
    w.setHeader("Content-Type", "application/json; charset=utf-8");
    w.setHeader("Cache-Control", "no-store");
    if (!encoded) {
        // Nothing has gone out yet, so the failure can still be told as such.
        logError("servidor: no pude codificar una respuesta: %s", encoded.error().text());
        Json e = Json::object();
        e["error"] = "no se pudo preparar la respuesta: " + encoded.error().text();
        w.writeHeader(500);
        w.write(encodeJson(e).value_or("{}"));
        w.write("\n");
        return;
    }
    w.writeHeader(status);
    w.write(*encoded);
    w.write("\n");
}

void writeErr(Response& w, int status, const Error& err) {
    Json o = Json::object();
    if (auto c = err.code()) o["code"] = *c;
    o["error"] = err.text();
    writeJSON(w, status, o);
}

Result<Json> readBodyJson(Request& r, size_t maxValues) {
    // A route limit of 0 means unset. readUpTo cuts a longer body at the limit without an error,
    // so the parser sees just the part that fits.
    int64_t limit = r.bodyLimit() > 0 ? r.bodyLimit() : kBodyLimit;
    auto body = TRY(r.readUpTo(limit));
    return parseJsonPrefix(body, maxValues);
}

Error bodyError(const Result<Json>& read, std::string_view instead) {
    if (!read && read.error().is(kDemasiadoAnidado)) return read.error();
    return Error(std::string(instead));
}

void httpError(Response& w, std::string_view text, int status) {
    w.header().del("Content-Length");
    w.setHeader("Content-Type", "text/plain; charset=utf-8");
    w.setHeader("X-Content-Type-Options", "nosniff");
    w.writeHeader(status);
    w.write(text);
    w.write("\n");
}

void notFound(Response& w) { httpError(w, "404 page not found", 404); }

Result<FrameFile> FrameFile::in(const std::string& tmpDir) {
    TRY(mkdirAll(tmpDir, 0755));
    return FrameFile(tmpDir + "/frame-" + randHex(5) + ".jpg");
}

FrameFile::~FrameFile() {
    // A moved-from object has an empty path, so just the last holder deletes the file.
    if (!path.empty()) std::remove(path.c_str());
}

double queryFloat(const std::string& v) {
    auto f = parseFloat(v);
    return f && std::isfinite(*f) ? *f : 0;
}

int queryInt(std::string v) {
    // from_chars takes no leading plus, so "+5" is cut to "5".
    if (hasPrefix(v, "+")) v.erase(0, 1);
    int n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole text must be consumed: "12px" stops at "p" and gives 0, as do empty and
    // out-of-range values.
    return ec == std::errc() && end == v.data() + v.size() ? n : 0;
}

}  // namespace studio
