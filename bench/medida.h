#pragma once
// What the export benchmarks measure of the processes they start: wall time,
// processor time and the peak memory of every process below this one,
// stopping them all past a limit; and the machine's load.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "platform/process.h"

namespace bench {

inline constexpr double kLimitGiB = 8;  // a run past this is stopped
inline const double kGiB = 1024.0 * 1024 * 1024;

// Seconds on a steady clock.
inline double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The shortest of runs timings of fn, in seconds.
template <class F>
double best(int runs, F&& fn) {
    double b = 1e9;
    for (int i = 0; i < runs; i++) {
        double t0 = now();
        fn();
        b = std::min(b, now() - t0);
    }
    return b;
}

inline bool ffmpeg(const std::string& ff, const std::vector<std::string>& args) {
    studio::ProcessSpec spec;
    spec.path = ff;
    spec.args = {"-hide_banner", "-v", "error", "-y"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    auto r = studio::runProcess(studio::Context::background(), spec);
    if (!r.ok()) std::fprintf(stderr, "ffmpeg falló: %s\n%s\n", r.status.error().text().c_str(), r.err.c_str());
    return r.ok();
}

// Processor seconds of this process's finished children.
inline double childCPU() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The processes below this one, with their resident memory in bytes.
inline std::map<int, double> descendants() {
    std::map<int, int> parent;
    std::map<int, double> rss;
    long page = sysconf(_SC_PAGESIZE);
    DIR* d = opendir("/proc");
    if (!d) return {};
    while (dirent* e = readdir(d)) {
        int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        auto stat = studio::readFile(studio::Sprintf("/proc/%d/stat", pid));
        auto statm = studio::readFile(studio::Sprintf("/proc/%d/statm", pid));
        if (!stat || !statm) continue;
        size_t close = stat->rfind(')');
        if (close == std::string::npos) continue;
        auto fields = studio::split(stat->substr(close + 2), " ");
        if (fields.size() < 2) continue;
        parent[pid] = std::atoi(fields[1].c_str());
        auto pages = studio::split(*statm, " ");
        if (pages.size() > 1) rss[pid] = std::atof(pages[1].c_str()) * double(page);
    }
    closedir(d);
    std::map<int, double> out;
    int self = getpid();
    for (const auto& [pid, mem] : rss) {
        for (int p = parent[pid], hops = 0; p > 1 && hops < 64; p = parent[p], hops++) {
            if (p == self) {
                out[pid] = mem;
                break;
            }
        }
    }
    return out;
}

struct measure {
    double wall = 0, cpu = 0, peak = 0;  // seconds, seconds, bytes
    bool stopped = false, ok = false;
};

// Runs fn while a watcher adds up the memory of the processes it starts.
template <class F>
measure measured(F fn) {
    measure m;
    std::atomic<bool> done{false};
    std::atomic<double> peak{0};
    std::atomic<bool> stopped{false};
    std::thread watch([&] {
        while (!done.load()) {
            double sum = 0;
            auto procs = descendants();
            for (const auto& [pid, mem] : procs) sum += mem;
            if (sum > peak.load()) peak.store(sum);
            if (sum > kLimitGiB * kGiB) {
                stopped.store(true);
                for (const auto& [pid, mem] : procs) ::kill(pid, SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });
    double c0 = childCPU();
    auto t0 = std::chrono::steady_clock::now();
    m.ok = fn();
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.cpu = childCPU() - c0;
    done.store(true);
    watch.join();
    m.peak = peak.load();
    m.stopped = stopped.load();
    return m;
}

// The machine's load over the last minute.
inline std::string loadNow() {
    auto l = studio::readFile("/proc/loadavg");
    if (!l) return "?";
    auto f = studio::split(*l, " ");
    return f.empty() ? "?" : f[0];
}

}  // namespace bench
