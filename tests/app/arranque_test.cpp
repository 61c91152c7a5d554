/*
 * Exercises what happens while the program starts: choosing a port, listening on loopback, making
 * the window's token and address, and opening the log. Each test changes the environment through
 * its own Sandbox. The log belongs to the whole process, so the log tests go through setupLog,
 * write, and call logToStderr to let go of the file before reading it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <regex>
#include <sstream>

#include "app/arranque.h"
#include "base/edition.h"
#include "base/files.h"
#include "base/log.h"
#include "http/http.h"
#include "support/sandbox.h"

using namespace studio;
using studio::testing::Sandbox;

TEST(Arranque, PortByEditionAndBrenkPort) {
    Sandbox sb;
    EXPECT_EQ(findEdition("")->port, 47831);
    EXPECT_EQ(findEdition("piloto")->port, 47841);
    EXPECT_EQ(findEdition("dimensional")->port, 47851);
    EXPECT_EQ(findEdition("ravidor")->port, 47861);
    // Anything but a whole positive number counts as not set and gives the edition's own port.
    // That includes digits followed by a letter and digits after a space.
    for (const char* v : {"0", "-5", "abc", "", "12x", " 7"}) {
        sb.setEnv("BRENK_PORT", v);
        EXPECT_EQ(wantedPort(), 47831) << v;
    }
    sb.setEnv("BRENK_PORT", "50000");
    EXPECT_EQ(wantedPort(), 50000);
    sb.setEnv("BRENK_PORT", std::nullopt);
    EXPECT_EQ(wantedPort(), 47831);
}

TEST(Arranque, TakenPortFallsBackToAFreeOne) {
    Sandbox sb;
    // Port 0 lets the system pick a free port. holder keeps it bound until the test ends, so the
    // port named in BRENK_PORT really is taken when listenLoopback tries it.
    HttpServer holder([](Response&, Request&) {});
    int taken = *holder.bind("127.0.0.1", 0);
    sb.setEnv("BRENK_PORT", std::to_string(taken));
    HttpServer http([](Response&, Request&) {});
    auto got = listenLoopback(http);
    ASSERT_TRUE(got);
    EXPECT_NE(*got, taken);
    EXPECT_GT(*got, 0);
}

TEST(Arranque, TokenAndAddress) {
    std::string t = newToken();
    // 48 hexadecimal digits stand for 24 bytes.
    EXPECT_EQ(t.size(), 48u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(t, newToken());
    // The token goes after the #, a part of the address that browsers do not send in requests.
    EXPECT_EQ(windowAddress(47831, "ab"), "http://127.0.0.1:47831/#t=ab");
}

TEST(Arranque, LogTurnover) {
    Sandbox sb;
    std::string dir = sb.sub("datos");
    ASSERT_TRUE(mkdirAll(dir, 0700));
    std::string log = dir + "/brenk.log";
    struct {
        int64_t size;
        bool moved;
    } cases[] = {{kLogTurnover + 1, true}, {kLogTurnover, false}};
    // The limit itself does not turn the log over: one byte more than kLogTurnover does. The .old
    // file is removed before each case, since the one left by the first would make the second look
    // moved.
    for (const auto& c : cases) {
        (void)std::remove((log + ".old").c_str());
        ASSERT_TRUE(writeFile(log, std::string(size_t(c.size), 'x')));
        setupLog(dir);
        logInfo("línea %d", 1);
        logToStderr();
        EXPECT_EQ(fileExists(log + ".old"), c.moved) << c.size;
        auto now = readFile(log);
        ASSERT_TRUE(now);
        if (c.moved) {
            // Only the new line is in the fresh file; the old content went whole to .old.
            EXPECT_LT(now->size(), 100u);
            EXPECT_EQ(readFile(log + ".old")->size(), size_t(c.size));
        } else {
            EXPECT_GT(now->size(), size_t(c.size));  // it keeps growing
        }
    }
    struct stat st {};
    (void)std::remove(log.c_str());
    // With no file there, setupLog has to create it, and only its owner may read or write it.
    setupLog(dir);
    logToStderr();
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Arranque, OnlyOneCopiesTheLogToStandardOutput) {
    Sandbox sb;
    std::string dir = sb.sub("datos");
    ASSERT_TRUE(mkdirAll(dir, 0700));
    // Only the exact value "1" turns the copy on; other words for yes do not. Capture starts
    // before setupLog and ends after logToStderr, so it covers the whole life of the log.
    for (const char* v : {"1", "true", "yes"}) {
        sb.setEnv("BRENK_STDOUT", v);
        ::testing::internal::CaptureStdout();
        setupLog(dir);
        logInfo("hola %s", v);
        logToStderr();
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("hola") != std::string::npos, std::string(v) == "1") << v;
    }
}

// BRENK_LOG_LEVEL chooses the lowest level written; every written line keeps
// the plain form (date, time, a space, the text), whatever its level.
TEST(Arranque, LogLevelFilters) {
    Sandbox sb;
    std::string dir = sb.sub("datos");
    ASSERT_TRUE(mkdirAll(dir, 0700));
    std::string log = dir + "/brenk.log";
    struct {
        // nullopt leaves the variable unset, which differs from setting it to an empty text; both
        // give the info level. Words must be in lower case: "DEBUG" is unknown and writes the same
        // as info.
        std::optional<std::string> word;
        std::string written;  // the levels whose line is in the file, as e, w, i, d
    } cases[] = {
        {std::nullopt, "ewi"}, {"", "ewi"},    {"error", "e"},  {"warn", "ew"},
        {"info", "ewi"},       {"debug", "ewid"}, {"DEBUG", "ewi"}, {"todo", "ewi"},
    };
    const std::regex plain(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^ ].*)");
    for (const auto& c : cases) {
        std::string shown = c.word.value_or("(sin definir)");
        (void)std::remove(log.c_str());
        // Set before setupLog, which is where the level is taken from the environment.
        sb.setEnv("BRENK_LOG_LEVEL", c.word);
        setupLog(dir);
        logError("nivel e %s", shown);
        logWarning("nivel w %s", shown);
        logInfo("nivel i %s", shown);
        logDebug("nivel d %s", shown);
        logToStderr();
        std::string text = readFile(log).value_or("");
        for (char level : std::string("ewid")) {
            bool found = text.find(Sprintf("nivel %s %s", level, shown)) != std::string::npos;
            EXPECT_EQ(found, c.written.find(level) != std::string::npos) << shown << " " << level;
        }
        // A word that is no level is said once, and the log goes on from info.
        bool unknown = c.word && !c.word->empty() && !parseLogLevel(*c.word);
        EXPECT_EQ(text.find("no es error, warn, info ni debug") != std::string::npos, unknown) << shown;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, plain)) << line;
    }
    // The level outlives the test, so it is put back for those that run after it in the same
    // process.
    setLogLevel(LogLevel::Info);
}
