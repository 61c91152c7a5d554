#include "base/json.h"

#include <algorithm>
#include <cmath>

#include "base/gofmt.h"
#include "base/utf8.h"

namespace studio {

std::string formatJsonNumber(double f) {
    double a = std::fabs(f);
    char fmt = 'f';
    if (a != 0 && (a < 1e-6 || a >= 1e21)) fmt = 'e';
    std::string b = formatFloat(f, fmt, -1);
    if (fmt == 'e') {
        size_t n = b.size();
        if (n >= 4 && b[n - 4] == 'e' && b[n - 3] == '-' && b[n - 2] == '0') {
            b[n - 2] = b[n - 1];
            b.pop_back();
        }
    }
    return b;
}

std::string jsonQuote(std::string_view s, bool escapeHTML) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            i++;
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
        if (d.rune == 0xFFFD && d.size == 1) {
            out += "\\ufffd";
        } else if (d.rune == 0x2028 || d.rune == 0x2029) {
            out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
        } else {
            out.append(s.substr(i, size_t(d.size)));
        }
        i += size_t(d.size);
    }
    out += '"';
    return out;
}

namespace {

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
            if (!std::isfinite(f)) return fail("json: unsupported value: " + formatFloat(f, 'g', -1));
            out += formatJsonNumber(f);
            return {};
        }
        case Json::value_t::string: out += jsonQuote(v.get_ref<const std::string&>(), html); return {};
        case Json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return {};
            }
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
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                if (indent) newline(depth + 1);
                out += jsonQuote(it.key(), html);
                out += indent ? ": " : ":";
                TRY(encodeInto(out, it.value(), indent, html, depth + 1));
            }
            if (indent) newline(depth);
            out += '}';
            return {};
        }
        case Json::value_t::binary:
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
    std::vector<Json*> open;
    Json* slot = nullptr;  // the member that the next value of an object fills
    size_t errorByte = 0;
    bool failed = false;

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
    bool number_integer(Json::number_integer_t v) { return put(jsonNumber(std::to_string(v))), true; }
    bool number_unsigned(Json::number_unsigned_t v) { return put(jsonNumber(std::to_string(v))), true; }
    bool number_float(Json::number_float_t, const Json::string_t& literal) { return put(jsonNumber(literal)), true; }
    bool string(Json::string_t& s) { return put(Json(std::move(s))), true; }
    bool binary(Json::binary_t&) { return true; }  // JSON text has none
    bool start_object(size_t) { return open.push_back(put(Json::object())), true; }
    bool key(Json::string_t& k) {
        slot = &(*open.back())[k];  // a repeated key: the last value wins
        return true;
    }
    bool end_object() { return open.pop_back(), true; }
    bool start_array(size_t) { return open.push_back(put(Json::array())), true; }
    bool end_array() { return open.pop_back(), true; }
    bool parse_error(size_t byte, const std::string&, const nlohmann::detail::exception&) {
        failed = true;
        errorByte = byte;
        return false;
    }
};

}  // namespace

Result<Json> parseJson(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& e) {
        return fail(syntaxError(text, e.byte));
    } catch (const std::exception& e) {
        return fail(std::string("json: ") + e.what());
    }
}

namespace {

// The document builder that counts the values it makes and gives up past
// its limit (a limit of 0: none).
struct CountedBuilder {
    nlohmann::detail::json_sax_dom_parser<Json> dom;
    size_t limit;
    size_t count = 0;
    bool over = false;
    CountedBuilder(Json& out, size_t max) : dom(out, true), limit(max) {}
    bool one() {
        if (limit > 0 && ++count > limit) over = true;
        return !over;
    }
    bool null() { return one() && dom.null(); }
    bool boolean(bool v) { return one() && dom.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return one() && dom.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return one() && dom.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const std::string& s) { return one() && dom.number_float(v, s); }
    bool string(std::string& v) { return one() && dom.string(v); }
    bool binary(Json::binary_t& v) { return one() && dom.binary(v); }
    bool start_object(size_t n) { return one() && dom.start_object(n); }
    bool key(std::string& k) { return dom.key(k); }
    bool end_object() { return dom.end_object(); }
    bool start_array(size_t n) { return one() && dom.start_array(n); }
    bool end_array() { return dom.end_array(); }
    template <class Exception>
    bool parse_error(size_t at, const std::string& token, const Exception& e) {
        return dom.parse_error(at, token, e);
    }
};

}  // namespace

Result<Json> parseJsonPrefix(std::string_view text) {
    return parseJsonPrefix(text, 0);
}

Result<Json> parseJsonPrefix(std::string_view text, size_t maxValues) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return fail(std::string("EOF"));
    Json out;
    try {
        CountedBuilder sax(out, maxValues);
        Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, false);
        if (sax.over) return fail(Error(Sprintf("more than %d values", maxValues), kDemasiadosValores));
    } catch (const nlohmann::json::parse_error& e) {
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
        if (!ok || b.failed) return fail(syntaxError(text, b.errorByte));
    } catch (const std::exception& e) {
        return fail(std::string("json: ") + e.what());
    }
    return std::move(b.root);
}

Json jsonNumber(std::string_view literal) {
    return Json::binary(std::vector<std::uint8_t>(literal.begin(), literal.end()), kNumberSubtype);
}

std::optional<std::string_view> jsonNumberText(const Json& j) {
    if (!j.is_binary()) return std::nullopt;
    const auto& b = j.get_binary();
    if (!b.has_subtype() || b.subtype() != kNumberSubtype) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

bool validJsonNumber(std::string_view s) {
    size_t i = 0, n = s.size();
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

void JsonCodec<JsonNumber>::read(const Json& j, JsonNumber& out, JsonReadState& st, const std::string& path) {
    if (auto lit = jsonNumberText(j)) {
        out.text = std::string(*lit);
    } else if (j.is_number_integer() || j.is_number_unsigned()) {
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
        case Json::value_t::binary: return jsonNumberText(j) ? "number" : "value";
        case Json::value_t::array: return "array";
        case Json::value_t::object: return "object";
        default: return "value";
    }
}

void JsonReadState::mismatch(std::string_view what, std::string_view path) {
    if (first) return;
    std::string p(path);
    if (!p.empty() && p[0] == '.') p.erase(0, 1);
    first = Error(p.empty() ? "json: cannot unmarshal " + std::string(what)
                            : "json: cannot unmarshal " + std::string(what) + " (field " + p + ")");
}

}  // namespace studio
