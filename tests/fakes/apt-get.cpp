// A stand-in for Debian's apt-get: notes its call (anotar.h), prints
// TOLVANE_FAKE_APT_SALIDA when set, makes each program of
// TOLVANE_FAKE_APT_PROGRAMA (paths separated by ":", each an empty executable
// script; a package such as ffmpeg brings two; an entry "package=path" is made
// only by an install that names that package) as an install would when that
// is set, and ends with the exit code in TOLVANE_FAKE_APT_CODIGO (0 when unset).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "anotar.h"

int main(int argc, char** argv) {
    anotarOrden("apt-get", argc, argv);
    if (const char* out = std::getenv("TOLVANE_FAKE_APT_SALIDA"); out && *out) std::fputs(out, stdout);
    if (const char* programs = std::getenv("TOLVANE_FAKE_APT_PROGRAMA"); programs && *programs) {
        std::istringstream list(programs);
        for (std::string program; std::getline(list, program, ':');) {
            if (auto eq = program.find('='); eq != std::string::npos) {
                bool named = false;
                for (int i = 1; i < argc; i++) named = named || program.compare(0, eq, argv[i]) == 0;
                if (!named) continue;
                program.erase(0, eq + 1);
            }
            if (program.empty()) continue;
            std::ofstream(program) << "#!/bin/sh\n";
            ::chmod(program.c_str(), 0755);
        }
    }
    return codigoDe("TOLVANE_FAKE_APT_CODIGO", 0);
}
