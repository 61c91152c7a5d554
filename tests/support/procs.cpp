/*
 * Finds and watches processes by reading /proc afresh on each call. childrenOf and processesIn
 * hand a test to one shared scan, which rests on statOf for state and parent; waitUntil polls a
 * condition. A process may end between two reads, so a failed read counts as "gone", not as an
 * error.
 */
#include "support/procs.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/strings.h"

namespace studio {

namespace {
// State and parent from /proc/<pid>/stat; false when it is gone.
bool statOf(pid_t pid, char& state, pid_t& ppid) {
    auto s = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (!s) return false;
    // The command name stands in parentheses and may itself hold spaces or ')', so the cut is
    // after the last one: "42 (a) b) S 7" leaves "S 7", state S and parent 7.
    size_t close = s->rfind(')');
    if (close == std::string::npos) return false;
    auto f = fields(std::string_view(*s).substr(close + 1));
    if (f.size() < 2) return false;
    state = f[0][0];
    ppid = pid_t(std::atoi(f[1].c_str()));
    return true;
}
}  // namespace

// Every live process of /proc that keep accepts.
static std::vector<pid_t> processesWhere(const std::function<bool(pid_t pid, pid_t parent)>& keep) {
    std::vector<pid_t> out;
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // The whole name must be a positive number, which drops entries such as "self".
        if (pid <= 0 || *end) continue;
        char st;
        pid_t pp;
        if (statOf(pid_t(pid), st, pp) && st != 'Z' && keep(pid_t(pid), pp)) out.push_back(pid_t(pid));
    }
    closedir(d);
    return out;
}

std::vector<pid_t> childrenOf(pid_t parent) {
    return processesWhere([parent](pid_t, pid_t pp) { return pp == parent; });
}

std::vector<pid_t> processesIn(const std::string& dir) {
    return processesWhere([&dir](pid_t pid, pid_t) {
        char buf[4096];
        std::string link = "/proc/" + std::to_string(pid) + "/cwd";
        // readlink adds no final zero, so n gives the length. The kernel's path is compared as
        // text: dir must be canonical.
        ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
        return n > 0 && std::string(buf, size_t(n)) == dir;
    });
}

bool processAlive(pid_t pid) {
    char st;
    pid_t pp;
    return statOf(pid, st, pp) && st != 'Z' && st != 'X';
}

bool waitUntil(const std::function<bool()>& cond, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // cond is tested before the clock, so it runs at least once even with seconds at 0.
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace studio
