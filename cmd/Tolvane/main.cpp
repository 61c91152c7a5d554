// The desktop program: no options; see app/arranque.h for its start-up order.
#include "agents/chat.h"
#include "agents/claude.h"
#include "app/arranque.h"

int main() {
    studio::DesktopOptions opts;
    opts.servicios = [](studio::App& app) {
        studio::instalarClaude(app);
        studio::instalarChat(app);
    };
    return studio::runDesktop(opts);
}
