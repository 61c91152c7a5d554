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

// A decimal number as strconv.ParseFloat reads it (an optional sign, no
// spaces, "inf" and "nan" too); nothing when the text is not one.
inline std::optional<double> parseFloat(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s[0] == '+') return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A whole number in base 10 as strconv.ParseInt reads it (an optional sign,
// 64 bits); nothing when the text is not one.
inline std::optional<int64_t> parseInt(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s[0] == '+') return std::nullopt;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace studio
