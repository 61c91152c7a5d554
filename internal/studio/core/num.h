#pragma once
// Times and lengths are seconds rounded to the millisecond, halves away from zero.
#include <cmath>

namespace studio {

inline double roundMs(double x) { return std::round(x * 1000.0) / 1000.0; }
// round(x * 10^places) / 10^places, halves away from zero.
inline double roundTo(double x, int places) {
    double p = std::pow(10.0, places);
    return std::round(x * p) / p;
}

}  // namespace studio
