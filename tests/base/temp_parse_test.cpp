/*
 * Runs the text-to-number parsers over tables that pair a text with the optional value expected,
 * and checks the temporary-file helper against real files in a TempDir. In the tables nullopt
 * means that the whole text is refused, so a number followed by anything else gives no partial
 * result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/num.h"
#include "base/strings.h"
#include "support/tempdir.h"

using namespace studio;

TEST(Helpers, ParseFloat) {
    struct Case {
        const char* text;
        std::optional<double> want;
    } cases[] = {
        {"10.000000", 10},     {"-0.5", -0.5},        {"+3", 3},
        {"1e3", 1000},         {"", std::nullopt},    {" 1", std::nullopt},
        {"1 ", std::nullopt},  {"N/A", std::nullopt}, {"++1", std::nullopt},
        {"1/2", std::nullopt}, {"+-1", std::nullopt}, {"+", std::nullopt},
    };
    for (auto c : cases) EXPECT_EQ(parseFloat(c.text), c.want) << c.text;
}

TEST(Helpers, ParseInt) {
    struct Case {
        const char* text;
        std::optional<int64_t> want;
    } cases[] = {
        {"12", 12},          {"-7", -7},           {"+3", 3},           {"9223372036854775807", INT64_MAX},
        {"", std::nullopt},  {"12.9", std::nullopt}, {" 1", std::nullopt}, {"+-1", std::nullopt},
        {"--1", std::nullopt}, {"9223372036854775808", std::nullopt},
    };
    // The two 19-digit rows straddle the upper limit: 9223372036854775807 parses, and one more
    // must give nullopt, neither wrapped nor clamped.
    for (auto c : cases) EXPECT_EQ(parseInt(c.text), c.want) << c.text;
}

TEST(Helpers, CreateTemp) {
    TempDir dir;
    auto a = createTemp(dir.path(), "brenk-filtro-*.txt");
    auto b = createTemp(dir.path(), "brenk-filtro-*.txt");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(hasPrefix(*a, dir.path() + "/brenk-filtro-"));
    EXPECT_TRUE(hasSuffix(*a, ".txt"));
    struct stat st {};
    ASSERT_EQ(::stat(a->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    // A missing parent folder is a failure; it is not created on the way.
    EXPECT_FALSE(createTemp(dir.join("no-existe"), "x-*"));
}
