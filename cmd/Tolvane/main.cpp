// The desktop program: no options; see app/arranque.h for its start-up order.
#include "agents/claude.h"
#include "app/arranque.h"

int main() {
    studio::DesktopOptions opts;
    opts.servicios = studio::instalarClaude;
    return studio::runDesktop(opts);
}
