/*
 * Converts between bytes and Base64 text through 24-bit groups, three bytes to four 6-bit indexes.
 * The URL form rewrites the standard encoder's output, while the decoder accepts just the standard
 * alphabet.
 */
#include "base/base64.h"

#include "base/gofmt.h"

namespace studio {

static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(std::string_view data) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(data[i])) << 16 | uint32_t(uint8_t(data[i + 1])) << 8 | uint8_t(data[i + 2]);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    size_t left = data.size() - i;
    // One byte left gives two characters and "==", two give three and "=": "M" becomes "TQ==".
    if (left) {
        uint32_t v = uint32_t(uint8_t(data[i])) << 16;
        if (left == 2) v |= uint32_t(uint8_t(data[i + 1])) << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += left == 2 ? kAlphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// "=" also gives -1, which is how padding outside the end of the last group gets refused.
static int value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

Result<std::string> base64Decode(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n') clean += c;
    }
    // Positions count the text without its line breaks.
    auto bad = [](size_t at) { return fail(Sprintf("illegal base64 data at input byte %d", at)); };
    // Points at the start of the incomplete group: 6 characters report 4.
    if (clean.size() % 4 != 0) return bad(clean.size() / 4 * 4);
    std::string out;
    out.reserve(clean.size() / 4 * 3);
    for (size_t i = 0; i < clean.size(); i += 4) {
        bool last = i + 4 == clean.size();
        int a = value(clean[i]), b = value(clean[i + 1]);
        if (a < 0) return bad(i);
        if (b < 0) return bad(i + 1);
        char c3 = clean[i + 2], c4 = clean[i + 3];
        if (last && c3 == '=' && c4 == '=') {
            // For "TQ==", a is 19 and b is 16: 76 | 1 is 77, "M". The low four bits of b are
            // dropped unchecked.
            out += char(a << 2 | b >> 4);
            break;
        }
        int c = value(c3);
        if (c < 0) return bad(i + 2);
        if (last && c4 == '=') {
            out += char(a << 2 | b >> 4);
            out += char((b & 15) << 4 | c >> 2);
            break;
        }
        int d = value(c4);
        if (d < 0) return bad(i + 3);
        out += char(a << 2 | b >> 4);
        out += char((b & 15) << 4 | c >> 2);
        out += char((c & 3) << 6 | d);
    }
    return out;
}

std::string base64URLEncode(std::string_view data) {
    std::string out = base64Encode(data);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return out;
}

}  // namespace studio
