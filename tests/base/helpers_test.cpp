/*
 * Covers the small shared helpers for files, strings, time and UTF-8, mostly with one literal
 * input and its exact answer. The tests that touch the disk each make a folder with a random
 * suffix under the system's temporary directory, so parallel runs do not meet, and remove it as
 * their last step. Error texts are compared word for word, because their wording is part of what
 * the helpers promise.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "base/files.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "base/utf8.h"

using namespace studio;

TEST(Helpers, Tail) {
    // Outer white space goes before lines are counted; otherwise the two line breaks at the end
    // would use up the two lines asked for.
    EXPECT_EQ(tail("  a\nb\nc\nd\n\n", 2), "c\nd");
    EXPECT_EQ(tail("a\nb", 5), "a\nb");
    EXPECT_EQ(tail("", 3), "");
}

TEST(Helpers, RandHexIsHexOfTheAskedLength) {
    // The argument counts random bytes and each byte gives two digits, so 24 becomes 48
    // characters.
    std::string a = randHex(24), b = randHex(24);
    EXPECT_EQ(a.size(), 48u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(Helpers, FileAndDirExists) {
    auto dir = std::filesystem::temp_directory_path() / ("tolvane-h-" + randHex(4));
    ASSERT_TRUE(mkdirAll((dir / "a/b").string(), 0700));
    EXPECT_TRUE(dirExists((dir / "a/b").string()));
    EXPECT_FALSE(fileExists((dir / "a").string()));
    ASSERT_TRUE(writeFileAtomic((dir / "a/f.txt").string(), "hola"));
    EXPECT_TRUE(fileExists((dir / "a/f.txt").string()));
    EXPECT_EQ(*readFile((dir / "a/f.txt").string()), "hola");
    auto missing = readFile((dir / "nada").string());
    EXPECT_TRUE(missing.error().is(kNotExist));
    EXPECT_NE(missing.error().text().find("no such file or directory"), std::string::npos);
    // The mode was asked for a/b, yet the parent made on the way, a, must get 0700 as well.
    // Masking with perms::all leaves out the set-id and sticky bits, which a parent folder may
    // pass on.
    EXPECT_EQ(std::filesystem::status(dir / "a").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir);
}

TEST(Helpers, StampsOfALinkAndOfWhatItNames) {
    auto dir = std::filesystem::temp_directory_path() / ("tolvane-s-" + randHex(4));
    std::string f = (dir / "f.txt").string(), link = (dir / "enlace").string();
    ASSERT_TRUE(mkdirAll(dir.string(), 0700));
    ASSERT_TRUE(writeFile(f, "hola"));
    // A whole second plus 123456789 nanoseconds shows whether any digits are lost: the sum must
    // come back below as 1700000000123456789.
    std::filesystem::last_write_time(f, std::filesystem::file_time_type::clock::from_sys(
                                            std::chrono::sys_seconds(std::chrono::seconds(1700000000)) +
                                            std::chrono::nanoseconds(123456789)));
    std::filesystem::create_symlink("f.txt", link);
    // statStamp follows the link, so size, time and inode are those of f.txt and equal what
    // pathStamp gives for the file directly.
    auto file = statStamp(link);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->regular());
    EXPECT_FALSE(file->folder());
    EXPECT_EQ(file->size, 4);
    EXPECT_EQ(file->mtimeNanos(), 1700000000123456789LL);
    EXPECT_EQ(*file, *pathStamp(f));
    auto own = pathStamp(link);  // the link itself
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->regular());
    EXPECT_NE(own->ino, file->ino);
    EXPECT_TRUE(statStamp(dir.string())->folder());
    auto missing = statStamp((dir / "nada").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "stat " + (dir / "nada").string() + ": no such file or directory");
    EXPECT_FALSE(pathStamp((dir / "nada").string()));
    std::filesystem::remove_all(dir);
}

TEST(Helpers, ErrnoTextIsWrittenOneWay) {
    // The wording is fixed in lower case and does not follow strerror, whose text differs between
    // C libraries and locales.
    EXPECT_EQ(errnoText(ENOENT), "no such file or directory");
    EXPECT_EQ(errnoText(EISDIR), "is a directory");
    EXPECT_EQ(pathError("open", "/x", EACCES).text(), "open /x: permission denied");
    // A write over a folder names both paths and the reason, spaced once.
    auto dir = std::filesystem::temp_directory_path() / ("tolvane-e-" + randHex(4));
    ASSERT_TRUE(mkdirAll((dir / "destino").string(), 0700));
    auto over = writeFileAtomic((dir / "destino").string(), "x");
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().text().ends_with("/destino: is a directory")) << over.error().text();
    EXPECT_EQ(over.error().text().find("  "), std::string::npos) << over.error().text();
    // The source is what is missing here, but the message names the destination last, right before
    // the reason.
    auto moved = renameNoReplace((dir / "nada").string(), (dir / "otro").string());
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().text().ends_with("/otro: no such file or directory")) << moved.error().text();
    std::filesystem::remove_all(dir);
}

TEST(Helpers, Utf8AndStrings) {
    EXPECT_EQ(runeCount("año"), 3u);
    EXPECT_EQ(truncateRunes("canción", 5), "canci");
    // Each ñ takes two bytes, so a limit of three falls inside the second one, and the cut moves
    // back to keep whole characters only.
    EXPECT_EQ(truncateBytes("ñññ", 3), "ñ");
    EXPECT_EQ(toLower("ÁRBOL Ñ"), "árbol ñ");
    EXPECT_TRUE(equalFold("Canción", "CANCIÓN"));
    EXPECT_EQ(stripAccents("canción pingüino"), "cancion pinguino");
    EXPECT_EQ(trimSpace("\u00a0 x y \n"), "x y");
    EXPECT_EQ(fields(" a  b\tc "), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(splitN("a,b,c", ",", 2), (std::vector<std::string>{"a", "b,c"}));
    EXPECT_EQ(toValidUTF8("a\xffz"), "a\uFFFDz");
}

TEST(Helpers, TimeLayouts) {
    Time t = Time::fromUnixNano(1741076430500000000LL, 0);
    EXPECT_EQ(t.format("2006/01/02 15:04:05"), "2025/03/04 08:20:30");
    EXPECT_EQ(t.format("060102-150405"), "250304-082030");
    // The fraction loses its trailing zeros: half a second is .5, not .500000000.
    EXPECT_EQ(t.rfc3339Nano(), "2025-03-04T08:20:30.5Z");
    // A default Time is the first instant of year 1, not the Unix epoch.
    EXPECT_EQ(Time().rfc3339Nano(), "0001-01-01T00:00:00Z");
    auto p = Time::parseRFC3339("2025-03-04T08:20:30.5Z");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->unixNano(), t.unixNano());
    EXPECT_FALSE(Time::parseRFC3339("2025-13-04T08:20:30Z"));
}

TEST(Helpers, EscapesSplitsAndTrims) {
    // Go's url.PathEscape keeps $ & + : = @ in a segment and escapes , ; / ?;
    // url.QueryEscape writes a blank as "+".
    EXPECT_EQ(pathEscape("a b/c,d;e?f$&+:=@~"), "a%20b%2Fc%2Cd%3Be%3Ff$&+:=@~");
    EXPECT_EQ(pathEscape("ñ"), "%C3%B1");
    EXPECT_EQ(queryEscape("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
    // Any character of the set separates, and empty pieces are dropped, but blanks inside a piece
    // stay, as in " c".
    EXPECT_EQ(splitAny("|a||b\n c|", "|\n"), (std::vector<std::string>{"a", "b", " c"}));
    EXPECT_TRUE(splitAny("||", "|").empty());
    EXPECT_EQ(trimRight("https://x//", "/"), "https://x");
    EXPECT_EQ(trimRight("///", "/"), "");
}
