#pragma once
// Times and lengths are seconds rounded to the millisecond, halves away from zero.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace studio {

inline double roundMs(double x) { return std::round(x * 1000.0) / 1000.0; }
// round(x * 10^places) / 10^places, halves away from zero.
inline double roundTo(double x, int places) {
    double p = std::pow(10.0, places);
    return std::round(x * p) / p;
}

// A number in base 10 as strconv's parsers read it: one optional sign, the
// whole text and nothing else; nothing when the text is not one.
template <class T>
std::optional<T> parseNumber(std::string_view s) {
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s[0] == '+' || s[0] == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}
// A decimal number as strconv.ParseFloat reads it (no spaces, "inf" and "nan"
// too).
inline std::optional<double> parseFloat(std::string_view s) { return parseNumber<double>(s); }
// A whole number as strconv.ParseInt reads it (64 bits).
inline std::optional<int64_t> parseInt(std::string_view s) { return parseNumber<int64_t>(s); }

}  // namespace studio
