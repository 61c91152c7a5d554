/*
 * Trims, splits, joins, replaces, compares and escapes text, reading views and returning strings
 * of its own. Where whole characters matter, as in trimSpace, fields, safeKey and splitN with an
 * empty separator, the text is walked with decodeRune; the other functions work on bytes. Case is
 * folded for ASCII letters only.
 */
#include "base/strings.h"

#include "base/utf8.h"

namespace studio {

std::string trimSpace(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e) {
        auto d = decodeRune(s, b);
        // U+FFFD itself takes three bytes in UTF-8, so a size of 1 marks an invalid byte, which
        // counts as text and ends the trim.
        if (!isSpaceRune(d.rune) || (d.rune == 0xFFFD && d.size == 1)) break;
        b += size_t(d.size);
    }
    // Walks back from the end: continuation bytes (10xxxxxx) are stepped over to reach a lead
    // byte, looking at four bytes at most, and the character is then decoded forwards.
    while (e > b) {
        size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4) start--;
        auto d = decodeRune(s.substr(0, e), start);
        // The character must end exactly at e; otherwise the tail is a broken sequence and stays.
        if (start + size_t(d.size) != e || !isSpaceRune(d.rune)) break;
        e = start;
    }
    return std::string(s.substr(b, e - b));
}

std::string trim(std::string_view s, std::string_view cutset) {
    // cutset is a set of bytes, not a prefix. For "xxabxx" and "x", b is 2 and e is 3, which
    // leaves the two bytes "ab".
    size_t b = s.find_first_not_of(cutset);
    if (b == std::string_view::npos) return "";
    size_t e = s.find_last_not_of(cutset);
    return std::string(s.substr(b, e - b + 1));
}

std::string trimRight(std::string_view s, std::string_view cutset) {
    size_t e = s.find_last_not_of(cutset);
    return e == std::string_view::npos ? "" : std::string(s.substr(0, e + 1));
}

std::vector<std::string> splitAny(std::string_view s, std::string_view seps) {
    std::vector<std::string> out;
    size_t i = 0;
    // With j at the end of s, i becomes size + 1 and the loop stops. ",a,,b" cut at "," gives "a"
    // and "b".
    while (i <= s.size()) {
        size_t j = s.find_first_of(seps, i);
        if (j == std::string_view::npos) j = s.size();
        if (j > i) out.emplace_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Removes one occurrence at most: "a.x.x" without ".x" is "a.x".
std::string trimSuffix(std::string_view s, std::string_view p) {
    return std::string(s.ends_with(p) ? s.substr(0, s.size() - p.size()) : s);
}

std::vector<std::string> fields(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    bool in = false;
    for (size_t i = 0; i < s.size();) {
        auto d = decodeRune(s, i);
        bool sp = isSpaceRune(d.rune) && !(d.rune == 0xFFFD && d.size == 1);
        if (sp) {
            // Only the first blank after a piece closes it, so runs of blanks make no empty
            // pieces.
            if (in) out.push_back(cur), cur.clear();
            in = false;
        } else {
            cur.append(s.substr(i, size_t(d.size)));
            in = true;
        }
        i += size_t(d.size);
    }
    if (in) out.push_back(cur);
    return out;
}

// A positive n allows at most n pieces, the last holding the uncut rest: "a,b,c" with n 2 gives
// "a" and "b,c". Zero gives no pieces and a negative n sets no limit.
std::vector<std::string> splitN(std::string_view s, std::string_view sep, int n) {
    std::vector<std::string> out;
    if (n == 0) return out;
    if (sep.empty()) {
        // An empty separator cuts between characters, so an empty s gives an empty list; with a
        // real separator it gives one empty piece.
        for (size_t i = 0; i < s.size();) {
            if (n > 0 && int(out.size()) == n - 1) {
                out.emplace_back(s.substr(i));
                return out;
            }
            auto d = decodeRune(s, i);
            out.emplace_back(s.substr(i, size_t(d.size)));
            i += size_t(d.size);
        }
        return out;
    }
    size_t start = 0;
    for (;;) {
        if (n > 0 && int(out.size()) == n - 1) break;
        size_t at = s.find(sep, start);
        if (at == std::string_view::npos) break;
        out.emplace_back(s.substr(start, at - start));
        start = at + sep.size();
    }
    out.emplace_back(s.substr(start));
    return out;
}

std::vector<std::string> split(std::string_view s, std::string_view sep) { return splitN(s, sep, -1); }

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); i++) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // An empty pattern would match at start without moving it, and the loop below would never end.
    if (from.empty()) return std::string(s);
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(from, start);
        if (at == std::string_view::npos) break;
        out.append(s.substr(start, at - start));
        out.append(to);
        // The search goes on after the match in s, so inserted text is not searched again: "aaa"
        // with "aa" replaced by "a" gives "aa".
        start = at + from.size();
    }
    out.append(s.substr(start));
    return out;
}

bool contains(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }
bool hasPrefix(std::string_view s, std::string_view p) { return s.starts_with(p); }
bool hasSuffix(std::string_view s, std::string_view p) { return s.ends_with(p); }

std::string toLowerASCII(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

bool asciiEqualFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; i++) out += s;
    return out;
}

// Different ids can share a key: "a/b" and "a.b" both become "a_b".
std::string safeKey(std::string_view id) {
    std::string out;
    out.reserve(id.size());
    for (size_t i = 0; i < id.size();) {
        auto d = decodeRune(id, i);
        char32_t r = d.rune;
        bool keep = (d.size == 1) && ((r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') ||
                                      r == '-' || r == '_');
        out += keep ? char(r) : '_';
        i += size_t(d.size);
    }
    return out;
}

namespace {

// Percent-encodes every byte but the unreserved ones and those of keep; a
// blank becomes "+" when plus is set.
std::string percentEncode(std::string_view s, std::string_view keep, bool plus) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    // The unsigned type keeps c >> 4 within 0..15 for bytes above 127; a negative value would
    // index outside hex.
    for (unsigned char c : s) {
        bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved || (c != 0 && keep.find(char(c)) != std::string_view::npos)) {
            out += char(c);
        } else if (c == ' ' && plus) {
            out += '+';
        } else {
            // Each byte is escaped alone, high half first: "é" is C3 A9 in UTF-8 and becomes
            // "%C3%A9".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

// "/" is not kept, so it becomes "%2F" and the result stays one segment; a blank becomes "%20".
std::string pathEscape(std::string_view s) {
    return percentEncode(s, "$&+:=@", false);
}

// Since a blank becomes "+", a real plus must be escaped: "a b+c" gives "a+b%2Bc".
std::string queryEscape(std::string_view s) {
    return percentEncode(s, "", true);
}

}  // namespace studio
