/*
 * Holds the C++ formatter to the output of Go's fmt, verb by verb. Sprintf results are compared
 * with literal text, including the forms printed when arguments and verbs do not match. Errorf is
 * checked for both its text and the error kind it carries, and formatFloat, called directly, for
 * giving digits that read back as the same number.
 */
#include "base/gofmt.h"

#include <gtest/gtest.h>

using namespace studio;

TEST(GoFormat, VerbsTable) {
    struct Case {
        std::string got, want;
    };
    Error inner("archivo roto");
    // The calls run while this table is built; the loop below only compares. The %v floats sit on
    // both sides of the switch to exponent form: 123456 stays plain and 1e6 becomes 1e+06, 0.0001
    // stays plain and 0.00001 becomes 1e-05. Widths count characters, not bytes, so "ñ" in %-5s
    // gets four blanks, and zero padding goes after the sign: -42 in %05d is -0042.
    Case cases[] = {
        {Sprintf("%d y %s", 3, "x"), "3 y x"},
        {Sprintf("%q", "a\"b\n\tc"), "\"a\\\"b\\n\\tc\""},
        {Sprintf("%q", "canción"), "\"canción\""},
        {Sprintf("%q", "\x01\x7f"), "\"\\x01\\x7f\""},
        {Sprintf("%q", "\xff"), "\"\\xff\""},
        {Sprintf("%q", "a\u00a0b"), "\"a\\u00a0b\""},
        {Sprintf("%v", 1.5), "1.5"},
        {Sprintf("%v", 3.0), "3"},
        {Sprintf("%v", 1e21), "1e+21"},
        {Sprintf("%v", 1e6), "1e+06"},
        {Sprintf("%v", 123456.0), "123456"},
        {Sprintf("%v", 0.0001), "0.0001"},
        {Sprintf("%v", 0.00001), "1e-05"},
        {Sprintf("%g", 0.1 + 0.2), "0.30000000000000004"},
        {Sprintf("%.2f", 2.675), "2.67"},  // the binary value is below the half
        {Sprintf("%.3f", 1.0005), "1.000"},
        {Sprintf("%.1f", -0.04), "-0.0"},
        {Sprintf("%.0f", 2.5), "2"},
        {Sprintf("%6.2f|%-5d|%05d", 3.14159, 42, -42), "  3.14|42   |-0042"},
        {Sprintf("%x %X %#x", 255, 255, 255), "ff FF 0xff"},
        {Sprintf("%t %v", true, false), "true false"},
        {Sprintf("%w", inner), "archivo roto"},
        {Sprintf("%v", inner), "archivo roto"},
        {Sprintf("%d%%", 50), "50%"},
        // A format made at run time is not checked while compiling: a verb
        // that does not fit prints Go's forms.
        {Sprintf(runtimeFormat("%d"), "x"), "%!d(string=x)"},
        {Sprintf(runtimeFormat("%s %s"), "a"), "a %!s(MISSING)"},
        {Sprintf(runtimeFormat("%s"), "a", 2), "a%!(EXTRA int=2)"},
        {Sprintf(runtimeFormat(std::string("%") + "d"), 7), "7"},
        {Sprintf("%.3s", "ñandú"), "ñan"},
        {Sprintf("%5s|%-5s|", "ab", "ñ"), "   ab|ñ    |"},
        {Sprintf("%+d %+.1f", 5, 2.0), "+5 +2.0"},
        {Sprintf("%e", 1234.5678), "1.234568e+03"},
        {Sprintf("%.3g", 1234.5678), "1.23e+03"},
        {Sprintf("%g", 100000.0), "100000"},
        {Sprintf("%c", 241), "ñ"},
        {Sprintf("%v", uint64_t(18446744073709551615ULL)), "18446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(GoFormat, ErrorfWrapsAndKeepsIdentity) {
    static constexpr ErrorKind kTest{"test"};
    Error base("sin permiso", kTest);
    Error e = Errorf("operación %d (%s): %w", 3, "add_clip", base);
    EXPECT_EQ(e.text(), "operación 3 (add_clip): sin permiso");
    // The kind comes from the wrapped error, as Errorf was given none of its own.
    EXPECT_TRUE(e.is(kTest));
    Error plain = Errorf("nada %v", base);  // %v prints but does not wrap
    EXPECT_EQ(plain.text(), "nada sin permiso");
    EXPECT_FALSE(plain.is(kTest));
}

TEST(GoFormat, FloatShortestRoundTrips) {
    for (double v : {0.1, 1.0 / 3, 123.456, 1e-7, 5e-324, 1.7976931348623157e308}) {
        std::string s = formatFloat(v, 'g', -1);
        EXPECT_EQ(std::strtod(s.c_str(), nullptr), v) << s;
    }
    // Zero and minus zero compare equal as doubles, so the loop above could not tell them apart;
    // only the text shows that the sign is kept.
    EXPECT_EQ(formatFloat(0, 'g', -1), "0");
    EXPECT_EQ(formatFloat(-0.0, 'g', -1), "-0");
    EXPECT_EQ(formatFloat(0.5, 'f', -1), "0.5");
    EXPECT_EQ(formatFloat(1e21, 'f', -1), "1000000000000000000000");
}
