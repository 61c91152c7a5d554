// A stand-in for Debian's apt-get: notes its call (anotar.h), prints
// TOLVANE_FAKE_APT_SALIDA when set, makes each program of
// TOLVANE_FAKE_APT_PROGRAMA (paths separated by ":", each an empty executable
// script; a package such as ffmpeg brings two) as an install would when that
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
            if (program.empty()) continue;
            std::ofstream(program) << "#!/bin/sh\n";
            ::chmod(program.c_str(), 0755);
        }
    }
    return codigoDe("TOLVANE_FAKE_APT_CODIGO", 0);
}
