/*
 * Carries one tool call to the desktop program over the permanent link and describes the tools the
 * link offers. SolicitarChat reads the key, builds the plain request, seals it, posts it and opens
 * the reply with the same channel and the request's digest. CatalogoChat turns both tool tables
 * into the chat client's format through descripcion.
 */
#include "agents/enlace_cliente.h"

#include <ctime>

#include "agents/chat.h"
#include "base/digest.h"
#include "base/gofmt.h"
#include "base/httpclient.h"
#include "core/canal_chat.h"

namespace studio {

namespace {

constexpr size_t kRespuestaMax = 67108864;
constexpr double kLimite = 600;

constexpr std::string_view kNarrar =
    "Crea un WAV en Audios tras la aprobación en Tolvane. La voz predeterminada es Sebastián (Venezuela) de "
    "Edge-TTS. Consulta voces. Para montar el resultado usa proyecto_ops con add_audio.";

const HttpClient& cliente() {
    static const HttpClient c(kLimite);
    return c;
}

Json descripcion(const mcpTool& t) {
    Json schema = t.schema();
    schema["additionalProperties"] = false;
    Json o = Json::object();
    o["name"] = t.name;
    o["title"] = t.title;
    o["description"] = t.name == "narrar" ? std::string(kNarrar) : t.description;
    o["inputSchema"] = std::move(schema);
    o["annotations"] = Json{{"readOnlyHint", t.readOnly}};
    return o;
}

}  // namespace

Result<SolicitudChat> SolicitarChat(const Context& ctx, const std::string& address, const std::string& keyFile,
                                    const std::string& tool, const std::map<std::string, std::string>& args) {
    auto canal = leerCanal(keyFile);
    if (!canal) return fail(std::string("Abre Tolvane y pulsa Conectar en Ajustes → RaviDOR."));
    // Written by hand so that every argument travels exactly as the chat client wrote it.
    std::string plain = "{\"Args\":{";
    bool first = true;
    for (const auto& [name, raw] : args) {
        // The raw text is pasted in unquoted below, so it must parse as JSON first or it would
        // break the whole request. An argument id with the raw text "p1" becomes "id":"p1" inside
        // Args.
        auto ok = parseJsonNumbers(raw);
        if (!ok) return fail(Errorf("el argumento %s no es JSON: %w", name, ok.error()));
        if (!first) plain += ',';
        first = false;
        plain += jsonQuote(name);
        plain += ':';
        plain += raw;
    }
    plain += "},\"Hora\":" + std::to_string(int64_t(std::time(nullptr))) + ",\"Nombre\":" + jsonQuote(tool) + "}";
    std::string sealed = canal->seal(plain, kEtiquetaEnlace);
    // Taken from the exact bytes that are sent, since open needs it together with the reply.
    std::string digest = sha256Sum(sealed);

    HttpRequest req{.method = "POST", .url = address, .body = sealed};
    req.headers.push_back({"Content-Type", "application/octet-stream"});
    req.maxBody = kRespuestaMax;
    req.followRedirects = false;
    req.noProxy = true;
    auto resp = cliente().send(ctx, req);
    auto noLlega = [] { return fail(std::string(kAbreCopiaVinculada)); };
    // A network failure, another status and a cut reply end in the same sentence as a reply that
    // does not open.
    if (!resp || resp->status != 200 || resp->truncated) return noLlega();
    auto opened = canal->open(resp->body, digest);
    if (!opened) return noLlega();
    RespuestaChat reply;
    if (!decodeJsonInto(*opened, reply)) return noLlega();
    // A failure of the tool itself is still a successful Result; its text travels in error.
    return SolicitudChat{std::move(reply.Contenido), std::move(reply.Error)};
}

std::vector<Json> CatalogoChat() {
    std::vector<Json> out;
    for (const mcpTool& t : mcpTools()) out.push_back(descripcion(t));
    for (const mcpTool& t : herramientasChat()) out.push_back(descripcion(t));
    return out;
}

}  // namespace studio
