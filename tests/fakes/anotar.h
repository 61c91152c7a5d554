#pragma once
// What the fakes of system tools share: each call is noted as one JSON line
// {"program": ..., "args": [...]} in the file TOLVANE_FAKE_ORDENES, in the
// order the calls came.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"

inline void anotarOrden(const char* program, int argc, char** argv) {
    const char* log = std::getenv("TOLVANE_FAKE_ORDENES");
    if (!log || !*log) return;
    studio::Json rec{{"program", program}, {"args", std::vector<std::string>(argv + 1, argv + argc)}};
    std::ofstream(log, std::ios::app) << rec.dump() << "\n";
}

inline int codigoDe(const char* variable, int otherwise) {
    const char* v = std::getenv(variable);
    return v && *v ? std::atoi(v) : otherwise;
}
