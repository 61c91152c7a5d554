/*
 * Reads from Linux how many cores and how much memory are available, with a fallback value when
 * the system gives no answer.
 */
#include "platform/maquina.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/files.h"

namespace studio {

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    // hardware_concurrency may return 0 when unknown, hence the floor of 1.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

int64_t memAvailable() {
    auto info = readFile("/proc/meminfo");
    if (!info) return 0;
    size_t at = info->find("MemAvailable:");
    if (at == std::string::npos) return 0;
    // Skips the 13 characters of the label; strtoll passes the blanks and stops at "kB", so 8000
    // kB gives 8192000 bytes.
    return int64_t(std::strtoll(info->c_str() + at + 13, nullptr, 10)) * 1024;
}

}  // namespace studio
