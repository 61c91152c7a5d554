/*
 * Sends finished log lines to one destination: the file logToFile opened, or standard error when
 * there is none. One mutex guards that choice and the writes, so lines from several threads don't
 * mix and no write meets a closing file. The level is a separate atomic, so testing it takes no
 * lock.
 */
#include "base/log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "base/files.h"
#include "base/timeutil.h"

namespace studio {

namespace {
std::mutex g_mu;
FILE* g_file = nullptr;
bool g_stdout = false;
std::atomic<LogLevel> g_level{LogLevel::Info};
}  // namespace

std::optional<LogLevel> parseLogLevel(std::string_view word) {
    if (word == "error") return LogLevel::Error;
    if (word == "warn") return LogLevel::Warning;
    if (word == "info") return LogLevel::Info;
    if (word == "debug") return LogLevel::Debug;
    return std::nullopt;
}

void setLogLevel(LogLevel level) { g_level.store(level, std::memory_order_relaxed); }

LogLevel logLevel() { return g_level.load(std::memory_order_relaxed); }

// Levels grow from Error (0) to Debug (3): at Info (2), Warning (1) passes and Debug does not.
bool logEnabled(LogLevel level) { return level <= logLevel(); }

Result<void> logToFile(const std::string& path, bool alsoStdout) {
    std::lock_guard lk(g_mu);
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return fail(Sprintf("open %s: %s", path, errnoText(errno)));
    // The old file closes only once the new one is open, so a failed open leaves logging as it
    // was.
    if (g_file) std::fclose(g_file);
    g_file = f;
    g_stdout = alsoStdout;
    return {};
}

void logToStderr() {
    std::lock_guard lk(g_mu);
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
    g_stdout = false;
}

void logClose() { logToStderr(); }

bool logHasFile() {
    std::lock_guard lk(g_mu);
    return g_file != nullptr;
}

void logLine(std::string_view line) {
    std::string out = Time::now().local().format("2006/01/02 15:04:05 ");
    out.append(line);
    // A line that already ends in a newline gets no second one.
    if (out.empty() || out.back() != '\n') out += '\n';
    std::lock_guard lk(g_mu);
    if (g_file) {
        std::fwrite(out.data(), 1, out.size(), g_file);
        std::fflush(g_file);
        if (g_stdout) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            std::fflush(stdout);
        }
    } else {
        std::fwrite(out.data(), 1, out.size(), stderr);
    }
}

}  // namespace studio
