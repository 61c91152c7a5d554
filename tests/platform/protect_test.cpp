/*
 * Seals and opens data with protect and unprotect under a key file in the user's data folder, and
 * checks how the user folders are resolved. Each test builds a Sandbox first, which supplies the
 * folders these functions see. protect creates the key on first use, while unprotect needs an
 * existing one.
 */
#include "platform/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"
#include "platform/userdirs.h"
#include "support/sandbox.h"

using namespace studio;

namespace {
bool startsWith(const std::string& s, const std::string& p) {
    return s.rfind(p, 0) == 0;
}
}  // namespace

TEST(Protect, RoundTripUnderTheUsersMasterKey) {
    studio::testing::Sandbox box;
    // Covers empty data, short text, and 5003 bytes that start with zero bytes, which would be cut
    // if handled as a C string.
    for (std::string data : {std::string(), std::string("clave"), std::string(5000, '\0') + "fin"}) {
        auto blob = protect(data);
        ASSERT_TRUE(blob) << blob.error().text();
        // Searching for an empty string matches at position 0, so empty data can't take this
        // check.
        if (!data.empty()) {
            EXPECT_EQ(blob->find(data.substr(0, 5)), std::string::npos);  // never in the clear
        }
        auto back = unprotect(*blob);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(*back, data);
    }
    struct stat st {};
    ASSERT_EQ(::stat((box.dataHome() + "/Dravik/clave").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST(Protect, RefusesDamagedDataAndForeignKeys) {
    studio::testing::Sandbox box;
    std::string blob = *protect("secreto");
    for (size_t at : {size_t(0), size_t(5), blob.size() - 1, blob.size() / 2}) {
        std::string bad = blob;
        // Flips a single bit at both ends, near the start and in the middle. Each must give an
        // error rather than altered text.
        bad[at] ^= 0x20;
        auto r = unprotect(bad);
        ASSERT_FALSE(r) << at;
        EXPECT_TRUE(startsWith(r.error().text(), "CryptUnprotectData: ")) << r.error().text();
    }
    EXPECT_FALSE(unprotect(blob.substr(0, 10)));

    // No master key at all: unprotect fails and creates none.
    box.setEnv("XDG_DATA_HOME", box.sub("vacio"));
    auto none = unprotect(blob);
    ASSERT_FALSE(none);
    EXPECT_TRUE(startsWith(none.error().text(), "CryptUnprotectData: "));
    EXPECT_FALSE(fileExists(box.sub("vacio/Dravik/clave")));

    // A damaged master key is never replaced (that would lose every secret).
    ASSERT_TRUE(mkdirAll(box.sub("roto/Dravik"), 0700));
    // Five bytes where a key has 32.
    ASSERT_TRUE(writeFile(box.sub("roto/Dravik/clave"), "corta", 0600));
    box.setEnv("XDG_DATA_HOME", box.sub("roto"));
    auto p = protect("x");
    ASSERT_FALSE(p);
    EXPECT_TRUE(startsWith(p.error().text(), "CryptProtectData: ")) << p.error().text();
    EXPECT_EQ(*readFile(box.sub("roto/Dravik/clave")), "corta");
}

// Several programs starting together must agree on one master key.
TEST(Protect, FirstUseFromManyProcessesMakesOneKey) {
    studio::testing::Sandbox box;
    std::vector<pid_t> kids;
    for (int i = 0; i < 6; i++) {
        // The children inherit the sandbox's environment, so all six look for the same key file,
        // which does not exist yet.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto b = protect("dato " + std::to_string(i));
            // _exit skips destructors and exit handlers, so a child neither tears down the
            // parent's sandbox nor goes on to run tests.
            _exit(b && writeFile(box.sub("blob" + std::to_string(i)), *b) ? 0 : 1);
        }
        kids.push_back(pid);
    }
    for (pid_t k : kids) {
        int st = 0;
        ASSERT_EQ(::waitpid(k, &st, 0), k);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    for (int i = 0; i < 6; i++) {
        // The parent opens all six with the one key on disk. A blob sealed under a key that
        // another process then replaced would fail here.
        auto back = unprotect(*readFile(box.sub("blob" + std::to_string(i))));
        ASSERT_TRUE(back) << i << ": " << back.error().text();
        EXPECT_EQ(*back, "dato " + std::to_string(i));
    }
}

TEST(UserDirs, XdgVariablesThenTheHomeFolder) {
    studio::testing::Sandbox box;
    EXPECT_EQ(*userConfigDir(), box.configHome());
    EXPECT_EQ(*userDataDir(), box.dataHome());
    EXPECT_EQ(*userCacheDir(), box.cacheHome());
    box.setEnv("XDG_CONFIG_HOME", std::nullopt);
    // An empty variable counts as unset and falls back to the home folder, whereas the relative
    // path below is an error.
    box.setEnv("XDG_DATA_HOME", "");
    EXPECT_EQ(*userConfigDir(), box.home() + "/.config");
    EXPECT_EQ(*userDataDir(), box.home() + "/.local/share");
    box.setEnv("XDG_CACHE_HOME", "relativa");
    EXPECT_FALSE(userCacheDir());
    auto exe = executablePath();
    ASSERT_TRUE(exe);
    EXPECT_EQ(*executableDir() + "/test_platform", *exe);
}
