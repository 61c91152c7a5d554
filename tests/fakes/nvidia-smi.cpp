// A stand-in for nvidia-smi: notes its call (TOLVANE_FAKE_ORDENES) and
// prints TOLVANE_FAKE_GPU, the card names one per line, as
// "--query-gpu=name --format=csv,noheader" does; with it unset or empty it
// prints nothing.
#include <cstdio>
#include <cstdlib>

#include "anotar.h"

int main(int argc, char** argv) {
    anotarOrden("nvidia-smi", argc, argv);
    const char* gpu = std::getenv("TOLVANE_FAKE_GPU");
    if (gpu && *gpu) std::printf("%s\n", gpu);
    return 0;
}
