/*
 * Turns Json values into text and text back into Json, keeping to Go's number and string forms.
 * Writing goes through encodeInto, a recursive walk that appends to one string and stops at the
 * first error. Reading has two SAX handlers: CountedBuilder wraps nlohmann's own builder with
 * limits on values and nesting, and LiteralBuilder keeps numbers as text inside tagged binary
 * values. JsonTape is a faster route over simdjson that yields a flat list of values; it gives
 * nothing back when it cannot take a text, and its document method can rebuild a Json from a part
 * of the list. The same nesting limit, kMaxJsonDepth, bounds the writer, the handlers and the tape
 * parser.
 */
#include "base/json.h"

#include <algorithm>
#include <cmath>

#include <simdjson.h>

#include "base/gofmt.h"
#include "base/utf8.h"

namespace studio {

// Expects a finite value: encodeInto turns NaN and infinities away before calling it.
std::string formatJsonNumber(double f) {
    double a = std::fabs(f);
    char fmt = 'f';
    // Plain decimals serve from 1e-6 up to just under 1e21, and exponent form serves outside that
    // range. Zero needs its own test because it is also below 1e-6.
    if (a != 0 && (a < 1e-6 || a >= 1e21)) fmt = 'e';
    std::string b = formatFloat(f, fmt, -1);
    if (fmt == 'e') {
        size_t n = b.size();
        // The exponent comes with at least two digits, so a leading zero in a negative one is
        // taken out: "1e-07" has '0' at n-2, which is overwritten by the '7' before the last byte
        // is dropped, giving "1e-7". Exponents on the large side start at 21 and have no such
        // zero.
        if (n >= 4 && b[n - 4] == 'e' && b[n - 3] == '-' && b[n - 2] == '0') {
            b[n - 2] = b[n - 1];
            b.pop_back();
        }
    }
    return b;
}

// Appends s in quotes, copying untouched stretches in one go: run marks where the pending stretch
// starts, and each escape first flushes s[run, i) and then moves run past the escaped bytes.
// Whoever adds a case must keep both steps, or bytes are lost or written twice.
void appendJsonQuote(std::string& out, std::string_view s, bool escapeHTML) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    size_t run = 0;  // start of the bytes that go out as they are
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && (!escapeHTML || (c != '<' && c != '>' && c != '&'))) {
            i++;
            continue;
        }
        if (c < 0x80) {
            out.append(s.substr(run, i - run));
            i++;
            run = i;
            switch (c) {
                case '"': out += "\\\""; continue;
                case '\\': out += "\\\\"; continue;
                case '\n': out += "\\n"; continue;
                case '\r': out += "\\r"; continue;
                case '\t': out += "\\t"; continue;
                case '\b': out += "\\b"; continue;
                case '\f': out += "\\f"; continue;
            }
            if (c < 0x20 || (escapeHTML && (c == '<' || c == '>' || c == '&'))) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += char(c);
            }
            continue;
        }
        auto d = decodeRune(s, i);
        // The size tells a broken byte from a genuine U+FFFD, which takes three bytes in UTF-8 and
        // is copied as it is. A broken byte is replaced by the escape, and decoding resumes at the
        // very next byte.
        if (d.rune == 0xFFFD && d.size == 1) {
            out.append(s.substr(run, i - run));
            out += "\\ufffd";
            i += 1;
            run = i;
        } else if (d.rune == 0x2028 || d.rune == 0x2029) {
            out.append(s.substr(run, i - run));
            out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
            i += size_t(d.size);
            run = i;
        } else {
            i += size_t(d.size);
        }
    }
    out.append(s.substr(run));
    out += '"';
}

std::string jsonQuote(std::string_view s, bool escapeHTML) {
    std::string out;
    // Room for the text and its two quotes; escapes make the string grow beyond that.
    out.reserve(s.size() + 2);
    appendJsonQuote(out, s, escapeHTML);
    return out;
}

Error jsonUnsupported(double f) {
    return Error("json: unsupported value: " + formatFloat(f, 'g', -1));
}

namespace {

Error tooDeep() {
    return Error(Sprintf("el JSON tiene más de %d niveles anidados", kMaxJsonDepth), kDemasiadoAnidado);
}

// Appends v to out; depth is the number of containers already open around it and sets both the
// indentation and the nesting check. On an error, what was written so far stays in out, so a
// caller that passes its own string must discard it.
Result<void> encodeInto(std::string& out, const Json& v, bool indent, bool html, int depth) {
    auto newline = [&](int d) {
        out += '\n';
        out.append(size_t(d) * 2, ' ');
    };
    switch (v.type()) {
        case Json::value_t::null: out += "null"; return {};
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return {};
        case Json::value_t::number_integer: out += std::to_string(v.get<int64_t>()); return {};
        case Json::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); return {};
        case Json::value_t::number_float: {
            double f = v.get<double>();
            // JSON has no spelling for NaN or infinity, so the whole encoding fails instead of
            // writing text that no parser would read.
            if (!std::isfinite(f)) return fail(jsonUnsupported(f));
            out += formatJsonNumber(f);
            return {};
        }
        case Json::value_t::string: appendJsonQuote(out, v.get_ref<const std::string&>(), html); return {};
        case Json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return {};
            }
            // Checked before descending, so the recursion, and with it the stack, stays bounded.
            if (depth >= kMaxJsonDepth) return fail(tooDeep());
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ',';
                first = false;
                if (indent) newline(depth + 1);
                TRY(encodeInto(out, e, indent, html, depth + 1));
            }
            if (indent) newline(depth);
            out += ']';
            return {};
        }
        case Json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return {};
            }
            if (depth >= kMaxJsonDepth) return fail(tooDeep());
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                if (indent) newline(depth + 1);
                appendJsonQuote(out, it.key(), html);
                out += indent ? ": " : ":";
                TRY(encodeInto(out, it.value(), indent, html, depth + 1));
            }
            if (indent) newline(depth);
            out += '}';
            return {};
        }
        case Json::value_t::binary:
            // A number held as literal text goes out digit for digit, so "1.50" keeps its last
            // zero. An empty literal is written as 0, since nothing at all would break the syntax.
            // Binary values without the number tag have no JSON form and fail.
            if (auto lit = jsonNumberText(v)) {
                out += lit->empty() ? std::string_view("0") : *lit;
                return {};
            }
            return fail("json: unsupported value");
        case Json::value_t::discarded: return fail("json: unsupported value");
    }
    return {};
}

}  // namespace

// Writes v as a part of a larger text, with HTML characters escaped. The starting depth counts
// towards the nesting limit and shifts the indentation: with indent set and depth 1, members stand
// at four spaces and the closing bracket at two. The first line is not indented here.
Result<void> appendJsonDocument(std::string& out, const Json& v, bool indent, int depth) {
    return encodeInto(out, v, indent, true, depth);
}

// On an error the partial text is dropped with the local string.
Result<std::string> encodeJson(const Json& v, bool indent, bool escapeHTML) {
    std::string out;
    TRY(encodeInto(out, v, indent, escapeHTML, 0));
    return out;
}

Result<std::string> encodeJsonFile(const Json& v) { return encodeJson(v, true); }

namespace {

// Go's wording for the two syntax failures people meet most; byte is the
// 1-based position nlohmann reports.
Error syntaxError(std::string_view text, size_t byte) {
    // Back to a 0-based index for looking up the byte. For {"a":x} the parser stops at byte 6, so
    // at is 5, text[5] is 'x', and the message says offset 6. A position past the last byte means
    // that the text ended too early.
    size_t at = byte > 0 ? byte - 1 : 0;
    size_t firstNonSpace = text.find_first_not_of(" \t\r\n");
    if (firstNonSpace == std::string_view::npos || at >= text.size()) return Error("unexpected end of JSON input");
    return Error(Sprintf("invalid character %s at offset %d", quote(std::string(1, text[at])), at + 1));
}

// Tags a binary value as a number kept as its literal text.
constexpr std::uint64_t kNumberSubtype = 0x4e;  // 'N'

// Builds the document from SAX events, numbers as literal text. Only the
// containers still open are pointed at, and no sibling is added to a
// container while one of its children is open, so the pointers stay valid.
struct LiteralBuilder {
    Json root;
    // The containers being filled, outermost first; the last one receives the next value.
    std::vector<Json*> open;
    Json* slot = nullptr;  // the member that the next value of an object fills
    size_t errorByte = 0;
    bool failed = false;
    bool deep = false;
    // Called after the new container has been pushed. Returning false ends the parse without a
    // parse_error event, so deep is the one trace of the reason.
    bool opened() { return !(deep = open.size() > size_t(kMaxJsonDepth)); }

    // Stores a value where the document stands now and returns its final place, which start_object
    // and start_array push onto open. With nothing open the value is the root; in an array it is
    // appended; in an object it replaces what the latest key event pointed slot at.
    Json* put(Json v) {
        if (open.empty()) {
            root = std::move(v);
            return &root;
        }
        Json* top = open.back();
        if (top->is_array()) {
            top->push_back(std::move(v));
            return &top->back();
        }
        *slot = std::move(v);
        return slot;
    }
    bool null() { return put(Json(nullptr)), true; }
    bool boolean(bool b) { return put(Json(b)), true; }
    // Whole numbers arrive as values without their literal, so the text is made anew from the
    // value.
    bool number_integer(Json::number_integer_t v) { return put(jsonNumber(std::to_string(v))), true; }
    bool number_unsigned(Json::number_unsigned_t v) { return put(jsonNumber(std::to_string(v))), true; }
    // Fractions, exponents and whole numbers too large for 64 bits arrive here with their literal,
    // which is kept in place of the rounded double.
    bool number_float(Json::number_float_t, const Json::string_t& literal) { return put(jsonNumber(literal)), true; }
    bool string(Json::string_t& s) { return put(Json(std::move(s))), true; }
    bool binary(Json::binary_t&) { return true; }  // JSON text has none
    bool start_object(size_t) { return open.push_back(put(Json::object())), opened(); }
    bool key(Json::string_t& k) {
        // The lookup creates the member at once, and put then fills it. One slot is enough
        // although objects nest: inner keys overwrite it, but the outer object sets it again with
        // its next key before another value comes.
        slot = &(*open.back())[k];  // a repeated key: the last value wins
        return true;
    }
    bool end_object() { return open.pop_back(), true; }
    bool start_array(size_t) { return open.push_back(put(Json::array())), opened(); }
    bool end_array() { return open.pop_back(), true; }
    bool parse_error(size_t byte, const std::string&, const nlohmann::detail::exception&) {
        failed = true;
        errorByte = byte;
        return false;
    }
};

}  // namespace

namespace {

// The document builder that counts the values it makes and gives up past
// its limit (a limit of 0: none), and past kMaxJsonDepth open lists and objects.
struct CountedBuilder {
    // Fills the caller's Json directly, so after an early stop that Json holds half a document and
    // must not be handed on.
    nlohmann::detail::json_sax_dom_parser<Json> dom;
    size_t limit;
    size_t count = 0;
    int depth = 0;
    bool over = false, deep = false;
    CountedBuilder(Json& out, size_t max) : dom(out, true), limit(max) {}
    // Counts a value before it is stored; callers join it with &&, so the value that passes the
    // limit is not built. A container counts as one value besides its contents, and keys are free:
    // with a limit of 3, [1,2] passes, while [1,2,3] makes 4 and stops.
    bool one() {
        if (limit > 0 && ++count > limit) over = true;
        return !over;
    }
    // False stops the parse at the first container beyond the limit, before dom sees it.
    // end_object and end_array take the level off again.
    bool opened() { return !(deep = ++depth > kMaxJsonDepth); }
    bool null() { return one() && dom.null(); }
    bool boolean(bool v) { return one() && dom.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return one() && dom.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return one() && dom.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const std::string& s) { return one() && dom.number_float(v, s); }
    bool string(std::string& v) { return one() && dom.string(v); }
    bool binary(Json::binary_t& v) { return one() && dom.binary(v); }
    bool start_object(size_t n) { return one() && opened() && dom.start_object(n); }
    bool key(std::string& k) { return dom.key(k); }
    bool end_object() { return depth--, dom.end_object(); }
    bool start_array(size_t n) { return one() && opened() && dom.start_array(n); }
    bool end_array() { return depth--, dom.end_array(); }
    template <class Exception>
    bool parse_error(size_t at, const std::string& token, const Exception& e) {
        // The inner builder was made with exceptions on, so this throws e. The template keeps its
        // exact type, which lets the callers catch parse_error apart from other exceptions.
        return dom.parse_error(at, token, e);
    }
};

}  // namespace

// Reads a text that must hold one value and nothing after it but white space.
Result<Json> parseJson(std::string_view text) {
    Json out;
    try {
        CountedBuilder sax(out, 0);
        Json::sax_parse(text.begin(), text.end(), &sax);
        // An early stop throws nothing, so the flag has to be looked at here; otherwise the
        // half-built document would be returned as a success.
        if (sax.deep) return fail(tooDeep());
    } catch (const nlohmann::json::parse_error& e) {
        return fail(syntaxError(text, e.byte));
    } catch (const std::exception& e) {
        // Failures that are not about syntax end here, such as a number too large for a double.
        return fail(std::string("json: ") + e.what());
    }
    return out;
}

Result<Json> parseJsonPrefix(std::string_view text) {
    return parseJsonPrefix(text, 0);
}

// Reads the first value and leaves whatever follows it unread, which is what the last argument of
// sax_parse (strict: false) asks for. A blank text gives "EOF", while a value cut off in the
// middle gives "unexpected EOF", so a caller can tell the two apart. maxValues of 0 sets no limit.
Result<Json> parseJsonPrefix(std::string_view text, size_t maxValues) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return fail(std::string("EOF"));
    Json out;
    try {
        CountedBuilder sax(out, maxValues);
        Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, false);
        if (sax.over) return fail(Error(Sprintf("more than %d values", maxValues), kDemasiadosValores));
        if (sax.deep) return fail(tooDeep());
    } catch (const nlohmann::json::parse_error& e) {
        // For the four bytes {"a" the parser reports byte 5; at is then 4, which is the length, so
        // the value was cut short.
        size_t at = e.byte > 0 ? e.byte - 1 : 0;
        if (at >= text.size()) return fail(std::string("unexpected EOF"));
        return fail(Sprintf("invalid character %s at offset %d", quote(std::string(1, text[at])), at + 1));
    } catch (const std::exception& e) {
        return fail(std::string("json: ") + e.what());
    }
    return out;
}

Result<Json> parseJsonNumbers(std::string_view text) {
    LiteralBuilder b;
    try {
        bool ok = Json::sax_parse(text.begin(), text.end(), &b);
        // Must come before the test of ok: a stop for depth also makes ok false but leaves
        // errorByte at 0, and the message would then blame the first byte of the text.
        if (b.deep) return fail(tooDeep());
        if (!ok || b.failed) return fail(syntaxError(text, b.errorByte));
    } catch (const std::exception& e) {
        return fail(std::string("json: ") + e.what());
    }
    return std::move(b.root);
}

// Wraps the literal's bytes in a tagged binary value without checking its syntax; validJsonNumber
// does that check.
Json jsonNumber(std::string_view literal) {
    return Json::binary(std::vector<std::uint8_t>(literal.begin(), literal.end()), kNumberSubtype);
}

// Gives the literal of a value made by jsonNumber, and nothing for other values, ordinary numbers
// included. The view points into j, so it is good only while j lives unchanged.
std::optional<std::string_view> jsonNumberText(const Json& j) {
    if (!j.is_binary()) return std::nullopt;
    const auto& b = j.get_binary();
    if (!b.has_subtype() || b.subtype() != kNumberSubtype) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

// Checks the whole string against JSON's number grammar, moving i forward part by part. "-0.5e+3"
// passes; "1." and "1e" fail for lack of digits; "01" fails because a leading 0 ends the whole
// part and the '1' is left over at the final test.
bool validJsonNumber(std::string_view s) {
    size_t i = 0, n = s.size();
    // Moves the shared i over a run of digits and tells whether there was at least one.
    auto digits = [&] {
        size_t from = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') i++;
        return i > from;
    };
    if (i < n && s[i] == '-') i++;
    if (i < n && s[i] == '0') {
        i++;
    } else if (i < n && s[i] >= '1' && s[i] <= '9') {
        digits();
    } else {
        return false;
    }
    if (i < n && s[i] == '.') {
        i++;
        if (!digits()) return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < n && (s[i] == '+' || s[i] == '-')) i++;
        if (!digits()) return false;
    }
    return i == n;
}

// Takes a number in whichever form the document holds it, or a string that spells a valid one. On
// a mismatch the error goes to st and out keeps its earlier text.
void JsonCodec<JsonNumber>::read(const Json& j, JsonNumber& out, JsonReadState& st, const std::string& path) {
    if (auto lit = jsonNumberText(j)) {
        out.text = std::string(*lit);
    } else if (j.is_number_integer() || j.is_number_unsigned()) {
        // Unsigned values need their own reading: as int64_t, 18446744073709551615 would come out
        // as -1.
        out.text = j.is_number_unsigned() ? std::to_string(j.get<uint64_t>()) : std::to_string(j.get<int64_t>());
    } else if (j.is_number_float()) {
        out.text = formatJsonNumber(j.get<double>());
    } else if (j.is_string() && validJsonNumber(j.get_ref<const std::string&>())) {
        out.text = j.get<std::string>();
    } else if (j.is_string()) {
        st.mismatch("invalid number literal " + quote(j.get<std::string>()) + " into Number", path);
    } else {
        st.mismatch(jsonKind(j) + " into Number", path);
    }
}

// Returns a copy in which the members of objects, at every level, are inserted in byte order of
// their keys, so "Z" comes before "a". Arrays keep their order, since there the order is part of
// the value.
Json sortedKeys(const Json& j) {
    if (j.is_object()) {
        std::vector<std::string> keys;
        for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
        std::sort(keys.begin(), keys.end());
        Json o = Json::object();
        for (const auto& k : keys) o[k] = sortedKeys(j.at(k));
        return o;
    }
    if (j.is_array()) {
        Json a = Json::array();
        for (const auto& e : j) a.push_back(sortedKeys(e));
        return a;
    }
    return j;
}

std::string jsonKind(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "bool";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return "number";
        case Json::value_t::string: return "string";
        // A number kept as literal text is reported as a number, so messages do not depend on
        // which parser made the document.
        case Json::value_t::binary: return jsonNumberText(j) ? "number" : "value";
        case Json::value_t::array: return "array";
        case Json::value_t::object: return "object";
        default: return "value";
    }
}

void JsonReadState::mismatch(std::string_view what, std::string_view path) {
    // Reading can go on after a mismatch; the first one is kept and later ones are dropped.
    if (first) return;
    std::string p(path);
    // Paths are built with a dot before each name, so ".a.b" is shown as "a.b", while "[0].a"
    // stays as it is.
    if (!p.empty() && p[0] == '.') p.erase(0, 1);
    first = Error(p.empty() ? "json: cannot unmarshal " + std::string(what)
                            : "json: cannot unmarshal " + std::string(what) + " (field " + p + ")");
}

namespace {

// Copies the fast parser's document into the flat list, member after member.
struct tapeBuilder {
    std::vector<JsonTapeValue>& out;
    bool ok = true;

    // Appends e and then its descendants, so a subtree is one unbroken run and end is the index
    // just past it. {"a":[1,2]} gives: 0 the object (end 5, size 1), 1 the key (end 2), 2 the
    // array (end 5, size 2), 3 and 4 the numbers.
    void add(simdjson::dom::element e) {
        using simdjson::dom::element_type;
        // An index and not a reference, because the recursive calls grow out and may move its
        // elements.
        uint32_t me = uint32_t(out.size());
        out.emplace_back();
        uint32_t n = 0;
        switch (e.type()) {
            case element_type::ARRAY: {
                out[me].kind = JsonTapeValue::Array;
                simdjson::dom::array a;
                if (e.get(a) != simdjson::SUCCESS) ok = false;
                for (simdjson::dom::element x : a) {
                    add(x);
                    n++;
                }
                out[me].size = n;
                break;
            }
            case element_type::OBJECT: {
                out[me].kind = JsonTapeValue::Object;
                simdjson::dom::object o;
                if (e.get(o) != simdjson::SUCCESS) ok = false;
                for (simdjson::dom::key_value_pair kv : o) {
                    JsonTapeValue key;
                    key.kind = JsonTapeValue::String;
                    key.s = kv.key;
                    // A key is an entry of its own that ends right after itself, so its value is
                    // found at the next index.
                    key.end = uint32_t(out.size()) + 1;
                    out.push_back(key);
                    add(kv.value);
                    n++;
                }
                out[me].size = n;
                break;
            }
            case element_type::INT64:
                out[me].kind = JsonTapeValue::Int;
                out[me].i = e.get_int64().value_unsafe();
                break;
            case element_type::UINT64:
                out[me].kind = JsonTapeValue::Uint;
                out[me].u = e.get_uint64().value_unsafe();
                break;
            case element_type::DOUBLE:
                out[me].kind = JsonTapeValue::Double;
                out[me].d = e.get_double().value_unsafe();
                // -0 is a whole number to the document parser; only it can tell.
                if (out[me].d == 0 && std::signbit(out[me].d)) ok = false;
                break;
            case element_type::STRING:
                out[me].kind = JsonTapeValue::String;
                out[me].s = e.get_string().value_unsafe();
                break;
            case element_type::BOOL:
                out[me].kind = e.get_bool().value_unsafe() ? JsonTapeValue::True : JsonTapeValue::False;
                break;
            case element_type::NULL_VALUE:
                out[me].kind = JsonTapeValue::Null;
                break;
        }
        out[me].end = uint32_t(out.size());
    }
};

}  // namespace

// An empty result does not by itself mean bad JSON: it also stands for a text that this route
// leaves to the document parser, such as one that is too long or holds a negative zero.
std::optional<JsonTape> JsonTape::parse(std::string_view text) {
    // Positions in the list are 32-bit. A text yields no more entries than it has bytes, so this
    // bound keeps them in range.
    if (text.size() >= std::numeric_limits<uint32_t>::max() / 2) return std::nullopt;
    auto parser = std::make_shared<simdjson::dom::parser>();
    // A deeper text goes to the document parser, which tells why it is refused.
    if (parser->allocate(text.size(), size_t(kMaxJsonDepth)) != simdjson::SUCCESS) return std::nullopt;
    simdjson::dom::element root;
    if (parser->parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) return std::nullopt;
    JsonTape t;
    // A guess of one value per 16 bytes to spare reallocations; a denser text just makes the list
    // grow.
    t.values_.reserve(text.size() / 16 + 16);
    tapeBuilder b{t.values_};
    b.add(root);
    if (!b.ok) return std::nullopt;
    // The string entries are views into the parser's memory, so the tape has to keep the parser
    // for as long as its values are used.
    t.strings_ = std::move(parser);
    return t;
}

// Rebuilds the value at index at, with everything below it, as a Json of its own; strings are
// copied, so the result does not depend on the tape. The index must lie within the list.
Json JsonTape::document(uint32_t at) const {
    const JsonTapeValue& v = values_[at];
    switch (v.kind) {
        case JsonTapeValue::Null: return Json(nullptr);
        case JsonTapeValue::False: return Json(false);
        case JsonTapeValue::True: return Json(true);
        // The document parser keeps every whole number from 0 up as unsigned.
        case JsonTapeValue::Int: return v.i < 0 ? Json(v.i) : Json(uint64_t(v.i));
        case JsonTapeValue::Uint: return Json(v.u);
        case JsonTapeValue::Double: return Json(v.d);
        case JsonTapeValue::String: return Json(std::string(v.s));
        case JsonTapeValue::Array: {
            Json a = Json::array();
            // Jumps from element to element by end, passing over nested contents: in the example
            // list the array at 2 visits 3, then 4, and stops at 5.
            for (uint32_t e = at + 1; e < v.end; e = values_[e].end) a.push_back(document(e));
            return a;
        }
        case JsonTapeValue::Object: {
            Json o = Json::object();
            // k stands on a key and k + 1 on its value, whose end is the next key. The list keeps
            // repeated keys, and assigning by name lets the last one win, as in the other parsers.
            for (uint32_t k = at + 1; k < v.end; k = values_[k + 1].end) o[std::string(values_[k].s)] = document(k + 1);
            return o;
        }
    }
    return Json();
}

// The steps are linked from the innermost outwards, so they are collected up to the root and then
// written in reverse. A field "items", index 2 and key "x" give ".items[2].x"; the root itself
// gives an empty string.
std::string JsonTapePath::text() const {
    std::vector<const JsonTapePath*> steps;
    for (const JsonTapePath* p = this; p && p->step != Root; p = p->up) steps.push_back(p);
    std::string out;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const JsonTapePath& p = **it;
        if (p.step == Field) {
            out += '.';
            out += p.field;
        } else if (p.step == Key) {
            out += '.';
            out.append(p.key);
        } else {
            out += "[" + std::to_string(p.index) + "]";
        }
    }
    return out;
}

// Uses the same words as jsonKind, so a mismatch reads alike whether it was found on the tape or
// in a document.
std::string jsonTapeKind(const JsonTapeValue& v) {
    switch (v.kind) {
        case JsonTapeValue::Null: return "null";
        case JsonTapeValue::False:
        case JsonTapeValue::True: return "bool";
        case JsonTapeValue::Int:
        case JsonTapeValue::Uint:
        case JsonTapeValue::Double: return "number";
        case JsonTapeValue::String: return "string";
        case JsonTapeValue::Array: return "array";
        case JsonTapeValue::Object: return "object";
    }
    return "value";
}

}  // namespace studio
