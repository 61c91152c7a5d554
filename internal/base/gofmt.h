#pragma once
// Formatting with Go's verbs, the notation in which every message of the
// studio is written: %s %d %v %q %w %t %x %X %c %e %f %g %%, with the flags
// '-', '+', '#', ' ', '0', a width and a precision.
//   Sprintf("operación %d (%s): %w", i, name, err)
// %v prints a value in its default form (numbers in the shortest round-trip
// form, %v of a float switching to exponent form at 1e21), %w prints an
// Error's text.
//
// A literal format is checked while compiling against the kinds of its
// arguments: a verb that does not fit its argument (%d of a text, %s of a
// number, %w of anything but an Error), a verb the formatter does not know,
// or more or fewer arguments than verbs stop the build. A format made at run
// time goes through runtimeFormat(text) and is not checked; there a
// mismatched verb prints Go's "%!d(string=x)" forms.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

namespace studio {

class FmtArg {
public:
    enum class Type { Int, Uint, Float, Bool, Str, Err, Nil };

    template <class T>
        requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool> &&
                 !std::is_same_v<T, char>)
    FmtArg(T v) : type_(Type::Int), i_(v) {}
    template <class T>
        requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
    FmtArg(T v) : type_(Type::Uint), u_(v) {}
    FmtArg(char c) : type_(Type::Str), s_(1, c) {}
    FmtArg(double v) : type_(Type::Float), f_(v) {}
    FmtArg(float v) : type_(Type::Float), f_(v), float32_(true) {}
    FmtArg(bool v) : type_(Type::Bool), b_(v) {}
    FmtArg(std::string_view v) : type_(Type::Str), s_(v) {}
    FmtArg(const std::string& v) : type_(Type::Str), s_(v) {}
    FmtArg(const char* v) : type_(v ? Type::Str : Type::Nil), s_(v ? v : "") {}
    FmtArg(const Error& e) : type_(Type::Err), s_(e.text()) {}
    FmtArg(std::nullptr_t) : type_(Type::Nil) {}

    Type type() const { return type_; }
    int64_t i() const { return i_; }
    uint64_t u() const { return u_; }
    double f() const { return f_; }
    bool isFloat32() const { return float32_; }
    bool b() const { return b_; }
    const std::string& s() const { return s_; }

private:
    Type type_;
    int64_t i_ = 0;
    uint64_t u_ = 0;
    double f_ = 0;
    bool float32_ = false;
    bool b_ = false;
    std::string s_;
};

std::string vSprintf(std::string_view format, const std::vector<FmtArg>& args);

// A format made at run time, formatted without the compile-time check.
struct RuntimeFormat {
    std::string_view text;
};
inline RuntimeFormat runtimeFormat(std::string_view text) {
    return {text};
}

namespace formatcheck {

// What an argument is to the formatter, as FmtArg takes it.
enum class Kind { Int, Uint, Float, Bool, Str, Err, Nil, Other };

template <class T>
consteval Kind kindOf() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>) return Kind::Bool;
    else if constexpr (std::is_same_v<U, char>) return Kind::Str;
    else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) return Kind::Int;
    else if constexpr (std::is_integral_v<U>) return Kind::Uint;
    else if constexpr (std::is_floating_point_v<U>) return Kind::Float;
    else if constexpr (std::is_same_v<U, std::nullptr_t>) return Kind::Nil;
    else if constexpr (std::is_convertible_v<const U&, const Error&>) return Kind::Err;
    else if constexpr (std::is_convertible_v<const U&, std::string_view> ||
                       std::is_convertible_v<const U&, const std::string&>)
        return Kind::Str;
    else return Kind::Other;
}

// Each of these, reached while a format is checked, stops the build; the
// compiler's message names the one reached and the call it came from.
inline void verbDoesNotFitArgument() {}
inline void unknownVerb() {}
inline void tooFewArguments() {}
inline void tooManyArguments() {}
inline void formatEndsInPercent() {}
inline void starNeedsAnInteger() {}

consteval bool knownVerb(char v) {
    for (char c : std::string_view("sdvqwtxXocbeEfFgG"))
        if (c == v) return true;
    return false;
}

// The verbs each kind takes, as the formatter prints them without a "%!" form.
consteval bool fits(char v, Kind k) {
    std::string_view ok;
    switch (k) {
        case Kind::Int:
        case Kind::Uint: ok = "dvxXobcq"; break;
        case Kind::Float: ok = "veEfFgG"; break;
        case Kind::Bool: ok = "tv"; break;
        case Kind::Str: ok = "svqxX"; break;
        case Kind::Err: ok = "svwqxX"; break;
        case Kind::Nil: ok = "v"; break;
        case Kind::Other: return true;
    }
    return ok.find(v) != std::string_view::npos;
}

// Walks the format as vSprintf does and checks each verb against the kind of
// the argument it takes.
consteval void check(std::string_view f, std::initializer_list<Kind> kinds) {
    const Kind* arg = kinds.begin();
    auto take = [&]() -> Kind {
        if (arg == kinds.end()) tooFewArguments();
        return *arg++;
    };
    for (size_t i = 0; i < f.size(); i++) {
        if (f[i] != '%') continue;
        i++;
        while (i < f.size() && std::string_view("-+# 0").find(f[i]) != std::string_view::npos) i++;
        auto number = [&] {
            if (i < f.size() && f[i] == '*') {
                Kind k = take();
                if (k != Kind::Int && k != Kind::Uint) starNeedsAnInteger();
                i++;
                return;
            }
            while (i < f.size() && f[i] >= '0' && f[i] <= '9') i++;
        };
        number();
        if (i < f.size() && f[i] == '.') {
            i++;
            number();
        }
        if (i >= f.size()) formatEndsInPercent();
        char v = f[i];
        if (v == '%') continue;
        if (!knownVerb(v)) unknownVerb();
        if (!fits(v, take())) verbDoesNotFitArgument();
    }
    if (arg != kinds.end()) tooManyArguments();
}

}  // namespace formatcheck

// The format of a call with arguments of types A: a literal is checked while
// compiling; a runtimeFormat is taken as it is.
template <class... A>
class FormatString {
public:
    template <class S>
        requires std::is_convertible_v<const S&, std::string_view>
    consteval FormatString(const S& text) : text_(text) {
        formatcheck::check(text_, {formatcheck::kindOf<A>()...});
    }
    FormatString(RuntimeFormat f) : text_(f.text) {}
    std::string_view text() const { return text_; }

private:
    std::string_view text_;
};

template <class... A>
using Format = FormatString<std::type_identity_t<A>...>;

template <class... A>
std::string Sprintf(Format<A...> format, const A&... args) {
    return vSprintf(format.text(), std::vector<FmtArg>{FmtArg(args)...});
}

// An Error built from a format; when an argument is an Error and the format
// uses %w, the new error wraps it (identity and details stay reachable).
Error vErrorf(std::string_view format, const std::vector<FmtArg>& args, const Error* wrapped);

namespace detail {
template <class T>
const Error* firstError(const T& a) {
    if constexpr (std::is_same_v<std::decay_t<T>, Error>) return &a;
    return nullptr;
}
}  // namespace detail

template <class... A>
Error Errorf(Format<A...> format, const A&... args) {
    const Error* w = nullptr;
    ((w = w ? w : detail::firstError(args)), ...);
    std::string_view f = format.text();
    return vErrorf(f, std::vector<FmtArg>{FmtArg(args)...}, f.find("%w") != std::string_view::npos ? w : nullptr);
}

// Go's strconv forms, shared by JSON and every "shortest number" in the studio.
// fmtChar is 'f', 'e' or 'g'; prec -1 means the shortest form that reads back.
std::string formatFloat(double v, char fmtChar, int prec, int bitSize = 64);
// strconv.Quote: double quotes, Go's escapes, printable Unicode kept.
std::string quote(std::string_view s);

}  // namespace studio
