/*
 * Locates the built programs and their fakes, and links chosen fakes into a sandbox folder that is
 * searched before the rest of PATH.
 */
#include "support/fakes.h"

#include <unistd.h>

#include <cstdlib>

#include "base/files.h"
#include "base/filepath.h"
#include "platform/userdirs.h"
#include "support/sandbox.h"

namespace studio::testing {

std::string binDir() {
    const char* b = std::getenv("TOLVANE_BIN_DIR");
    // An unset or empty variable falls back to the folder compiled in through the macro of the
    // same name.
    return b && *b ? b : TOLVANE_BIN_DIR;
}

std::string fakesDir() {
    // The tests run from the build's bin folder; ctest also names it.
    const char* bin = std::getenv("TOLVANE_BIN_DIR");
    std::string dir = bin && *bin ? std::string(bin) : pathDir(executablePath().value_or("./x"));
    return dir + "/../fakes";
}

std::string fakesOnPath(Sandbox& sb, std::initializer_list<const char*> names) {
    std::string dir = sb.sub("fakes-bin");
    (void)mkdirAll(dir, 0755);
    // symlink fails on a name that exists, so any old link goes first and a repeated call works.
    for (const char* n : names) {
        std::string link = dir + "/" + n;
        ::unlink(link.c_str());
        (void)::symlink((fakesDir() + "/" + n).c_str(), link.c_str());
    }
    const char* path = std::getenv("PATH");
    // The old PATH stays behind the fakes, so tools that are not faked are still found.
    sb.setEnv("PATH", dir + ":" + (path ? path : "/usr/bin:/bin"));
    return dir;
}

}  // namespace studio::testing
