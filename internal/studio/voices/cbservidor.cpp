/*
 * Starts the local voice server on demand and turns one text into one WAV through it. A narration
 * first checks the engine, the model and the sample, then gets a connection: the recorded server
 * if it passes its health check, or a new process that announces its port on standard output. The
 * output callbacks, a waiter task and the starting thread meet in one process record with its own
 * mutex. The process runs on a background context, so cancelling a narration drops its request and
 * leaves the server up.
 */
#include "voices/cbservidor.h"

#include <charconv>
#include <condition_variable>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/httpclient.h"
#include "base/json.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/ffmpeg.h"
#include "platform/process.h"
#include "voices/chatterbox.h"
#include "voices/muestras.h"

namespace studio {

namespace {

constexpr double kGenerarSeconds = 20 * 60;
// Answers stay small because the audio is not in them: the WAV is expected at the path sent in the
// request.
constexpr size_t kRespuestaTope = 65536;
constexpr size_t kLineaTope = 65536;

// A whole field that is a number.
bool numero(std::string_view s, int& out) {
    // from_chars takes no leading space or plus sign, and the end check refuses a tail: "8123"
    // passes, "8123x" and an empty field do not.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

std::string baseDe(int puerto) {
    return Sprintf("http://127.0.0.1:%d", puerto);
}

}  // namespace

// Held by shared_ptr in the callbacks and the waiter too, so a late line or the final note still
// finds it after a start has been given up. A puerto of 0 means no port was announced yet.
struct cbServidor::Proceso {
    std::mutex mu;
    std::condition_variable cv;
    int puerto = 0;
    bool termino = false;
    // Only the last lines of what the server writes to its error output.
    ErrTail errores{16, 4096};
    CancelFunc matar;

    bool terminado() {
        std::lock_guard lk(mu);
        return termino;
    }
};

cbServidor::cbServidor() = default;
cbServidor::~cbServidor() {
    // The program is ending with its App: so does its server.
    if (cmd) cmd->matar();
}

Result<cbConexion> cbArrancarServidor(cbServidor& srv) {
    // A second narration that comes during a start waits here, then finds the recorded server
    // instead of starting another.
    std::lock_guard lk(srv.mu);
    if (srv.cmd && !srv.cmd->terminado()) {
        std::string base = baseDe(srv.puerto);
        auto [ctx, cancel] = withTimeout(Context::background(), kCbSalud);
        CancelOnExit stop{cancel};
        HttpRequest req{.url = base + "/", .headers = {{"X-Brenk-Token", srv.token}}};
        req.maxBody = kRespuestaTope;
        auto resp = HttpClient::shared()->send(ctx, req);
        if (resp && resp->status == 200) return cbConexion{base, srv.token};
        // Hung or gone astray: it is replaced.
        srv.cmd->matar();
        srv.cmd.reset();
    }

    std::string token = randHex(16);
    std::string dir = ChatterboxDir();
    auto p = std::make_shared<cbServidor::Proceso>();
    auto [pctx, cancel] = withCancel(Context::background());
    p->matar = cancel;
    ProcessSpec spec;
    spec.path = cbPython();
    spec.args = {pathJoin(dir, "servidor.py"), "--modelos", pathJoin(dir, "modelos"), "--token", token};
    spec.env = {{"PYTHONUTF8", "1"}, {"HF_HUB_OFFLINE", "1"}};
    spec.out = Output::lines(
        [p](std::string_view line) {
            auto f = fields(line);
            int port = 0;
            // Expects a line such as "LISTO 8123". Other output is ignored, and once a port is
            // noted later announcements do not change it.
            if (f.size() < 2 || f[0] != "LISTO" || !numero(f[1], port)) return;
            std::lock_guard l(p->mu);
            if (p->puerto == 0) p->puerto = port;
            p->cv.notify_all();
        },
        kLineaTope);
    spec.err = Output::lines([p](std::string_view line) { p->errores.add(line); }, kLineaTope);
    spec.atarAlPrograma = true;
    auto started = startProcess(pctx, std::move(spec));
    if (!started) {
        cancel();
        return fail(started.error());
    }
    auto proc = std::make_shared<Process>(std::move(*started));
    // The one waiter of the process: it notes the end for the start and for
    // the next narration.
    if (!srv.tareas.Go([p, proc](const Context&) {
            (void)proc->wait();
            std::lock_guard l(p->mu);
            p->termino = true;
            p->cv.notify_all();
        })) {
        // No waiter was started, so the process is killed and waited for here.
        cancel();
        (void)proc->wait();
        return fail(kCerrando);
    }

    std::unique_lock l(p->mu);
    // Wakes for the port, for the end of the process or after kCbArranque seconds; listo is false
    // only in the last case.
    bool listo = p->cv.wait_for(l, std::chrono::duration<double>(kCbArranque),
                                [&] { return p->puerto != 0 || p->termino; });
    // cmd, puerto and token are recorded together, and only once a port is known. If the process
    // has ended meanwhile, the next call sees termino and starts another.
    if (p->puerto != 0) {
        int port = p->puerto;
        l.unlock();
        srv.cmd = p;
        srv.puerto = port;
        srv.token = token;
        return cbConexion{baseDe(port), token};
    }
    l.unlock();
    if (!listo) {
        cancel();
        return fail("Chatterbox tardó demasiado en arrancar");
    }
    // Reached only when the process ended without announcing a port, so its last error line is the
    // best explanation.
    std::string detalle = lastLine(p->errores.text());
    return fail(Sprintf("Chatterbox no arrancó: %s", detalle.empty() ? std::string("sin detalle") : detalle));
}

Result<std::string> vozChatterbox(Core& core, cbServidor& srv, const Context& ctx, std::string_view voz,
                                  std::string_view idiomaDado, std::string_view texto) {
    if (!cbListo()) return fail("Chatterbox no está instalado: instálalo en Biblioteca › Narrar con voz");
    std::string idioma = toLowerASCII(trimSpace(idiomaDado));
    if (idioma.empty()) idioma = "es";
    // " ES " and a blank language both give "es" and so "es-latam"; "pt" gives "v3".
    std::string modelo = idioma == "es" ? "es-latam" : "v3";
    if (!cbModeloListo(modelo)) {
        const auto& tabla = modelosChatterbox();
        auto m = tabla.find(modelo);
        return fail(Sprintf("falta el modelo «%s» de Chatterbox: bájalo en Biblioteca › Narrar con voz",
                            m == tabla.end() ? modelo : m->second.Nombre));
    }
    std::string muestra;
    if (!voz.empty()) {
        muestra = pathJoin(carpetaVoces(core), std::string(voz) + ".wav");
        // The name is checked before the disk is asked about the path built from it.
        if (!nombreMuestraValido(voz) || !fileExists(muestra)) return fail(Sprintf("no hay una voz «%s» en Voces", voz));
    }
    cbConexion conn = TRY(cbArrancarServidor(srv));
    std::string tmp = core.WS.Hidden("tmp");
    TRY(mkdirAll(tmp, 0755));
    // The random part keeps narrations that run at the same time from sharing an output file.
    std::string salida = pathJoin(tmp, "voz-chatterbox-" + randHex(4) + ".wav");
    Json pedido{{"modelo", modelo}, {"texto", texto}, {"idioma", idioma}, {"voz", muestra}, {"salida", salida}};
    std::string body = TRY(encodeJson(pedido));
    auto [c, cancel] = withTimeout(ctx, kGenerarSeconds);
    CancelOnExit stop{cancel};
    HttpRequest req{.method = "POST",
                    .url = conn.base + "/generar",
                    .headers = {{"X-Brenk-Token", conn.token}, {"Content-Type", "application/json"}},
                    .body = std::move(body)};
    req.maxBody = kRespuestaTope;
    auto resp = HttpClient::shared()->send(c, req);
    if (!resp) return fail(Errorf("Chatterbox no respondió: %w", resp.error()));
    // A 200 without the file counts as a failure. The message is then the "error" text of a JSON
    // answer, or the status line when there is none.
    if (resp->status == 200 && fileExists(salida)) return salida;
    std::string error;
    if (auto j = parseJson(resp->body); j && j->is_object() && j->contains("error") && (*j)["error"].is_string())
        error = trimSpace((*j)["error"].get<std::string>());
    if (error.empty()) error = statusLine(resp->status);
    return fail(Sprintf("Chatterbox no pudo generar la voz: %s", error));
}

}  // namespace studio
