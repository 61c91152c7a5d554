/*
 * Checks, formats and sends feedback reports. A report is meant to pass through limpiarReporte
 * first and reporteValido next; from there borrador turns it into a mail link and a text to copy,
 * or enviarFeedback posts it as JSON with the saved sign-in. Neither of those two checks the
 * report again, so the caller has to keep that order. The functions share no changing state: apart
 * from the two fixed word lists they work on their arguments alone.
 */
#include "account/feedback.h"

#include <algorithm>

#include "account/cuenta.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "base/version.h"

namespace studio {

namespace {

// The body of the service's answer. The flag starts out false, so an answer that does not set it
// counts as no confirmation.
struct respuestaFeedback {
    bool ok = false;
    static constexpr auto jsonFields() { return std::tuple{field("ok", &respuestaFeedback::ok)}; }
};

// The comparison is exact, byte for byte: "generar" does not match "Generar", and "Subtitulos"
// without its accent does not match either.
bool entre(const std::vector<std::string_view>& lista, std::string_view v) {
    return std::find(lista.begin(), lista.end(), v) != lista.end();
}

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. An entry is at once the value reporteValido accepts and the word that appears in the
// mail and in the posted JSON; changing its spelling changes all three.
const std::vector<std::string_view>& areasFeedback() {
    static const std::vector<std::string_view> a{"Generar",          "Biblioteca", "Editor",    "Exportar",
                                                 "Subtítulos",       "Textos dinámicos", "AI Film", "Comunidad",
                                                 "Voz",              "Ajustes",    "Otro"};
    return a;
}

const std::vector<std::string_view>& tiposFeedback() {
    static const std::vector<std::string_view> t{"Problema", "Duda", "Sugerencia"};
    return t;
}

// Works on its own copy, so the caller's report stays as it was. Carriage returns go first because
// borrador later turns each "\n" into "\r\n": a "\r\n" left in the message would come out as
// "\r\r\n". A lone "\r" disappears without leaving a line break, so "a\rb" becomes "ab". Any
// version the caller filled in is overwritten.
reporteFeedback limpiarReporte(reporteFeedback r) {
    r.mensaje = trimSpace(replaceAll(r.mensaje, "\r", ""));
    r.version = std::string(kVersion);
    return r;
}

// Length is counted in letters, not bytes, so "ñ" counts as 1 although UTF-8 stores it in two
// bytes. A message of 1200 letters passes and one of 1201 does not. The message is not trimmed
// here: three spaces count as 3, and only after limpiarReporte do they become an empty message
// that is refused.
bool reporteValido(const reporteFeedback& r) {
    size_t n = runeCount(r.mensaje);
    return entre(areasFeedback(), r.area) && entre(tiposFeedback(), r.tipo) && n >= 1 && n <= kMaxMensajeFeedback;
}

// Mail programs show a "+" in a mailto link as a plus sign, so spaces have to be written as "%20".
// For example "a b+c" is first escaped to "a+b%2Bc" and then becomes "a%20b%2Bc"; the real plus
// sign is already "%2B" and is not touched.
std::string codificarCorreo(std::string_view s) {
    // Go's query escaping leaves a plus sign only where a space was.
    return replaceAll(queryEscape(s), "+", "%20");
}

borradorFeedback borrador(const reporteFeedback& r, std::string_view direccion) {
    std::string asunto = "[Feedback Tolvane] " + r.area + " · " + r.tipo;
    // Line breaks in a mailto body are written as CR LF, which is encoded as "%0D%0A". The
    // replacement expects a message without carriage returns, as limpiarReporte leaves it.
    std::string cuerpo = "Función: " + r.area + "\r\nTipo: " + r.tipo + "\r\nVersión: " + r.version + "\r\n\r\n" +
                         replaceAll(r.mensaje, "\n", "\r\n");
    borradorFeedback b;
    // Only the subject and the body are encoded; the address goes in as given, so it must already
    // be fit for a link. Encoding lengthens the text, with "ó" growing from two bytes to the six
    // of "%C3%B3", and the link is not cut to kMaxEnlaceCorreo here.
    b.enlace = "mailto:" + std::string(direccion) + "?subject=" + codificarCorreo(asunto) +
               "&body=" + codificarCorreo(cuerpo);
    b.texto = "Para: " + std::string(direccion) + "\nAsunto: " + asunto + "\n\n" + cuerpo;
    return b;
}

Result<void> enviarFeedback(const Context& ctx, Cuenta& cuenta, const reporteFeedback& r) {
    // pedirConSesion sets no overall limit of its own, so this derived context is what bounds the
    // exchange, the reading of the body included. The caller's ctx can still end it sooner.
    auto [corto, cancelar] = withTimeout(ctx, kEsperaFeedback);
    // Cancels the derived context on every way out, including the early returns hidden inside TRY.
    CancelOnExit alSalir{cancelar};
    auto cuerpo = TRY(encodeValue(r));
    // An answer with a refusing status still arrives here as an open answer, except a 401, which
    // removes the sign-in. That is why the status is examined below and success of this call alone
    // proves nothing.
    auto resp = TRY(cuenta.pedirConSesion(corto, "POST", kRutaFeedback, cuerpo, "application/json"));
    // The body has to be read before the answer is closed. A failed read is kept in texto and not
    // returned yet, so that it cannot hide a 429.
    auto texto = resp->leerHasta(kMaxRespuestaCuenta);
    int estado = resp->estado();
    resp->cerrar();
    if (estado == 429) {
        Error e("el servicio pidió esperar antes de otro reporte");
        // The detail lets the caller tell "wait and try later" from other failures through
        // err.as<errEstadoHTTP>(). The service's own text is not passed on, so mensaje is empty.
        e.withDetail(std::make_shared<errEstadoHTTP>(estado, ""));
        return fail(e);
    }
    if (!texto) return fail(texto.error());
    respuestaFeedback ok;
    // All three conditions must hold, and they are tested in this order, so the body is decoded
    // only for a 200. A 204, a 200 with a body that is not JSON, and a 200 carrying {"ok":false}
    // all end in the same error, which names the status.
    if (estado != 200 || !decodeJsonInto(*texto, ok) || !ok.ok)
        return fail(Errorf("el servicio no confirmó el reporte (%d)", estado));
    return {};
}

}  // namespace studio
