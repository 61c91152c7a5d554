#pragma once
// Formatting with Go's verbs, the notation in which every message of the
// studio is written: %s %d %v %q %w %t %x %X %c %e %f %g %%, with the flags
// '-', '+', '#', ' ', '0', a width and a precision.
//   Sprintf("operación %d (%s): %w", i, name, err)
// %v prints a value in its default form (numbers in the shortest round-trip
// form, %v of a float switching to exponent form at 1e21), %w prints an
// Error's text. Mismatched verbs print Go's "%!d(string=x)" forms.
#include <cstdint>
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

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
    return vSprintf(format, std::vector<FmtArg>{FmtArg(args)...});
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
Error Errorf(std::string_view format, const A&... args) {
    const Error* w = nullptr;
    ((w = w ? w : detail::firstError(args)), ...);
    return vErrorf(format, std::vector<FmtArg>{FmtArg(args)...}, format.find("%w") != std::string_view::npos ? w : nullptr);
}

// Go's strconv forms, shared by JSON and every "shortest number" in the studio.
// fmtChar is 'f', 'e' or 'g'; prec -1 means the shortest form that reads back.
std::string formatFloat(double v, char fmtChar, int prec, int bitSize = 64);
// strconv.Quote: double quotes, Go's escapes, printable Unicode kept.
std::string quote(std::string_view s);

}  // namespace studio
