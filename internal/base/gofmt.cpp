/*
 * Turns values into text by Go's formatting rules, with std::to_chars producing the digits of
 * numbers. vSprintf walks a format once, gathers flags, width and precision into a Spec, and hands
 * each verb and its argument to formatOne, which builds a body for the argument's type and usually
 * finishes it in pad. A verb that does not fit, or a wrong number of arguments, is not an error:
 * it shows up in the output as a "%!" form. formatFloat and quote do not depend on a Spec and can
 * be called on their own. No call leaves state behind for the next.
 */
#include "base/gofmt.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/utf8.h"

namespace studio {

namespace {

// A decimal form of a float: digits without leading or trailing zeros
// (except "0" for zero) and the position of the decimal point.
struct Digits {
    std::string d;
    // Counts the digits before the point, so the value is 0.d times ten to the dp: 1234.5 is d
    // "12345" with dp 4, and 0.05 is d "5" with dp -1.
    int dp = 0;
};

// Reads the digits and exponent back out of to_chars' scientific text: 1500 arrives as "1.5e+03"
// and leaves as d "15" with dp 4. Callers pass a finite, non-negative value.
Digits scientificDigits(double v, int bitSize, int prec /* -1 shortest, else digits after the first */) {
    char buf[128];
    std::to_chars_result r;
    if (prec < 0) {
        // The shortest form depends on the type: 0.1f widened to double would need
        // 0.10000000149011612, so a 32-bit value is narrowed back to float first.
        r = bitSize == 32 ? std::to_chars(buf, buf + sizeof buf, float(v), std::chars_format::scientific)
                          : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    } else {
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, prec);
    }
    std::string_view s(buf, size_t(r.ptr - buf));
    Digits out;
    size_t e = s.find('e');
    for (char c : s.substr(0, e)) {
        if (c >= '0' && c <= '9') out.d += c;
    }
    int exp = 0;
    // from_chars accepts a minus sign but no plus sign, so a '+' in the exponent is stepped over.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exp);
    out.dp = exp + 1;
    while (out.d.size() > 1 && out.d.back() == '0') out.d.pop_back();
    if (out.d == "0") out.dp = 1;
    return out;
}

// Does no rounding of its own: g must already be rounded to prec digits after the first. Positions
// past the stored digits are written as '0', which restores the zeros scientificDigits stripped.
std::string fmtE(const Digits& g, int prec, char e) {
    std::string out;
    out += g.d.empty() ? '0' : g.d[0];
    if (prec > 0) {
        out += '.';
        for (int i = 1; i <= prec; i++) out += size_t(i) < g.d.size() ? g.d[i] : '0';
    }
    out += e;
    int exp = g.d == "0" ? 0 : g.dp - 1;
    out += exp < 0 ? '-' : '+';
    if (exp < 0) exp = -exp;
    // The exponent has at least two digits, so 100000 in this form is "1e+05".
    if (exp < 10) out += '0';
    out += std::to_string(exp);
    return out;
}

std::string fmtF(const Digits& g, int prec) {
    std::string out;
    if (g.dp > 0) {
        // When dp runs past the stored digits, zeros fill the integer part: "15" with dp 4 gives
        // "1500".
        for (int i = 0; i < g.dp; i++) out += size_t(i) < g.d.size() ? g.d[i] : '0';
    } else {
        out += '0';
    }
    if (prec > 0) {
        out += '.';
        for (int i = 1; i <= prec; i++) {
            // j is the index in g.d of the i-th decimal and is negative for zeros right after the
            // point: for 0.05, dp -1 gives j -1 and then 0, so the decimals are "05".
            int j = g.dp + i - 1;
            out += (j >= 0 && size_t(j) < g.d.size()) ? g.d[j] : '0';
        }
    }
    return out;
}

}  // namespace

std::string formatFloat(double v, char fmtChar, int prec, int bitSize) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    // signbit rather than a comparison with zero, so that negative zero keeps its minus sign. The
    // branches below work on the absolute value.
    bool neg = std::signbit(v);
    double a = std::fabs(v);
    std::string body;
    bool upper = fmtChar == 'E' || fmtChar == 'G';
    // Setting this bit lower-cases an ASCII letter, so both cases of a verb share a branch; upper
    // remembers which exponent letter to print.
    char f = char(fmtChar | 0x20);
    if (f == 'f' && prec >= 0) {
        char buf[512];
        auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, prec);
        body.assign(buf, r.ptr);
    } else if (f == 'f') {
        Digits g = scientificDigits(a, bitSize, -1);
        // Asks for just the decimals the shortest digits need: 1.25 has three digits and dp 1, so
        // two; 1500 would give -2 and is held at 0.
        body = fmtF(g, std::max(int(g.d.size()) - g.dp, 0));
    } else if (f == 'e') {
        Digits g = scientificDigits(a, bitSize, prec);
        body = fmtE(g, prec < 0 ? int(g.d.size()) - 1 : prec, upper ? 'E' : 'e');
    } else {  // 'g'
        bool shortest = prec < 0;
        // For 'g' the precision counts significant digits, and at least one is printed.
        if (prec == 0) prec = 1;
        Digits g = scientificDigits(a, bitSize, shortest ? -1 : prec - 1);
        int nd = g.d == "0" ? 0 : int(g.d.size());
        if (shortest) prec = std::max(nd, 1);
        int eprec = prec;
        // Lowers the threshold to the digits at hand only if they cover the integer part. With
        // precision 3, 100 has one digit and dp 3, so the threshold stays 3 and the result is
        // "100", not "1e+02".
        if (eprec > nd && nd >= g.dp) eprec = nd;
        // In the shortest form the exponent notation begins at a million: 100000 prints in full
        // and 1000000 as "1e+06".
        if (shortest) eprec = 6;
        int exp = g.dp - 1;
        if (g.d == "0") exp = 0;
        if (exp < -4 || exp >= eprec) {
            if (prec > nd) prec = std::max(nd, 1);
            body = fmtE(g, prec - 1, upper ? 'E' : 'e');
        } else {
            // Drops decimals that would only be padding: 2.5 with precision 6 has two digits and
            // dp 1, so one decimal is printed.
            if (prec > g.dp) prec = nd;
            body = fmtF(g, std::max(prec - g.dp, 0));
        }
    }
    return neg ? "-" + body : body;
}

std::string quote(std::string_view s) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        auto d = decodeRune(s, i);
        char32_t r = d.rune;
        // A real U+FFFD takes three bytes in UTF-8, so this rune with size 1 marks a byte that did
        // not decode. The byte itself is written, as in \xff, and decoding resumes at the next
        // one.
        if (r == 0xFFFD && d.size == 1) {
            unsigned char b = static_cast<unsigned char>(s[i]);
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
            i += 1;
            continue;
        }
        i += d.size;
        // Must come before the printable test, which would let a quote or backslash through bare
        // and leave the result ambiguous.
        if (r == '"' || r == '\\') {
            out += '\\';
            out += char(r);
            continue;
        }
        if (isPrintRune(r)) {
            appendRune(out, r);
            continue;
        }
        // Each continue here moves the outer loop to the next rune, so the code after the switch
        // sees only runes without a short escape.
        switch (r) {
            case '\a': out += "\\a"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\v': out += "\\v"; continue;
        }
        // Hex digits are fixed in number by range: two for ASCII controls, four up to U+FFFF,
        // eight above. A null byte becomes \x00 and cannot merge with the digits that follow it.
        if (r < ' ' || r == 0x7f) {
            out += "\\x";
            out += hex[(r >> 4) & 15];
            out += hex[r & 15];
        } else if (r > 0xFFFF) {
            out += "\\U";
            for (int k = 28; k >= 0; k -= 4) out += hex[(r >> k) & 15];
        } else {
            out += "\\u";
            for (int k = 12; k >= 0; k -= 4) out += hex[(r >> k) & 15];
        }
    }
    out += '"';
    return out;
}

namespace {

struct Spec {
    bool minus = false, plus = false, sharp = false, space = false, zero = false;
    // -1 means not given, which differs from 0: "%.0f" asks for no decimals, while "%f" falls back
    // to six.
    int width = -1, prec = -1;
    char verb = 0;
};

std::string typeName(const FmtArg& a) {
    switch (a.type()) {
        case FmtArg::Type::Int: return "int";
        case FmtArg::Type::Uint: return "uint";
        case FmtArg::Type::Float: return a.isFloat32() ? "float32" : "float64";
        case FmtArg::Type::Bool: return "bool";
        case FmtArg::Type::Str: return "string";
        case FmtArg::Type::Err: return "*errors.errorString";
        case FmtArg::Type::Nil: return "<nil>";
    }
    return "?";
}

// Ignores flags, width and precision, since it serves the "%!" forms, where the argument is shown
// in its default form.
std::string plainValue(const FmtArg& a) {
    switch (a.type()) {
        case FmtArg::Type::Int: return std::to_string(a.i());
        case FmtArg::Type::Uint: return std::to_string(a.u());
        case FmtArg::Type::Float: return formatFloat(a.f(), 'g', -1, a.isFloat32() ? 32 : 64);
        case FmtArg::Type::Bool: return a.b() ? "true" : "false";
        case FmtArg::Type::Str:
        case FmtArg::Type::Err: return a.s();
        case FmtArg::Type::Nil: return "<nil>";
    }
    return "";
}

// Shows the type and the value, as in "%!s(int=5)" for %s of 5. Its result is appended without
// padding by formatOne.
std::string badVerb(const Spec& sp, const FmtArg& a) {
    if (a.type() == FmtArg::Type::Nil) return std::string("%!") + sp.verb + "(<nil>)";
    return std::string("%!") + sp.verb + "(" + typeName(a) + "=" + plainValue(a) + ")";
}

void pad(std::string& out, std::string body, const Spec& sp, bool numeric) {
    // Width is measured in runes, not bytes, so accented text lines up. A body longer than the
    // width is kept whole.
    int n = int(runeCount(body));
    if (sp.width < 0 || n >= sp.width) {
        out += body;
        return;
    }
    int fill = sp.width - n;
    if (sp.minus) {
        out += body;
        out.append(size_t(fill), ' ');
    } else if (sp.zero && numeric) {
        // Zeros go between the sign and the digits: -42 in width 6 becomes "-00042".
        size_t signLen = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
        out += body.substr(0, signLen);
        out.append(size_t(fill), '0');
        out += body.substr(signLen);
    } else {
        out.append(size_t(fill), ' ');
        out += body;
    }
}

std::string withSign(std::string body, bool negative, const Spec& sp) {
    if (negative) return "-" + body;
    if (sp.plus) return "+" + body;
    if (sp.space) return " " + body;
    return body;
}

// Takes the magnitude and the sign apart, so a negative number prints as a sign and its absolute
// value in every base: -255 with %x is "-ff".
std::string intBody(uint64_t mag, bool neg, const Spec& sp) {
    std::string digits;
    int base = 10;
    bool upper = false;
    switch (sp.verb) {
        case 'x': base = 16; break;
        case 'X': base = 16, upper = true; break;
        case 'o': base = 8; break;
        case 'b': base = 2; break;
    }
    char buf[80];
    auto r = std::to_chars(buf, buf + sizeof buf, mag, base);
    digits.assign(buf, r.ptr);
    if (upper)
        for (auto& c : digits) c = char(std::toupper(static_cast<unsigned char>(c)));
    // For integers the precision is a minimum number of digits, so "%.5d" of 42 gives "00042";
    // with precision 0 the value zero has no digits at all.
    if (sp.prec >= 0 && int(digits.size()) < sp.prec) digits.insert(0, size_t(sp.prec) - digits.size(), '0');
    if (sp.prec == 0 && mag == 0) digits.clear();
    if (sp.sharp) {
        if (base == 16) digits = (upper ? "0X" : "0x") + digits;
        if (base == 8 && digits[0] != '0') digits = "0" + digits;
    }
    return withSign(digits, neg, sp);
}

void formatOne(std::string& out, const Spec& sp, const FmtArg& a) {
    using T = FmtArg::Type;
    char v = sp.verb;
    switch (a.type()) {
        case T::Int:
        case T::Uint: {
            bool neg = a.type() == T::Int && a.i() < 0;
            // Negating in unsigned arithmetic avoids signed overflow for the lowest int64_t, whose
            // magnitude 9223372036854775808 does not fit in int64_t.
            uint64_t mag = a.type() == T::Int ? (neg ? uint64_t(0) - uint64_t(a.i()) : uint64_t(a.i())) : a.u();
            if (v == 'd' || v == 'v' || v == 'x' || v == 'X' || v == 'o' || v == 'b') {
                // An explicit precision turns zero padding off: "%08.3d" of 5 is five spaces and
                // "005".
                pad(out, intBody(mag, neg, sp), sp, sp.prec < 0);
            } else if (v == 'c') {
                std::string s;
                appendRune(s, char32_t(mag));
                pad(out, s, sp, false);
            } else if (v == 'q') {
                std::string s;
                appendRune(s, char32_t(mag));
                std::string q = quote(s);
                // Borrows quote's escapes and swaps its outer double quotes for single ones, so 10
                // prints as '\n'.
                pad(out, "'" + q.substr(1, q.size() - 2) + "'", sp, false);
            } else {
                out += badVerb(sp, a);
            }
            return;
        }
        case T::Float: {
            char f = v == 'v' ? 'g' : v;
            if (f != 'e' && f != 'E' && f != 'f' && f != 'F' && f != 'g' && f != 'G') {
                out += badVerb(sp, a);
                return;
            }
            if (f == 'F') f = 'f';
            int prec = sp.prec;
            // The 'g' verbs, and %v through them, keep -1 and so print the shortest form.
            if (prec < 0 && (f == 'e' || f == 'E' || f == 'f')) prec = 6;
            std::string s = formatFloat(std::fabs(a.f()), f, prec, a.isFloat32() ? 32 : 64);
            // formatFloat puts its own sign on infinity; without this, negative infinity would
            // come out as "-+Inf".
            if (std::isinf(a.f())) s = "Inf";
            bool neg = std::signbit(a.f()) && !std::isnan(a.f());
            // Infinity and NaN are filled with spaces even under the '0' flag.
            pad(out, withSign(s, neg, sp), sp, std::isfinite(a.f()));
            return;
        }
        case T::Bool:
            if (v == 't' || v == 'v') {
                pad(out, a.b() ? "true" : "false", sp, false);
            } else {
                out += badVerb(sp, a);
            }
            return;
        case T::Str:
        case T::Err: {
            std::string s = a.s();
            if (v == 's' || v == 'v' || v == 'w') {
                if (sp.prec >= 0) s = truncateRunes(s, size_t(sp.prec));
                pad(out, s, sp, false);
            } else if (v == 'q') {
                // Cuts before quoting, so the precision counts runes of the text and not quotes or
                // escapes, and an escape is never split.
                if (sp.prec >= 0) s = truncateRunes(s, size_t(sp.prec));
                pad(out, quote(s), sp, false);
            } else if (v == 'x' || v == 'X') {
                const char* hex = v == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
                std::string h;
                // unsigned char keeps bytes above 0x7f from becoming negative indexes into hex.
                // The dump is by byte: "é" gives "c3a9".
                for (unsigned char c : s) {
                    h += hex[c >> 4];
                    h += hex[c & 15];
                }
                pad(out, h, sp, false);
            } else {
                out += badVerb(sp, a);
            }
            return;
        }
        case T::Nil:
            if (v == 'v' || v == 's' || v == 'w') {
                pad(out, v == 's' ? "%!s(<nil>)" : "<nil>", sp, false);
            } else {
                out += badVerb(sp, a);
            }
            return;
    }
}

}  // namespace

std::string vSprintf(std::string_view f, const std::vector<FmtArg>& args) {
    std::string out;
    size_t argi = 0;
    for (size_t i = 0; i < f.size();) {
        char c = f[i];
        if (c != '%') {
            size_t next = f.find('%', i);
            if (next == std::string_view::npos) next = f.size();
            out.append(f.substr(i, next - i));
            i = next;
            continue;
        }
        i++;
        Spec sp;
        // A '0' met here is a flag, so "%05d" reads as zero fill with width 5. Flags may come in
        // any order, and '-' wins over '0'.
        for (; i < f.size(); i++) {
            char fl = f[i];
            if (fl == '-') sp.minus = true;
            else if (fl == '+') sp.plus = true;
            else if (fl == '#') sp.sharp = true;
            else if (fl == ' ') sp.space = true;
            else if (fl == '0') sp.zero = !sp.minus;
            else break;
        }
        // Leaves dst alone when there is neither a star nor a digit, so an omitted width stays -1
        // and "%.f" keeps the precision 0 set before the call.
        auto number = [&](int& dst) {
            if (i < f.size() && f[i] == '*') {
                i++;
                if (argi < args.size() && args[argi].type() == FmtArg::Type::Int) dst = int(args[argi].i());
                else if (argi < args.size() && args[argi].type() == FmtArg::Type::Uint) dst = int(args[argi].u());
                // The star uses up an argument even if it was no integer or did not exist, so argi
                // may pass args.size(); the later checks compare by order and allow for that.
                argi++;
                return;
            }
            if (i < f.size() && f[i] >= '0' && f[i] <= '9') {
                dst = 0;
                while (i < f.size() && f[i] >= '0' && f[i] <= '9') dst = dst * 10 + (f[i++] - '0');
            }
        };
        number(sp.width);
        if (i < f.size() && f[i] == '.') {
            i++;
            sp.prec = 0;
            number(sp.prec);
        }
        if (i >= f.size()) {
            out += "%!(NOVERB)";
            break;
        }
        sp.verb = f[i++];
        // "%%" takes no argument, and any flags or width before the second sign have no effect.
        if (sp.verb == '%') {
            out += '%';
            continue;
        }
        if (argi >= args.size()) {
            out += std::string("%!") + sp.verb + "(MISSING)";
            continue;
        }
        formatOne(out, sp, args[argi++]);
    }
    // Leftover arguments are listed after the text: a run-time format "%d" given 1 and "x" yields
    // "1%!(EXTRA string=x)".
    if (argi < args.size()) {
        out += "%!(EXTRA ";
        for (size_t k = argi; k < args.size(); k++) {
            if (k > argi) out += ", ";
            out += typeName(args[k]) + "=" + plainValue(args[k]);
        }
        out += ")";
    }
    return out;
}

// wrapped may be null, and then the error carries the text alone. The text is formatted from args
// in both cases.
Error vErrorf(std::string_view format, const std::vector<FmtArg>& args, const Error* wrapped) {
    std::string text = vSprintf(format, args);
    if (wrapped) return Error::wrap(std::move(text), *wrapped);
    return Error(std::move(text));
}

}  // namespace studio
