// The run of the desktop program: start-up in its fixed order, the window
// step, and the orderly shutdown.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/app.h"
#include "app/arranque.h"
#include "app/ventana.h"
#include "core/config.h"
#include "gen/jobs.h"
#include "core/escritorio.h"
#include "film/films.h"
#include "http/http.h"
#include "styles/estilos.h"
#include "styles/obra.h"
#include "voices/restos.h"
#include "base/context.h"
#include "base/filelock.h"
#include "base/files.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/tareas.h"
#include "base/edition.h"
#include "base/version.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "server/server.h"

namespace studio {

namespace {

// The shutdown's limit: the generation jobs' 3 s and the open requests' 2 s,
// within which the other background tasks end too.
constexpr double kLimiteCierre = 5;

// SIGTERM and SIGINT end the program through the shutdown below: blocked in
// every thread from the start, they are taken by the window step alone.
struct EndingSignalsBlocked {
    sigset_t old;
    EndingSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set, &old);
    }
    ~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

}  // namespace

int runDesktop(const DesktopOptions& opts) {
    EndingSignalsBlocked blocked;
    // Threads of linked libraries may not block them: a handler keeps them
    // for the window step from the start.
    takeEndingSignals();

    std::string dataDir = AppDataDir();
    if (!SingleInstance(dataDir)) return 0;
    if (auto made = mkdirAll(dataDir, 0700); !made) {
        showFatal("No se pudo crear la carpeta de datos:\n" + dataDir + "\n\n" + made.error().text());
        return 1;
    }
    setupLog(dataDir);

    auto built = NewApp("gui");
    if (!built) {
        showFatal("No se pudo abrir Tolvane:\n" + built.error().text());
        return 1;
    }
    std::unique_ptr<App> app = std::move(*built);
    if (opts.servicios) opts.servicios(*app);
    // What runs that died left: half-built styles, temporary files of
    // replaced style files, subtitle work folders.
    if (auto held = FileLock::acquire(app->Estilos->misRoot() + "/.estilos.lock")) {
        limpiarRestosEstilos(app->Estilos->misRoot());
    }
    LimpiarRestosSubtitulos(*app);
    // From here on the ffmpeg runs and the other tied children end with the program.
    setAtarActivo(true);
    auto [ctx, cancel] = withCancel(Context::background());

    // The handler reaches the server through a cell of its own, which
    // outlives this function should a request still be under way at the end.
    auto cell = std::make_shared<std::atomic<Server*>>(nullptr);
    HttpServer http([cell](Response& w, Request& r) {
        if (Server* s = cell->load()) s->ServeHTTP(w, r);
    });
    auto port = listenLoopback(http);
    if (!port) {
        showFatal("No se pudo abrir el puerto local:\n" + port.error().text());
        return 1;
    }
    std::string token = newToken();
    Servicios svc = serviciosDe(*app);
    svc.chat.puertoPedido = wantedPort();
    svc.chat.datos = dataDir;
    std::unique_ptr<Server> server = NewServer(svc, token, *port);
    if (opts.rutas) opts.rutas(*server);
    app->Films->setWindowPort(*port);
    cell->store(server.get());
    std::thread watcher([&, ctx = ctx] { server->Watch(ctx); });
    // Generation jobs: reloaded, and polled and downloaded until shutdown.
    app->Gen->Start(ctx);
    // The application menu's entry and the move of an older connector entry, once per start.
    std::thread escritorio([] {
        if (kEdition.portable) return;
        EnsureStartMenuShortcut();
        ActualizarConectorViejo();
    });
    http.start([](const Error& e) { logError("servidor: %s", e.text()); });

    std::string address = windowAddress(*port, token);
    logInfo("Tolvane %s en el puerto %d; espacio: %s", std::string(kVersion), *port, app->WS.Root);
    if (opts.window) {
        opts.window(address, dataDir);
    } else {
        runUI(address, dataDir);
    }

    // Shutdown: tasks told to stop, open requests given 2 s, the tasks of
    // the server and of the services what remains of the limit, settings
    // saved whatever those limits left undone.
    auto hasta = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLimiteCierre);
    std::vector<Tareas*> tareas = app->tareas();
    tareas.insert(tareas.begin(), &server->tareas());
    cancel();
    for (Tareas* t : tareas) t->Cancel();
    app->Gen->Wait(3);
    http.shutdown(2);
    double resto = std::chrono::duration<double>(hasta - std::chrono::steady_clock::now()).count();
    std::vector<std::string> siguen = Tareas::CancelAndWait(tareas, std::max(0.0, resto));
    if (!siguen.empty()) logWarning("al cerrar siguen en curso tareas de: %s", join(siguen, ", "));
    if (auto saved = app->Store->Save(); !saved) logError("ajustes: no pude guardarlos: %v", saved.error());
    watcher.join();
    escritorio.join();
    if (http.active() > 0 || !siguen.empty()) {
        // A request or a task still runs: it may touch the server and the
        // App until the process ends, so they are left in place.
        (void)server.release();
        (void)app.release();
    }
    logClose();
    return 0;
}

}  // namespace studio
