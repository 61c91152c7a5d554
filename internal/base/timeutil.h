#pragma once
// Wall-clock instants as the studio stores them: nanoseconds since the Unix
// epoch plus the UTC offset they were taken or read in, so that a time read
// from a file is written back unchanged. The zero Time is Go's zero time and
// is written "0001-01-01T00:00:00Z".
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace studio {

class Time {
public:
    Time() = default;
    static Time now();
    static Time fromUnixNano(int64_t ns, int offsetSeconds = 0);
    static Time fromUnix(int64_t sec) { return fromUnixNano(sec * 1000000000LL); }

    bool isZero() const { return zero_; }
    int64_t unixNano() const { return ns_; }
    int64_t unix() const;
    int offset() const { return offset_; }
    // The same instant in the local zone (for log lines and names).
    Time local() const;
    Time utc() const { return fromUnixNano(ns_, 0); }

    // Seconds between two instants (this - o).
    double sub(const Time& o) const { return double(ns_ - o.ns_) / 1e9; }
    Time add(double seconds) const;
    bool before(const Time& o) const { return ns_ < o.ns_; }
    bool after(const Time& o) const { return ns_ > o.ns_; }
    bool operator==(const Time& o) const { return zero_ == o.zero_ && ns_ == o.ns_; }

    // Go's reference layout: "2006-01-02T15:04:05.999999999Z07:00" and the like.
    std::string format(std::string_view layout) const;
    std::string rfc3339Nano() const;
    static Result<Time> parseRFC3339(std::string_view s);

private:
    int64_t ns_ = 0;
    int offset_ = 0;
    bool zero_ = true;
};

// Seconds on a steady clock, for measuring spans.
double monotonicSeconds();

}  // namespace studio
