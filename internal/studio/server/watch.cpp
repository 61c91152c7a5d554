// The folder watcher of the desktop program: edits made on disk by the
// console tool and by agents reach the window through the change counter.
#include <exception>

#include "base/log.h"
#include "core/core.h"
#include "core/avisos_barra.h"
#include "core/watch.h"
#include "platform/desktop.h"
#include "requests/requests.h"
#include "server/server.h"

namespace studio {

namespace {
constexpr double kTick = 1.5;
}  // namespace

void Server::Watch(const Context& ctx, Clock& clock) {
    // The taskbar notices: their request map is filled from the request store
    // (requests not running whose status is "necesita_respuesta" or "error"),
    // and the chat link adds its own while it is offered. The first check
    // only records what already waits.
    AvisosBarra avisos;
    const ChatAvisosFn* chat = nullptr;
    auto leerPedidos = [&] {
        avisos.pedidos.clear();
        if (!svc_.requests) return;
        for (const auto& r : svc_.requests->List()) {
            if (!r.running && (r.status == "necesita_respuesta" || r.status == "error")) avisos.pedidos[r.id] = r.status;
        }
    };
    // A fault in one tick is the watcher's own: it is logged and the next
    // tick comes as usual.
    auto guarded = [](auto&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            logError("vigilante de carpetas: %s", e.what());
        } catch (...) {
            logError("vigilante de carpetas: error desconocido");
        }
    };
    guarded([&] {
        leerPedidos();
        avisos.revisar(chat, destacarBarra);
    });

    // Fixed for the run: a later change of the work folder counts after a restart.
    FolderScan scan(watchedFolders(svc_.core->WS));
    double next = clock.now();
    while (true) {
        // A ticker: ticks keep their pace, and one that ran late drops the missed ones.
        next += kTick;
        double now = clock.now();
        if (next < now) next = now + kTick;
        if (!clock.sleepUntil(ctx, next)) return;

        guarded([&] {
            auto t = scan.scan();
            // The request list is read again only when its folder changed.
            if (t.pedidos) leerPedidos();
            avisos.revisar(chat, destacarBarra);
            // One raise per tick, however many folders changed.
            if (t.changed) svc_.core->Bump();
        });
    }
}

}  // namespace studio
