#pragma once
// The one line logger: "2006/01/02 15:04:05 " (local time) before each line,
// written to the log file and, when asked, to standard output as well.
#include <string>
#include <string_view>

#include "base/gofmt.h"

namespace studio {

// Sends log lines to the file at path (appended) and optionally to stdout.
// An empty path leaves only the standard-error default.
Result<void> logToFile(const std::string& path, bool alsoStdout);
void logToStderr();
// Closes the log file (lines go to standard error again).
void logClose();
// Whether lines go to a log file (rather than to standard error).
bool logHasFile();

void logLine(std::string_view line);

template <class... A>
void logf(std::string_view format, const A&... args) {
    logLine(Sprintf(format, args...));
}

}  // namespace studio
