#pragma once
// What the fakes of the coding agents share: the words of their environment
// and the JSON event lines they print, each flushed as it is written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/json.h"

inline std::string env(const char* name, const char* otherwise = "") {
    const char* v = std::getenv(name);
    return v ? v : otherwise;
}

inline void out(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline void emit(const studio::Json& j) {
    out(j.dump());
}
