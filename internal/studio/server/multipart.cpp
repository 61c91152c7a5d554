/*
 * Reads a multipart form from a request as it arrives, without holding the whole body in memory.
 * The request pushes its body through a callback while the parser wants to pull, so BodyReader
 * runs the request on its own thread and passes the pieces through a bounded queue.
 * MultipartReader pulls from that queue into a buffer, where next() finds each part and its
 * headers and read() gives its data up to the next boundary. PartStreamBuf offers one part as a
 * standard stream, and FormParts ties the readers to a request. The request must outlive the
 * BodyReader, whose thread uses it until the destructor has joined.
 */
#include "server/multipart.h"

#include <cstring>
#include <stdexcept>

#include "base/gofmt.h"
#include "base/strings.h"

namespace studio {

namespace {

// How far the body may be read ahead of the caller.
constexpr size_t kAhead = 1 << 20;
// The longest header line of a part.
constexpr size_t kMaxLine = 16 << 10;
constexpr size_t kMaxHeaders = 64;
constexpr size_t kChunk = 64 << 10;

constexpr std::string_view kEnvioInvalido = "envío inválido";
constexpr std::string_view kCortado = "el envío se cortó antes de terminar";

// Blanks may follow a boundary on its line, so they are dropped before the line is compared.
std::string stripRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) n--;
    return std::string(s.substr(0, n));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "UTF-8''n%C3%A1me" (an extended parameter value) as its text.
std::string extendedValue(std::string_view v) {
    // Without the '' pair, or with another character set, the result is empty, and headers() then
    // falls back to the plain file name.
    size_t q = v.find("''");
    if (q == std::string_view::npos) return "";
    if (!asciiEqualFold(v.substr(0, q), "utf-8") && !asciiEqualFold(v.substr(0, q), "us-ascii")) return "";
    std::string out;
    for (size_t i = q + 2; i < v.size(); i++) {
        // Both digits must be there, otherwise the percent sign is kept as it stands. For %C3 the
        // byte is 12 * 16 + 3 = 195, and with %A1 (161) it forms the UTF-8 "á".
        if (v[i] == '%' && i + 2 < v.size() + 0 && hexValue(v[i + 1]) >= 0 && hexValue(v[i + 2]) >= 0) {
            out += char(hexValue(v[i + 1]) * 16 + hexValue(v[i + 2]));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

// A header value of the form `type; key=value; key="quoted value"`: the type
// in lower case and the parameters by lower-case key.
struct MediaType {
    std::string type;
    std::vector<std::pair<std::string, std::string>> params;
    std::string param(std::string_view key) const {
        // With a repeated key the first value wins.
        for (const auto& [k, v] : params)
            if (k == key) return v;
        return "";
    }
    bool has(std::string_view key) const {
        for (const auto& kv : params)
            if (kv.first == key) return true;
        return false;
    }
};

MediaType parseMediaType(std::string_view v) {
    MediaType mt;
    size_t i = v.find(';');
    // Without a semicolon i is npos, so the whole value is the type and the loop below does not
    // run.
    mt.type = toLowerASCII(trimSpace(v.substr(0, i)));
    while (i != std::string_view::npos && i < v.size()) {
        i++;  // past ';'
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) i++;
        size_t eq = i;
        while (eq < v.size() && v[eq] != '=' && v[eq] != ';') eq++;
        std::string key = toLowerASCII(trimSpace(v.substr(i, eq - i)));
        // A key with no "=" is dropped, and reading goes on at the next semicolon.
        if (eq >= v.size() || v[eq] == ';') {
            i = eq < v.size() ? eq : std::string_view::npos;
            continue;
        }
        size_t j = eq + 1;
        while (j < v.size() && (v[j] == ' ' || v[j] == '\t')) j++;
        std::string value;
        // Inside quotes a semicolon is data: name="a;b" gives a;b. A backslash is removed and the
        // character after it taken as it is, so an escaped quote does not end the value.
        if (j < v.size() && v[j] == '"') {
            j++;
            while (j < v.size() && v[j] != '"') {
                if (v[j] == '\\' && j + 1 < v.size()) j++;
                value += v[j++];
            }
            if (j < v.size()) j++;  // the closing quote
            while (j < v.size() && v[j] != ';') j++;
        } else {
            size_t e = j;
            while (e < v.size() && v[e] != ';') e++;
            value = trimSpace(v.substr(j, e - j));
            j = e;
        }
        if (!key.empty()) mt.params.emplace_back(key, value);
        i = j < v.size() ? j : std::string_view::npos;
    }
    return mt;
}

// The last element of a file name that may carry folders of either system.
std::string lastElement(std::string_view name) {
    size_t cut = name.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

}  // namespace

// ---- body reader ------------------------------------------------------------

BodyReader::BodyReader(Request& r, int64_t limit) : limit_(limit) {
    // Started in the constructor, so reading begins before the first read().
    producer_ = std::thread([this, &r] { produce(r); });
}

BodyReader::~BodyReader() {
    {
        std::lock_guard lk(mu_);
        // Set under the lock and then announced, so a producer waiting for room in the queue wakes
        // up, gives up and can be joined.
        stop_ = true;
    }
    cv_.notify_all();
    producer_.join();
}

void BodyReader::produce(Request& r) {
    int64_t total = 0;
    bool over = false;
    auto streamed = r.stream([&](std::string_view piece) {
        total += int64_t(piece.size());
        // A negative limit means none. The piece that goes over is not queued, but those before it
        // are still delivered ahead of the error.
        if (limit_ >= 0 && total > limit_) {
            over = true;
            return false;
        }
        std::unique_lock lk(mu_);
        // This holds the sender back while the caller is slow. The wait looks at what is queued
        // before adding, so the queue can pass kAhead by one piece.
        cv_.wait(lk, [&] { return stop_ || queued_ < kAhead; });
        if (stop_) return false;
        pieces_.emplace_back(piece);
        queued_ += piece.size();
        cv_.notify_all();
        return true;
    });
    std::lock_guard lk(mu_);
    if (over) {
        err_ = Error(Sprintf("el envío pasa del máximo de %d bytes", limit_));
    } else if (!streamed) {
        err_ = Error(std::string(kCortado));
    }
    // Set on every outcome, including errors; without it read() would wait for ever on an empty
    // queue.
    ended_ = true;
    cv_.notify_all();
}

// Gives at most what is left of the first piece, so fewer than n bytes is normal. Zero means the
// end of the body, so n must not be zero.
Result<size_t> BodyReader::read(char* buf, size_t n) {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !pieces_.empty() || ended_; });
    // The error is reported only once the queue is empty, after all data that came before it.
    if (pieces_.empty()) {
        if (err_) return fail(*err_);
        return size_t(0);
    }
    std::string& front = pieces_.front();
    size_t k = std::min(n, front.size() - offset_);
    std::memcpy(buf, front.data() + offset_, k);
    offset_ += k;
    // Frees room for the producer, which the notify below wakes.
    queued_ -= k;
    if (offset_ == front.size()) {
        pieces_.pop_front();
        offset_ = 0;
    }
    cv_.notify_all();
    return k;
}

// ---- multipart reader -------------------------------------------------------

Result<std::string> MultipartReader::boundaryOf(std::string_view contentType) {
    MediaType mt = parseMediaType(contentType);
    if (mt.type != "multipart/form-data" && mt.type != "multipart/mixed") return fail(std::string(kEnvioInvalido));
    std::string b = mt.param("boundary");
    // A missing boundary is refused: with an empty one any line of two dashes would pass for a
    // delimiter.
    if (b.empty() || b.size() > 200) return fail(std::string(kEnvioInvalido));
    return b;
}

MultipartReader::MultipartReader(BodyReader& body, std::string boundary)
    : body_(body), dashBoundary_("--" + boundary), delimiter_("\r\n--" + boundary) {}

// Adds one chunk to the buffer, or returns false at the end of the body. It may move the buffer
// and reset pos_, so positions found earlier must be searched for again.
Result<bool> MultipartReader::fill() {
    if (eof_) return false;
    // Consumed bytes are removed in bulk, when all are used or at least kChunk are, to avoid
    // moving the rest at every call.
    if (pos_ > 0 && (pos_ >= buf_.size() || pos_ >= kChunk)) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    char chunk[kChunk];
    size_t got = TRY(body_.read(chunk, sizeof chunk));
    if (got == 0) {
        eof_ = true;
        return false;
    }
    buf_.append(chunk, got);
    return true;
}

// Takes a line ending in LF or CRLF and returns it without the ending. A last line with no newline
// counts as a cut body.
Result<std::string> MultipartReader::line() {
    while (true) {
        size_t nl = buf_.find('\n', pos_);
        if (nl != std::string::npos) {
            std::string out = buf_.substr(pos_, nl - pos_);
            pos_ = nl + 1;
            if (!out.empty() && out.back() == '\r') out.pop_back();
            return out;
        }
        // Keeps a body without newlines from growing the buffer without end.
        if (buf_.size() - pos_ > kMaxLine) return fail(std::string(kEnvioInvalido));
        if (!TRY(fill())) return fail(std::string(kCortado));
    }
}

Result<bool> MultipartReader::skipToBoundary() {
    // What comes before the first boundary (a preamble) is not part of any part.
    for (size_t lines = 0;; lines++) {
        std::string l = stripRight(TRY(line()));
        if (l == dashBoundary_) return true;
        // The closing boundary straight away is a valid form with no parts.
        if (l == dashBoundary_ + "--") return false;
        if (lines > 1000) return fail(std::string(kEnvioInvalido));
    }
}

Result<PartHeader> MultipartReader::headers() {
    PartHeader h;
    for (size_t n = 0;; n++) {
        std::string l = TRY(line());
        if (l.empty()) break;
        // The blank line is tested first, so exactly 64 headers pass and a 65th fails.
        if (n >= kMaxHeaders) return fail(std::string(kEnvioInvalido));
        size_t colon = l.find(':');
        if (colon == std::string::npos) return fail(std::string(kEnvioInvalido));
        h.headers.add(trimSpace(l.substr(0, colon)), trimSpace(l.substr(colon + 1)));
    }
    MediaType cd = parseMediaType(h.headers.get("Content-Disposition"));
    h.formData = cd.type == "form-data";
    h.name = cd.param("name");
    // The extended form is preferred because it states its character set; the plain one serves
    // when it is missing or decodes to nothing.
    std::string file = cd.has("filename*") ? extendedValue(cd.param("filename*")) : "";
    if (file.empty()) file = cd.param("filename");
    h.fileName = lastElement(file);
    return h;
}

Result<std::optional<PartHeader>> MultipartReader::next() {
    if (finished_) return std::optional<PartHeader>();
    if (!started_) {
        started_ = true;
        if (!TRY(skipToBoundary())) {
            finished_ = true;
            return std::optional<PartHeader>();
        }
    } else {
        if (inPart_) {
            // Whatever the caller left unread of the current part is read and dropped, which
            // leaves pos_ just past the delimiter.
            char skip[kChunk];
            while (TRY(read(skip, sizeof skip)) > 0) {
            }
        }
        // Past a delimiter: "--" closes the body, else the rest of its line.
        while (buf_.size() - pos_ < 2) {
            if (!TRY(fill())) return fail(std::string(kCortado));
        }
        if (buf_.compare(pos_, 2, "--") == 0) {
            finished_ = true;
            inPart_ = false;
            return std::optional<PartHeader>();
        }
        std::string rest = stripRight(TRY(line()));
        if (!rest.empty()) return fail(std::string(kEnvioInvalido));
    }
    PartHeader h = TRY(headers());
    inPart_ = true;
    partDone_ = false;
    return std::optional<PartHeader>(std::move(h));
}

Result<size_t> MultipartReader::read(char* out, size_t n) {
    // Once the delimiter has been reached this keeps returning zero until next() opens another
    // part.
    if (!inPart_ || partDone_ || n == 0) return size_t(0);
    while (true) {
        size_t safe = 0;  // bytes from pos_ that are surely data
        for (size_t from = pos_;;) {
            size_t found = buf_.find(delimiter_, from);
            if (found == std::string::npos) {
                // The last bytes may be the start of the delimiter: keep them.
                size_t have = buf_.size() - pos_, keep = delimiter_.size() - 1;
                safe = have > keep ? have - keep : 0;
                break;
            }
            size_t after = found + delimiter_.size();
            if (after >= buf_.size() && !eof_) {
                safe = found - pos_;  // what follows decides; it has not come yet
                break;
            }
            // At the end of the body the missing character counts as "-", so the part ends here
            // and next() then reports the cut.
            char c = after < buf_.size() ? buf_[after] : '-';
            if (c == '-' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                // The delimiter is consumed only when no data stands before it; otherwise that
                // data goes out first and a later call comes back to it.
                if (found == pos_) {
                    pos_ = after;
                    partDone_ = true;
                    return size_t(0);
                }
                safe = found - pos_;
                break;
            }
            from = found + 1;  // the boundary followed by more letters is data
        }
        if (safe > 0) {
            size_t k = std::min(n, safe);
            std::memcpy(out, buf_.data() + pos_, k);
            pos_ += k;
            return k;
        }
        // The bytes held back never became a delimiter, so the part is incomplete: an error, not a
        // normal end.
        if (eof_) return fail(std::string(kCortado));
        // The result is not needed: at the end of the body eof_ is now set, and the next round
        // decides with it.
        TRY(fill());
    }
}

// ---- a part as a stream -----------------------------------------------------

PartStreamBuf::int_type PartStreamBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    auto n = mr_.read(buf_, sizeof buf_);
    if (!n) {
        err_ = n.error();
        // The stream turns this into its bad state.
        throw std::runtime_error(n.error().text());
    }
    if (*n == 0) return traits_type::eof();
    setg(buf_, buf_, buf_ + *n);
    return traits_type::to_int_type(*gptr());
}

// The body reader lives on the heap because the parser keeps a reference to it, which stays valid
// when the FormParts is moved.
Result<FormParts> FormParts::of(Request& r) {
    std::string boundary = TRY(MultipartReader::boundaryOf(r.header("Content-Type")));
    FormParts u;
    u.body = std::make_unique<BodyReader>(r, r.bodyLimit());
    u.parts = std::make_unique<MultipartReader>(*u.body, std::move(boundary));
    return u;
}

}  // namespace studio
