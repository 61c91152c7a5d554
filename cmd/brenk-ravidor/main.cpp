// The chat connector: see agents/conector.h.
#include <unistd.h>

#include <csignal>

#include "agents/conector.h"

int main() {
    // A client gone away ends the loop through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    return studio::servir(STDIN_FILENO, STDOUT_FILENO, studio::destinoChat());
}
