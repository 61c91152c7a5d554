/*
 * Turns provider error answers, task status words and created ids into the forms the studio uses.
 * parseAPIError and parseGoogleError read an answer into an APIError; its text() passes code,
 * message and provider to friendlyError, which looks up the Spanish table, and toError attaches
 * the APIError to the Error so that IsAPIError can find the code again. Both parsers accept a body
 * that is not JSON: they keep the HTTP status and quote the start of the body. normalizeStatus and
 * googleStatus reduce status words to queued, processing, succeeded, failed or canceled.
 */
#include "gen/apierror.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "gen/endpoints.h"

namespace studio {

namespace {

// Provider codes and their Spanish texts: Sand.AI generation codes, Sand.AI
// file-service codes, OpenRouter HTTP statuses, Google codes, the
// cancellation code and the Sand.AI frames-interface codes.
const std::unordered_map<std::string, std::string>& friendlyTable() {
    // Built on the first call and never freed, so references into it stay valid until the process
    // ends, even while other static objects are destroyed.
    static const auto* table = new std::unordered_map<std::string, std::string>{
        {"invalid_request", "Solicitud mal formada"},
        {"invalid_parameter", "Parámetro inválido o combinación no soportada"},
        {"model_not_supported", "El modelo indicado no está disponible"},
        {"content_policy_violation", "El contenido no pasó la moderación"},
        {"invalid_image", "Imagen inválida (formato o dimensiones)"},
        {"image_too_large", "La imagen supera el tamaño permitido"},
        {"image_unavailable", "No se pudo leer la imagen"},
        {"invalid_media_url", "URL de video/audio inválida"},
        {"media_unavailable", "No se pudo leer el video/audio"},
        {"insufficient_credits", "Saldo insuficiente en tu cuenta de Sand.AI"},
        {"invalid_api_key", "API key inválida o ausente"},
        {"organization_banned", "La organización está suspendida"},
        {"permission_denied", "Tu organización no tiene acceso a este modelo"},
        {"asset_not_found", "Archivo de referencia no encontrado en Sand.AI"},
        {"generation_not_found", "Generación no encontrada"},
        {"rate_limit_exceeded", "Demasiadas solicitudes; espera un momento"},
        {"internal_error", "Error interno de Sand.AI"},
        {"service_unavailable", "Servicio de Sand.AI no disponible temporalmente"},
        {"generation_failed", "La generación falló"},
        {"generation_timeout", "La generación tardó demasiado y se canceló"},
        {"expired", "La tarea expiró"},
        {"00001", "API key inválida o ausente"},
        {"00002", "Organización suspendida o sin acceso al archivo"},
        {"00003", "Archivo rechazado (formato de envío o moderación de imagen)"},
        {"00005", "Archivo no encontrado"},
        {"00006", "Error del servicio de archivos de Sand.AI"},
        {"00009", "Demasiadas subidas; espera un momento"},
        {"00200", "Extensión de archivo no soportada"},
        {"00202", "Archivo vacío, ilegible, o con dimensiones/duración inválidas"},
        {"00204", "El archivo supera el tamaño máximo"},
        {"400", "OpenRouter rechazó los parámetros"},
        {"401", "API key de OpenRouter inválida o ausente"},
        {"402", "Saldo insuficiente en OpenRouter: recarga créditos en " + std::string(kOpenRouterCreditsURL)},
        {"403", "OpenRouter bloqueó la solicitud (moderación o permisos)"},
        {"408", "OpenRouter tardó demasiado en responder"},
        {"429", "Demasiadas solicitudes a OpenRouter; espera un momento"},
        {"502", "El proveedor del modelo no respondió"},
        {"503", "No hay proveedor disponible para ese modelo ahora mismo"},
        {"google_api_key",
         "Google rechazó tu API key: revísala en Ajustes (se crea en " + std::string(kGoogleAPIKeyURL) + ")"},
        {"google_invalid_argument", "Google rechazó los parámetros"},
        {"google_failed_precondition",
         "Google no habilitó este modelo para tu proyecto: activa la facturación (plan de pago) en AI Studio"},
        {"google_permission_denied", "Google denegó el acceso a este modelo con tu API key"},
        {"google_resource_exhausted",
         "Llegaste al límite de uso o de saldo en Google; espera un momento o revisa tu facturación en AI Studio"},
        {"google_not_found", "Google no encontró ese modelo o esa generación"},
        {"google_unavailable", "Google no está disponible ahora mismo; prueba en unos minutos"},
        {"google_internal", "Error interno de Google"},
        {"google_deadline_exceeded", "Google tardó demasiado en responder"},
        {"canceled", "La generación se canceló"},
        {"InvalidParameter", "Parámetro inválido"},
        {"RateLimitExceeded", "Demasiadas solicitudes; espera un momento"},
        {"AuthenticationError", "API key inválida o ausente"},
        {"InsufficientCredits", "Saldo insuficiente en tu cuenta de Sand.AI"},
        {"ContentPolicyViolation", "El contenido no pasó la moderación"},
        {"InputImageSensitiveContentDetected", "La imagen no pasó la moderación"},
    };
    return *table;
}

// The rows that speak of one provider by name: its HTTP statuses and its own
// codes. Another provider's error with such a code reads without them.
std::string_view rowProvider(std::string_view code) {
    if (hasPrefix(code, "google_")) return "google";
    // Three digits are read as an HTTP status: "402" belongs to openrouter, while the five-digit
    // "00001" falls through to "" and may serve any provider.
    if (code.size() == 3 && code.find_first_not_of("0123456789") == std::string_view::npos) return "openrouter";
    return "";
}

// Retry-After as a whole number of seconds above 0 at its start; other forms are ignored.
double retryAfter(const HttpHeaders& headers) {
    std::string v = headerValue(headers, "Retry-After");
    double secs = 0;
    size_t digits = 0;
    for (char c : v) {
        // "120" gives 120 and "1.5" gives 1; a date starts with a letter and gives 0.
        if (c < '0' || c > '9') break;
        if (++digits > 12) return 0;  // no sensible wait is that long
        secs = secs * 10 + (c - '0');
    }
    return secs > 0 ? secs : 0;
}

// obj must be a JSON object. A key that is absent or holds another type reads as "".
std::string stringOr(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return "";
    return it->get<std::string>();
}

// An absent key reads as null, which anyToString turns into "".
Json valueOr(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? Json(nullptr) : *it;
}

struct GoogleDetail {
    std::string reason;
    static constexpr auto jsonFields() { return std::tuple{field("reason", &GoogleDetail::reason)}; }
};

struct GoogleErrorBody {
    Json code;
    std::string message;
    std::string status;
    std::vector<GoogleDetail> details;
    static constexpr auto jsonFields() {
        return std::tuple{field("code", &GoogleErrorBody::code), field("message", &GoogleErrorBody::message),
                          field("status", &GoogleErrorBody::status), field("details", &GoogleErrorBody::details)};
    }
};

struct GoogleErrorAnswer {
    // Stays empty when the answer has no "error"; parseGoogleError then works from the HTTP
    // status.
    std::optional<GoogleErrorBody> error;
    static constexpr auto jsonFields() { return std::tuple{field("error", &GoogleErrorAnswer::error)}; }
};

struct CreatedAnswer {
    JsonNumber id;
    static constexpr auto jsonFields() { return std::tuple{field("id", &CreatedAnswer::id)}; }
};

}  // namespace

// Prefers the table's row, with the provider's message after a dash; then the message alone; then
// the bare code. A row owned by another provider is passed over, so code "402" from google without
// a message reads "Error 402" and not the OpenRouter credits text. An empty provider accepts any
// row.
std::string friendlyError(std::string_view code, std::string_view message, std::string_view provider) {
    const auto& table = friendlyTable();
    auto it = table.find(std::string(code));
    std::string_view owner = rowProvider(code);
    if (it != table.end() && (provider.empty() || owner.empty() || owner == provider)) {
        // A message that equals the row apart from case would say the same thing twice.
        if (message.empty() || equalFold(message, it->second)) return it->second;
        return it->second + " — " + std::string(message);
    }
    if (!message.empty()) return std::string(message);
    if (!code.empty()) return "Error " + std::string(code);
    return "Error desconocido";
}

std::string APIError::text() const {
    std::string s = friendlyError(Code, Message, Provider);
    // Param comes before Details: "seed" adds " (seed)" and no detail is shown.
    if (!Param.empty()) return s + " (" + Param + ")";
    for (const auto& [k, v] : Details) {
        // The ids are passed over, and the first other entry ends the loop, so at most one detail
        // is added.
        if (k == "generation_id" || k == "asset_id" || k == "assetId") continue;
        return s + Sprintf(" (%s: %s)", k, v);
    }
    return s;
}

Error APIError::toError() const {
    Error e(text());
    // Attaches a copy, since the Error may outlive this object.
    e.withDetail(std::make_shared<APIError>(*this));
    return e;
}

// Builds a 401 error without an answer from a provider, in the same shape as a parsed one, so
// text() and IsAPIError treat both alike.
Error sinClave(std::string provider, std::string code, std::string message) {
    APIError e;
    e.Provider = std::move(provider);
    e.Status = 401;
    e.Code = std::move(code);
    e.Message = std::move(message);
    return e.toError();
}

bool IsAPIError(const Error& err, std::string_view code) {
    // Null when err carries no APIError; the result is then false for any code.
    const APIError* ae = err.as<APIError>();
    return ae && equalFold(ae->Code, code);
}

// Reads two shapes: an "error" object with code, message and param, or code, message and details
// at the top level. Provider is left empty here, which lets friendlyError use any provider's rows
// unless the caller sets it.
APIError parseAPIError(int status, const HttpHeaders& headers, std::string_view body) {
    APIError e;
    e.Status = status;
    e.RetryAfter = retryAfter(headers);
    auto doc = parseJsonNumbers(body);
    if (doc && doc->is_object()) {
        const Json& o = *doc;
        auto inner = o.find("error");
        // An "error" that is not an object, such as a plain string, leads to the top-level fields
        // instead.
        if (inner != o.end() && inner->is_object()) {
            e.Code = anyToString(valueOr(*inner, "code"));
            e.Message = stringOr(*inner, "message");
            e.Param = stringOr(*inner, "param");
        } else {
            e.Code = anyToString(valueOr(o, "code"));
            e.Message = stringOr(o, "message");
            auto details = o.find("details");
            if (details != o.end() && details->is_object()) {
                for (auto it = details->begin(); it != details->end(); ++it) {
                    e.Details[it.key()] = anyToString(it.value());
                }
                auto g = e.Details.find("generation_id");
                if (g != e.Details.end()) e.GenerationID = g->second;
            }
        }
    }
    // With neither code nor message, the status and the start of the body are shown, as in "HTTP
    // 502: Bad Gateway".
    if (e.Code.empty() && e.Message.empty()) {
        e.Message = Sprintf("HTTP %d: %s", status, answerExcerpt(trimSpace(body)));
    }
    return e;
}

// Builds the code from Google's status word, lowered and prefixed to match the table:
// "RESOURCE_EXHAUSTED" becomes "google_resource_exhausted". Key problems are folded into
// "google_api_key" afterwards, whatever word came with them.
APIError parseGoogleError(int status, const HttpHeaders& headers, std::string_view body) {
    APIError e;
    e.Provider = "google";
    e.Status = status;
    e.RetryAfter = retryAfter(headers);
    GoogleErrorBody g;
    GoogleErrorAnswer answer;
    // A body that does not decode leaves g empty, and the code then comes from the HTTP status.
    if (decodeJsonInto(body, answer) && answer.error) g = *answer.error;

    // Without a word the number stands in: 503 gives "google_503".
    std::string word = !trimSpace(g.status).empty() ? g.status : std::to_string(status);
    e.Code = "google_" + toLower(word);
    e.Message = g.message;
    std::string reason;
    for (const auto& d : g.details) {
        // The last detail with a reason wins.
        if (!d.reason.empty()) reason = d.reason;
    }
    std::string lower = toLower(g.message);
    // A bad key can arrive under another HTTP status, so the reason and the message are checked as
    // well and the status is set to 401. With the message cleared, text() shows the table's advice
    // alone.
    if (reason == "API_KEY_INVALID" || contains(lower, "api key not valid") || contains(lower, "api key expired")) {
        e.Status = 401;
        e.Code = "google_api_key";
        e.Message.clear();
    } else if (status == 401) {
        // Any other 401 keeps Google's message, which friendlyError adds after the row.
        e.Code = "google_api_key";
    }
    // True only when the code was made from the number and no message came, so the excerpt is the
    // one clue left.
    if (e.Message.empty() && e.Code == "google_" + std::to_string(status)) {
        e.Message = Sprintf("HTTP %d: %s", status, answerExcerpt(trimSpace(body)));
    }
    return e;
}

// Strings come back as they are and numbers by their own literal, so a code reads the same whether
// sent as 402 or "402". Other values are written as JSON with sorted keys, which keeps the text
// independent of key order.
std::string anyToString(const Json& v) {
    if (v.is_null()) return "";
    if (v.is_string()) return v.get<std::string>();
    if (auto lit = jsonNumberText(v)) return std::string(*lit);
    auto s = encodeJson(sortedKeys(v));
    if (!s) return "";
    return trim(*s, "\"");
}

// Folds synonyms into five words. An empty word counts as queued and an unknown one as processing,
// so a word not listed here is not taken for the end of a task.
std::string normalizeStatus(std::string_view word) {
    std::string w = toLower(trimSpace(word));
    if (w.empty()) return "queued";
    if (w == "queued" || w == "pending" || w == "submitted") return "queued";
    if (w == "running" || w == "processing" || w == "in_progress") return "processing";
    if (w == "success" || w == "succeeded" || w == "completed") return "succeeded";
    if (w == "failed" || w == "error" || w == "expired") return "failed";
    if (w == "canceled" || w == "cancelled") return "canceled";
    return "processing";
}

// Differs from normalizeStatus in that an empty word is processing, not queued, and "incomplete"
// is failed. Words not listed here go on to normalizeStatus, so "expired" still ends as failed.
std::string googleStatus(std::string_view word) {
    std::string w = toLower(word);
    if (w == "completed") return "succeeded";
    if (w == "failed" || w == "incomplete") return "failed";
    if (w == "canceled" || w == "cancelled") return "canceled";
    if (w.empty() || w == "in_progress" || w == "requires_action" || w == "requires_continuation") return "processing";
    return normalizeStatus(word);
}

std::optional<std::string> readCreatedID(std::string_view body) {
    auto doc = parseJsonNumbers(body);
    if (!doc) return std::nullopt;
    CreatedAnswer a;
    // A body that does not fit and an empty id both count as no id.
    if (!fromJson(*doc, a) || a.id.text.empty()) return std::nullopt;
    return a.id.text;
}

Result<std::string> parseID(std::string_view body) {
    if (auto id = readCreatedID(body)) return *id;
    // The error quotes the body, cut to length, so the unexpected answer can be seen.
    return fail(Sprintf("respuesta inesperada: %s", answerExcerpt(body)));
}

std::string answerExcerpt(std::string_view body) {
    // Counts runes and not bytes, so the cut does not split a UTF-8 character: 200 runes come back
    // whole, 201 become the first 200 and an ellipsis.
    if (runeCount(body) <= 200) return std::string(body);
    return truncateRunes(body, 200) + "…";
}

}  // namespace studio
