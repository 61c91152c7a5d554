// The folder watcher of the desktop program: edits made on disk by the
// console tool and by agents reach the window through the change counter.
#include <exception>
#include <future>

#include "base/log.h"
#include "core/core.h"
#include "core/avisos_barra.h"
#include "core/watch.h"
#include "project/persona.h"
#include "project/projects.h"
#include "platform/desktop.h"
#include "requests/requests.h"
#include "server/server.h"

namespace studio {

namespace {
constexpr double kTick = 1.5;
// The person-analysis cache is cleaned 120 s after start, then every 6 hours.
constexpr double kPrimeraLimpieza = 120;
constexpr double kCadaLimpieza = 6 * 3600;
}  // namespace

void Server::Watch(const Context& ctx, Clock& clock) {
    // The taskbar notices: their request map is filled from the request store
    // (requests not running whose status is "necesita_respuesta" or "error"),
    // and the chat link adds its own while it is offered. The first check
    // only records what already waits.
    AvisosBarra avisos;
    ChatAvisosFn leerChat;
    if (ChatLink* link = chat_.get()) leerChat = [link] { return avisosChat(*link); };
    const ChatAvisosFn* chat = leerChat ? &leerChat : nullptr;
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
    // The cleanup runs in a task of its own; the watcher waits for it only
    // when it ends.
    double limpieza = clock.now() + kPrimeraLimpieza;
    std::future<void> limpiando;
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
        if (svc_.projects && clock.now() >= limpieza &&
            (!limpiando.valid() || limpiando.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
            limpieza = clock.now() + kCadaLimpieza;
            Projects* ps = svc_.projects;
            limpiando = std::async(std::launch::async, [ps, guarded] {
                guarded([&] {
                    if (int64_t n = LimpiarPersonas(*ps, Time::now()); n > 0) {
                        logInfo("análisis de personas: borré %d sin uso", n);
                    }
                });
            });
        }
    }
}

}  // namespace studio
