// A stand-in for Debian's apt-get: notes its call (anotar.h), prints
// TOLVANE_FAKE_APT_SALIDA when set, makes TOLVANE_FAKE_APT_PROGRAMA (an empty
// executable script) as an install would when that is set, and ends with the
// exit code in TOLVANE_FAKE_APT_CODIGO (0 when unset).
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <sys/stat.h>

#include "anotar.h"

int main(int argc, char** argv) {
    anotarOrden("apt-get", argc, argv);
    if (const char* out = std::getenv("TOLVANE_FAKE_APT_SALIDA"); out && *out) std::fputs(out, stdout);
    if (const char* program = std::getenv("TOLVANE_FAKE_APT_PROGRAMA"); program && *program) {
        std::ofstream(program) << "#!/bin/sh\n";
        ::chmod(program, 0755);
    }
    return codigoDe("TOLVANE_FAKE_APT_CODIGO", 0);
}
