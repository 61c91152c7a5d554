/*
 * Decodes, checks, cuts and folds UTF-8 text around one strict decoder. The loops call decodeRune
 * and advance by the size it reports, at least 1 inside the text, so they end on malformed input
 * too. U+FFFD with size 1 marks an invalid byte, while a real U+FFFD in the text has size 3, so
 * code that must tell them apart tests both rune and size. Character classes and non-ASCII case
 * come from utf8proc.
 */
#include "base/utf8.h"

#include <utf8proc.h>

#include <array>
#include <utility>

#include "base/strings.h"

namespace studio {

// The lead byte fixes the length n, its payload bits and the smallest value that length may carry;
// each following byte adds six bits. For C3 B1, r starts at 3 and becomes (3 << 6) | 0x31 = 0xF1,
// "ñ". A failure consumes one byte only, so decoding resumes at the very next byte and a valid
// character after a broken one is kept.
DecodedRune decodeRune(std::string_view s, size_t at) {
    if (at >= s.size()) return {0xFFFD, 0};
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
    size_t left = s.size() - at;
    unsigned char c = p[0];
    if (c < 0x80) return {c, 1};
    int n;
    char32_t r;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        n = 2, r = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, r = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, r = c & 0x07, min = 0x10000;
    } else {
        // A continuation byte with no lead before it, or F8 and above.
        return {0xFFFD, 1};
    }
    // Checked before the loop, which would otherwise read past the end of a sequence cut short.
    if (left < size_t(n)) return {0xFFFD, 1};
    for (int i = 1; i < n; i++) {
        if ((p[i] & 0xC0) != 0x80) return {0xFFFD, 1};
        r = (r << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past the Unicode range
    // and surrogates.
    if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {0xFFFD, 1};
    return {r, n};
}

void appendRune(std::string& out, char32_t r) {
    // Surrogates and values out of range are written as U+FFFD, so the bytes appended are always
    // valid UTF-8.
    if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
    if (r < 0x80) {
        out += char(r);
    } else if (r < 0x800) {
        out += char(0xC0 | (r >> 6));
        out += char(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
        out += char(0xE0 | (r >> 12));
        out += char(0x80 | ((r >> 6) & 0x3F));
        out += char(0x80 | (r & 0x3F));
    } else {
        out += char(0xF0 | (r >> 18));
        out += char(0x80 | ((r >> 12) & 0x3F));
        out += char(0x80 | ((r >> 6) & 0x3F));
        out += char(0x80 | (r & 0x3F));
    }
}

bool validUTF8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        auto d = decodeRune(s, i);
        if (d.rune == 0xFFFD && d.size == 1) return false;
        i += d.size;
    }
    return true;
}

std::string toValidUTF8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto d = decodeRune(s, i);
        if (d.rune == 0xFFFD && d.size == 1) {
            // One invalid byte grows to three here, so the result can be longer than the space
            // reserved.
            appendRune(out, 0xFFFD);
        } else {
            out.append(s.substr(i, d.size));
        }
        i += d.size;
    }
    return out;
}

size_t runeCount(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); i += decodeRune(s, i).size) n++;
    return n;
}

std::u32string runes(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        auto d = decodeRune(s, i);
        out += d.rune;
        i += d.size;
    }
    return out;
}

std::string truncateRunes(std::string_view s, size_t n) {
    size_t i = 0;
    for (size_t k = 0; k < n && i < s.size(); k++) i += decodeRune(s, i).size;
    return std::string(s.substr(0, i));
}

std::string truncateBytes(std::string_view s, size_t maxBytes) {
    size_t i = 0;
    while (i < s.size()) {
        int n = decodeRune(s, i).size;
        // Stops before a character that would not fit whole: "añb" cut to 2 bytes gives "a", since
        // "ñ" would end at byte 3.
        if (i + n > maxBytes) break;
        i += n;
    }
    return std::string(s.substr(0, i));
}

static utf8proc_category_t cat(char32_t r) { return utf8proc_category(utf8proc_int32_t(r)); }

bool isSpaceRune(char32_t r) {
    switch (r) {
        case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
            return true;
    }
    // The switch has settled Latin-1, so only higher code points need the category lookup.
    if (r < 0x100) return false;
    auto c = cat(r);
    return c == UTF8PROC_CATEGORY_ZS || c == UTF8PROC_CATEGORY_ZL || c == UTF8PROC_CATEGORY_ZP;
}

bool isLetterRune(char32_t r) {
    auto c = cat(r);
    // These range tests rely on the order of utf8proc's category constants, where the letter
    // categories are adjacent, as are the number ones.
    return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO;
}

bool isDigitRune(char32_t r) { return cat(r) == UTF8PROC_CATEGORY_ND; }

bool isNumberRune(char32_t r) {
    auto c = cat(r);
    return c >= UTF8PROC_CATEGORY_ND && c <= UTF8PROC_CATEGORY_NO;
}

bool isPrintRune(char32_t r) {
    if (r == ' ') return true;
    auto c = cat(r);
    // The range runs from letters through marks, numbers and punctuation to symbols, leaving out
    // separators, controls and unassigned code points; the plain space is let in above.
    return (c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_SO);
}

char32_t toLowerRune(char32_t r) { return char32_t(utf8proc_tolower(utf8proc_int32_t(r))); }
char32_t toUpperRune(char32_t r) { return char32_t(utf8proc_toupper(utf8proc_int32_t(r))); }

std::string toLower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto d = decodeRune(s, i);
        if (d.rune < 0x80) {
            char c = s[i];
            out += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        } else if (d.rune == 0xFFFD && d.size == 1) {
            // An invalid byte is copied as it is, not replaced, so changing case does not repair
            // the text.
            out += s[i];
        } else {
            appendRune(out, toLowerRune(d.rune));
        }
        i += d.size;
    }
    return out;
}

std::string toUpper(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto d = decodeRune(s, i);
        if (d.rune < 0x80) {
            char c = s[i];
            out += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
        } else if (d.rune == 0xFFFD && d.size == 1) {
            out += s[i];
        } else {
            appendRune(out, toUpperRune(d.rune));
        }
        i += d.size;
    }
    return out;
}

bool equalFold(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        auto x = decodeRune(a, i);
        auto y = decodeRune(b, j);
        // Both case mappings are tried because some pairs meet in only one: "σ" and final "ς"
        // differ in lower case but share the capital "Σ".
        if (x.rune != y.rune && toLowerRune(x.rune) != toLowerRune(y.rune) &&
            toUpperRune(x.rune) != toUpperRune(y.rune))
            return false;
        i += x.size;
        j += y.size;
    }
    // Equal only if both ran out together; a mere prefix does not match.
    return i == a.size() && j == b.size();
}

std::string stripAccents(std::string_view s) {
    utf8proc_uint8_t* out = nullptr;
    // utf8proc_map fails on invalid UTF-8, so the text is repaired first; should it fail anyway,
    // the repaired text is returned with its accents.
    std::string valid = toValidUTF8(s);
    auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()), utf8proc_ssize_t(valid.size()),
                          &out, utf8proc_option_t(UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK));
    if (n < 0) return valid;
    std::string r(reinterpret_cast<char*>(out), size_t(n));
    // utf8proc_map allocates the buffer with malloc, and the caller owns it.
    free(out);
    return r;
}

std::string foldName(std::string_view s) {
    // Lowering comes first because the table holds only small letters: "PEÑA" becomes "peña", then
    // "pena". Accents outside the table, such as "à", stay, unlike in stripAccents.
    std::string out = toLower(join(fields(s), " "));
    static const std::array<std::pair<std::string_view, std::string_view>, 7> accents{{
        {"á", "a"},
        {"é", "e"},
        {"í", "i"},
        {"ó", "o"},
        {"ú", "u"},
        {"ü", "u"},
        {"ñ", "n"},
    }};
    for (const auto& [from, to] : accents) {
        if (out.find(from) != std::string::npos) out = replaceAll(out, from, to);
    }
    return out;
}

}  // namespace studio
