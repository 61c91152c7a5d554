// A stand-in for pkexec: notes its call (anotar.h), then ends with the exit
// code in TOLVANE_FAKE_PKEXEC_CODIGO when that is set (126: the person
// dismissed the dialog), else runs the program it was handed (a full path,
// as pkexec wants it) with the rest of the arguments.
#include <unistd.h>

#include <cstdio>

#include "anotar.h"

int main(int argc, char** argv) {
    anotarOrden("pkexec", argc, argv);
    if (int code = codigoDe("TOLVANE_FAKE_PKEXEC_CODIGO", -1); code >= 0) return code;
    if (argc < 2 || argv[1][0] != '/') {
        std::fputs("pkexec: el programa debe ser una ruta completa\n", stderr);
        return 127;
    }
    ::execv(argv[1], argv + 1);
    std::perror("pkexec");
    return 127;
}
