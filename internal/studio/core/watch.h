#pragma once
// The folder watcher's pieces: the newest modification time under a folder,
// the folders the desktop program watches, and the comparison of one tick.
#include <string>
#include <vector>

#include "base/timeutil.h"
#include "core/workspace.h"

namespace studio {

// The newest modification time of a folder, its entries and, while depth is
// above 1, the entries of its subfolders down to that depth (depth 2: the
// folder, its entries and the entries of its direct subfolders). The zero
// time when the folder cannot be listed. Links are not followed.
Time latestMod(const std::string& dir, int depth);

// The thirteen watched folders, in order: .brenk/proyectos, .brenk/pedidos,
// the eight media folders of the folder table, "capas" of the agents' folder,
// .brenk/cache/capas and "estilos" of the agents' folder.
std::vector<std::string> watchedFolders(const Workspace& ws);
// The index of .brenk/pedidos in watchedFolders.
inline constexpr size_t kWatchPedidos = 1;

// The newest time seen per folder, compared tick by tick.
class FolderScan {
public:
    explicit FolderScan(std::vector<std::string> folders);

    struct Tick {
        bool changed = false;   // a folder seen before has something newer
        bool pedidos = false;   // the requests folder has something newer (also the first time)
    };
    // One tick: every folder in order. The first tick only records.
    Tick scan();

private:
    std::vector<std::string> folders_;
    std::vector<Time> seen_;
};

}  // namespace studio
