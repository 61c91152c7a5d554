/*
 * Probes the session for what screen recording needs and turns the gaps into text for the page.
 * faltaParaCapturar gathers the missing pieces in a fixed order, bus and portal before PipeWire;
 * frasePantalla joins them into a sentence and avisoPantalla wraps that in a script. The probe
 * blocks its thread, and nothing is cached, so each run looks at the session afresh.
 */
#include "webview/captura.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>

#include "base/filepath.h"
#include "base/json.h"
#include "base/log.h"

namespace studio {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
// Bounds each bus call on its own; revisarPortal makes up to three in a row.
constexpr int kEsperaPortalMs = 4000;

std::string entorno(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Looks only at the file's type, following links: a socket nobody listens on still counts.
bool esSocket(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Whether the session bus can be reached without starting one: its address
// given, or the user's bus in the runtime folder. (Asking GIO for the bus
// otherwise may launch a bus of its own for the display.)
bool hayBusDeSesion() {
    if (!entorno("DBUS_SESSION_BUS_ADDRESS").empty()) return true;
    std::string run = entorno("XDG_RUNTIME_DIR");
    return !run.empty() && esSocket(pathJoin(run, "bus"));
}

// One call on the bus; the reply or null (the error is logged).
GVariant* llamar(GDBusConnection* bus, const char* dest, const char* path, const char* iface, const char* method,
                 GVariant* args, const char* tipo) {
    GError* err = nullptr;
    // A floating args is consumed here, so callers never unref it. A reply of another type than
    // tipo fails as an error, which lets callers unpack without checking; they own the reply.
    GVariant* r = g_dbus_connection_call_sync(bus, dest, path, iface, method, args, G_VARIANT_TYPE(tipo),
                                              G_DBUS_CALL_FLAGS_NONE, kEsperaPortalMs, nullptr, &err);
    if (!r) {
        logDebug("ventana: %s.%s: %s", iface, method, err ? err->message : "sin respuesta");
        g_clear_error(&err);
    }
    return r;
}

bool nombreEn(GVariant* lista, const char* name) {
    if (!lista) return false;
    GVariantIter* it = nullptr;
    const char* n = nullptr;
    bool found = false;
    // "&s" lends n a pointer into lista, so lista must outlive the loop.
    g_variant_get(lista, "(as)", &it);
    while (!found && g_variant_iter_next(it, "&s", &n)) found = g_strcmp0(n, name) == 0;
    g_variant_iter_free(it);
    return found;
}

// The portal, running or startable, and its ScreenCast interface.
void revisarPortal(std::vector<std::string>& faltan) {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        logDebug("ventana: sin bus de sesión: %s", err ? err->message : "");
        g_clear_error(&err);
        faltan.push_back("D-Bus de la sesión");
        faltan.push_back("xdg-desktop-portal");
        return;
    }
    GVariant* dueno = llamar(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", g_variant_new("(s)", kPortal), "(b)");
    gboolean activo = FALSE;
    if (dueno) {
        g_variant_get(dueno, "(b)", &activo);
        g_variant_unref(dueno);
    }
    // A portal that is not running still counts when the bus can start it; a failed first call
    // also falls through to that second question.
    bool hay = activo;
    if (!hay) {
        GVariant* lista = llamar(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "ListActivatableNames", nullptr, "(as)");
        hay = nombreEn(lista, kPortal);
        if (lista) g_variant_unref(lista);
    }
    if (!hay) {
        faltan.push_back("xdg-desktop-portal");
    } else {
        // Asking for the interface's version starts the portal when needed.
        GVariant* v = llamar(bus, kPortal, "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties",
                             "Get", g_variant_new("(ss)", "org.freedesktop.portal.ScreenCast", "version"), "(v)");
        // The version itself is not read: a reply is proof enough that the interface exists, while
        // an error or a timeout counts as lacking it.
        if (v) {
            g_variant_unref(v);
        } else {
            faltan.push_back("un portal con captura de pantalla (xdg-desktop-portal-gnome, -kde o -wlr)");
        }
    }
    // GIO shares this connection across the process; only our reference goes.
    g_object_unref(bus);
}

}  // namespace

std::vector<std::string> faltaParaCapturar() {
    std::vector<std::string> faltan;
    if (hayBusDeSesion()) {
        revisarPortal(faltan);
    } else {
        faltan.push_back("D-Bus de la sesión");
        faltan.push_back("xdg-desktop-portal");
    }
    std::string remoto = entorno("PIPEWIRE_REMOTE");
    std::string run = entorno("XDG_RUNTIME_DIR");
    // With the runtime folder /run/user/1000, no remote gives /run/user/1000/pipewire-0, "pw-1"
    // gives /run/user/1000/pw-1, and "/tmp/pw" is taken as it stands.
    bool pipewire = remoto.empty() ? !run.empty() && esSocket(pathJoin(run, "pipewire-0"))
                                   : esSocket(remoto.starts_with("/") ? remoto : pathJoin(run, remoto));
    if (!pipewire) faltan.push_back("PipeWire");
    return faltan;
}

std::string frasePantalla(const std::vector<std::string>& faltan) {
    std::string lista;
    for (size_t i = 0; i < faltan.size(); i++) {
        // Three pieces read "A, B y C": at i = 1 a comma, at i = 2, the last, " y ".
        if (i) lista += i + 1 == faltan.size() ? " y " : ", ";
        lista += faltan[i];
    }
    return std::string("Esta ventana no puede grabar la pantalla: ") + (faltan.size() > 1 ? "faltan " : "falta ") +
           lista + " en el escritorio. Instálalo y vuelve a abrir Tolvane, o abre Tolvane en Chromium o Firefox.";
}

// JSON encoding makes the sentence a quoted literal, so a quote inside it cannot end the string
// early. It is stored before the event goes out, so a listener added later can still read it.
std::string avisoPantalla(const std::string& frase) {
    // A text always encodes; "" stands for the impossible failure.
    std::string texto = encodeJson(Json(frase)).value_or("\"\"");
    return "window.__brenkPantalla=" + texto +
           ";window.dispatchEvent(new CustomEvent('brenk:pantalla',{detail:window.__brenkPantalla}));";
}

}  // namespace studio
