#pragma once
// Looking at processes from a test, through /proc.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace studio {

// The live children of pid.
std::vector<pid_t> childrenOf(pid_t pid);
// The live processes whose working folder is dir.
std::vector<pid_t> processesIn(const std::string& dir);
// pid exists and is not a zombie.
bool processAlive(pid_t pid);
// Polls cond every 20 ms for up to seconds; true once it holds.
bool waitUntil(const std::function<bool()>& cond, double seconds = 10);

}  // namespace studio
