// The chat assistant's permanent link against the real loopback server: the
// connector's SolicitarChat seals every call, so both ends prove one wire
// format; hand-sealed bodies show the send-time window and the replay cache
// on a fake clock.
#include "agents/chat.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "agents/enlace_cliente.h"
#include "base/base64.h"
#include "base/digest.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "chatlink/registro.h"
#include "core/jsonfile.h"
#include "core/canal_chat.h"
#include "platform/protect.h"
#include "project/projects.h"
#include "voices/muestras.h"
#include "support/conector.h"
#include "support/fake_clock.h"
#include "support/http_test.h"
#include "support/media.h"
#include "support/motor_explainer.h"
#include "support/tempapp.h"

using namespace studio;
using namespace studio::testing;
using testsupport::Call;
using testsupport::HttpAnswer;

namespace {

// A desktop program with the chat link on a free port: the connector beside
// a sandboxed executable, Codex's folder in the sandbox, a fake wall clock
// set to the real time, and the link's tools with a test tool "espera" that
// blocks until released.
struct Enlace {
    // Members are built in this order and destroyed in reverse: the sandbox must exist before the
    // connector is placed in its folder, and the server comes last because it uses everything
    // above it.
    TempApp t{"gui"};
    // SolicitarChat is given no clock, so its send time has to agree with this one. Starting from
    // the real time keeps calls made through pedir inside the window; a test that advances the
    // clock far enough pushes them out.
    FakeClock reloj{double(std::time(nullptr))};
    ConectorDePrueba stand{t.dir};
    std::string conector = stand.ruta();
    // Server threads write these three flags while the test thread reads them, so they are atomic.
    std::atomic<int> llamadas{0};
    // Works as a latch: once true it stays true, and later calls to "espera" return without
    // blocking.
    std::atomic<bool> soltar{false};
    std::atomic<bool> esperando{false};
    std::unique_ptr<testsupport::LiveServer> srv;

    // Port 0 lets the system choose a free one. The second argument is how long a tool waits for
    // the window's answer: tests of a timeout pass a fraction such as 0.3, tests that answer pass
    // 60 so that a slow machine does not run out of time.
    explicit Enlace(int puerto = 0, double espera = 45) {
        // Set before the link is installed and the server starts, so neither can see the real
        // Codex folder.
        t.sandbox.setEnv("CODEX_HOME", t.dir + "/codex");
        instalarChat(*t.app);
        Servicios svc = serviciosDe(*t.app);
        // Must be the same folder that key() uses, since the server writes the key there and the
        // connector side reads it back.
        svc.chat.datos = t.home;
        svc.chat.puertoPedido = puerto;
        svc.chat.reloj = &reloj;
        svc.chat.esperaVentana = espera;
        // The installed executor is copied before it is replaced and captured by value, so the
        // wrapper below forwards to the original and not to itself.
        EjecutorChat real = t.app->Chat;
        svc.chat.ejecutar = [this, real](const Context& ctx, ChatLink& l, const CanalPtr& canal, const std::string& n,
                                         const Json& a) -> Result<std::vector<Json>> {
            // Counts only calls that got past the link's own checks. An unchanged count therefore
            // proves that a body was refused before any tool ran.
            llamadas++;
            if (n == "espera") {
                // Raised before the wait begins, so a test that sees it knows the call is already
                // inside the tool.
                esperando = true;
                while (!soltar) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return std::vector<Json>{mcpText("listo")};
            }
            // Every tool but "espera" runs for real, so the tests see its true answers.
            return real(ctx, l, canal, n, a);
        };
        // The services are complete by now; the server is built from them, so a field set later
        // could be missed.
        srv = std::make_unique<testsupport::LiveServer>(svc);
    }
    // The order matters: a call still blocked in "espera" has to be let go first, or stopping the
    // server could wait on it without end. The server then goes before the other members because
    // the executor it holds points to this object.
    ~Enlace() {
        soltar = true;
        srv.reset();
    }
    int port() const { return srv->port(); }
    std::string key() const { return pathJoin(t.home, "enlace-ravidor.json"); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/enlace/estudio"; }
    // A call as the window makes it, with the session token. The content type is sent only when
    // there is a body.
    HttpAnswer api(const std::string& method, const std::string& path, const std::string& body = "") {
        Call c{method, path, {{"X-Token", srv->token()}}, body, ""};
        if (!body.empty()) c.headers.push_back({"Content-Type", "application/json"});
        return testsupport::call(port(), c);
    }
    // The action is pasted into the JSON without escaping, so it must hold no quotes or
    // backslashes.
    HttpAnswer conexion(const std::string& accion) {
        return api("POST", "/api/ravidor/conexion", "{\"accion\":\"" + accion + "\"}");
    }
    // Each call is a real poll of the state, and polling has effects: an expired code is dropped
    // by it. Tests read the state again instead of keeping an old copy when they expect a change.
    Json raviDOR() { return parseJson(api("GET", "/api/state").body).value()["raviDOR"]; }
    // Argument values are raw JSON text, so a string carries its own quotes ("\"voz\"") and a
    // number does not ("1"). Failure has two levels: a failed Result means the link refused or
    // could not be reached, while a good Result with a non-empty error is the tool's own answer.
    Result<SolicitudChat> pedir(const std::string& tool, std::map<std::string, std::string> args = {}) {
        return SolicitarChat(Context::background(), url(), key(), tool, args);
    }
    // One sealed body as the connector makes it, at a chosen send time.
    std::string sellado(int64_t hora, const std::string& tool = "espera", std::string_view label = kEtiquetaEnlace) {
        // The key is read again on each call, so the body is sealed with whatever the file holds
        // now. The link must be connected first, because without a key there is no channel to seal
        // with.
        auto canal = leerCanal(key());
        // Args, Hora, Nombre is the order the real client writes too; TheClientsSentences checks
        // its beginning.
        std::string plain = "{\"Args\":{},\"Hora\":" + std::to_string(hora) + ",\"Nombre\":\"" + tool + "\"}";
        return canal->seal(plain, label);
    }
    // Sends no session token: on this route the seal alone proves who is calling. The content type
    // and extra headers are open to change so that a test can get them wrong.
    HttpAnswer enviar(const std::string& body, std::string type = "application/octet-stream",
                      std::vector<std::pair<std::string, std::string>> extra = {}) {
        Call c{"POST", "/enlace/estudio", std::move(extra), body, ""};
        c.headers.push_back({"Content-Type", type});
        return testsupport::call(port(), c);
    }
    // Waits for the approval request to show in the state; its id.
    std::string consulta() {
        // Up to 4000 polls with 5 ms pauses, so at least 20 seconds before giving up with an empty
        // id.
        for (int i = 0; i < 4000; i++) {
            Json r = raviDOR();
            if (r["consulta"].is_object()) return r["consulta"]["id"].get<std::string>();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return "";
    }
    // Polls once more after the wait, so the result can be null if the request timed out between
    // the two reads. Tests with a short wait must check for that.
    Json consultaEntera() {
        consulta();
        return raviDOR()["consulta"];
    }
    HttpAnswer responder(const std::string& id, bool si) {
        return api("POST", "/api/ravidor/responder",
                   "{\"id\":\"" + id + "\",\"aceptar\":" + std::string(si ? "true" : "false") + "}");
    }
};

// The one body for a refused sealed call, whatever the cause, so the sender cannot tell a bad seal
// from an old one. The final newline is part of the comparison.
const std::string kRechazo = "{\"error\":\"Abre Tolvane y pulsa Conectar en Ajustes → RaviDOR.\"}\n";

// Gives an empty string both for an answer without content and for a first item without text.
std::string texto(const SolicitudChat& s) {
    return s.contenido.empty() ? "" : s.contenido[0].value("text", "");
}

}  // namespace

TEST(ChatLink, ConnectRegistersWritesAKeyAndToolsRun) {
    Enlace e;
    Json r = e.raviDOR();
    ASSERT_TRUE(r.is_object());
    // An exact count: a field added to or taken from the state must be matched here.
    EXPECT_EQ(r.size(), 13u);
    EXPECT_FALSE(r["conectado"].get<bool>());
    EXPECT_TRUE(r["puerto"].get<bool>());
    // The zero time, which the state shows when no code is running.
    EXPECT_EQ(r["hasta"], "0001-01-01T00:00:00Z");
    EXPECT_EQ(parseJson(e.api("GET", "/api/ravidor/registro").body).value()["estado"], "sinVerificar");

    HttpAnswer c = e.conexion("conectar");
    ASSERT_EQ(c.status, 200) << c.body;
    EXPECT_TRUE(e.raviDOR()["conectado"].get<bool>());
    EXPECT_EQ(parseJson(e.api("GET", "/api/ravidor/registro").body).value()["estado"], "registrado");

    auto got = e.pedir("estado");
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->error, "");
    Json estado = parseJson(texto(*got)).value();
    EXPECT_EQ(estado["conexion"], "permanente");
    EXPECT_EQ(estado["peliculas"], Json::array());

    // A tool error travels back inside a sealed reply, so the Result is good and only its error
    // field is set.
    auto unknown = e.pedir("herramientas_brenk");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->error, "herramienta desconocida");
    auto bad = e.pedir("estado", {{"foo", "1"}});
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->error, "campo desconocido: foo");
}

TEST(ChatLink, TheSendTimeWindowAndTheReplayCacheOnAFakeClock) {
    Enlace e;
    ASSERT_EQ(e.conexion("conectar").status, 200);
    // Hora is in whole seconds. The fake clock started on a whole second and moves only when told
    // to, so the offsets below are exact.
    int64_t now = int64_t(e.reloj.now());
    // Released beforehand, so each accepted call returns at once.
    e.soltar = true;
    struct Row {
        int64_t hora;
        int status;
    };
    // The window includes both ends: 30 seconds old passes and 31 does not, 5 seconds ahead passes
    // and 6 does not. Hora 0 is simply far too old and gets no special treatment.
    for (Row row : {Row{now - 31, 403}, Row{now - 30, 200}, Row{now + 6, 403}, Row{now + 5, 200}, Row{0, 403}}) {
        HttpAnswer a = e.enviar(e.sellado(row.hora));
        EXPECT_EQ(a.status, row.status) << row.hora - now;
        if (row.status == 403) {
            EXPECT_EQ(a.body, kRechazo);
        }
    }
    // The same body twice: the tool runs once.
    std::string body = e.sellado(now);
    // Taken here because the accepted rows above have run the tool too; only the difference
    // counts.
    int before = e.llamadas;
    EXPECT_EQ(e.enviar(body).status, 200);
    // These are the same bytes, still inside the window, so only the replay cache can refuse them.
    EXPECT_EQ(e.enviar(body).status, 403);
    EXPECT_EQ(e.llamadas, before + 1);
    // After 60 s the cache forgot it, and the window refuses it.
    e.reloj.advance(61);
    // The body is now 61 seconds old against a limit of 30. The window has to be shorter than the
    // cache's memory, or a forgotten body could run a second time.
    EXPECT_EQ(e.enviar(body).status, 403);
    EXPECT_EQ(e.llamadas, before + 1);
}

TEST(ChatLink, HeadersSizeAndLabelAreRefusedAlike) {
    Enlace e;
    ASSERT_EQ(e.conexion("conectar").status, 200);
    e.soltar = true;
    int64_t now = int64_t(e.reloj.now());
    int before = e.llamadas;
    // The content type must match exactly; even a harmless parameter after it is refused.
    EXPECT_EQ(e.enviar(e.sellado(now), "application/octet-stream; charset=x").body, kRechazo);
    // Browsers add Origin to such requests and the connector does not, so its presence is enough
    // to refuse, even when it names the loopback address.
    EXPECT_EQ(e.enviar(e.sellado(now), "application/octet-stream", {{"Origin", "http://127.0.0.1"}}).body, kRechazo);
    // Right key and right time, but sealed under another label, so the seal does not open.
    EXPECT_EQ(e.enviar(e.sellado(now, "espera", "TVNchaX")).body, kRechazo);
    // One byte over the limit. The content is no valid seal either, so this row checks only the
    // status.
    EXPECT_EQ(e.enviar(std::string(kSelladoMax + 1, 'x')).status, 403);
    // None of the four bodies reached a tool.
    EXPECT_EQ(e.llamadas, before);

    // A reply opens only with its own request's digest.
    std::string body = e.sellado(now);
    HttpAnswer a = e.enviar(body);
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Cache-Control"), "no-store");
    auto canal = leerCanal(e.key());
    EXPECT_TRUE(canal->open(a.body, sha256Sum(body)));
    // The second body has the same plain text but other bytes, since each sealing comes out
    // different. Its digest therefore does not open the first reply: a reply belongs to one
    // request, not to one question.
    EXPECT_FALSE(canal->open(a.body, sha256Sum(e.sellado(now))));
}

TEST(ChatLink, ADisconnectDuringAToolRefusesThatCall) {
    Enlace e;
    ASSERT_EQ(e.conexion("conectar").status, 200);
    // Filled by the calling thread and read only after join, which is what makes the plain
    // optional enough.
    std::optional<Result<SolicitudChat>> got;
    std::thread caller([&] { got = e.pedir("espera"); });
    while (!e.esperando) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Has to fall between the tool's start and its release; that is the only moment in which a
    // call was accepted under a key that is gone when its answer is ready.
    EXPECT_EQ(e.conexion("desconectar").status, 200);
    e.soltar = true;
    caller.join();
    // The tool did finish with "listo", yet the Result itself fails: the link is checked again
    // before the answer leaves.
    ASSERT_FALSE(*got);
    EXPECT_EQ(got->error().text(), kAbreCopiaVinculada);
}

TEST(ChatLink, TheKeyFileAcrossDisconnectRestartAndReconnect) {
    std::string oldKey, home;
    {
        Enlace e;
        ASSERT_EQ(e.conexion("conectar").status, 200);
        home = e.t.home;
        auto old = readFile(e.key());
        ASSERT_TRUE(old);
        oldKey = *old;
        EXPECT_EQ(e.conexion("desconectar").status, 200);
        // Disconnecting keeps the file and writes JSON null in it, which reads as no key.
        EXPECT_EQ(*readFile(e.key()), "null");
        auto none = e.pedir("estado");
        // With no key the client tells the person to connect. With a key that is refused it gives
        // the other sentence, kAbreCopiaVinculada, as further down.
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error().text(), "Abre Tolvane y pulsa Conectar en Ajustes → RaviDOR.");

        // Connecting again makes a new key: a connector holding the old one is refused.
        ASSERT_EQ(e.conexion("conectar").status, 200);
        std::string nuevo = *readFile(e.key());
        EXPECT_NE(nuevo, oldKey);
        // Putting the old key back plays a connector that never saw the new one. The refusal also
        // shows that the server trusts the key it holds and not whatever the file says.
        ASSERT_TRUE(writeFile(e.key(), oldKey));
        auto stale = e.pedir("estado");
        ASSERT_FALSE(stale);
        EXPECT_EQ(stale.error().text(), kAbreCopiaVinculada);
        ASSERT_TRUE(writeFile(e.key(), nuevo));
        // With the new key restored the same server answers again, so the failed attempt did not
        // break the connection.
        EXPECT_TRUE(e.pedir("estado"));
        EXPECT_EQ(e.conexion("desconectar").status, 200);
        // A restart after the disconnect starts disconnected.
        e.srv.reset();
        // The same app and data folder with fresh services, so what the new server knows about the
        // connection can only come from disk.
        Servicios svc = serviciosDe(*e.t.app);
        svc.chat.datos = e.t.home;
        testsupport::LiveServer again(svc);
        // Asked directly, because the helpers of the fixture speak to the server that was just
        // stopped.
        Json r = parseJson(testsupport::get(again.port(), "/api/state", {{"X-Token", again.token()}}).body).value();
        EXPECT_FALSE(r["raviDOR"]["conectado"].get<bool>());
    }
}

TEST(ChatLink, KeysOfTheWrongLengthAreNoKey) {
    TempApp t;
    // Lengths around and below the one that counts, 32 bytes.
    for (size_t n : {16u, 31u, 33u}) {
        std::string path = pathJoin(t.home, "enlace-ravidor.json");
        // The key file is a JSON string holding the base64 of the protected key. Protection and
        // encoding are valid here, so only the length can be the cause of a refusal.
        auto blob = protect(std::string(n, 'k'));
        ASSERT_TRUE(blob);
        ASSERT_TRUE(writeFile(path, "\"" + base64Encode(*blob) + "\""));
        EXPECT_FALSE(leerCanal(path)) << n;
    }
    std::string path = pathJoin(t.home, "enlace-ravidor.json");
    // A key whose last byte is blank stays whole.
    auto blob = protect(std::string(31, 'k') + " ");
    // 31 letters and a space make 32 bytes. Trimming the text after it is unprotected would leave
    // 31 and lose a good key.
    ASSERT_TRUE(writeFile(path, "\"" + base64Encode(*blob) + "\""));
    EXPECT_TRUE(leerCanal(path));
    ASSERT_TRUE(writeFile(path, "null"));
    EXPECT_FALSE(leerCanal(path));
}

TEST(ChatLink, OffThePortConnectIsRefusedAndWritesNoFile) {
    // An ordinary user cannot normally bind port 1, so the link does not get its port, yet the
    // window's own server still runs and answers.
    Enlace e(1);
    EXPECT_FALSE(e.raviDOR()["puerto"].get<bool>());
    HttpAnswer c = e.conexion("conectar");
    EXPECT_EQ(c.status, 409);
    EXPECT_EQ(parseJson(c.body).value()["error"], "El puerto del conector está ocupado.");
    // The port is checked before a key is made, so a refusal leaves nothing behind that looks like
    // a connection.
    EXPECT_FALSE(fileExists(e.key()));
    // An unknown action is a bad request even here, and is not reported as a busy port.
    EXPECT_EQ(e.conexion("otra").status, 400);
}

TEST(ChatLink, TheClientsSentences) {
    TempApp t;
    std::string key = pathJoin(t.home, "enlace-ravidor.json");
    // Nothing listens at this address either, but the missing key is found first and decides the
    // sentence.
    auto none = SolicitarChat(Context::background(), "http://127.0.0.1:1/enlace/estudio", key, "estado", {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "Abre Tolvane y pulsa Conectar en Ajustes → RaviDOR.");
    // Writes a key without any server, so the same call now gets as far as the network.
    ASSERT_TRUE(GuardarPermisoChat(t.home));
    // Nothing listening.
    auto closed = SolicitarChat(Context::background(), "http://127.0.0.1:1/enlace/estudio", key, "estado", {});
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().text(), kAbreCopiaVinculada);

    // The arguments travel as written; a reply sealed for another request does not open.
    std::string plainSeen;
    // A server that holds the right key and seals properly, but ties its reply to the digest of
    // "otra". The only thing wrong is which request the reply answers.
    HttpServer fake([&](Response& w, Request& r) {
        auto body = r.readUpTo(1 << 20);
        auto canal = leerCanal(key);
        plainSeen = *canal->open(*body, kEtiquetaEnlace);
        w.setHeader("Content-Type", "application/octet-stream");
        w.write(canal->seal("{\"Contenido\":null,\"Error\":\"x\"}", sha256Sum("otra")));
    });
    int port = *fake.bind("127.0.0.1", 0);
    fake.start(nullptr);
    auto other = SolicitarChat(Context::background(), "http://127.0.0.1:" + std::to_string(port) + "/enlace/estudio",
                               key, "info", {{"x", "1.50"}});
    // Stopped before the captured text is read, so the handler is no longer writing it.
    fake.shutdown(2);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().text(), kAbreCopiaVinculada);
    // 1.50 keeps its last zero, which shows that the argument was passed on as text and not read
    // as a number and printed again.
    EXPECT_TRUE(plainSeen.starts_with("{\"Args\":{\"x\":1.50},\"Hora\":")) << plainSeen;
}

TEST(ChatLink, TheCatalogue) {
    std::vector<Json> c = CatalogoChat();
    // The number and the two positions below are fixed: the general tools lead, and a tool added
    // or moved has to be reflected here.
    ASSERT_EQ(c.size(), 31u);
    EXPECT_EQ(c[0]["name"], mcpTools()[0].name);
    EXPECT_EQ(c[24]["name"], "ejemplo_explainer");
    for (const Json& t : c) {
        // Each schema closes its list of fields, in line with the "campo desconocido" error that
        // validation gives.
        EXPECT_EQ(t["inputSchema"]["additionalProperties"], false) << t["name"];
        // Every tool has to say whether it only reads; leaving the hint out is not accepted as
        // "no".
        EXPECT_TRUE(t["annotations"]["readOnlyHint"].is_boolean()) << t["name"];
        std::string n = t["name"];
        if (n == "voces" || n == "explainer" || n == "pedidos") {
            EXPECT_TRUE(t["annotations"]["readOnlyHint"].get<bool>());
        }
        if (n == "organizar_medio") {
            EXPECT_FALSE(t["annotations"]["readOnlyHint"].get<bool>());
        }
        if (n == "narrar") {
            EXPECT_TRUE(t["description"].get<std::string>().starts_with("Crea un WAV en Audios"));
        }
    }
}

TEST(ChatLink, ValidationOfArguments) {
    // The pointer is used without a check, so the tool must be in the catalogue.
    const mcpTool& panel = *toolChat("abrir_panel");
    struct Row {
        const char* args;
        const char* want;
    };
    // Each row breaks one rule. A null counts as a wrong type and not as a missing field. Text may
    // not begin with "--", where it could pass for an option, nor hold a zero byte, but with a
    // space before the dashes it passes.
    for (Row row : {Row{R"({"panel":"voz","foo":1})", "campo desconocido: foo"},
                    Row{R"({"panel":1})", "tipo inválido para panel"}, Row{R"({"panel":null})", "tipo inválido para panel"},
                    Row{R"({"panel":"nada"})", "valor no admitido para panel"},
                    Row{R"({"panel":"voz","texto":"--x"})", "Las frases cambiaron. Revisa la película y vuelve a compartirla."},
                    Row{"{\"panel\":\"voz\",\"texto\":\"a\\u0000b\"}", "Las frases cambiaron. Revisa la película y vuelve a compartirla."},
                    Row{R"({"texto":"a"})", "falta panel"}, Row{R"({"panel":"voz","texto":" --x"})", ""}}) {
        auto r = validarChat(parseJson(row.args).value(), panel);
        // An accepted row is written as an empty error, so one comparison serves both outcomes.
        EXPECT_EQ(r ? "" : r.error().text(), row.want) << row.args;
    }
    // Lists are checked item by item: the first item is fine and the null after it is what fails.
    auto lista = validarChat(parseJson(R"({"nombre":"a","archivos":["a",null]})").value(), *toolChat("proyecto_nuevo"));
    ASSERT_FALSE(lista);
    EXPECT_EQ(lista.error().text(), "elemento inválido para archivos");
}

TEST(ChatLink, MediaPathsAreFilesDirectlyInAMediaFolder) {
    TempApp t;
    // The folder is looked up by its key "audios", while the paths a caller gives use its visible
    // name, "Audios". The list below shows that the lower-case form is refused.
    std::string audios = t->WS.Folder("audios");
    ASSERT_TRUE(mkdirAll(audios + "/sub"));
    // All these files hold the same single letter, so the accepted one is recognised by its
    // extension and place and not by its content.
    ASSERT_TRUE(writeFile(audios + "/a.mp3", "x"));
    ASSERT_TRUE(writeFile(audios + "/sub/a.mp3", "x"));
    ASSERT_TRUE(writeFile(audios + "/notas.txt", "x"));
    ASSERT_TRUE(mkdirAll(t->WS.Folder("claude")));
    ASSERT_TRUE(writeFile(t->WS.Folder("claude") + "/x.mp4", "x"));
    (void)::symlink((audios + "/a.mp3").c_str(), (audios + "/enlace.mp3").c_str());
    auto ok = rutaMedioChat(t->WS, "Audios/a.mp3");
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(*ok, audios + "/a.mp3");
    // In order: a subfolder, a folder that is not for media, a step upwards, a drive letter,
    // another extension, wrong case, a symbolic link, an absolute path, nothing, and a file that
    // is not there.
    for (const char* bad : {"Audios/sub/a.mp3", "Proyectos Claude/x.mp4", "../a.mp3", "C:/a.mp3", "Audios/notas.txt",
                            "audios/a.mp3", "Audios/enlace.mp3", "/Audios/a.mp3", "", "Audios/falta.mp3"}) {
        auto r = rutaMedioChat(t->WS, bad);
        ASSERT_FALSE(r) << bad;
        // One sentence for all of them, so a caller does not learn whether a path outside the
        // Library exists.
        EXPECT_EQ(r.error().text(), "elige un archivo de medios de la Biblioteca") << bad;
    }
}

TEST(ChatLink, ApprovalsAskTheWindowOnceAndWaitForItsAnswer) {
    Enlace e(0, 60);
    ASSERT_EQ(e.conexion("conectar").status, 200);
    std::string audios = e.t->WS.Folder("audios");
    ASSERT_TRUE(writeFile(audios + "/a.mp3", "x"));

    // Declined.
    std::optional<Result<SolicitudChat>> got;
    // The call blocks until the window answers, so it needs a thread of its own while this one
    // plays the window.
    std::thread caller([&] { got = e.pedir("organizar_medio", {{"archivo", "\"Audios/a.mp3\""}, {"accion", "\"papelera\""}}); });
    Json c = e.consultaEntera();
    ASSERT_TRUE(c.is_object());
    EXPECT_EQ(c["titulo"], "Organizar la Biblioteca");
    EXPECT_EQ(c["texto"], "Audios/a.mp3 → Papelera de Tolvane\nLos proyectos que usan este archivo podrían perder la referencia.");
    EXPECT_EQ(c["id"].get<std::string>().size(), 24u);
    // A second call needing approval fails at once and leaves the first.
    auto second = e.pedir("subtitulos", {{"proyecto", "\"x\""}});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->error, "Termina primero la acción o propuesta pendiente en Tolvane.");
    EXPECT_EQ(e.raviDOR()["consulta"]["id"], c["id"]);
    // A wrong id is refused and leaves the request open, as the next answer with the right id
    // shows.
    EXPECT_EQ(e.responder("otro", true).status, 409);
    EXPECT_EQ(e.responder(c["id"], false).status, 200);
    caller.join();
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->error, "Tolvane no autorizó la acción o la vista está ocupada. Se conservó el trabajo anterior.");
    // Declining is a normal answer with an error text, and the file stays where it was.
    EXPECT_TRUE(fileExists(audios + "/a.mp3"));
    EXPECT_TRUE(e.raviDOR()["consulta"].is_null());

    // Replaced while waiting: the shared refusal, nothing moved.
    std::thread caller2([&] { got = e.pedir("organizar_medio", {{"archivo", "\"Audios/a.mp3\""}, {"accion", "\"papelera\""}}); });
    std::string id = e.consulta();
    ::unlink((audios + "/a.mp3").c_str());
    // The name is the same but the file is another one. Approval covers the file the person was
    // asked about, so it is compared again after the answer and before anything moves.
    ASSERT_TRUE(writeFile(audios + "/a.mp3", "otro contenido"));
    EXPECT_EQ(e.responder(id, true).status, 200);
    caller2.join();
    EXPECT_EQ((*got)->error, "Las frases cambiaron. Revisa la película y vuelve a compartirla.");
    EXPECT_TRUE(fileExists(audios + "/a.mp3"));

    // Accepted: the file goes to the bin.
    std::thread caller3([&] { got = e.pedir("organizar_medio", {{"archivo", "\"Audios/a.mp3\""}, {"accion", "\"papelera\""}}); });
    // consulta waits for the new request, so its fresh id is the one answered.
    EXPECT_EQ(e.responder(e.consulta(), true).status, 200);
    caller3.join();
    EXPECT_EQ((*got)->error, "");
    EXPECT_EQ(texto(**got), "Se movió a la papelera.");
    EXPECT_FALSE(fileExists(audios + "/a.mp3"));
}

TEST(ChatLink, NoAnswerInTimeAndALateAnswer) {
    Enlace e(0, 0.3);
    ASSERT_EQ(e.conexion("conectar").status, 200);
    std::optional<Result<SolicitudChat>> got;
    std::thread caller([&] { got = e.pedir("abrir_panel", {{"panel", "\"biblioteca\""}}); });
    // With a wait of 0.3 the request may be gone before the second read, so this can be null; the
    // late answer is tried only when an id was caught.
    Json c = e.consultaEntera();
    caller.join();
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->error, "No se recibió confirmación de Tolvane a tiempo.");
    EXPECT_TRUE(e.raviDOR()["consulta"].is_null());
    if (c.is_object()) {
        // The answer is yes, but nobody waits for it any more, so it must not open anything.
        EXPECT_EQ(e.responder(c["id"], true).status, 409);
    }
}

TEST(ChatLink, ADestructiveBatchAsksOnceAtTheApprovedRevision) {
    Enlace e(0, 60);
    ASSERT_EQ(e.conexion("conectar").status, 200);
    std::string v = makeTestVideo(e.t.ws + "/Videos importados", 2, 160, 90, {.fps = 25, .audio = false});
    // One imported video gives the project the clip that the batch will remove.
    auto p = e.t->Projects->Create(Context::background(), "Corto", {*e.t->WS.Rel(v)}, "tú");
    ASSERT_TRUE(p) << p.error().text();
    std::string ops = "[";
    // Nine markers and one removal make ten operations. The markers alone destroy nothing; the
    // removal is what makes the batch need approval.
    for (int i = 0; i < 9; i++) ops += R"({"op":"add_marker","t":0.5},)";
    ASSERT_FALSE(p->clips.empty());
    ops += R"({"op":"remove_clip","id":")" + p->clips[0].id + "\"}]";
    std::string rev = std::to_string(p->rev);

    // The revision is checked before the window is asked: nobody answers here, so a request would
    // have ended in the timeout sentence instead.
    auto stale = e.pedir("proyecto_ops", {{"id", "\"" + p->id + "\""}, {"ops", ops}, {"rev", std::to_string(p->rev + 5)}});
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->error, "la revisión del proyecto cambió. Vuelve a consultar proyecto_ver");

    std::optional<Result<SolicitudChat>> got;
    std::thread caller([&] { got = e.pedir("proyecto_ops", {{"id", "\"" + p->id + "\""}, {"ops", ops}, {"rev", rev}}); });
    Json c = e.consultaEntera();
    EXPECT_EQ(c["titulo"], "Editar el montaje");
    EXPECT_EQ(c["texto"], "Proyecto «Corto». Se aplicarán 10 cambios, incluida la eliminación o sustitución de elementos "
                          "del montaje. Puedes deshacerlos en el Editor.");
    EXPECT_EQ(e.responder(c["id"], true).status, 200);
    caller.join();
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->error, "");
    auto after = e.t->Projects->Load(p->id);
    ASSERT_TRUE(after);
    // Ten operations move the revision by one, so the batch is a single step.
    EXPECT_EQ(after->rev, p->rev + 1);
    EXPECT_TRUE(after->clips.empty());
    EXPECT_EQ(after->markers.size(), 9u);
}

TEST(ChatLink, EditionsThatOfferTheLink) {
    // The "ravidor" edition offers the link even when the second argument is false, the default
    // one only when it is true, and the other two not at all.
    EXPECT_TRUE(ofrecerChat(*findEdition("ravidor"), false));
    EXPECT_TRUE(ofrecerChat(*findEdition(""), true));
    EXPECT_FALSE(ofrecerChat(*findEdition(""), false));
    EXPECT_FALSE(ofrecerChat(*findEdition("piloto"), true));
    EXPECT_FALSE(ofrecerChat(*findEdition("dimensional"), true));
    EXPECT_EQ(entradaChat(*findEdition("ravidor")), "tolvane-prueba");
    EXPECT_EQ(entradaChat(*findEdition("")), "tolvane");

    // Without the connector beside the program the default edition has no link and no link route.
    TempApp t;
    // This is a global function, so the original is kept and put back as soon as the server is
    // built; later tests would otherwise look for the connector in a folder that does not exist.
    auto antes = rutaConectorChat;
    rutaConectorChat = [&] { return t.dir + "/falta/brenk-ravidor"; };
    Servicios svc = serviciosDe(*t.app);
    svc.chat.datos = t.home;
    testsupport::LiveServer s(svc);
    rutaConectorChat = antes;
    EXPECT_EQ(s.server().chat(), nullptr);
    Json r = parseJson(testsupport::get(s.port(), "/api/state", {{"X-Token", s.token()}}).body).value();
    EXPECT_TRUE(r["raviDOR"].is_null());
    // The routes are not registered at all, which is stronger than routes that refuse.
    for (const RouteInfo& r : s.server().routes()) EXPECT_FALSE(r.pattern.find("ravidor") != std::string::npos || r.pattern.find("enlace") != std::string::npos) << r.pattern;
    EXPECT_NE(testsupport::call(s.port(), Call{"POST", "/enlace/estudio", {}, "x", ""}).status, 200);
}

TEST(ChatLink, AnExpiredCodeLeavesAtTheNextPoll) {
    Enlace e;
    ChatLink& l = *e.srv->server().chat();
    int64_t rev0 = e.t->Rev();
    {
        // Server threads use the same fields, so each direct change from a test takes the lock. It
        // is released before the state is polled, as the server needs it to answer.
        std::lock_guard lk(l.mu);
        l.codigo = "0123456789abcdef0123";
        l.pelicula = "Brenk-Plaza";
        // Exactly the present moment: a code has expired once its time is reached, not only after
        // it has passed.
        l.hasta = Time::fromUnixNano(int64_t(e.reloj.now() * 1e9));
    }
    Json r = e.raviDOR();
    EXPECT_EQ(r["codigo"], "");
    EXPECT_EQ(r["pelicula"], "");
    EXPECT_EQ(r["hasta"], "0001-01-01T00:00:00Z");
    // The poll that drops the code also raises the app's revision, so others watching it learn of
    // the change.
    EXPECT_GT(e.t->Rev(), rev0);

    // Direct mode never expires, whatever hasta says.
    {
        std::lock_guard lk(l.mu);
        l.directo = true;
        l.codigo = "0123456789abcdef0123";
        // One second after the start of 1970, so only direct mode can be keeping the code alive.
        l.hasta = Time::fromUnix(1);
    }
    EXPECT_EQ(e.raviDOR()["codigo"], "0123456789abcdef0123");
    EXPECT_TRUE(e.raviDOR()["directo"].get<bool>());
    // A code a second in the future is still there.
    {
        std::lock_guard lk(l.mu);
        l.directo = false;
        l.hasta = Time::fromUnixNano(int64_t((e.reloj.now() + 1) * 1e9));
    }
    EXPECT_EQ(e.raviDOR()["codigo"], "0123456789abcdef0123");
    // Brings the clock exactly to the code's time, so the code that was there one poll earlier
    // goes.
    e.reloj.advance(1);
    EXPECT_EQ(e.raviDOR()["codigo"], "");
}

TEST(ChatLink, DirectModeWaitsForAnyCodeOrOrder) {
    Enlace e;
    ASSERT_EQ(e.conexion("conectar").status, 200);
    ChatLink& l = *e.srv->server().chat();
    {
        std::lock_guard lk(l.mu);
        l.codigo = "0123456789abcdef0123";
        // 900 seconds ahead, so the code cannot expire during the loop and cause a different
        // answer.
        l.hasta = Time::fromUnixNano(int64_t((e.reloj.now() + 900) * 1e9));
    }
    for (const char* tool : {"consultar_naranja", "proponer_frase", "usar_brenk", "ai_film"}) {
        auto r = e.pedir(tool, {{"operacion", "\"consultar\""}});
        ASSERT_TRUE(r) << tool;
        EXPECT_EQ(r->error, "Termina primero la acción o propuesta pendiente en Tolvane.") << tool;
    }
    {
        std::lock_guard lk(l.mu);
        // Called with the lock held, like the other changes; it ends the pending code so that the
        // tools below get past that check.
        l.cerrar();
    }
    auto film = e.pedir("ai_film", {{"operacion", "\"estado\""}});
    ASSERT_TRUE(film);
    EXPECT_EQ(film->error, "Usa ai_film con consultar para iniciar la película.");
    // No sample film in the work folder: its phrase file cannot be read.
    auto muestra = e.pedir("consultar_naranja");
    ASSERT_TRUE(muestra);
    EXPECT_EQ(muestra->error, "Revisa la copia de Vi redoziv er uza duzudad y sus frases.");
    // A tool that failed to start must not leave the link in direct mode.
    EXPECT_FALSE(e.raviDOR()["directo"].get<bool>());
}

TEST(ChatLink, DirectModeAttachesAFilmJobAndKeepsItsTurns) {
    Enlace e;
    ASSERT_EQ(e.conexion("conectar").status, 200);
    ChatLink& l = *e.srv->server().chat();
    // A link failure is recorded and an empty answer returned, so the test goes on and the later
    // checks still report.
    auto film = [&](std::map<std::string, std::string> args) {
        auto r = e.pedir("ai_film", std::move(args));
        EXPECT_TRUE(r);
        return r ? *r : SolicitudChat{};
    };

    EXPECT_EQ(film({{"operacion", "\"proponer\""}, {"plan", "{}"}}).error,
              "Usa ai_film con consultar para iniciar la película.");
    // A base that is no AI film refuses, and attaches nothing.
    EXPECT_EQ(film({{"operacion", "\"consultar\""}, {"base", "\"AI-Film-xyz\""}}).error,
              "Revisa la copia de Vi redoziv er uza duzudad y sus frases.");
    // The base is checked before the job is attached, so the refusal leaves no half-started film
    // to block the next request.
    EXPECT_TRUE(e.raviDOR()["cine"].is_null());

    // "consultar" attaches a waiting job and hands over the guidance.
    auto c = film({{"operacion", "\"consultar\""}});
    ASSERT_EQ(c.error, "");
    Json leido = parseJson(texto(c)).value();
    EXPECT_EQ(leido["estado"], "esperando");
    EXPECT_GT(leido["instrucciones"].get<std::string>().size(), 1000u);
    Json st = e.raviDOR();
    EXPECT_TRUE(st["directo"].get<bool>());
    EXPECT_EQ(st["cine"]["estado"], "esperando");
    EXPECT_EQ(st["cine"]["id"].get<std::string>().size(), 20u);

    // An empty error marks the case whose text comes from the plan reader; only its beginning is
    // compared.
    struct Caso {
        std::map<std::string, std::string> args;
        std::string error;
    };
    // All cases run against the one waiting job. Each is refused without changing it, so their
    // order does not matter and the steps after them still find it attached.
    const std::vector<Caso> casos = {
        {{{"operacion", "\"consultar\""}, {"base", "\"AI-Film-otra\""}},
         "Hay otro pedido de AI Film pendiente. No se cambió la base."},
        {{{"operacion", "\"proponer\""}}, "Las frases cambiaron. Revisa la película y vuelve a compartirla."},
        {{{"operacion", "\"proponer\""}, {"plan", "{\"titulo\":\"A\",\"clave\":1}"}}, ""},  // unknown key: the reader's text
        {{{"operacion", "\"ensayar\""}, {"plan", "{\"titulo\":\"A\",\"formato\":\"16:9\",\"paleta\":\"\",\"escenas\":[]}"},
          {"numero", "2.5"}},
         "Indica el número de escena."},
        {{{"operacion", "\"variar\""}}, "Consulta una película base antes de revisarla."},
    };
    for (const auto& k : casos) {
        auto r = film(k.args);
        if (k.error.empty())
            EXPECT_TRUE(r.error.starts_with("Revisa los campos del dibujo.")) << r.error;
        else
            EXPECT_EQ(r.error, k.error) << k.args.at("operacion");
    }

    // While a scene is rehearsed only "estado" and "consultar" run.
    {
        std::lock_guard lk(l.mu);
        // Set by hand, so the rule can be tested without running a real rehearsal.
        l.cine->ensayando = true;
    }
    EXPECT_EQ(film({{"operacion", "\"detalle\""}}).error, "Espera a que termine el ensayo.");
    EXPECT_EQ(film({{"operacion", "\"estado\""}}).error, "");
    // A job Codex writes answers only "estado".
    {
        std::lock_guard lk(l.mu);
        l.cine->ensayando = false;
        l.cine->codex = true;
        l.cine->estado = "escribiendo";
    }
    EXPECT_EQ(film({{"operacion", "\"consultar\""}}).error, "El pedido está abierto con Codex. Revisa su ficha en AI Film.");
    auto estado = film({{"operacion", "\"estado\""}});
    ASSERT_EQ(estado.error, "");
    EXPECT_EQ(parseJson(texto(estado)).value()["estado"], "escribiendo");
    // Before the request was consulted the review waits.
    {
        std::lock_guard lk(l.mu);
        l.cine->codex = false;
        l.cine->estado = "esperando";
        // The job is attached and waiting, but its request counts as not yet read, so working
        // operations are held back until it is consulted.
        l.consultada = false;
    }
    EXPECT_EQ(film({{"operacion", "\"detalle\""}}).error, "Termina primero la acción o propuesta pendiente en Tolvane.");
    // An unfinished job keeps the sample films away; a finished one gives way.
    EXPECT_EQ(e.pedir("consultar_naranja")->error, "Termina primero la acción o propuesta pendiente en Tolvane.");
    {
        std::lock_guard lk(l.mu);
        // A finished job no longer holds the link. The sample film then fails for its own reason,
        // a missing file, and the job has been let go even so.
        l.cine->estado = "listo";
    }
    EXPECT_EQ(e.pedir("consultar_naranja")->error, "Revisa la copia de Vi redoziv er uza duzudad y sus frases.");
    EXPECT_TRUE(e.raviDOR()["cine"].is_null());
}

TEST(ChatLink, TheLinksOwnToolsAnswerForReal) {
    Enlace e(0, 60);
    ASSERT_EQ(e.conexion("conectar").status, 200);
    ChatLink& l = *e.srv->server().chat();
    // Requires an answer without error and returns it parsed, or null when it does not read, so a
    // bad answer shows up in the checks that follow.
    auto json = [&](const std::string& tool, std::map<std::string, std::string> args = {}) {
        auto r = e.pedir(tool, std::move(args));
        EXPECT_TRUE(r) << tool;
        if (!r) return Json();
        EXPECT_EQ(r->error, "") << tool;
        return parseJson(texto(*r)).value_or(Json());
    };

    // The voices: the default, the five online ones in order, the local
    // narrator, the person's own samples and Voicebox.
    ASSERT_TRUE(mkdirAll(carpetaVoces(*e.t.app)));
    // Four letters are no playable sound; a sample is listed by its file name, without the
    // extension.
    ASSERT_TRUE(writeFile(carpetaVoces(*e.t.app) + "/Ana.wav", "RIFF"));
    Json voces = json("voces");
    EXPECT_EQ(voces["predeterminada"], "es-VE-SebastianNeural");
    EXPECT_EQ(voces["edge"], Json({"es-VE-SebastianNeural", "es-CO-SalomeNeural", "es-CO-GonzaloNeural",
                                   "es-MX-DaliaNeural", "es-ES-AlvaroNeural"}));
    EXPECT_TRUE(voces["local"].is_boolean());
    EXPECT_EQ(voces["chatterbox"], Json({"Ana"}));
    EXPECT_TRUE(voces["voicebox"].is_object());
    EXPECT_TRUE(voces["voicebox"].contains("instalado")) << voces.dump();

    // A film style's direction sheet.
    MotorDePrueba motor{*e.t.app, e.t.dir + "/motor"};
    Json ficha = json("explainer", {{"ficha", "\"a\""}});
    EXPECT_EQ(ficha["id"], "a");
    // The sheet is handed over whole, compared with the file itself.
    EXPECT_EQ(ficha["ficha"], *readFile(motor.path("styles/a/STYLE.md")));
    auto otra = e.pedir("explainer", {{"ficha", "\"no-existe\""}});
    ASSERT_TRUE(otra);
    EXPECT_NE(otra->error, "");
    // An unknown style must be refused as unknown, not with the sentence for a tool that does not
    // exist yet.
    EXPECT_FALSE(contains(otra->error, "todavía no está")) << otra->error;

    // The AI Film view opened on a film; a film that is not there asks nothing.
    ASSERT_TRUE(mkdirAll(e.t->WS.Folder("claude") + "/Ejemplo-uno"));
    // A folder with an index page is enough to count as a film here.
    ASSERT_TRUE(writeFile(e.t->WS.Folder("claude") + "/Ejemplo-uno/index.html", "<html></html>"));
    std::optional<Result<SolicitudChat>> got;
    std::thread caller([&] { got = e.pedir("abrir_panel", {{"panel", "\"ai_film\""}, {"id", "\"Ejemplo-uno\""}}); });
    Json c = e.consultaEntera();
    ASSERT_TRUE(c.is_object());
    EXPECT_EQ(c["panel"], "ai_film");
    EXPECT_EQ(c["proyecto"], "Ejemplo-uno");
    EXPECT_EQ(e.responder(c["id"], true).status, 200);
    caller.join();
    EXPECT_EQ(texto(**got), "Panel abierto. No se ha enviado ni generado contenido.");
    // The film is looked up before the window is asked, so this returns at once and needs no
    // thread.
    auto sinFilm = e.pedir("abrir_panel", {{"panel", "\"ai_film\""}, {"id", "\"No-esta\""}});
    EXPECT_EQ(sinFilm->error, "no existe la película No-esta");
    EXPECT_TRUE(e.raviDOR()["consulta"].is_null());

    // The film job's request is marked with who writes it and its phase.
    for (const char* id : {"r1", "r2"}) {
        // Both requests are stored alike, so a difference in the list can only come from the job
        // attached below.
        Json r{{"id", id}, {"kind", "pelicula"}, {"title", std::string("Pedido ") + id}, {"status", "en_curso"},
               {"createdAt", "2026-01-03T09:00:00Z"}};
        ASSERT_TRUE(writeJSONAtomic(e.t.ws + "/.brenk/pedidos/" + id + "/pedido.json", r));
    }
    {
        std::lock_guard lk(l.mu);
        l.cine = std::make_shared<cineChat>();
        l.cine->id = "c1";
        // This id ties the job to the second request; the marks are added when the list is read
        // and are not stored in the request.
        l.cine->pedidoId = "r2";
        l.cine->estado = "escribiendo";
        // Decides the name shown: Codex while it is true, RaviDOR once it is false.
        l.cine->codex = true;
        l.cine->pedido = "Una película sobre el río";
        l.encargo = "el encargo de la ventana";
    }
    Json lista = json("pedidos");
    ASSERT_EQ(lista.size(), 2u) << lista.dump();
    for (const Json& r : lista) {
        if (r["id"] == "r2") {
            EXPECT_EQ(r["asistente"], "Codex");
            EXPECT_EQ(r["fase"], "escribiendo");
        } else {
            EXPECT_FALSE(r.contains("asistente")) << r.dump();
            EXPECT_FALSE(r.contains("fase"));
        }
    }
    Json uno = json("pedidos", {{"id", "\"r2\""}});
    EXPECT_EQ(uno["titulo"], "Pedido r2");
    EXPECT_EQ(uno["asistente"], "Codex");
    EXPECT_EQ(uno["fase"], "escribiendo");
    EXPECT_FALSE(json("pedidos", {{"id", "\"r1\""}}).contains("asistente"));
    // While it writes the window's last request is its own; waiting, the job's.
    EXPECT_EQ(json("estado")["ultimoPedidoDeLaVentana"], "el encargo de la ventana");
    {
        std::lock_guard lk(l.mu);
        l.cine->estado = "esperando";
        l.cine->codex = false;
    }
    EXPECT_EQ(json("estado")["ultimoPedidoDeLaVentana"], "Una película sobre el río");
    Json marcada = json("pedidos", {{"id", "\"r2\""}});
    EXPECT_EQ(marcada["asistente"], "RaviDOR");
    EXPECT_EQ(marcada["fase"], "esperando");
    {
        std::lock_guard lk(l.mu);
        // A finished job marks nothing, even though it is still attached.
        l.cine->estado = "listo";
    }
    EXPECT_FALSE(json("pedidos", {{"id", "\"r2\""}}).contains("asistente"));
}

TEST(ChatLink, EveryToolOfTheCatalogueAnswersForReal) {
    // Some tools ask for approval and nobody answers here, so a short wait keeps each of them from
    // holding up the loop.
    Enlace e(0, 0.2);
    ASSERT_EQ(e.conexion("conectar").status, 200);
    // Every link tool is answered by the link itself.
    for (const mcpTool& t : herramientasChat()) EXPECT_TRUE(respondeChat(t.name)) << t.name;
    for (const Json& tool : CatalogoChat()) {
        std::string name = tool.value("name", "");
        // Called without arguments, so many answer with an error such as a missing field. That is
        // accepted: what counts is that the link replies and that no tool is a placeholder.
        auto r = e.pedir(name);
        ASSERT_TRUE(r) << name;
        std::string all = r->error;
        // The placeholder sentence could come as an error or as content, so both are searched.
        for (const Json& item : r->contenido) all += item.dump();
        EXPECT_FALSE(contains(all, "todavía no está en esta versión")) << name << ": " << all;
    }
}
