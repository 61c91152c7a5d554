// A stand-in for the desktop program's side of child processes.
//   proceso_atado MODE program [args...]
// MODE "atado": the child-process flag on, the child tied, then wait to be killed;
// "atado-sale": the same, then exit(0) once a line comes on standard input;
// "suelto": the flag off.
// Prints the child's pid on a line of its own.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process.h"

using namespace studio;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string mode = argv[1];
    setAtarActivo(mode != "suelto");
    ProcessSpec spec;
    spec.path = argv[2];
    for (int i = 3; i < argc; ++i) spec.args.push_back(argv[i]);
    spec.out = Output::discard();
    spec.err = Output::discard();
    spec.atarAlPrograma = true;
    auto p = startProcess(Context::background(), spec);
    if (!p) {
        std::fprintf(stderr, "%s\n", p.error().text().c_str());
        return 1;
    }
    std::printf("%d\n", int(p->pid()));
    std::fflush(stdout);
    if (mode == "atado-sale") {
        std::getchar();
        std::exit(0);  // no destructors run: only the exit hook ends the child
    }
    for (;;) pause();
}
