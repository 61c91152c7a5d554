/*
 * Walks the numeric entries of /proc and resolves each one's exe link, falling back to the short
 * name in comm when the link gives no path.
 */
#include "platform/procesos.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace studio {

std::string rutaProceso(int pid) {
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buf[4096];
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    // readlink truncates silently and adds no terminator, so a result that fills the buffer may be
    // cut short and counts as unreadable.
    if (n <= 0 || size_t(n) >= sizeof buf) return "";
    std::string path(buf, size_t(n));
    // A program replaced while it runs reads "<path> (deleted)".
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

std::vector<ProcesoVivo> procesosVivos() {
    std::vector<ProcesoVivo> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        // Skips entries such as "self" and "meminfo", and keeps std::stoi below from throwing on
        // text that is not a number.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        ProcesoVivo p;
        p.pid = std::stoi(name);
        p.exe = rutaProceso(p.pid);
        if (!p.exe.empty()) {
            size_t slash = p.exe.find_last_of('/');
            p.nombre = slash == std::string::npos ? p.exe : p.exe.substr(slash + 1);
        } else {
            // If the process has ended meanwhile, the open fails, nombre stays empty and the entry
            // is still listed with its pid.
            std::ifstream comm("/proc/" + name + "/comm");
            std::getline(comm, p.nombre);
        }
        out.push_back(std::move(p));
    }
    ::closedir(d);
    return out;
}

}  // namespace studio
