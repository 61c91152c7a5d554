#pragma once
// The one JSON reader and writer of the studio.
//
// Records declare their fields once, in order, and get both directions:
//
//   struct Marker {
//       std::string id;
//       double t = 0;
//       std::string label;
//       static constexpr auto jsonFields() {
//           return std::tuple{field("id", &Marker::id), field("t", &Marker::t),
//                             field("label", &Marker::label, kOmitEmpty)};
//       }
//   };
//
// Writing follows Go's encoding/json: record fields in declared order, map
// keys sorted, kOmitEmpty fields left out when empty (false, 0, "", absent
// optional, empty list or map; records and times are never empty), whole
// numbers without ".0", other numbers in the shortest form with an exponent
// only below 1e-6 or from 1e21, "<", ">" and "&" escaped. A std::vector is
// written [] when empty, or null with kNullEmpty (Go's nil slice).
// Reading ignores unknown keys, matches keys exactly first and then without
// regard to case, keeps the target's value for absent keys, and on a value of
// the wrong type stores the other values and reports the first mismatch.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/strings.h"
#include "base/timeutil.h"

namespace studio {

using Json = nlohmann::ordered_json;

enum FieldFlags : unsigned {
    kOmitEmpty = 1,  // leave the field out when it is empty
    kNullEmpty = 2,  // an empty list or map is written null (an absent list)
};

template <class C, class M>
struct Field {
    const char* name;
    M C::*ptr;
    unsigned flags;
};

template <class C, class M>
constexpr Field<C, M> field(const char* name, M C::*ptr, unsigned flags = 0) {
    return Field<C, M>{name, ptr, flags};
}

// Encoding. Fails only on NaN or infinite numbers. Without escapeHTML, "<",
// ">" and "&" are written as they are (Go's Encoder.SetEscapeHTML(false)).
Result<std::string> encodeJson(const Json& v, bool indent = false, bool escapeHTML = true);
// A document as stored on disk: two-space indent, no final newline.
Result<std::string> encodeJsonFile(const Json& v);
// Go's float form for JSON.
std::string formatJsonNumber(double v);
// A JSON string literal with Go's escapes.
std::string jsonQuote(std::string_view s, bool escapeHTML = true);
// The deepest nesting of lists and objects a document may have, far beyond
// any real one: every reader refuses a deeper text (kDemasiadoAnidado) before
// anything walks it, and the writer refuses to write one, so no walk over a
// document (they recurse) ever goes deeper than this.
inline constexpr int kMaxJsonDepth = 512;
inline constexpr ErrorKind kDemasiadoAnidado{"nested too deep"};
// Parsing into the document model.
Result<Json> parseJson(std::string_view text);
// Reads the first JSON value of text and leaves whatever follows it unread,
// as a stream decoder does: an empty text gives "EOF", a value cut short
// "unexpected EOF".
Result<Json> parseJsonPrefix(std::string_view text);
// The same, stopping with kDemasiadosValores once the document holds more
// than maxValues values (objects, lists and plain values alike): a body of
// tiny values then never grows the program far beyond the body's own size.
inline constexpr ErrorKind kDemasiadosValores{"too many values"};
Result<Json> parseJsonPrefix(std::string_view text, size_t maxValues);

// Go's Decoder.UseNumber: every number of the document keeps its literal text
// (an id longer than any integer type, "1.50" as written). Such numbers read
// into JsonNumber, integer and floating fields, and are written back as they
// came. Held in the document model as a tagged binary value.
Result<Json> parseJsonNumbers(std::string_view text);
// A number held as its literal text (the text is not checked).
Json jsonNumber(std::string_view literal);
// The literal text of a number held as text; nothing for any other value.
std::optional<std::string_view> jsonNumberText(const Json& j);
// True when s is a JSON number literal ("-12", "0.5e3"; not "+1", "01", "").
bool validJsonNumber(std::string_view s);

// Go's json.Number: a number as its literal text. Reads a JSON number (its
// literal text when parsed by parseJsonNumbers) or a string that holds a
// valid number; writes the literal unquoted ("0" when empty).
struct JsonNumber {
    std::string text;
    bool operator==(const JsonNumber&) const = default;
};

// Copies j with the keys of every object sorted (Go's map[string]any).
Json sortedKeys(const Json& j);

// The first decoding mismatch, kept while the rest is still decoded.
struct JsonReadState {
    std::optional<Error> first;
    void mismatch(std::string_view what, std::string_view path);
};

template <class T, class = void>
struct JsonCodec;  // specialise for custom types: write, read, empty

template <class T>
concept JsonRecord = requires { T::jsonFields(); };

template <class T>
Json toJson(const T& v);
template <class T>
void readJsonValue(const Json& j, T& out, JsonReadState& st, const std::string& path);

// Decodes j into out (keeping out's values for what j lacks).
template <class T>
Result<void> fromJson(const Json& j, T& out) {
    JsonReadState st;
    readJsonValue(j, out, st, "");
    if (st.first) return fail(*st.first);
    return {};
}

// Parses text and decodes it into out. On a syntax error out is untouched.
template <class T>
Result<void> decodeJsonInto(std::string_view text, T& out);

template <class T>
Result<T> decodeJson(std::string_view text) {
    T v{};
    TRY(decodeJsonInto(text, v));
    return v;
}

template <class T>
Result<std::string> encodeValue(const T& v, bool indent = false);

// encodeJson(toJson(v), indent), written straight from the value.
template <class T>
Result<std::string> marshal(const T& v, bool indent = false) {
    return encodeValue(v, indent);
}

// ---- implementation -------------------------------------------------------

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class V, class C, class A>
struct IsMap<std::map<std::string, V, C, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
bool jsonEmpty(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return !v;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return v == 0;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return v.empty();
    } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
        return v.empty();
    } else if constexpr (IsOptional<T>::value) {
        return !v.has_value();
    } else if constexpr (std::is_same_v<T, Json>) {
        return v.is_null() || ((v.is_object() || v.is_array() || v.is_string()) && v.empty());
    } else if constexpr (requires { JsonCodec<T>::empty(v); }) {
        return JsonCodec<T>::empty(v);
    } else {
        return false;
    }
}

template <class T>
Json toJson(const T& v) {
    if constexpr (std::is_same_v<T, Json>) {
        return sortedKeys(v);
    } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        return Json(v);
    } else if constexpr (std::is_same_v<T, Time>) {
        return Json(v.rfc3339Nano());
    } else if constexpr (IsOptional<T>::value) {
        return v ? toJson(*v) : Json(nullptr);
    } else if constexpr (IsVector<T>::value) {
        Json a = Json::array();
        for (const auto& e : v) a.push_back(toJson(e));
        return a;
    } else if constexpr (IsMap<T>::value) {
        Json o = Json::object();
        for (const auto& [k, e] : v) o[k] = toJson(e);
        return o;
    } else if constexpr (JsonRecord<T>) {
        Json o = Json::object();
        std::apply(
            [&](const auto&... f) {
                auto one = [&](const auto& fd) {
                    const auto& m = v.*(fd.ptr);
                    if ((fd.flags & kOmitEmpty) && jsonEmpty(m)) return;
                    if constexpr (IsVector<std::decay_t<decltype(m)>>::value ||
                                  IsMap<std::decay_t<decltype(m)>>::value) {
                        if ((fd.flags & kNullEmpty) && m.empty()) {
                            o[fd.name] = nullptr;
                            return;
                        }
                    }
                    o[fd.name] = toJson(m);
                };
                (one(f), ...);
            },
            T::jsonFields());
        return o;
    } else {
        return JsonCodec<T>::write(v);
    }
}

std::string jsonKind(const Json& j);

template <class T>
void readJsonValue(const Json& j, T& out, JsonReadState& st, const std::string& path) {
    if constexpr (std::is_same_v<T, Json>) {
        out = j;
    } else if constexpr (IsOptional<T>::value) {
        if (j.is_null()) {
            out.reset();
            return;
        }
        if (!out) out.emplace();
        readJsonValue(j, *out, st, path);
    } else {
        if (j.is_null()) {
            // null leaves plain values as they are and empties lists and maps.
            if constexpr (IsVector<T>::value || IsMap<T>::value) out.clear();
            return;
        }
        if constexpr (std::is_same_v<T, bool>) {
            if (!j.is_boolean()) return st.mismatch(jsonKind(j) + " into bool", path);
            out = j.get<bool>();
        } else if constexpr (std::is_integral_v<T>) {
            if (auto lit = jsonNumberText(j)) {
                // A literal reads only when it is a whole number in range.
                std::conditional_t<std::is_unsigned_v<T>, uint64_t, int64_t> x{};
                auto [end, ec] = std::from_chars(lit->data(), lit->data() + lit->size(), x);
                if (ec != std::errc() || end != lit->data() + lit->size() || !std::in_range<T>(x))
                    return st.mismatch("number " + std::string(*lit) + " into integer", path);
                out = T(x);
            } else if (j.is_number_integer() && !j.is_number_unsigned()) {
                auto x = j.get<int64_t>();
                if constexpr (std::is_unsigned_v<T>) {
                    if (x < 0) return st.mismatch("number " + std::to_string(x) + " into unsigned", path);
                } else {
                    if (x < int64_t(std::numeric_limits<T>::min()) || x > int64_t(std::numeric_limits<T>::max()))
                        return st.mismatch("number " + std::to_string(x) + " out of range", path);
                }
                out = T(x);
            } else if (j.is_number_unsigned()) {
                auto x = j.get<uint64_t>();
                if (x > uint64_t(std::numeric_limits<T>::max()))
                    return st.mismatch("number " + std::to_string(x) + " out of range", path);
                out = T(x);
            } else {
                return st.mismatch(jsonKind(j) + " into integer", path);
            }
        } else if constexpr (std::is_floating_point_v<T>) {
            if (auto lit = jsonNumberText(j)) {
                out = T(std::strtod(std::string(*lit).c_str(), nullptr));
                return;
            }
            if (!j.is_number()) return st.mismatch(jsonKind(j) + " into number", path);
            out = j.get<T>();
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (!j.is_string()) return st.mismatch(jsonKind(j) + " into string", path);
            out = j.get<std::string>();
        } else if constexpr (std::is_same_v<T, Time>) {
            if (!j.is_string()) return st.mismatch(jsonKind(j) + " into time", path);
            auto t = Time::parseRFC3339(j.get<std::string>());
            if (!t) return st.mismatch("bad time " + j.get<std::string>(), path);
            out = *t;
        } else if constexpr (IsVector<T>::value) {
            if (!j.is_array()) return st.mismatch(jsonKind(j) + " into list", path);
            out.clear();
            out.reserve(j.size());
            size_t i = 0;
            for (const auto& e : j) {
                out.emplace_back();
                readJsonValue(e, out.back(), st, path + "[" + std::to_string(i++) + "]");
            }
        } else if constexpr (IsMap<T>::value) {
            if (!j.is_object()) return st.mismatch(jsonKind(j) + " into map", path);
            for (auto it = j.begin(); it != j.end(); ++it) {
                readJsonValue(it.value(), out[it.key()], st, path + "." + it.key());
            }
        } else if constexpr (JsonRecord<T>) {
            if (!j.is_object()) return st.mismatch(jsonKind(j) + " into record", path);
            std::apply(
                [&](const auto&... f) {
                    auto one = [&](const auto& fd) {
                        auto it = j.find(fd.name);
                        if (it == j.end()) {
                            // Go matches keys without regard to case; the last such key wins.
                            auto found = j.end();
                            for (auto k = j.begin(); k != j.end(); ++k) {
                                if (asciiEqualFold(k.key(), fd.name)) found = k;
                            }
                            it = found;
                        }
                        if (it == j.end()) return;
                        readJsonValue(*it, out.*(fd.ptr), st, path + "." + fd.name);
                    };
                    (one(f), ...);
                },
                T::jsonFields());
        } else {
            JsonCodec<T>::read(j, out, st, path);
        }
    }
}

template <>
struct JsonCodec<JsonNumber> {
    static Json write(const JsonNumber& n) { return jsonNumber(n.text.empty() ? "0" : n.text); }
    static bool empty(const JsonNumber& n) { return n.text.empty(); }
    static void read(const Json& j, JsonNumber& out, JsonReadState& st, const std::string& path);
};

// A JSON value kept and written exactly as read (Go's json.RawMessage):
// unlike a plain Json member, its object keys keep their order.
struct RawJson {
    Json value;
};

template <>
struct JsonCodec<RawJson> {
    static Json write(const RawJson& r) { return r.value; }
    static void read(const Json& j, RawJson& out, JsonReadState&, const std::string&) { out.value = j; }
    static bool empty(const RawJson& r) { return r.value.is_null(); }
};

// ---- writing records without the document model ---------------------------
//
// appendJson writes v exactly as encodeJson(toJson(v), indent) would, at the
// given depth of indentation, straight from the record: no document is built
// except for members that are documents themselves.

struct JsonStyle {
    bool indent = false;
};

// The writer's form of one document value at a depth of indentation.
Result<void> appendJsonDocument(std::string& out, const Json& v, bool indent, int depth);
// jsonQuote, appended.
void appendJsonQuote(std::string& out, std::string_view s, bool escapeHTML = true);
Error jsonUnsupported(double f);

template <class T>
Result<void> appendJson(std::string& out, const T& v, JsonStyle style = {}, int depth = 0);

template <class T>
Result<std::string> encodeValue(const T& v, bool indent) {
    std::string out;
    TRY(appendJson(out, v, JsonStyle{indent}, 0));
    return out;
}

namespace jsonwrite {

inline void newline(std::string& out, int depth) {
    out += '\n';
    out.append(size_t(depth) * 2, ' ');
}

}  // namespace jsonwrite

template <class T>
Result<void> appendJson(std::string& out, const T& v, JsonStyle style, int depth) {
    if constexpr (std::is_same_v<T, Json>) {
        return appendJsonDocument(out, sortedKeys(v), style.indent, depth);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, size_t(end - buf));
    } else if constexpr (std::is_floating_point_v<T>) {
        double f = double(v);
        if (!std::isfinite(f)) return fail(jsonUnsupported(f));
        out += formatJsonNumber(f);
    } else if constexpr (std::is_same_v<T, std::string>) {
        appendJsonQuote(out, v);
    } else if constexpr (std::is_same_v<T, Time>) {
        appendJsonQuote(out, v.rfc3339Nano());
    } else if constexpr (IsOptional<T>::value) {
        if (!v) {
            out += "null";
            return {};
        }
        return appendJson(out, *v, style, depth);
    } else if constexpr (IsVector<T>::value) {
        if (v.empty()) {
            out += "[]";
            return {};
        }
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ',';
            first = false;
            if (style.indent) jsonwrite::newline(out, depth + 1);
            TRY(appendJson(out, e, style, depth + 1));
        }
        if (style.indent) jsonwrite::newline(out, depth);
        out += ']';
    } else if constexpr (IsMap<T>::value) {
        if (v.empty()) {
            out += "{}";
            return {};
        }
        out += '{';
        bool first = true;
        for (const auto& [k, e] : v) {
            if (!first) out += ',';
            first = false;
            if (style.indent) jsonwrite::newline(out, depth + 1);
            appendJsonQuote(out, k);
            out += style.indent ? ": " : ":";
            TRY(appendJson(out, e, style, depth + 1));
        }
        if (style.indent) jsonwrite::newline(out, depth);
        out += '}';
    } else if constexpr (JsonRecord<T>) {
        size_t opened = out.size();
        out += '{';
        bool first = true;
        Result<void> failed;
        auto one = [&](const auto& fd) {
            if (!failed) return;
            const auto& m = v.*(fd.ptr);
            using M = std::decay_t<decltype(m)>;
            if ((fd.flags & kOmitEmpty) && jsonEmpty(m)) return;
            if (!first) out += ',';
            first = false;
            if (style.indent) jsonwrite::newline(out, depth + 1);
            appendJsonQuote(out, fd.name);
            out += style.indent ? ": " : ":";
            if constexpr (IsVector<M>::value || IsMap<M>::value) {
                if ((fd.flags & kNullEmpty) && m.empty()) {
                    out += "null";
                    return;
                }
            }
            failed = appendJson(out, m, style, depth + 1);
        };
        std::apply([&](const auto&... f) { (one(f), ...); }, T::jsonFields());
        TRY(failed);
        if (first) {
            out.resize(opened);
            out += "{}";
            return {};
        }
        if (style.indent) jsonwrite::newline(out, depth);
        out += '}';
    } else {
        return appendJsonDocument(out, JsonCodec<T>::write(v), style.indent, depth);
    }
    return {};
}

// ---- reading records without the document model ----------------------------
//
// decodeJsonInto reads a text through the fast parser into a flat list of
// values and decodes records straight from it: no document is built except
// for members that are documents themselves. A text the fast parser refuses
// (a syntax error, a number beyond 64 bits, -0) goes through parseJson as
// before, so errors and odd numbers read exactly as they always did.

// One value of a parsed text. Arrays and objects are followed by their
// members (an object's as key, value, key, value...).
struct JsonTapeValue {
    enum Kind : uint8_t { Null, False, True, Int, Uint, Double, String, Array, Object };
    Kind kind = Null;
    uint32_t size = 0;  // members of an array or object
    uint32_t end = 0;   // the index just past this value and its members
    union {
        int64_t i = 0;
        uint64_t u;
        double d;
    };
    std::string_view s;  // a string's text, unescaped
};

class JsonTape {
public:
    // Nothing when the fast parser does not take the text.
    static std::optional<JsonTape> parse(std::string_view text);
    const JsonTapeValue& operator[](uint32_t i) const { return values_[i]; }
    // The value at i as a document, as parseJson would have built it.
    Json document(uint32_t i) const;

private:
    std::shared_ptr<const void> strings_;  // holds the text of every string
    std::vector<JsonTapeValue> values_;
};

// Where a value lies in the document, for the text of a mismatch.
struct JsonTapePath {
    const JsonTapePath* up = nullptr;
    const char* field = nullptr;  // ".field"
    std::string_view key;         // ".key" of a map
    size_t index = 0;             // "[index]"
    enum : uint8_t { Root, Field, Key, Index } step = Root;
    std::string text() const;
};

std::string jsonTapeKind(const JsonTapeValue& v);

template <class T>
void readTapeValue(const JsonTape& tp, uint32_t at, T& out, JsonReadState& st, const JsonTapePath& path);

namespace jsonread {

inline void mismatch(JsonReadState& st, const std::string& what, const JsonTapePath& path) {
    if (!st.first) st.mismatch(what, path.text());
}

// The names of a record's fields, in order.
template <class T>
const auto& fieldNames() {
    constexpr size_t n = std::tuple_size_v<decltype(T::jsonFields())>;
    static const auto names = [] {
        std::array<std::string_view, n> out{};
        std::apply(
            [&](const auto&... f) {
                size_t i = 0;
                ((out[i++] = f.name), ...);
            },
            T::jsonFields());
        return out;
    }();
    return names;
}

// True when two field names of a record differ only in case.
template <class T>
bool caseTwins() {
    static const bool twins = [] {
        const auto& names = fieldNames<T>();
        for (size_t i = 0; i < names.size(); i++)
            for (size_t j = i + 1; j < names.size(); j++)
                if (asciiEqualFold(names[i], names[j])) return true;
        return false;
    }();
    return twins;
}

}  // namespace jsonread

template <class T>
void readTapeValue(const JsonTape& tp, uint32_t at, T& out, JsonReadState& st, const JsonTapePath& path) {
    const JsonTapeValue& v = tp[at];
    using K = JsonTapeValue::Kind;
    if constexpr (std::is_same_v<T, Json>) {
        out = tp.document(at);
    } else if constexpr (IsOptional<T>::value) {
        if (v.kind == K::Null) {
            out.reset();
            return;
        }
        if (!out) out.emplace();
        readTapeValue(tp, at, *out, st, path);
    } else {
        if (v.kind == K::Null) {
            // null leaves plain values as they are and empties lists and maps.
            if constexpr (IsVector<T>::value || IsMap<T>::value) out.clear();
            return;
        }
        if constexpr (std::is_same_v<T, bool>) {
            if (v.kind != K::True && v.kind != K::False)
                return jsonread::mismatch(st, jsonTapeKind(v) + " into bool", path);
            out = v.kind == K::True;
        } else if constexpr (std::is_integral_v<T>) {
            if (v.kind == K::Int && v.i < 0) {
                if constexpr (std::is_unsigned_v<T>) {
                    return jsonread::mismatch(st, "number " + std::to_string(v.i) + " into unsigned", path);
                } else {
                    if (v.i < int64_t(std::numeric_limits<T>::min()))
                        return jsonread::mismatch(st, "number " + std::to_string(v.i) + " out of range", path);
                    out = T(v.i);
                }
            } else if (v.kind == K::Int || v.kind == K::Uint) {
                uint64_t x = v.kind == K::Int ? uint64_t(v.i) : v.u;
                if (x > uint64_t(std::numeric_limits<T>::max()))
                    return jsonread::mismatch(st, "number " + std::to_string(x) + " out of range", path);
                out = T(x);
            } else {
                return jsonread::mismatch(st, jsonTapeKind(v) + " into integer", path);
            }
        } else if constexpr (std::is_floating_point_v<T>) {
            if (v.kind == K::Double) {
                out = T(v.d);
            } else if (v.kind == K::Int) {
                out = T(v.i);
            } else if (v.kind == K::Uint) {
                out = T(v.u);
            } else {
                return jsonread::mismatch(st, jsonTapeKind(v) + " into number", path);
            }
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (v.kind != K::String) return jsonread::mismatch(st, jsonTapeKind(v) + " into string", path);
            out.assign(v.s);
        } else if constexpr (std::is_same_v<T, Time>) {
            if (v.kind != K::String) return jsonread::mismatch(st, jsonTapeKind(v) + " into time", path);
            auto t = Time::parseRFC3339(std::string(v.s));
            if (!t) return jsonread::mismatch(st, "bad time " + std::string(v.s), path);
            out = *t;
        } else if constexpr (IsVector<T>::value) {
            if (v.kind != K::Array) return jsonread::mismatch(st, jsonTapeKind(v) + " into list", path);
            out.clear();
            out.reserve(v.size);
            uint32_t e = at + 1;
            for (size_t i = 0; i < v.size; i++) {
                out.emplace_back();
                JsonTapePath here{&path, nullptr, {}, i, JsonTapePath::Index};
                readTapeValue(tp, e, out.back(), st, here);
                e = tp[e].end;
            }
        } else if constexpr (IsMap<T>::value) {
            if (v.kind != K::Object) return jsonread::mismatch(st, jsonTapeKind(v) + " into map", path);
            uint32_t k = at + 1;
            for (size_t i = 0; i < v.size; i++) {
                std::string key(tp[k].s);
                JsonTapePath here{&path, nullptr, tp[k].s, 0, JsonTapePath::Key};
                readTapeValue(tp, k + 1, out[key], st, here);
                k = tp[k + 1].end;
            }
        } else if constexpr (JsonRecord<T>) {
            if (v.kind != K::Object) return jsonread::mismatch(st, jsonTapeKind(v) + " into record", path);
            const auto& names = jsonread::fieldNames<T>();
            constexpr size_t n = std::tuple_size_v<std::decay_t<decltype(names)>>;
            constexpr uint32_t none = std::numeric_limits<uint32_t>::max();
            // The value of each field by exact key (the last such key wins);
            // keys come in the declared order as a rule, so the search starts
            // after the field found last.
            std::array<uint32_t, n> exact;
            exact.fill(none);
            // Two fields whose names differ only in case may take one key each.
            bool unmatched = jsonread::caseTwins<T>();
            size_t next = 0;
            uint32_t k = at + 1;
            for (size_t i = 0; i < v.size; i++) {
                std::string_view key = tp[k].s;
                bool found = false;
                for (size_t c = 0; c < n && !found; c++) {
                    size_t f = (next + c) % n;
                    if (names[f] == key) {
                        exact[f] = k + 1;
                        next = f + 1;
                        found = true;
                    }
                }
                unmatched |= !found;
                k = tp[k + 1].end;
            }
            std::apply(
                [&](const auto&... fd) {
                    size_t f = 0;
                    auto one = [&](const auto& field) {
                        uint32_t value = exact[f++];
                        if (value == none && unmatched) {
                            // Go matches keys without regard to case: the last
                            // such key wins, a repeated key keeping its first place.
                            std::string_view chosen;
                            uint32_t kk = at + 1;
                            for (size_t i = 0; i < v.size; i++) {
                                std::string_view key = tp[kk].s;
                                if (asciiEqualFold(key, field.name)) {
                                    if (key != chosen) {
                                        bool repeat = false;
                                        for (uint32_t p = at + 1; p < kk && !repeat; p = tp[p + 1].end)
                                            repeat = tp[p].s == key;
                                        if (!repeat) chosen = key;
                                    }
                                    if (key == chosen) value = kk + 1;
                                }
                                kk = tp[kk + 1].end;
                            }
                        }
                        if (value == none) return;
                        JsonTapePath here{&path, field.name, {}, 0, JsonTapePath::Field};
                        readTapeValue(tp, value, out.*(field.ptr), st, here);
                    };
                    (one(fd), ...);
                },
                T::jsonFields());
        } else {
            readJsonValue(tp.document(at), out, st, path.text());
        }
    }
}

template <class T>
Result<void> decodeJsonInto(std::string_view text, T& out) {
    if constexpr (!std::is_same_v<T, Json>) {
        if (auto tape = JsonTape::parse(text)) {
            JsonReadState st;
            readTapeValue(*tape, 0, out, st, JsonTapePath{});
            if (st.first) return fail(*st.first);
            return {};
        }
    }
    auto j = TRY(parseJson(text));
    return fromJson(j, out);
}

}  // namespace studio
