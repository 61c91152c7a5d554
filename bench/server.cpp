// The loopback server under load: 20,000 requests to one cheap guarded route
// from 8 keep-alive connections, with the whole route table registered so the
// router does its real work. Prints requests per second, latency percentiles
// and the process's memory at rest and after the run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "base/filepath.h"
#include "base/files.h"
#include "http/helpers.h"
#include "platform/process.h"
#include "platform/userdirs.h"
#include "server/server.h"

#include "loopback.h"

using namespace studio;

namespace {

// The patterns of the route table (less the one the bench answers on), so
// that every request is matched against a table of the real size.
const char* kTable[] = {
    "POST /api/ravidor/conexion", "POST /api/ravidor/responder", "POST /enlace/estudio", "POST /api/ravidor",
    "GET /api/ravidor/registro", "POST /api/ai-film", "POST /api/config", "POST /api/feedback",
    "POST /api/test-key", "GET /api/models", "GET /api/system-check", "POST /api/system-fix",
    "POST /api/explainer/example/{slug}", "GET /api/explainer/styles", "GET /api/explainer/poster/{slug}",
    "GET /api/claude/auth", "POST /api/claude/login", "GET /api/claude-desktop", "POST /api/claude-desktop/connect",
    "POST /api/open", "POST /api/pick-folder", "GET /api/media", "GET /api/thumb", "GET /api/frame",
    "POST /api/assets", "GET /api/refs/{sha}", "POST /api/generate", "POST /api/elementos", "GET /api/voces",
    "POST /api/voces/muestra", "POST /api/narrar", "POST /api/voces/chatterbox", "POST /api/voces/voicebox/abrir",
    "GET /api/voces/fuentes", "POST /api/jobs/{key}/download", "POST /api/jobs/{key}/refresh",
    "DELETE /api/jobs/{key}", "GET /api/jobs/{key}/media", "GET /api/jobs/{key}/lyrics", "POST /api/download/info",
    "POST /api/download/start", "POST /api/download/{id}/cancel", "POST /api/download/clear",
    "POST /api/download/update", "POST /api/projects/{id}/subtitles", "POST /api/subtitles/{id}/cancel",
    "POST /api/projects/{id}/subtitles/modo", "POST /api/record", "GET /api/apoyo", "POST /api/apoyo",
    "GET /api/actualizacion", "POST /api/actualizacion", "GET /api/cuenta", "POST /api/cuenta",
    "PUT /api/cuenta/perfil", "GET /api/cuenta/clases", "POST /api/cuenta/clases/{id}",
    "POST /api/comunidad/compartir", "POST /api/comunidad/red", "POST /api/comunidad/adjuntar",
    "POST /api/comunidad/foto", "GET /api/mensajes", "POST /api/mensajes", "POST /api/mensajes/abrir",
    "POST /api/comunidad/resultados/{id}/referencia", "GET /api/comunidad", "GET /api/comunidad/{resto...}",
    "POST /api/comunidad", "POST /api/comunidad/{resto...}", "PUT /api/comunidad", "PUT /api/comunidad/{resto...}",
    "DELETE /api/comunidad", "DELETE /api/comunidad/{resto...}", "GET /cuenta/volver", "GET /api/bienvenida",
    "POST /api/bienvenida", "POST /api/audio/enhance", "POST /api/library/extract-audio", "GET /api/library",
    "POST /api/library/import", "POST /api/library/trash", "POST /api/library/rename", "POST /api/library/to-ref",
    "GET /api/sounds/search", "POST /api/sounds/download", "GET /api/sounds/info", "GET /api/projects",
    "POST /api/projects", "GET /api/projects/{id}", "DELETE /api/projects/{id}", "POST /api/projects/{id}/ops",
    "GET /api/projects/{id}/frame", "POST /api/projects/{id}/render", "POST /api/projects/{id}/render/cancel",
    "POST /api/projects/{id}/undo", "POST /api/projects/{id}/redo", "PUT /api/layer-frames/{key}/{i}",
    "POST /api/layer-frames/{key}/done", "POST /api/persona/{key}/preparar", "GET /api/persona/{key}/cuadro/{i}",
    "PUT /api/persona/{key}/mascara/{i}", "POST /api/persona/{key}/listo", "GET /api/persona/{key}/recorte/{i}",
    "GET /api/persona/{key}/mascara/{i}", "POST /api/objeto/selector", "POST /api/requests",
    "GET /api/requests/{id}", "DELETE /api/requests/{id}", "POST /api/requests/{id}/message",
    "POST /api/requests/{id}/run", "POST /api/requests/{id}/stop", "POST /api/requests/{id}/status",
    "POST /api/requests/{id}/terminal", "GET /api/requests/{id}/file", "GET /api/films/{id}",
    "PUT /api/films/{id}/files", "POST /api/films/{id}/render", "POST /api/films/{id}/render/stop",
    "GET /api/films/{id}/audio", "GET /estilos/{rest...}", "GET /api/estilos", "POST /api/estilos/duplicar",
    "POST /api/estilos/importar", "GET /api/estilos/{slug}", "PUT /api/estilos/{slug}", "DELETE /api/estilos/{slug}",
    "POST /api/estilos/{slug}/fuente", "POST /api/estilos/{slug}/fuente-catalogo", "GET /api/fuentes/catalogo",
    "GET /api/fuentes/catalogo/archivo", "GET /api/fuentes/mias", "POST /api/fuentes/mias",
    "GET /api/fuentes/mias/archivo", "POST /api/estilos/{slug}/fuente-mia", "GET /api/fuentes/fontshare",
    "POST /api/fuentes/fontshare/abrir", "GET /api/estilos/{slug}/exportar", "PUT /api/estilos/{slug}/lamina",
    "POST /api/estilos/{slug}/lamina", "GET /api/projects/{id}/componentes", "POST /api/projects/{id}/componentes",
    "POST /api/projects/{id}/componentes/{capa}/textos", "POST /api/projects/{id}/componentes/{capa}/estilo",
    "POST /api/projects/{id}/componentes/{capa}/duplicar", "POST /api/projects/{id}/estilo",
};

// Takes the path as a parameter so that one reader serves both this process (the default) and a
// child, whose /proc/<pid>/status programAtRestKiB passes in. An unreadable file gives no lines,
// so it ends in the same -1 as a file without the field.
long rssKiB(const std::string& status = "/proc/self/status") {
    std::ifstream f(status);
    std::string line;
    while (std::getline(f, line)) {
        // Searching backwards from position 0 can match only at the start of the line. The number
        // follows the six characters of the label, and stol skips the padding and stops at the
        // unit, so "VmRSS:   5120 kB" gives 5120.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// The resident memory of the real desktop program at rest: started in a
// folder of its own without a display, its address taken by the fake
// xdg-open, measured a moment after it began serving. -1 when it cannot run.
long programAtRestKiB() {
    // The program and the fake opener are both found relative to the folder of this executable, so
    // the working directory doesn't matter.
    std::string bin = pathDir(executablePath().value_or(""));
    // The random suffix keeps runs from sharing a folder, which matters because the whole tree is
    // deleted at the end.
    std::string tmp = "/tmp/tolvane-bench-" + randHex(6);
    // The run folder becomes XDG_RUNTIME_DIR, which the XDG rules want open to its owner alone,
    // hence 0700.
    if (!mkdirAll(tmp + "/run", 0700) || !mkdirAll(tmp + "/bin", 0755)) return -1;
    // The link made from this goes in the folder that the child's PATH lists first, so a lookup of
    // xdg-open finds the fake before the desktop's own.
    std::string fake = bin + "/../fakes/xdg-open";
    (void)::symlink(fake.c_str(), (tmp + "/bin/xdg-open").c_str());
    // This server answers nothing: binding it to port 0 makes the kernel pick a free port. It has
    // to let go of the port before the child, which is told the number in BRENK_PORT, can bind it.
    HttpServer probe([](Response&, Request&) {});
    int port = *probe.bind("127.0.0.1", 0);
    probe.shutdown(0);
    ProcessSpec spec;
    spec.path = bin + "/Tolvane";
    // getenv gives null when PATH is unset, and appending null to a string is undefined, so the
    // entry below falls back to the usual system folders.
    const char* path = std::getenv("PATH");
    spec.env = {{"HOME", tmp},
                {"XDG_CONFIG_HOME", tmp + "/config"},
                {"XDG_DATA_HOME", tmp + "/data"},
                {"XDG_CACHE_HOME", tmp + "/cache"},
                {"XDG_RUNTIME_DIR", tmp + "/run"},
                {"BRENK_HOME", tmp + "/datos"},
                {"BRENK_PORT", std::to_string(port)},
                {"TOLVANE_FAKE_ABRIR", tmp + "/abiertos"},
                {"PATH", tmp + "/bin:" + (path ? path : "/usr/bin:/bin")}};
    // The display variables would otherwise be inherited from the desktop session running the
    // bench, and the program would then start with a display.
    spec.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "BRENK_WORKSPACE", "BRENK_STDOUT"};
    spec.out = Output::discard();
    spec.err = Output::discard();
    auto p = startProcess(Context::background(), std::move(spec));
    // Stays -1 if the start fails or the program has exited by the time it is to be measured.
    long kib = -1;
    if (p) {
        // Waits for the file named in TOLVANE_FAKE_ABRIR, looking every 50 ms and giving up after
        // 200 looks, about 10 seconds.
        for (int i = 0; i < 200 && !fileExists(tmp + "/abiertos"); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // An exited process has no resident memory to report, so it is left at -1. The reading
        // must come before the SIGTERM below, and the wait after that ends the child before its
        // folder is removed.
        if (!p->exited()) kib = rssKiB("/proc/" + std::to_string(p->pid()) + "/status");
        ::kill(p->pid(), SIGTERM);
        (void)p->wait();
    }
    // With an error code, remove_all doesn't throw for a file it can't delete, so a failed cleanup
    // doesn't lose the figure already taken.
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    return kib;
}

}  // namespace

// The order is bind, build the server, register routes, start, sample memory, drive the load,
// sample again, shut down. The separate program is measured last, so it takes no processor time
// from the load.
int main() {
    constexpr int kConnections = 8;
    constexpr int kRequests = 20000;

    // Declared before the HTTP server because the handler holds a reference to this pointer, and
    // locals are destroyed in reverse, so the handler goes first. It is null until NewServer
    // returns, which is why start comes later.
    std::unique_ptr<Server> server;
    HttpServer http([&](Response& w, Request& r) { server->ServeHTTP(w, r); });
    // Bound ahead of NewServer, which needs the real port number; port 0 leaves the choice to the
    // kernel.
    int port = *http.bind("127.0.0.1", 0);
    std::string token = randHex(24);
    server = NewServer(Servicios{}, token, port);
    // Patterns the server registered itself keep their own handlers.
    for (const char* p : kTable) {
        (void)server->addRoute(p, Access::Token, kBodyLimit, [](Response& w, Request&) { w.write("x"); });
    }
    std::atomic<int64_t> served{0};
    // Registered under the same token access as the table's routes, so a request passes the guard
    // as well as the matching before it reaches this small answer.
    server->route("GET /api/ping", Access::Token, [&](Response& w, Request&) {
        served++;
        writeJSON(w, 200, Json{{"ok", true}, {"rev", 1}});
    });
    // Started only once the pointer is set and the routes are in, so the table doesn't change
    // while requests are being matched.
    http.start(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Taken before the load's clients exist, so the difference from the later figure includes
    // their memory as well as the server's.
    long restKiB = rssKiB();

    // One text serves for all the requests. HTTP/1.1 keeps connections open by default, so no
    // Connection header is needed, and the empty line at the end closes the headers.
    std::string req = "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Token: " + token +
                      "\r\n\r\n";
    bench::Load load = bench::drive(port, req, "200", kRequests, kConnections);
    // Read before the shutdown, while the server still holds what it took on during the run.
    long afterKiB = rssKiB();
    http.shutdown(2);

    // Counts what the server really holds, including the patterns it registered itself, so it
    // needn't equal the length of kTable.
    std::printf("routes registered:   %zu\n", server->routes().size());
    std::printf("requests:            %zu ok, %d failed, %d connections\n", load.ok, load.failures, kConnections);
    std::printf("throughput:          %.0f requests/s\n", load.perSecond);
    std::printf("latency:             p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", load.p50, load.p99, load.max);
    // The readings are in KiB, so 51200 prints as 50.0 MiB.
    std::printf("memory (RSS):        %.1f MiB at rest, %.1f MiB after the run (this process, server and clients)\n",
                double(restKiB) / 1024, double(afterKiB) / 1024);
    long programKiB = programAtRestKiB();
    // A negative figure means there was no measurement; it is reported in words and doesn't affect
    // the exit status.
    if (programKiB >= 0) {
        std::printf("Tolvane at rest:     %.1f MiB resident\n", double(programKiB) / 1024);
    } else {
        std::printf("Tolvane at rest:     not measured (the program did not start)\n");
    }
    // Only failed requests make the run fail; slow figures still exit with 0.
    return load.failures == 0 ? 0 : 1;
}
