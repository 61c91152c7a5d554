// The folder watcher of the desktop program: edits made on disk by the
// console tool and by agents reach the window through the change counter.
#include <chrono>

#include "core/core.h"
#include "core/avisos_barra.h"
#include "core/watch.h"
#include "platform/desktop.h"
#include "server/server.h"

namespace studio {

namespace {
using Clock = std::chrono::steady_clock;
Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}
constexpr double kTick = 1.5;
}  // namespace

void Server::Watch(const Context& ctx) {
    // The taskbar notices: their request map is filled from the request store
    // (requests not running whose status is "necesita_respuesta" or "error"),
    // and the chat link adds its own while it is offered. The first check
    // only records what already waits.
    AvisosBarra avisos;
    const ChatAvisosFn* chat = nullptr;
    avisos.revisar(chat, destacarBarra);

    // Fixed for the run: a later change of the work folder counts after a restart.
    FolderScan scan(watchedFolders(svc_.core->WS));
    auto next = Clock::now();
    while (true) {
        // A ticker: ticks keep their pace, and one that ran late drops the missed ones.
        next += seconds(kTick);
        auto now = Clock::now();
        if (next < now) next = now + seconds(kTick);
        if (!ctx.sleep(std::chrono::duration<double>(next - now).count())) return;

        auto t = scan.scan();
        avisos.revisar(chat, destacarBarra);
        // One raise per tick, however many folders changed.
        if (t.changed) svc_.core->Bump();
    }
}

}  // namespace studio
