/*
 * Connects the window and the browser to the account client, which does the work. The window reads
 * the state, posts actions and saves the profile, and most of these answers carry the fresh state
 * back. The sign-in starts in cuentaAccion and comes back from the browser through cuentaVolver,
 * which answers with a page or a redirect instead of JSON. After a successful action or return the
 * core is bumped.
 */
#include "server/server_cuenta.h"

#include <tuple>

#include "account/cuenta.h"
#include "core/core.h"
#include "http/helpers.h"
#include "http/http.h"
#include "server/server.h"
#include "server/state.h"

namespace studio {

namespace {

struct accionCuenta {
    std::string accion, pagina;
    static constexpr auto jsonFields() {
        return std::tuple{field("accion", &accionCuenta::accion), field("pagina", &accionCuenta::pagina)};
    }
};

Cuenta& cuenta(Server& s) {
    return *s.svc().cuenta;
}

// The page the browser shows when the sign-in could not end.
std::string paginaError(const std::string& error) {
    // The error text goes through htmlEsc because it is placed inside markup; the rest of the page
    // is fixed and loads nothing from outside.
    return "<!doctype html>\n<html lang=\"es\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Tolvane</title><style>"
           "html,body{height:100%}"
           "body{margin:0;display:flex;align-items:center;justify-content:center;background:#d6cdd3;color:#231c22;"
           "font:500 16px/1.5 \"Segoe UI\",system-ui,sans-serif}"
           ".tarjeta{max-width:460px;margin:24px;padding:28px;border-radius:24px;background:#e9e3e7;"
           "border:1px solid #cbc1c8}"
           "h1{font-size:24px;line-height:1.25;margin:0 0 10px}"
           "p{color:#51454f;margin:0}"
           "</style></head><body><main class=\"tarjeta\"><h1>No pudimos entrar</h1><p>" +
           htmlEsc(error) + "</p></main></body></html>\n";
}

}  // namespace

void cuentaVer(Server& s, Response& w, Request&) {
    writeJSON(w, 200, cuenta(s).Estado());
}

void cuentaAccion(Server& s, Response& w, Request& r) {
    accionCuenta a;
    if (auto e = readBody(r, a); !e) return writeErr(w, 400, e.error());
    Result<void> hecho;
    if (a.accion == "entrar") {
        hecho = cuenta(s).Entrar(s.port());
    } else if (a.accion == "cancelar") {
        // Cancelling reports no result, so hecho keeps its initial value and the request goes on
        // as a success.
        cuenta(s).CancelarEntrada();
    } else if (a.accion == "salir") {
        hecho = cuenta(s).Salir(r.context());
    } else if (a.accion == "pagina") {
        hecho = cuenta(s).AbrirPagina(a.pagina);
    } else {
        // A body without "accion" also ends here, as the empty text matches no branch.
        hecho = fail("acción desconocida");
    }
    if (!hecho) return writeErr(w, 400, hecho.error());
    // Reached only when the action succeeded. The core may be absent, and the answer is the same
    // without it.
    if (Core* core = s.svc().core) core->Bump();
    writeJSON(w, 200, cuenta(s).Estado());
}

void cuentaPerfil(Server& s, Response& w, Request& r) {
    PerfilEnviado p;
    if (auto e = readBody(r, p); !e) return writeErr(w, 400, e.error());
    auto hecho = cuenta(s).GuardarPerfil(r.context(), p.nombre, p.redes.instagram, p.redes.tiktok, p.redes.youtube,
                                         p.redes.web);
    if (!hecho) return writeErr(w, 400, hecho.error());
    writeJSON(w, 200, cuenta(s).Estado());
}

void cuentaClases(Server& s, Response& w, Request& r) {
    // Booking and listing both yield the list of classes, so the window gets the same shape after
    // a POST as after a GET.
    auto lista = r.method() == "POST" ? cuenta(s).Reservar(r.context(), r.pathValue("id")) : cuenta(s).Clases(r.context());
    if (!lista) return writeErr(w, 400, lista.error());
    writeJSON(w, 200, ListaClases{std::move(*lista)});
}

void cuentaVolver(Server& s, Response& w, Request& r) {
    // Set before the outcome is known, so that the error page and the redirect both carry it.
    w.setHeader("Cache-Control", "no-store");
    auto hecho = cuenta(s).Volver(r.context(), r.query("codigo"), r.query("estado"));
    if (!hecho) {
        w.setHeader("Content-Type", "text/html; charset=utf-8");
        w.writeHeader(400);
        w.write(paginaError(hecho.error().text()));
        return;
    }
    if (Core* core = s.svc().core) core->Bump();
    w.setHeader("Location", cuenta(s).base() + "/listo");
    // 303 makes the browser load the next page with a GET, which also takes the code and state out
    // of the address it shows.
    w.writeHeader(303);
}

bool cuentaEnLinea(Server& s) {
    // The handlers dereference the account client directly, but this function and snapshotCuenta
    // must also work without one.
    Cuenta* c = s.svc().cuenta;
    return c && c->configurada();
}

Json snapshotCuenta(Snapshot& snap) {
    Cuenta* c = snap.server.svc().cuenta;
    return toJson(c ? c->Estado() : CuentaEstado{});
}

}  // namespace studio
