#pragma once
// The one line logger: "2006/01/02 15:04:05 " (local time) before each line,
// written to the log file and, when asked, to standard output as well.
//
// Every call names its level: logError (something failed and was not done),
// logWarning (the program went on another way), logInfo (what it did that a
// reader of the log looks for), logDebug (detail for whoever develops it). A
// line below the level in effect (info unless set) is not written; a written
// line has no mark of its level.
#include <optional>
#include <string>
#include <string_view>

#include "base/gofmt.h"

namespace studio {

enum class LogLevel { Error, Warning, Info, Debug };

// The level named by "error", "warn", "info" or "debug"; none for any other word.
std::optional<LogLevel> parseLogLevel(std::string_view word);
// The lowest level written from now on.
void setLogLevel(LogLevel level);
LogLevel logLevel();
bool logEnabled(LogLevel level);

// Sends log lines to the file at path (appended) and optionally to stdout.
// An empty path leaves only the standard-error default.
Result<void> logToFile(const std::string& path, bool alsoStdout);
void logToStderr();
// Closes the log file (lines go to standard error again).
void logClose();
// Whether lines go to a log file (rather than to standard error).
bool logHasFile();

// Writes one line, whatever the level in effect.
void logLine(std::string_view line);

// A line at the given level, written when the level in effect lets it through.
template <class... A>
void logAt(LogLevel level, Format<A...> format, const A&... args) {
    if (logEnabled(level)) logLine(Sprintf(format, args...));
}
template <class... A>
void logError(Format<A...> format, const A&... args) { logAt(LogLevel::Error, format, args...); }
template <class... A>
void logWarning(Format<A...> format, const A&... args) { logAt(LogLevel::Warning, format, args...); }
template <class... A>
void logInfo(Format<A...> format, const A&... args) { logAt(LogLevel::Info, format, args...); }
template <class... A>
void logDebug(Format<A...> format, const A&... args) { logAt(LogLevel::Debug, format, args...); }

}  // namespace studio
