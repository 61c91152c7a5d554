#pragma once
// What the computer offers a run that divides its work: the cores this
// program may use and the memory still free.
#include <cstdint>

namespace studio {

// The cores this process may run on (its affinity, as taskset sets it);
// at least 1.
int usableCores();

// MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
int64_t memAvailable();

}  // namespace studio
