/*
 * Checks how the path helpers treat text alone and how resolvePath treats real links on disk.
 * Cleaning, joining, splitting and relative paths run over tables of plain strings, so none of
 * those paths needs to exist. The resolving test builds a small tree of folders and links in a
 * temporary directory and compares each answer with a path joined onto it.
 */
#include "base/filepath.h"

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
    // A ".." removes the name before it and stays only where a relative path has none left:
    // a/b/../../.. drops b, then a, and ends as "..", while right under the root it vanishes.
    for (const auto& c : clean) EXPECT_EQ(pathClean(c.in), c.want) << c.in;
    EXPECT_EQ(pathJoin("/r", "", "a/../b", "c.mp4"), "/r/b/c.mp4");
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
        auto r = pathRel(c.base, c.target);
        EXPECT_EQ(r ? *r : "!", c.want) << c.base << " -> " << c.target;
    }
}

TEST(FilePath, ResolveFollowsLinksAndKeepsTheMissingTail) {
    studio::TempDir dir;
    fs::create_directories(dir.join("real/sub"));
    fs::create_symlink(dir.join("real"), dir.join("abs"));
    fs::create_symlink("real/sub", dir.join("rel"));
    // A relative target counts from the folder that holds the link, real/sub, so ../afuera means
    // real/afuera, a folder this test does not create.
    fs::create_symlink("../afuera", dir.join("real/sub/sale"));
    fs::create_symlink("bucle2", dir.join("bucle1"));
    fs::create_symlink("bucle1", dir.join("bucle2"));
    EXPECT_EQ(*resolvePath(dir.join("abs/sub/x.mp4")), dir.join("real/sub/x.mp4"));
    EXPECT_EQ(*resolvePath(dir.join("rel/nuevo/y")), dir.join("real/sub/nuevo/y"));
    EXPECT_EQ(*resolvePath(dir.join("rel/sale/z")), dir.join("real/afuera/z"));  // dangling, still followed
    EXPECT_EQ(*resolvePath(dir.join("abs/../real")), dir.join("real"));
    EXPECT_FALSE(resolvePath(dir.join("bucle1/x")));
}
