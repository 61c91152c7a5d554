#pragma once
// The processes of the computer as /proc shows them.
#include <string>
#include <vector>

namespace studio {

struct ProcesoVivo {
    int pid = 0;
    std::string exe;     // full path of the executable; "" when it cannot be read
    std::string nombre;  // the executable's file name, else the process's short name
};

// Every process listed in /proc (processes of other users included, as far
// as their entries can be read).
std::vector<ProcesoVivo> procesosVivos();

// The full path of a process's executable, or "" when it cannot be read.
std::string rutaProceso(int pid);

}  // namespace studio
