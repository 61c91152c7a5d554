/*
 * Checks JSON files, base64 and the encryption of stored keys, working on real files in temporary
 * folders. Doc is the sample record that the JSON tests write and read back, and one test has two
 * processes rewrite the same file while the parent keeps reading it. The key test runs in a
 * sandbox with its own data folder, where the master key is created on first use.
 */
#include "core/jsonfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "base/base64.h"
#include "base/files.h"
#include "core/secrets.h"
#include "platform/protect.h"
#include "support/sandbox.h"
#include "support/tempdir.h"

using namespace studio;
namespace fs = std::filesystem;

namespace {

// The defaults are unlike any value in the files read below, so a field that was never stored can
// be told from one that was.
struct Doc {
    std::string name = "defecto";
    int n = 7;
    std::vector<std::string> tags;
    static constexpr auto jsonFields() {
        return std::tuple{field("name", &Doc::name), field("n", &Doc::n), field("tags", &Doc::tags)};
    }
};

}  // namespace

TEST(JsonFile, ReadingKeepsDefaultsOnAnyFailure) {
    studio::TempDir dir;
    struct Case {
        const char* content;  // nullptr: no file
        bool ok;
        std::string name;
        int n;
    } cases[] = {
        {nullptr, false, "defecto", 7},
        {"", false, "defecto", 7},
        {"{\"name\": \"x\", ", false, "defecto", 7},
        {"{\"name\": \"x\", \"n\": \"ocho\"}", false, "x", 7},  // wrong type: the rest is stored
        {"{\"NAME\": \"y\", \"otro\": 1, \"n\": 3}", true, "y", 3},
    };
    int i = 0;
    // Text cut short leaves even the name at its default, while a wrong type costs just that
    // field: name becomes x and n stays 7. Keys match in any case, and unknown ones are passed
    // over.
    for (const auto& c : cases) {
        std::string path = dir.join("doc" + std::to_string(i++) + ".json");
        if (c.content) {
            ASSERT_TRUE(writeFile(path, c.content));
        }
        Doc d;
        EXPECT_EQ(readJSON(path, d), c.ok) << (c.content ? c.content : "(none)");
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.n, c.n);
    }
}

TEST(JsonFile, WritingMakesTheFolderAndTheStoredForm) {
    studio::TempDir dir;
    std::string path = dir.join("a/b/c/doc.json");
    std::map<std::string, Doc> m{{"b", Doc{"<b&>", 2, {}}}, {"a", Doc{"a", 1, {"x"}}}};
    ASSERT_TRUE(writeJSONAtomic(path, m));
    EXPECT_EQ(*readFile(path),
              "{\n  \"a\": {\n    \"name\": \"a\",\n    \"n\": 1,\n    \"tags\": [\n      \"x\"\n    ]\n  },\n"
              "  \"b\": {\n    \"name\": \"\\u003cb\\u0026\\u003e\",\n    \"n\": 2,\n    \"tags\": []\n  }\n}");
    EXPECT_EQ(modeOf(path), 0644);
    EXPECT_EQ(modeOf(dir.join("a/b")), 0755);
    // Rewriting an existing file applies the mode asked for, not the one it had.
    ASSERT_TRUE(writeJSONAtomic(path, Doc{}, 0600));
    EXPECT_EQ(modeOf(path), 0600);
    // Nothing but the document is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.join("a/b/c")), fs::directory_iterator()), 1);
}

TEST(JsonFile, AFailedWriteLeavesTheTargetAsItWas) {
    studio::TempDir dir;
    std::string path = dir.join("doc.json");
    ASSERT_TRUE(writeJSONAtomic(path, Doc{}));
    std::string before = *readFile(path);
    // JSON has no form for NaN, so the write fails and the earlier document must survive byte for
    // byte.
    EXPECT_FALSE(writeJSONAtomic(path, std::map<std::string, double>{{"x", std::nan("")}}));
    EXPECT_EQ(*readFile(path), before);
    ASSERT_TRUE(writeFile(dir.join("archivo"), ""));
    EXPECT_FALSE(writeJSONAtomic(dir.join("archivo/doc.json"), Doc{}));  // the folder is a file
}

// The desktop program and the console tool rewrite the same files; a reader
// must only ever see one whole document or the other.
TEST(JsonFile, TwoProcessesRewritingOneFileNeverLeaveItUnreadable) {
    studio::TempDir dir;
    std::string path = dir.join("compartido.json");
    Doc first;
    // A fixed count of 200 tags lets the reader below recognise a document that is not whole.
    first.tags.assign(200, "inicio");
    ASSERT_TRUE(writeJSONAtomic(path, first));
    std::vector<pid_t> kids;
    for (int w = 0; w < 2; w++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Doc d;
            d.name = "escritor " + std::to_string(w);
            // Each writer fills its tags with its own letter, a or b, so the two documents differ
            // throughout.
            d.tags.assign(200, std::string(40, char('a' + w)));
            int bad = 0;
            for (int i = 0; i < 1000; i++) {
                d.n = i;
                if (!writeJSONAtomic(path, d)) bad++;
            }
            // Leaves without running the destructors and exit handlers copied from the parent,
            // such as that of dir, whose folder is still in use.
            _exit(bad == 0 ? 0 : 1);
        }
        kids.push_back(pid);
    }
    int reads = 0, broken = 0;
    std::map<pid_t, int> status;
    // Keeps reading for as long as a writer is alive. WNOHANG stops waitpid from blocking the
    // reads, and a child already in status is not waited for again, because it can be collected
    // just once.
    while (status.size() < kids.size()) {
        for (pid_t k : kids) {
            int st = 0;
            if (!status.count(k) && ::waitpid(k, &st, WNOHANG) == k) status[k] = st;
        }
        Doc d;
        // Writers store n from 0 up, so a value still at -1 shows that the field was not read.
        d.n = -1;
        if (!readJSON(path, d) || d.tags.size() != 200 || d.n < 0) broken++;
        reads++;
    }
    for (auto [k, st] : status) EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "writer " << k;
    EXPECT_EQ(broken, 0) << "of " << reads << " reads";
    Doc last;
    EXPECT_TRUE(readJSON(path, last));
    // Whichever writer finishes last, its final document has n = 999.
    EXPECT_EQ(last.n, 999);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Base64, StandardAlphabetWithPadding) {
    struct Case {
        std::string plain, coded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xff\xfe\xfd", "//79"}};
    // Three bytes make four characters, so f needs two padding signs and fo one. The last case
    // reaches the slash of the standard alphabet.
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.plain), c.coded);
        EXPECT_EQ(*base64Decode(c.coded), c.plain);
    }
    // Missing or misplaced padding, a stray character and the URL alphabet are all refused.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!", "-_-_"}) EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST(Secrets, EncryptDecryptAndMask) {
    studio::testing::Sandbox box;
    auto keyFile = *masterKeyPath();
    EXPECT_EQ(keyFile, box.dataHome() + "/Dravik/clave");

    // Blank input is trimmed to nothing and returns before a master key is made.
    EXPECT_EQ(*encryptKey("   "), "");
    EXPECT_FALSE(fileExists(keyFile));  // nothing protected, nothing stored

    auto enc = encryptKey(" abc ");
    ASSERT_TRUE(enc) << enc.error().text();
    EXPECT_TRUE(base64Decode(*enc));
    // The spaces around the key are trimmed before encryption, so they do not come back.
    EXPECT_EQ(decryptKey(*enc), "abc");
    EXPECT_NE(*encryptKey("abc"), *enc);  // a fresh nonce each time
    EXPECT_EQ(modeOf(keyFile), 0600);
    EXPECT_EQ(modeOf(box.dataHome() + "/Dravik"), 0700);

    EXPECT_EQ(decryptKey(""), "");
    EXPECT_EQ(decryptKey("esto no es base64"), "");
    // Valid base64, but too short to hold an encrypted key. Like other unreadable input it gives
    // an empty string, not an error.
    EXPECT_EQ(decryptKey(base64Encode("corto")), "");

    // Another user's master key: same label, another key.
    box.setEnv("XDG_DATA_HOME", box.sub("otro-usuario"));
    EXPECT_EQ(decryptKey(*enc), "");
    // Encrypting here creates a master key in the new folder, so the next check fails on a wrong
    // key and not on a missing one.
    ASSERT_TRUE(encryptKey("su clave"));
    EXPECT_EQ(decryptKey(*enc), "");

    struct Case {
        std::string in, want;
    } masks[] = {
        {"", ""},
        {"   ", ""},
        {"abcdefghijk", "abcde\u2022\u2022\u2022\u2022hijk"},
        {" abcdefghij ", "\u2022\u2022\u2022\u2022"},
        {"x", "\u2022\u2022\u2022\u2022"},
        {"sk-or-v1-0123456789", "sk-or\u2022\u2022\u2022\u20226789"},
    };
    // Masking trims first, then needs more than 10 characters to show the first five and last
    // four. At 11, abcdefghijk shows abcde and hijk; at 10 nothing shows. The four bullets are
    // fixed, so they do not reveal the length.
    for (const auto& c : masks) EXPECT_EQ(maskKey(c.in), c.want) << c.in;
}
