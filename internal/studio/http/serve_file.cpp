// File answers: content types, ranges and conditional requests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/tipos.h"
#include "http/helpers.h"

namespace studio {

// ---- content types ------------------------------------------------------------

namespace {

// Returns the suffix with its dot, so "a.tar.gz" gives ".gz" and a name without a dot gives the
// empty string.
std::string extensionOf(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "";
    std::string_view ext = name.substr(dot);
    // In "dir.d/file" the last dot belongs to the folder, and the cut ".d/file" holds a separator,
    // so there is no extension.
    if (ext.find_first_of("/\\") != std::string_view::npos) return "";
    return std::string(ext);
}

// The page types and six more kinds of media the window shows.
const std::map<std::string, std::string, std::less<>>& studioTypes() {
    // Built on the first call and shared afterwards. The transparent comparison in the map type
    // allows lookups without building a key of the exact type.
    static const std::map<std::string, std::string, std::less<>> t = [] {
        auto m = pageTypes();
        // insert leaves existing keys alone, so an extension that pageTypes() already names keeps
        // its type from there.
        m.insert({{".bmp", "image/bmp"},
                  {".tif", "image/tiff"},
                  {".tiff", "image/tiff"},
                  {".heic", "image/heic"},
                  {".heif", "image/heif"},
                  {".mov", "video/quicktime"}});
        return m;
    }();
    return t;
}

// The HTTP layer's own table: a few built-in types that win, then the
// system's MIME database.
struct MimeTable {
    std::map<std::string, std::string> types;

    // The first type registered for an extension stays. Built-in types therefore beat the system's
    // files, and earlier lines beat later ones.
    void addSystem(const std::string& ext, std::string type) {
        if (ext.size() < 2 || types.count(ext)) return;
        // A text type that names no charset is declared UTF-8: "text/plain" is stored as
        // "text/plain; charset=utf-8".
        if (type.starts_with("text/") && type.find("charset") == std::string::npos) type += "; charset=utf-8";
        types[ext] = std::move(type);
    }

    MimeTable() {
        types = {
            {".avif", "image/avif"},
            {".css", "text/css; charset=utf-8"},
            {".gif", "image/gif"},
            {".htm", "text/html; charset=utf-8"},
            {".html", "text/html; charset=utf-8"},
            {".jpeg", "image/jpeg"},
            {".jpg", "image/jpeg"},
            {".js", "text/javascript; charset=utf-8"},
            {".json", "application/json"},
            {".mjs", "text/javascript; charset=utf-8"},
            {".pdf", "application/pdf"},
            {".png", "image/png"},
            {".svg", "image/svg+xml"},
            {".wasm", "application/wasm"},
            {".webp", "image/webp"},
            {".xml", "text/xml; charset=utf-8"},
        };
        // The shared MIME-info database when there is one, else mime.types.
        for (const char* f : {"/usr/local/share/mime/globs2", "/usr/share/mime/globs2"}) {
            auto text = readFile(f);
            if (!text) continue;
            for (const auto& line : split(*text, "\n")) {
                if (line.empty() || line[0] == '#') continue;
                // A line reads weight:type:glob, so "50:text/x-csrc:*.c" registers ".c" as
                // "text/x-csrc".
                auto parts = split(line, ":");
                if (parts.size() < 3) continue;
                const std::string& glob = parts[2];
                // Only plain "*.ext" globs fit a lookup by extension. Wildcards are searched from
                // position 2, past the leading "*.", and a further one drops the line.
                if (!glob.starts_with("*.") || glob.find_first_of("*?[", 2) != std::string::npos) continue;
                addSystem(glob.substr(1), parts[1]);
            }
            // The first globs2 file that can be read ends the search, so the mime.types files
            // below are read only when neither exists or opens.
            return;
        }
        // Unlike the globs2 files, these are merged: each readable one adds the extensions that
        // are still unknown.
        for (const char* f :
             {"/etc/mime.types", "/etc/apache2/mime.types", "/etc/apache/mime.types", "/etc/httpd/conf/mime.types"}) {
            auto text = readFile(f);
            if (!text) continue;
            for (const auto& line : split(*text, "\n")) {
                auto fs = fields(line);
                // A line is a type followed by its extensions without dots. A type with no
                // extension has nothing to register.
                if (fs.size() < 2 || fs[0][0] == '#') continue;
                for (size_t i = 1; i < fs.size(); i++) {
                    // A field starting with '#' opens a trailing comment, so the rest of the line
                    // is ignored.
                    if (fs[i][0] == '#') break;
                    addSystem("." + fs[i], fs[0]);
                }
            }
        }
    }
};

}  // namespace

// The extension is lowered first, so "A.HEIC" is looked up as ".heic". An empty answer means
// unknown, and serveOpenFile then leaves the choice to contentType.
std::string serveFileType(std::string_view name) {
    std::string ext = toLowerASCII(extensionOf(name));
    auto it = studioTypes().find(ext);
    return it == studioTypes().end() ? "" : it->second;
}

// Expects the extension with its dot. The spelling as given is tried before the lowered one,
// because the system's files may register extensions that differ only in case.
std::string mimeByExtension(std::string_view ext) {
    static const MimeTable table;
    if (ext.empty()) return "";
    auto it = table.types.find(std::string(ext));
    if (it != table.types.end()) return it->second;
    it = table.types.find(toLowerASCII(ext));
    return it == table.types.end() ? "" : it->second;
}

// Guesses a type from the first 512 bytes at most. The tests run in order and the first match
// wins; the answer is never empty, since data that matches nothing ends as plain text or as
// octet-stream.
std::string detectContentType(std::string_view data) {
    if (data.size() > 512) data = data.substr(0, 512);
    // The length is checked before the compare, so a signature longer than the data simply fails
    // to match.
    auto has = [&](std::string_view p, size_t at = 0) {
        return data.size() >= at + p.size() && data.substr(at, p.size()) == p;
    };
    auto isWS = [](unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; };
    // Only the HTML and XML tests skip leading white space; the binary signatures below must stand
    // at their fixed offsets.
    size_t ws = 0;
    while (ws < data.size() && isWS(static_cast<unsigned char>(data[ws]))) ws++;
    // Markup, after leading white space, without regard to case.
    static const char* html[] = {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV",
                                 "<FONT", "<TABLE", "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
    for (const char* sig : html) {
        std::string_view s(sig);
        // One byte beyond the signature is needed, because the character after the tag name is
        // checked too.
        if (data.size() < ws + s.size() + 1) continue;
        bool match = true;
        for (size_t i = 0; i < s.size() && match; i++) {
            char c = data[ws + i];
            // Only the data is raised to upper case, since the signatures are already written that
            // way.
            if (c >= 'a' && c <= 'z') c = char(c - 32);
            match = c == s[i];
        }
        char next = data[ws + s.size()];
        // The terminator keeps short tags from matching longer ones: "<body>" fails "<B" because
        // 'o' follows, and matches "<BODY" later in the list.
        if (match && (next == ' ' || next == '>')) return "text/html; charset=utf-8";
    }
    if (has("<?xml", ws)) return "text/xml; charset=utf-8";
    if (has("%PDF-")) return "application/pdf";
    if (has("%!PS-Adobe-")) return "application/postscript";
    // The byte order marks are tested before the scan for binary bytes at the end, so UTF-16 text
    // with its many zero bytes still counts as text.
    if (has("\xFE\xFF")) return "text/plain; charset=utf-16be";
    if (has("\xFF\xFE")) return "text/plain; charset=utf-16le";
    if (has("\xEF\xBB\xBF")) return "text/plain; charset=utf-8";
    // Signatures with zero bytes carry an explicit length; built from the bare literal, the view
    // would stop at the first zero.
    if (has(std::string_view("\x00\x00\x01\x00", 4)) || has(std::string_view("\x00\x00\x02\x00", 4)))
        return "image/x-icon";
    if (has("BM")) return "image/bmp";
    if (has("GIF87a") || has("GIF89a")) return "image/gif";
    // RIFF is a container shared by WebP, AVI and WAVE. Bytes 4 to 7 hold a size, so the kind is
    // read at offset 8.
    if (has("RIFF") && has("WEBPVP", 8)) return "image/webp";
    if (has("\x89PNG\x0D\x0A\x1A\x0A")) return "image/png";
    if (has("\xFF\xD8\xFF")) return "image/jpeg";
    if (has("FORM") && has("AIFF", 8)) return "audio/aiff";
    if (has("ID3")) return "audio/mpeg";
    if (has(std::string_view("OggS\x00", 5))) return "application/ogg";
    if (has(std::string_view("MThd\x00\x00\x00\x06", 8))) return "audio/midi";
    if (has("RIFF") && has("AVI ", 8)) return "video/avi";
    if (has("RIFF") && has("WAVE", 8)) return "audio/wave";
    if (data.size() >= 12) {
        auto u = [&](size_t i) { return static_cast<unsigned char>(data[i]); };
        // An MP4 file opens with a box whose size is a big-endian 32-bit number, followed by
        // "ftyp".
        size_t box = size_t(u(0)) << 24 | size_t(u(1)) << 16 | size_t(u(2)) << 8 | size_t(u(3));
        // The whole box must lie within the bytes at hand, which bounds the loop's reads below.
        if (data.size() >= box && box % 4 == 0 && has("ftyp", 4)) {
            for (size_t st = 8; st + 3 <= box; st += 4) {
                // Brands stand at offset 8 and from 16 on, with the minor version at 12 between
                // them. For a box of 24 bytes the offsets tried are 8, 16 and 20.
                if (st == 12) continue;
                // Three characters are compared, so "mp41" and "mp42" both match.
                if (data.substr(st, 3) == "mp4") return "video/mp4";
            }
        }
    }
    if (has("\x1A\x45\xDF\xA3")) return "video/webm";
    if (has(std::string_view("\x00\x01\x00\x00", 4))) return "font/ttf";
    if (has("OTTO")) return "font/otf";
    if (has("ttcf")) return "font/collection";
    if (has("wOFF")) return "font/woff";
    if (has("wOF2")) return "font/woff2";
    if (has("\x1F\x8B\x08")) return "application/x-gzip";
    if (has("PK\x03\x04")) return "application/zip";
    if (has(std::string_view("Rar!\x1A\x07\x00", 7)) || has(std::string_view("Rar!\x1A\x07\x01\x00", 8)))
        return "application/x-rar-compressed";
    if (has(std::string_view("\x00\x61\x73\x6D", 4))) return "application/wasm";
    for (unsigned char c : data) {
        // Control bytes that text does not use mark the data as binary. Tab, line feed, form feed,
        // carriage return and escape are let through.
        if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F))
            return "application/octet-stream";
    }
    return "text/plain; charset=utf-8";
}

// ---- dates --------------------------------------------------------------------

std::string httpDate(const Time& t) { return t.utc().format("Mon, 02 Jan 2006 15:04:05 GMT"); }

// Accepts the three date forms of HTTP: the current one, the older one with a two-digit year, and
// the asctime form.
Result<Time> parseHttpDate(std::string_view s) {
    std::string text(s);
    for (const char* layout : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
        // Each layout starts from a zeroed tm, so fields filled by a failed attempt do not leak
        // into the next one.
        struct tm tm {};
        const char* end = strptime(text.c_str(), layout, &tm);
        // The layout must use up the whole text; trailing characters make it fail. timegm reads
        // the fields as UTC, whatever the local time zone.
        if (end && *end == '\0') return Time::fromUnix(int64_t(timegm(&tm)));
    }
    return fail(Sprintf("parsing time %q", text));
}

// ---- ranges and preconditions -----------------------------------------------

namespace {

struct ByteRange {
    int64_t start = 0, length = 0;
    std::string contentRange(int64_t size) const {
        // The last position is inclusive: start 0 and length 500 of 1234 bytes give "bytes
        // 0-499/1234".
        return Sprintf("bytes %d-%d/%d", start, start + length - 1, size);
    }
};

std::string trimHTTP(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) b--;
    return std::string(s.substr(a, b - a));
}

// Succeeds only when the whole text is a number that fits in 64 bits. A minus sign is accepted
// here, so callers check for negative values themselves.
bool parseInt(std::string_view s, int64_t& out) {
    // from_chars does not take a leading plus sign, so it is removed first.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

enum class RangeErr { None, Invalid, NoOverlap };

// Fills out with the ranges clipped to size, in the order asked. None with an empty out means
// there is no range to honour and the whole content is sent.
RangeErr parseRange(std::string_view s, int64_t size, std::vector<ByteRange>& out) {
    out.clear();
    if (s.empty()) return RangeErr::None;
    if (!s.starts_with("bytes=")) return RangeErr::Invalid;
    bool noOverlap = false;
    for (const auto& part : split(s.substr(6), ",")) {
        std::string ra = trimHTTP(part);
        // Empty items are tolerated, so "bytes=0-1,,4-5" yields two ranges.
        if (ra.empty()) continue;
        size_t dash = ra.find('-');
        if (dash == std::string::npos) return RangeErr::Invalid;
        std::string start = trimHTTP(ra.substr(0, dash)), end = trimHTTP(ra.substr(dash + 1));
        ByteRange r;
        // With no start, the number counts bytes from the end: "-500" of 1000 bytes gives start
        // 500 and length 500.
        if (start.empty()) {
            int64_t i;
            if (end.empty() || end[0] == '-' || !parseInt(end, i) || i < 0) return RangeErr::Invalid;
            // Asking for more than there is gives the whole content instead of a negative start.
            if (i > size) i = size;
            r.start = size - i;
            r.length = size - r.start;
        } else {
            int64_t i;
            if (!parseInt(start, i) || i < 0) return RangeErr::Invalid;
            // A range that begins past the end is dropped but remembered, since others in the list
            // may still be usable.
            if (i >= size) {
                noOverlap = true;
                continue;
            }
            r.start = i;
            if (end.empty()) {
                r.length = size - r.start;
            } else {
                int64_t e;
                if (!parseInt(end, e) || r.start > e) return RangeErr::Invalid;
                // Clips the inclusive end to the last byte: "900-1999" of 1000 bytes ends at 999
                // and has length 100.
                if (e >= size) e = size - 1;
                r.length = e - r.start + 1;
            }
        }
        out.push_back(r);
    }
    // Dropped ranges matter only when none is left.
    if (noOverlap && out.empty()) return RangeErr::NoOverlap;
    return RangeErr::None;
}

enum class Cond { None, True, False };

// An entity tag at the start of s ("\"x\"" or "W/\"x\""), and what follows it.
std::pair<std::string, std::string> scanETag(std::string_view s) {
    // The views below point into this local copy, so the results are returned as strings of their
    // own.
    std::string t = trimHTTP(s);
    std::string_view v = t;
    size_t start = 0;
    if (v.starts_with("W/")) start = 2;
    // A tag needs at least its two quotes. A pair of empty strings stands for a malformed tag.
    if (v.size() - start < 2 || v[start] != '"') return {"", ""};
    for (size_t i = start + 1; i < v.size(); i++) {
        unsigned char c = static_cast<unsigned char>(v[i]);
        // The returned tag keeps its quotes and any W/ prefix, which the match functions rely on.
        // From "\"a\", \"b\"" the rest is ", \"b\"".
        if (c == '"') return {std::string(v.substr(0, i + 1)), std::string(v.substr(i + 1))};
        if (!(c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)) return {"", ""};
    }
    return {"", ""};
}

// A weak tag starts with W instead of a quote, so two identical weak tags do not match here, nor
// do two empty ones.
bool etagStrongMatch(const std::string& a, const std::string& b) {
    return a == b && !a.empty() && a[0] == '"';
}

// Ignores the weak mark on either side, so W/"x" matches "x".
bool etagWeakMatch(std::string a, std::string b) {
    if (a.starts_with("W/")) a = a.substr(2);
    if (b.starts_with("W/")) b = b.substr(2);
    return a == b;
}

// Walks a comma-separated list of tags. The caller supplies the verdicts, because a match means go
// on for If-Match but stop for If-None-Match.
Cond checkEtagList(std::string list, const std::string& etag, bool weak, Cond onStar, Cond onMatch, Cond onNone) {
    while (true) {
        list = trimHTTP(list);
        if (list.empty()) break;
        if (list[0] == ',') {
            list = list.substr(1);
            continue;
        }
        if (list[0] == '*') return onStar;
        auto [tag, rest] = scanETag(list);
        // A malformed tag ends the walk; tags after it are not looked at and the answer is onNone.
        if (tag.empty()) break;
        if (weak ? etagWeakMatch(tag, etag) : etagStrongMatch(tag, etag)) return onMatch;
        list = rest;
    }
    return onNone;
}

// The Unix epoch also counts as an unknown time, so such content gets no Last-Modified and no date
// checks.
bool isZeroTime(const Time& t) { return t.isZero() || t.unixNano() == 0; }

Cond checkModified(const std::string& header, const Time& modtime, bool ifModified) {
    if (header.empty() || isZeroTime(modtime)) return Cond::None;
    auto t = parseHttpDate(header);
    // A date that cannot be parsed is treated as if the header were absent.
    if (!t) return Cond::None;
    // Last-Modified has whole seconds, so compare whole seconds.
    int64_t mod = modtime.unix();
    bool notAfter = mod <= t->unix();
    // The same comparison serves both headers with opposite verdicts: unchanged content fails
    // If-Modified-Since and passes If-Unmodified-Since.
    if (ifModified) return notAfter ? Cond::False : Cond::True;
    return notAfter ? Cond::True : Cond::False;
}

// A 304 has no body, so the headers that describe one are removed. This has to happen before
// writeHeader sends the status.
void writeNotModified(Response& w) {
    auto& h = w.header();
    h.del("Content-Type");
    h.del("Content-Length");
    h.del("Content-Encoding");
    if (!h.get("Etag").empty()) h.del("Last-Modified");
    w.writeHeader(304);
}

void serveError(Response& w, std::string_view text, int status) {
    // These headers were set for the content. Left on, they could make a client cache or
    // revalidate the error text as if it were the file.
    for (const char* k : {"Cache-Control", "Content-Encoding", "Etag", "Last-Modified"}) w.header().del(k);
    httpError(w, text, status);
}

// One piece of a multi-range answer: literal text or a stretch of the content.
struct Piece {
    std::string text;
    int64_t start = 0, length = 0;  // of the content, when text is empty
    // Non-empty text marks a literal piece, and start and length are then ignored.
    int64_t size() const { return text.empty() ? length : int64_t(text.size()); }
};

}  // namespace

namespace {

// The conditional headers. Answers 304 or 412 itself and returns nothing
// then; else the Range header still to honour (empty when If-Range says the
// content changed).
std::optional<std::string> checkConditions(Response& w, Request& r, const Time& modtime, bool getOrHead) {
    // The tag is taken from the answer's own headers, so a caller that wants tag checks must set
    // Etag before calling serveContent.
    std::string etag = w.header().get("Etag");
    Cond ch = Cond::None;
    if (std::string im = r.header("If-Match"); !im.empty())
        ch = checkEtagList(im, etag, false, Cond::True, Cond::True, Cond::False);
    // The date is consulted only when If-Match gave no verdict, that is, when it was absent.
    if (ch == Cond::None) ch = checkModified(r.header("If-Unmodified-Since"), modtime, false);
    if (ch == Cond::False) {
        w.writeHeader(412);
        return std::nullopt;
    }
    Cond none = Cond::None;
    if (std::string inm = r.header("If-None-Match"); !inm.empty())
        none = checkEtagList(inm, etag, true, Cond::False, Cond::False, Cond::True);
    if (none == Cond::False) {
        if (getOrHead) {
            writeNotModified(w);
        } else {
            // For methods other than GET and HEAD a matching tag means the precondition failed,
            // not that a cached copy can be reused.
            w.writeHeader(412);
        }
        return std::nullopt;
    }
    // An If-None-Match header gives True or False, so its presence switches the date check off.
    if (none == Cond::None && getOrHead && checkModified(r.header("If-Modified-Since"), modtime, true) == Cond::False) {
        writeNotModified(w);
        return std::nullopt;
    }
    std::string rangeHeader = r.header("Range");
    if (!rangeHeader.empty() && getOrHead) {
        if (std::string ir = r.header("If-Range"); !ir.empty()) {
            auto [tag, rest] = scanETag(ir);
            bool ok;
            // If-Range holds either a tag or a date. The tag must match strongly, since bytes are
            // to be joined to a part the client already has.
            if (!tag.empty()) {
                ok = etagStrongMatch(tag, etag);
            } else {
                auto t = parseHttpDate(ir);
                // The date must be equal to the second; merely being no older than the content is
                // not enough.
                ok = !modtime.isZero() && t && t->unix() == modtime.unix();
            }
            if (!ok) rangeHeader.clear();
        }
    }
    return rangeHeader;
}

// The content type: as set by the caller, else by extension, else by the
// first bytes; set on the answer.
std::string contentType(Response& w, std::string_view name, const ContentSource& src) {
    // The header's presence decides, so a type set earlier, such as the one from serveOpenFile,
    // skips both the lookup and the sniffing.
    if (w.header().has("Content-Type")) return w.header().get("Content-Type");
    std::string ctype;
    size_t dot = name.rfind('.');
    size_t slash = name.find_last_of('/');
    // The dot must come after the last slash, or it belongs to a folder's name.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
        ctype = mimeByExtension(name.substr(dot));
    if (ctype.empty()) {
        std::string head(size_t(std::min<int64_t>(512, src.size)), '\0');
        int64_t got = 0;
        // A read may return fewer bytes than asked, so it is repeated until the head is full or
        // the content ends or fails.
        while (got < int64_t(head.size())) {
            int64_t n = src.read(got, head.data() + got, int64_t(head.size()) - got);
            if (n <= 0) break;
            got += n;
        }
        head.resize(size_t(got));
        ctype = detectContentType(head);
    }
    w.setHeader("Content-Type", ctype);
    return ctype;
}

// The pieces of the answer's body for the ranges asked: the whole content,
// one range, or a multipart body with a header before each range.
std::vector<Piece> bodyPieces(Response& w, const std::vector<ByteRange>& ranges, int64_t size,
                              const std::string& ctype) {
    std::vector<Piece> pieces;
    if (ranges.size() == 1) {
        w.setHeader("Content-Range", ranges[0].contentRange(size));
        pieces.push_back({"", ranges[0].start, ranges[0].length});
    } else if (ranges.size() > 1) {
        std::string boundary = randHex(30);
        // The answer's own type now names the boundary, and the content's type moves into the head
        // of each part.
        w.setHeader("Content-Type", "multipart/byteranges; boundary=" + boundary);
        for (size_t i = 0; i < ranges.size(); i++) {
            // The line break before a boundary belongs to the delimiter, so the first one, with
            // nothing before it, goes without.
            std::string head = i == 0 ? "--" + boundary + "\r\n" : "\r\n--" + boundary + "\r\n";
            head += "Content-Range: " + ranges[i].contentRange(size) + "\r\n";
            head += "Content-Type: " + ctype + "\r\n\r\n";
            pieces.push_back({head, 0, 0});
            pieces.push_back({"", ranges[i].start, ranges[i].length});
        }
        pieces.push_back({"\r\n--" + boundary + "--\r\n", 0, 0});
    } else {
        pieces.push_back({"", 0, size});
    }
    return pieces;
}

// Streams the pieces, reading the content's parts as they are sent.
void streamPieces(Response& w, std::vector<Piece> pieces, const std::function<int64_t(int64_t, char*, int64_t)>& read) {
    // The full length must be known before streaming starts, so part heads and the closing
    // boundary are counted along with the content.
    int64_t total = 0;
    for (const auto& p : pieces) total += p.size();
    if (total == 0) return;
    // The callback owns the pieces and a copy of read, so it does not depend on this function's
    // locals. It finds its place from offset on each call and keeps no position.
    w.stream(total, [pieces = std::move(pieces), read](int64_t offset, int64_t length,
                                                       const std::function<bool(const char*, size_t)>& out) {
        // Find the piece that holds offset and send a part of it.
        int64_t at = 0;
        for (const auto& p : pieces) {
            int64_t n = p.size();
            // With pieces of 100 and 500 bytes, offset 150 skips the first and lands 50 bytes into
            // the second. Pieces of size zero are passed over.
            if (offset >= at + n) {
                at += n;
                continue;
            }
            int64_t within = offset - at;
            // One call sends at most 256 KiB and does not cross into the next piece, which bounds
            // the buffer for large files.
            int64_t want = std::min<int64_t>({n - within, length, 256 << 10});
            if (!p.text.empty()) return out(p.text.data() + within, size_t(want));
            std::string buf(size_t(want), '\0');
            int64_t got = read(p.start + within, buf.data(), want);
            if (got <= 0) return false;  // the content ended early: cut the answer short
            return out(buf.data(), size_t(got));
        }
        return false;
    });
}

}  // namespace

// The order matters: Last-Modified is set before the conditions are checked, because a 304 may
// keep it, and the other headers are set before writeHeader.
void serveContent(Response& w, Request& r, std::string_view name, const Time& modtime, ContentSource src) {
    if (!isZeroTime(modtime)) w.setHeader("Last-Modified", httpDate(modtime));
    bool getOrHead = r.method() == "GET" || r.method() == "HEAD";
    auto rangeHeader = checkConditions(w, r, modtime, getOrHead);
    // No value means that checkConditions has already sent a 304 or 412, so nothing more may be
    // written.
    if (!rangeHeader) return;
    std::string ctype = contentType(w, name, src);

    int64_t size = src.size;
    std::vector<ByteRange> ranges;
    if (getOrHead || !rangeHeader->empty()) {
        switch (parseRange(*rangeHeader, size, ranges)) {
            case RangeErr::None: break;
            case RangeErr::NoOverlap:
                if (size == 0) {
                    // An empty file answers whole rather than refusing the range.
                    ranges.clear();
                    break;
                }
                w.setHeader("Content-Range", Sprintf("bytes */%d", size));
                serveError(w, "invalid range: failed to overlap", 416);
                return;
            case RangeErr::Invalid: serveError(w, "invalid range", 416); return;
        }
    }
    int64_t sum = 0;
    for (const auto& ra : ranges) sum += ra.length;
    // Ranges that add up to more than the content must overlap, so the whole is sent instead:
    // "0-99,0-99" of 100 bytes sums to 200 and answers 200.
    if (sum > size) ranges.clear();

    std::vector<Piece> pieces = bodyPieces(w, ranges, size, ctype);
    w.setHeader("Accept-Ranges", "bytes");
    w.writeHeader(ranges.empty() ? 200 : 206);
    streamPieces(w, std::move(pieces), src.read);
}

void serveFile(Response& w, Request& r, const std::string& path) {
    // O_CLOEXEC keeps the descriptor from being inherited by programs the process starts. A failed
    // open is answered by serveOpenFile.
    serveOpenFile(w, r, OpenFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), path);
}

// Takes over the open file. The path is used only for the type and the name, and is not opened
// again.
void serveOpenFile(Response& w, Request& r, OpenFile opened, const std::string& path) {
    if (!opened.isOpen()) {
        notFound(w);
        return;
    }
    // The read function is copied into the stream's callback, so the file is shared and stays open
    // as long as a copy needs it.
    auto file = std::make_shared<OpenFile>(std::move(opened));
    auto st = file->stamp();
    if (!st || !st->regular()) {
        // A folder or a file whose facts cannot be read is not served.
        notFound(w);
        return;
    }
    std::string type = serveFileType(path);
    if (!type.empty()) w.setHeader("Content-Type", type);
    Time mod = Time::fromUnixNano(st->mtimeNanos());
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    ContentSource src;
    // The size is fixed here. If the file shrinks while it is sent, the read comes up empty and
    // streamPieces cuts the answer short.
    src.size = st->size;
    src.read = [file](int64_t offset, char* buf, int64_t n) -> int64_t {
        while (true) {
            // pread takes its own offset and leaves the file position alone, so reads may come in
            // any order. A read interrupted by a signal is tried again; other errors return -1,
            // which callers treat as the end.
            ssize_t got = ::pread(file->fd(), buf, size_t(n), off_t(offset));
            if (got < 0 && errno == EINTR) continue;
            return int64_t(got);
        }
    };
    serveContent(w, r, base, mod, std::move(src));
}

}  // namespace studio
