/*
 * Keeps a moment as nanoseconds since 1970 in UTC with an offset in seconds, and converts it to
 * calendar fields and text and back. format gets its fields from civil, which adds the offset
 * before splitting days from the time of day; parseRFC3339 goes the other way and subtracts it.
 * The zero Time is a flag of its own, standing for 1 January of year 1, a date that 64-bit
 * nanoseconds from 1970 can't reach.
 */
#include "base/timeutil.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "base/gofmt.h"

namespace studio {

namespace {

// Days from 1970-01-01 to y-m-d (proleptic Gregorian), after H. Hinnant.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down: -1 falls
    // in era -1.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 1 March of year 0 and 1970-01-01.
    // For that date era is 4 and doe 135080, so 584388 + 135080 - 719468 is 0.
    return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes the leap days out of doe, so that dividing by 365 gives the year within the era
    // (0..399).
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March. For doy 306, mp is 10, d is 1 and m is 1: 1 January, which the
    // last step moves to the next calendar year.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
}

// Rounds down where C++ truncates: one nanosecond before 1970 falls in second -1, not 0.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return q;
}

// The offset in force at that moment, positive east of UTC, so it follows daylight saving for the
// date given.
int localOffsetAt(int64_t sec) {
    time_t t = time_t(sec);
    struct tm tm {};
    localtime_r(&t, &tm);
    return int(tm.tm_gmtoff);
}

struct Civil {
    int64_t year;
    unsigned month, day;
    int hour, min, sec;
    int64_t nsec;
    int weekday;  // 0 = Sunday
    int yday;
};

const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                         "July",    "August",   "September", "October", "November", "December"};
const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string two(int v) { return Sprintf("%02d", v); }

}  // namespace

Time Time::now() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return fromUnixNano(ns, localOffsetAt(floorDiv(ns, 1000000000)));
}

Time Time::fromUnixNano(int64_t ns, int offsetSeconds) {
    Time t;
    t.ns_ = ns;
    t.offset_ = offsetSeconds;
    t.zero_ = false;
    return t;
}

int64_t Time::unix() const { return floorDiv(ns_, 1000000000); }

Time Time::local() const {
    // A zero Time has no meaningful ns_, and fromUnixNano would clear its flag.
    if (zero_) return *this;
    return fromUnixNano(ns_, localOffsetAt(unix()));
}

// The offset is kept even when the sum crosses a clock change; local() looks it up anew.
Time Time::add(double seconds) const {
    if (zero_) return *this;
    return fromUnixNano(ns_ + int64_t(std::llround(seconds * 1e9)), offset_);
}

static Civil civil(const Time& t, bool zero) {
    Civil c{};
    if (zero) {
        c.year = 1, c.month = 1, c.day = 1, c.weekday = 1, c.yday = 1;
        return c;
    }
    int64_t secs = t.unix() + t.offset();
    // unix() rounds down, so this lies in 0..999999999 before 1970 too.
    c.nsec = t.unixNano() - t.unix() * 1000000000LL;
    int64_t days = floorDiv(secs, 86400);
    int64_t rem = secs - days * 86400;
    civilFromDays(days, c.year, c.month, c.day);
    c.hour = int(rem / 3600);
    c.min = int(rem % 3600 / 60);
    c.sec = int(rem % 60);
    // days % 7 can be as low as -6, and 11 (Thursday's 4 plus 7) keeps the sum positive: day 0
    // gives 4, day -1 gives 3.
    c.weekday = int(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    c.yday = int(days - daysFromCivil(c.year, 1, 1)) + 1;
    return c;
}

std::string Time::format(std::string_view layout) const {
    Civil c = civil(*this, zero_);
    int off = zero_ ? 0 : offset_;
    std::string out;
    auto starts = [&](size_t i, std::string_view p) { return layout.substr(i).starts_with(p); };
    for (size_t i = 0; i < layout.size();) {
        // Order matters in this chain: longer patterns come before those they begin with, such as
        // "2006" before "2" and "January" before "Jan". Text that matches none is copied as it
        // stands.
        if (starts(i, "2006")) { out += Sprintf("%04d", c.year); i += 4; }
        else if (starts(i, "January")) { out += kMonths[c.month - 1]; i += 7; }
        else if (starts(i, "Jan")) { out += std::string(kMonths[c.month - 1], 3); i += 3; }
        else if (starts(i, "Monday")) { out += kDays[c.weekday]; i += 6; }
        else if (starts(i, "Mon")) { out += std::string(kDays[c.weekday], 3); i += 3; }
        else if (starts(i, "MST")) { out += off == 0 ? "UTC" : Sprintf("%+03d", off / 3600); i += 3; }
        else if (starts(i, "01")) { out += two(int(c.month)); i += 2; }
        else if (starts(i, "02")) { out += two(int(c.day)); i += 2; }
        else if (starts(i, "_2")) { out += Sprintf("%2d", c.day); i += 2; }
        else if (starts(i, "06")) { out += two(int(c.year % 100)); i += 2; }
        else if (starts(i, "15")) { out += two(c.hour); i += 2; }
        else if (starts(i, "03")) { out += two(c.hour % 12 == 0 ? 12 : c.hour % 12); i += 2; }
        else if (starts(i, "04")) { out += two(c.min); i += 2; }
        else if (starts(i, "05")) { out += two(c.sec); i += 2; }
        else if (starts(i, "PM")) { out += c.hour >= 12 ? "PM" : "AM"; i += 2; }
        else if (starts(i, "pm")) { out += c.hour >= 12 ? "pm" : "am"; i += 2; }
        else if (starts(i, "Z07:00") || starts(i, "-07:00") || starts(i, "Z0700") || starts(i, "-0700")) {
            bool z = layout[i] == 'Z';
            bool colon = starts(i, "Z07:00") || starts(i, "-07:00");
            // Only the Z forms shorten a zero offset to "Z"; the others write "+00:00" or "+0000".
            if (z && off == 0) {
                out += 'Z';
            } else {
                // The sign is split off so both divisions work on a positive number: -12600 gives
                // 3 and 30, written "-03:30".
                int a = off < 0 ? -off : off;
                out += off < 0 ? '-' : '+';
                out += two(a / 3600);
                if (colon) out += ':';
                out += two(a % 3600 / 60);
            }
            i += colon ? 6 : 5;
        } else if ((starts(i, ".0") || starts(i, ".9") || starts(i, ",0") || starts(i, ",9"))) {
            char digit = layout[i + 1];
            size_t j = i + 1;
            while (j < layout.size() && layout[j] == digit) j++;
            // The length of the run sets the number of digits, at most nine, cut without rounding:
            // ".000" with 1999999 ns gives ".001".
            size_t n = j - i - 1;
            std::string frac = Sprintf("%09d", c.nsec).substr(0, std::min<size_t>(n, 9));
            // Nines drop trailing zeros, and the separator too when nothing is left: 500000000 ns
            // gives ".5", 0 gives nothing.
            if (digit == '9') {
                while (!frac.empty() && frac.back() == '0') frac.pop_back();
                if (!frac.empty()) out += layout[i] + frac;
            } else {
                out += layout[i] + frac;
            }
            i = j;
        } else if (starts(i, "1")) { out += std::to_string(c.month); i += 1; }
        else if (starts(i, "2")) { out += std::to_string(c.day); i += 1; }
        else if (starts(i, "3")) { out += std::to_string(c.hour % 12 == 0 ? 12 : c.hour % 12); i += 1; }
        else if (starts(i, "4")) { out += std::to_string(c.min); i += 1; }
        else if (starts(i, "5")) { out += std::to_string(c.sec); i += 1; }
        else { out += layout[i]; i += 1; }
    }
    return out;
}

std::string Time::rfc3339Nano() const { return format("2006-01-02T15:04:05.999999999Z07:00"); }

Result<Time> Time::parseRFC3339(std::string_view s) {
    auto bad = [&] { return fail(Sprintf("parsing time %q: cannot parse as RFC 3339", s)); };
    // Reads exactly n digits, with no sign or blank, and fails if they would run past the end.
    auto num = [&](size_t at, size_t n, int& out) {
        if (at + n > s.size()) return false;
        out = 0;
        for (size_t k = at; k < at + n; k++) {
            if (s[k] < '0' || s[k] > '9') return false;
            out = out * 10 + (s[k] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, se;
    // The length test comes before the fixed positions are indexed: 19 characters of date and
    // time, plus at least one for the zone.
    if (!num(0, 4, y) || s.size() < 20 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d) ||
        (s[10] != 'T' && s[10] != 't') || !num(11, 2, h) || s[13] != ':' || !num(14, 2, mi) || s[16] != ':' ||
        !num(17, 2, se))
        return bad();
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return bad();
    size_t i = 19;
    int64_t nsec = 0;
    if (i < s.size() && s[i] == '.') {
        i++;
        int digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // Digits after the ninth are read but dropped.
            if (digits < 9) nsec = nsec * 10 + (s[i] - '0');
            digits++;
            i++;
        }
        if (digits == 0) return bad();
        // Scales a short fraction to nanoseconds: ".5" is 5, multiplied by ten eight times.
        for (int k = digits; k < 9; k++) nsec *= 10;
    }
    int off = 0;
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
        i++;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        int oh, om;
        if (!num(i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !num(i + 4, 2, om)) return bad();
        off = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
        // Skips the sign, two digits, the colon and two digits.
        i += 6;
    } else {
        return bad();
    }
    if (i != s.size()) return bad();
    // The text format writes for a zero Time thus reads back as a zero Time.
    if (y == 1 && mo == 1 && d == 1 && h == 0 && mi == 0 && se == 0 && nsec == 0 && off == 0) return Time();
    // Subtracting the offset gives UTC: 12:00 at -03:00 is 15:00.
    int64_t secs = daysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + se - off;
    return fromUnixNano(secs * 1000000000LL + nsec, off);
}

// The steady clock's starting point is unspecified, so only differences between two readings mean
// anything; changes to the system time don't affect them.
double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace studio
