// The console tool: see agents/consola.h.
#include <string>
#include <vector>

#include "agents/consola.h"

int main(int argc, char** argv) {
    return studio::RunCLI(std::vector<std::string>(argv + 1, argv + argc));
}
