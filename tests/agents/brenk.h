#pragma once
// The built console tool run as a process on a work folder of the test's own.
#include <cstdlib>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/process.h"
#include "support/fakes.h"
#include "support/tempapp.h"

namespace studio::testing {

struct Salida {
    int code = -1;
    std::string out, err;
    // Standard output as JSON (null when it does not read).
    Json json() const {
        auto j = parseJson(out);
        return j ? *j : Json();
    }
};

// BRENK_HOME and BRENK_WORKSPACE of the TempApp are inherited by every run.
inline Salida brenk(const std::vector<std::string>& args, const std::string& in = "", const std::string& dir = "") {
    ProcessSpec spec;
    spec.path = binDir() + "/brenk";
    spec.args = args;
    spec.dir = dir;
    spec.in = in.empty() ? Input::none() : Input::fromText(in);
    spec.out = Output::collect();
    spec.err = Output::collect();
    auto r = runProcess(Context::background(), std::move(spec));
    return Salida{r.exitCode, r.out, r.err};
}

}  // namespace studio::testing
