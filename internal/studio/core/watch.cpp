/*
 * Detects changes in a set of folders by comparing times: each scan asks latestMod for the newest
 * modification time under a folder, two levels deep, and raises its flags when that time is later
 * than the one kept in seen_.
 */
#include "core/watch.h"

#include <dirent.h>

#include "base/filepath.h"
#include "base/files.h"

namespace studio {

Time latestMod(const std::string& dir, int depth) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return Time();
    Time latest;
    // Deleting or renaming an entry updates the folder's own time, so such a change counts even
    // when no remaining entry is newer.
    if (auto own = statStamp(dir)) latest = Time::fromUnixNano(own->mtimeNanos());
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string p = pathJoin(dir, name);
        auto st = pathStamp(p);
        if (!st) continue;
        Time t = Time::fromUnixNano(st->mtimeNanos());
        if (t.after(latest)) latest = t;
        if (st->folder() && depth > 1) {
            Time sub = latestMod(p, depth - 1);
            if (sub.after(latest)) latest = sub;
        }
    }
    ::closedir(d);
    return latest;
}

std::vector<std::string> watchedFolders(const Workspace& ws) {
    std::vector<std::string> out = {ws.Hidden("proyectos"), ws.Hidden("pedidos")};
    for (const auto& f : folderTable()) out.push_back(ws.Folder(f.Key));
    std::string agentes = ws.Folder("claude");
    out.push_back(pathJoin(agentes, "capas"));
    out.push_back(pathJoin(ws.Hidden("cache"), "capas"));
    out.push_back(pathJoin(agentes, "estilos"));
    return out;
}

FolderScan::FolderScan(std::vector<std::string> folders)
    : folders_(std::move(folders)), seen_(folders_.size()) {}

FolderScan::Tick FolderScan::scan() {
    Tick t;
    for (size_t i = 0; i < folders_.size(); i++) {
        Time m = latestMod(folders_[i], 2);
        if (!m.after(seen_[i])) continue;
        if (i == kWatchPedidos) t.pedidos = true;
        // A zero time means the folder has not been listed yet, so one that appears later is
        // recorded first and reported from its next change.
        if (!seen_[i].isZero()) t.changed = true;
        seen_[i] = m;
    }
    return t;
}

}  // namespace studio
