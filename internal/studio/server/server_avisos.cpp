/*
 * Answers four small dialogs around the account: feedback, the version notice, the support prompt
 * and the first-run welcome. The last three work in pairs: a GET tells the window whether to show
 * the dialog, and a POST takes the person's choice as an "accion", which often changes what the
 * next GET says. What was seen or put off lives in the settings store, and one clock, which the
 * App can replace, dates it. rutasAvisos registers nothing without a core, which the helpers here
 * rely on.
 */
#include "server/server_avisos.h"

#include <string>
#include <tuple>

#include "account/actualizacion.h"
#include "account/cuenta.h"
#include "account/feedback.h"
#include "base/clock.h"
#include "base/edition.h"
#include "base/log.h"
#include "base/version.h"
#include "core/apoyo.h"
#include "core/core.h"
#include "core/fabricante.h"
#include "http/helpers.h"
#include "http/http.h"
#include "platform/desktop.h"
#include "server/server.h"

namespace studio {

namespace {

// One body for every POST here. Only "ahora-no" reads version; feedback decodes accion from the
// same JSON as the report.
struct accionAviso {
    std::string accion;
    std::string version;
    static constexpr auto jsonFields() {
        return std::tuple{field("accion", &accionAviso::accion), field("version", &accionAviso::version)};
    }
};

// The answers of feedback, as the window shows them.
constexpr std::string_view kRevisaReporte = "Revisa el reporte.";
constexpr std::string_view kRevisaFuncion = "Revisa la función y el mensaje.";
constexpr std::string_view kCopiaReporte = "Copia el reporte y pégalo en tu correo.";
constexpr std::string_view kEsperaMinuto = "Espera un minuto antes de enviar otro reporte.";
constexpr std::string_view kSinConfirmar = "No pudimos confirmar el envío. Puedes abrir tu correo o copiar el reporte.";

// A snooze of the latest security release, and of anything else (seconds).
constexpr double kOmitirSeguridad = 259200;
// 2592000 / 86400 = 30 days, against 259200 / 86400 = 3 days for a security release, which comes
// back sooner.
constexpr double kOmitir = 2592000;

const Fabricante& valores(Server& s) {
    return s.svc().fabricante ? *s.svc().fabricante : fabricante();
}

Time ahora(Server& s) {
    Clock& reloj = s.svc().relojAvisos ? *s.svc().relojAvisos : wallClock();
    // The clock counts seconds and Time takes nanoseconds: 1.5 becomes 1500000000.
    return Time::fromUnixNano(int64_t(reloj.now() * 1e9));
}

// Needs a core; rutasAvisos makes sure of it before any route exists.
Store& ajustes(Server& s) {
    return *s.svc().core->Store;
}

void ok(Response& w) {
    writeJSON(w, 200, Json{{"ok", true}});
}

void error(Response& w, int estado, std::string_view texto) {
    writeErr(w, estado, Error(std::string(texto)));
}

// Opens a page of the maker's values, or says there is none.
void abrirEnlace(Response& w, const std::string& enlace, std::string_view sinEnlace) {
    // The address comes from the maker's values; the request only picks which one. Each caller
    // gives its own text for a missing link.
    if (enlace.empty()) return error(w, 400, sinEnlace);
    if (auto r = OpenURL(enlace); !r) return writeErr(w, 400, r.error());
    ok(w);
}

// ---- feedback

void feedback(Server& s, Response& w, Request& r) {
    // One byte past the limit is read, so that a longer body is told apart.
    auto texto = r.readUpTo(kCuerpoFeedback + 1);
    // A body of exactly kCuerpoFeedback bytes passes and one byte more is refused. The route's own
    // limit is that one byte higher, so that this message is the one the window gets.
    if (!texto || int64_t(texto->size()) > kCuerpoFeedback) return error(w, 400, kRevisaReporte);
    auto cuerpo = parseJsonPrefix(*texto);
    reporteFeedback rep;
    accionAviso a;
    if (!cuerpo || !fromJson(*cuerpo, rep) || !fromJson(*cuerpo, a)) return error(w, 400, kRevisaReporte);
    // Cleaned before it is judged, so the check sees the same text that is then copied or sent.
    rep = limpiarReporte(std::move(rep));
    if (!reporteValido(rep)) return error(w, 400, kRevisaFuncion);
    // Both actions build the same draft and return its text; "correo" also opens the mail program
    // first. When the link is too long or does not open, the answer tells the person to copy the
    // report instead.
    if (a.accion == "copiar" || a.accion == "correo") {
        auto b = borrador(rep, valores(s).feedback);
        if (a.accion == "correo") {
            if (b.enlace.size() > kMaxEnlaceCorreo) return error(w, 400, kCopiaReporte);
            if (auto abierto = shellOpen(b.enlace); !abierto) return error(w, 400, kCopiaReporte);
        }
        return writeJSON(w, 200, Json{{"texto", b.texto}});
    }
    if (a.accion == "enviar") {
        Cuenta* c = s.svc().cuenta;
        if (!c) return error(w, 502, kSinConfirmar);
        auto enviado = enviarFeedback(r.context(), *c, rep);
        if (enviado) return ok(w);
        // Only a 429 from the service is told apart, because waiting helps there. After any other
        // failure it is not known whether the report arrived, so the text says just that.
        auto* rechazo = enviado.error().as<errEstadoHTTP>();
        if (rechazo && rechazo->estado == 429) return error(w, 429, kEsperaMinuto);
        return error(w, 502, kSinConfirmar);
    }
    error(w, 400, "Acción desconocida.");
}

// ---- the version notice

void actualizacion(Server& s, Response& w, Request& r) {
    // The answer starts as "nothing new", so each early return below sends a complete and harmless
    // one.
    Json j{{"actual", std::string(kVersion)}, {"hay", false}, {"mostrar", false}};
    bool activo = kEdition.principal && !ajustes(s).Config().SinAvisoVersiones;
    j["activo"] = activo;
    // With the notice off, the answer leaves before any lookup of versions.
    if (!activo) return writeJSON(w, 200, j);
    Time t = ahora(s);
    auto v = s.svc().versiones->consultar(r.context(), t, direccionVersiones(valores(s).versiones));
    // A failed lookup is not shown as an error: the window simply hears of no new version.
    if (!v) return writeJSON(w, 200, j);
    bool hay = compararVersion(v->version, kVersion) == 1;
    j["ultima"] = v->version;
    j["hay"] = hay;
    j["seguridad"] = hay && v->seguridad;
    if (hay) {
        auto omitida = ajustes(s).Config().AvisoVersion;
        // A snooze holds for one version and until its date. With 1.4 put off for 30 days, 1.4
        // stays quiet until then, but 1.5 shows at once.
        j["mostrar"] = !(omitida.Omitida == v->version && t.before(omitida.Hasta));
    }
    writeJSON(w, 200, j);
}

void actualizacionAccion(Server& s, Response& w, Request& r) {
    accionAviso a;
    if (auto e = readBody(r, a); !e) return writeErr(w, 400, e.error());
    if (a.accion == "ahora-no") {
        // The version comes from the request and is about to be stored, so its form is checked
        // first.
        if (!versionValida(a.version)) return error(w, 400, "versión no válida");
        Time t = ahora(s);
        // Whether the release is a security one is looked up here, not taken from the request. If
        // the lookup fails or the latest version is another one, the long snooze applies.
        auto v = s.svc().versiones->consultar(r.context(), t, direccionVersiones(valores(s).versiones));
        double lapso = v && v->version == a.version && v->seguridad ? kOmitirSeguridad : kOmitir;
        ajustes(s).UpdateConfig([&](Config& c) { c.AvisoVersion = AvisoVersionEstado{a.version, t.add(lapso)}; });
        // A failed save is only logged: the snooze already holds in memory for this run.
        if (auto g = ajustes(s).Save(); !g) logWarning("aviso de versión: no pude guardar los ajustes: %v", g.error());
        return ok(w);
    }
    if (a.accion == "descargar") return abrirEnlace(w, valores(s).descargas, "no hay página de descarga");
    error(w, 400, "acción desconocida");
}

// ---- the support prompt

void apoyoVer(Server& s, Response& w, Request& r) {
    const Fabricante& f = valores(s);
    std::string momento = r.query("momento");
    Time t = ahora(s);
    // Only these two moments count as use, and they are noted before ApoyoToca is asked, so its
    // answer can take this use into account.
    if (momento == "inicio" || momento == "consulta") ajustes(s).ApoyoUso(t);
    bool configurado = apoyoConfigurado(f);
    // Opened by hand, the prompt needs only to be configured; at other moments ApoyoToca decides.
    bool mostrar = momento == "manual" ? configurado : ajustes(s).ApoyoToca(momento, t, configurado);
    writeJSON(w, 200,
              Json{{"mostrar", mostrar},
                   {"configurado", configurado},
                   {"breb", f.breb},
                   {"titular", f.titular},
                   {"paypal", paypalOfrecido(f)},
                   {"proyecto", proyectoOfrecido(f)}});
}

void apoyoAccion(Server& s, Response& w, Request& r) {
    accionAviso a;
    if (auto e = readBody(r, a); !e) return writeErr(w, 400, e.error());
    if (a.accion == "ya") {
        ajustes(s).ApoyoYa(ahora(s));
        return ok(w);
    }
    if (a.accion == "paypal") return abrirEnlace(w, paypalOfrecido(valores(s)), "no hay enlace de PayPal");
    if (a.accion == "proyecto") return abrirEnlace(w, proyectoOfrecido(valores(s)), "no hay enlace del proyecto");
    error(w, 400, "acción desconocida");
}

// ---- the first-run welcome

void bienvenidaVer(Server& s, Response& w, Request&) {
    // Shown until a mark is stored; both actions below store it.
    writeJSON(w, 200,
              Json{{"mostrar", ajustes(s).Config().Bienvenida.empty()}, {"proyecto", proyectoOfrecido(valores(s))}});
}

void bienvenidaAccion(Server& s, Response& w, Request& r) {
    accionAviso a;
    if (auto e = readBody(r, a); !e) return writeErr(w, 400, e.error());
    if (a.accion == "vista") {
        ajustes(s).BienvenidaMarcar(ahora(s));
        return ok(w);
    }
    if (a.accion == "proyecto") {
        std::string enlace = proyectoOfrecido(valores(s));
        if (enlace.empty()) return error(w, 400, "no hay enlace del proyecto");
        // Opened before it is marked: if the page does not open, the welcome is still due the next
        // time.
        if (auto abierto = OpenURL(enlace); !abierto) return writeErr(w, 400, abierto.error());
        ajustes(s).BienvenidaMarcar(ahora(s));
        return ok(w);
    }
    error(w, 400, "acción desconocida");
}

}  // namespace

void rutasAvisos(Server& s) {
    if (!s.svc().core) return;
    s.route("POST /api/feedback", Access::Token, kCuerpoFeedback + 1, feedback);
    // The two handlers use the versions cache without a null test, so they exist only when it
    // does.
    if (s.svc().versiones) {
        s.route("GET /api/actualizacion", Access::Token, actualizacion);
        s.route("POST /api/actualizacion", Access::Token, actualizacionAccion);
    }
    s.route("GET /api/apoyo", Access::Token, apoyoVer);
    s.route("POST /api/apoyo", Access::Token, apoyoAccion);
    s.route("GET /api/bienvenida", Access::Token, bienvenidaVer);
    s.route("POST /api/bienvenida", Access::Token, bienvenidaAccion);
}

}  // namespace studio
