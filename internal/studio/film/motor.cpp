/*
 * Builds the environment of an engine run by editing its own copy of the caller's entries.
 */
#include "film/motor.h"

namespace studio {

std::vector<std::string> entornoRender(std::vector<std::string> env, const std::string& lib,
                                       const std::string& ffmpegDir, const std::string& programDir) {
    std::string front;
    if (!ffmpegDir.empty()) front += ffmpegDir + ":";
    if (!programDir.empty()) front += programDir + ":";
    bool path = false;
    for (auto& e : env) {
        if (hasPrefix(e, "PATH=")) {
            // The 5 drops "PATH=": with folders "/ff" and "/app", "PATH=/usr/bin" becomes
            // "PATH=/ff:/app:/usr/bin", so those two are searched first.
            e = "PATH=" + front + e.substr(5);
            path = true;
        }
    }
    if (!path) env.push_back("PATH=" + front);
    env.push_back("LIB=" + replaceAll(lib, "\\", "/"));
    env.push_back("BRENK_RENDER=1");
    return env;
}

}  // namespace studio
