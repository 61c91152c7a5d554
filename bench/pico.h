#pragma once
// The peak resident size of this process, for the benchmarks that measure
// what a piece of work adds to it.
#include <fstream>
#include <string>

namespace bench {

// The peak resident size so far, in bytes (VmHWM).
inline long long peak() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return 0;
}

// Starts the peak afresh from what is resident now.
inline void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace bench
