/*
 * Checks path helpers that work on text alone through tables of inputs and expected results, then
 * checks link resolution against real links on disk. The first two tests create no files, so their
 * paths need not exist. The last one builds its links in a temporary folder, where real/sub must
 * exist before a link can be placed inside it.
 */
#include "core/filepath.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/sandbox.h"

using namespace studio;
namespace fs = std::filesystem;

TEST(FilePath, CleanJoinAndSplitByText) {
    struct Case {
        std::string in, want;
    } clean[] = {
        {"", "."},
        {"/", "/"},
        {"a/b/", "a/b"},
        {"a//b", "a/b"},
        {"./a", "a"},
        {"a/./b", "a/b"},
        {"a/../b", "b"},
        {"../a", "../a"},
        {"/../a", "/a"},
        {"a/b/../../..", ".."},
        {"..notas", "..notas"},
        {"/x/../../y", "/y"},
    };
    for (const auto& c : clean) EXPECT_EQ(pathClean(c.in), c.want) << c.in;
    // Empty parts add no slash, and the joined text is cleaned, so a/../b shrinks to b.
    EXPECT_EQ(pathJoin("/r", "", "a/../b", "c.mp4"), "/r/b/c.mp4");
    // Joining nothing stays empty, although cleaning an empty path gives a dot.
    EXPECT_EQ(pathJoin("", ""), "");
    EXPECT_EQ(pathDir("/a/b.mp4"), "/a");
    EXPECT_EQ(pathDir("b.mp4"), ".");
    EXPECT_EQ(pathBase("/a/b/"), "b");
    EXPECT_EQ(pathExt("/a.b/c"), "");
    EXPECT_EQ(pathExt("c.tar.gz"), ".gz");
}

TEST(FilePath, RelByText) {
    struct Case {
        std::string base, target, want;  // want "!" for an error
    } cases[] = {
        {"/a", "/a", "."},      {"/a", "/a/b/c", "b/c"}, {"/a/b", "/a/c", "../c"},
        {"/a", "/ab", "../ab"}, {"/a/b", "/", "../.."},  {"a", "a/b", "b"},
        {"/a", "b", "!"},       {"..", "a", "!"},        {".", "a/b", "a/b"},
    };
    for (const auto& c : cases) {
        // The case /a to /ab guards against comparing by bare prefix: they share letters, not a
        // folder.
        auto r = pathRel(c.base, c.target);
        EXPECT_EQ(r ? *r : "!", c.want) << c.base << " -> " << c.target;
    }
}

TEST(FilePath, ResolveFollowsLinksAndKeepsTheMissingTail) {
    studio::testing::TempDir dir;
    fs::create_directories(dir.sub("real/sub"));
    fs::create_symlink(dir.sub("real"), dir.sub("abs"));
    fs::create_symlink("real/sub", dir.sub("rel"));
    // A relative target counts from the folder that holds the link, so this leads to real/afuera,
    // which is never created.
    fs::create_symlink("../afuera", dir.sub("real/sub/sale"));
    fs::create_symlink("bucle2", dir.sub("bucle1"));
    fs::create_symlink("bucle1", dir.sub("bucle2"));
    EXPECT_EQ(*resolvePath(dir.sub("abs/sub/x.mp4")), dir.sub("real/sub/x.mp4"));
    EXPECT_EQ(*resolvePath(dir.sub("rel/nuevo/y")), dir.sub("real/sub/nuevo/y"));
    EXPECT_EQ(*resolvePath(dir.sub("rel/sale/z")), dir.sub("real/afuera/z"));  // dangling, still followed
    EXPECT_EQ(*resolvePath(dir.sub("abs/../real")), dir.sub("real"));
    // The two links point at each other, so resolving must end in an error instead of looping.
    EXPECT_FALSE(resolvePath(dir.sub("bucle1/x")));
}
