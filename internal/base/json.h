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
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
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
Result<void> decodeJsonInto(std::string_view text, T& out) {
    auto j = TRY(parseJson(text));
    return fromJson(j, out);
}

template <class T>
Result<T> decodeJson(std::string_view text) {
    T v{};
    TRY(decodeJsonInto(text, v));
    return v;
}

template <class T>
Result<std::string> marshal(const T& v, bool indent = false) {
    return encodeJson(toJson(v), indent);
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

}  // namespace studio
