/*
 * Has a local voice app speak a text and saves the sound as a temporary WAV; it can also find and
 * launch that app. vozClonada drives the speech: it lists the profiles, picks one, posts the text,
 * asks for the state until the generation ends and then downloads the audio. Its requests go
 * through voiceboxDo, which separates an app that is not running from an answer that went wrong.
 * Nothing is kept between calls, so each one reads the address and the profiles afresh.
 */
#include "voices/voicebox.h"

#include <sys/stat.h>

#include <cstdlib>

#include "base/descarga.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/httpclient.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "platform/process.h"
#include "platform/userdirs.h"

namespace studio {

namespace {

constexpr std::string_view kBasePorDefecto = "http://127.0.0.1:17493";
// Limit for listing the profiles, in seconds; the requests of a generation do not use it.
constexpr double kPerfilesSeconds = 4;
constexpr double kGenerarSeconds = 20 * 60;
// Seconds between two questions about a generation in progress.
constexpr double kEspera = 1;
constexpr size_t kDetalleTope = 200;
// An audio answer with fewer bytes than this counts as no audio, even with status 200.
constexpr size_t kAudioMinimo = 64;

// The 23 languages the app speaks.
constexpr std::string_view kIdiomasVoicebox[] = {"zh", "en", "ja", "ko", "de", "fr", "ru", "pt",
                                                 "es", "it", "he", "ar", "da", "el", "fi", "hi",
                                                 "ms", "nl", "no", "pl", "sv", "sw", "tr"};

// The profile as the app sends it.
struct perfilApp {
    // The names match the JSON keys of the app. voice_type may be empty, which VoiceboxPerfiles
    // turns into "cloned".
    std::string id, name, language, voice_type;
    int64_t sample_count = 0;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &perfilApp::id), field("name", &perfilApp::name),
                          field("language", &perfilApp::language), field("voice_type", &perfilApp::voice_type),
                          field("sample_count", &perfilApp::sample_count)};
    }
};

// A generation as the app reports it.
struct generacion {
    std::string id, status, error;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &generacion::id), field("status", &generacion::status),
                          field("error", &generacion::error)};
    }
};

std::string nombres(const std::vector<VozPerfil>& perfiles) {
    std::vector<std::string> out;
    for (const auto& p : perfiles) out.push_back(p.nombre);
    return join(out, ", ");
}

// The code must match exactly, in lower case and without a region: "pt" stays "pt", while "pt-BR"
// or an empty language becomes "es".
std::string idiomaVoicebox(std::string_view idioma) {
    for (auto code : kIdiomasVoicebox)
        if (code == idioma) return std::string(idioma);
    return "es";
}

}  // namespace

// Any value that is not an http or https address of this machine is ignored without an error and
// the default is used, so the texts to be spoken are not sent to another host by this setting.
std::string voiceboxBase() {
    const char* v = std::getenv("BRENK_VOICEBOX_URL");
    if (v) {
        std::string url = v;
        std::string scheme = toLowerASCII(url.substr(0, url.find("://")));
        std::string host = hostNameOf(url);
        if ((scheme == "http" || scheme == "https") && url.find("://") != std::string::npos &&
            (host == "127.0.0.1" || host == "localhost")) {
            while (hasSuffix(url, "/")) url.pop_back();
            return url;
        }
    }
    return std::string(kBasePorDefecto);
}

Result<VoiceboxRespuesta> voiceboxDo(const Context& ctx, std::string_view method, std::string_view path,
                                     const Json* body) {
    HttpRequest req;
    req.method = std::string(method);
    req.url = voiceboxBase() + std::string(path);
    if (body) {
        req.body = TRY(encodeJson(*body));
        req.headers.push_back({"Content-Type", "application/json"});
    }
    req.maxBody = size_t(kVoiceboxTope);
    // Remembers whether an answer had begun, which the error from send alone is not relied on to
    // tell.
    bool respondio = false;
    req.onAnswer = [&](const HttpResponse&) -> Result<void> {
        respondio = true;
        return {};
    };
    auto resp = HttpClient::shared()->send(ctx, req);
    if (!resp) {
        // The order decides what the caller learns. A failure after an answer began keeps its own
        // error, because the app is clearly running; next comes a context that was cancelled or
        // timed out; only what is left is reported as the app being closed.
        if (respondio) return fail(resp.error());
        if (auto e = ctx.err(); !e) return fail(e.error());
        return fail(Error(std::string(kVoiceboxCerrado), errVoiceboxCerrado));
    }
    return VoiceboxRespuesta{resp->status, std::move(resp->body)};
}

std::string voiceboxDetalle(std::string_view body) {
    std::string out;
    auto j = parseJson(body);
    if (j && j->is_object() && j->contains("detail") && !(*j)["detail"].is_null()) {
        const Json& d = (*j)["detail"];
        // A detail that is not a string, such as a list of problems, is shown as its JSON text. A
        // missing or null one falls back to the trimmed body.
        out = d.is_string() ? d.get<std::string>() : encodeJson(d).value_or("");
    } else {
        out = trimSpace(body);
    }
    // Counts letters, not bytes, so an accented letter is never cut in half.
    if (runeCount(out) > kDetalleTope) out = truncateRunes(out, kDetalleTope) + "…";
    return out;
}

Result<std::vector<VozPerfil>> VoiceboxPerfiles(const Context& ctx) {
    // The limit applies to this request alone and ends earlier if ctx does; the guard below
    // releases it on every return.
    auto [c, cancel] = withTimeout(ctx, kPerfilesSeconds);
    CancelOnExit stop{cancel};
    VoiceboxRespuesta r = TRY(voiceboxDo(c, "GET", "/profiles"));
    if (r.status != 200) return fail(Sprintf("Voicebox respondió %d: %s", r.status, voiceboxDetalle(r.body)));
    auto lista = decodeJson<std::vector<perfilApp>>(r.body);
    if (!lista)
        return fail("Voicebox respondió algo que no se pudo leer; revisa que sea la versión 0.7.3 o una posterior");
    std::vector<VozPerfil> out;
    for (const auto& p : *lista)
        out.push_back(VozPerfil{p.id, p.name, p.language, p.voice_type.empty() ? "cloned" : p.voice_type,
                                p.sample_count});
    return out;
}

// Takes the first profile, in the given order, whose id or name matches, so of two with the same
// name the earlier one wins. A wanted text of only spaces counts as none.
Result<VozPerfil> elegirPerfil(const std::vector<VozPerfil>& perfiles, std::string_view wantedDado) {
    std::string wanted = trimSpace(wantedDado);
    if (!wanted.empty())
        for (const auto& p : perfiles)
            if (p.id == wanted || equalFold(p.nombre, wanted)) return p;
    // Tested after the search and before the other refusals, so that an app without voices gives
    // advice to create one instead of an empty list of names.
    if (perfiles.empty()) return fail("Voicebox está abierto pero no tiene ninguna voz; crea tu voz allí primero");
    if (!wanted.empty())
        return fail(Sprintf("Voicebox no tiene una voz llamada «%s». Las que hay: %s", wanted, nombres(perfiles)));
    const VozPerfil* clonada = nullptr;
    int n = 0;
    for (const auto& p : perfiles)
        if (p.tipo == "cloned") {
            clonada = &p;
            n++;
        }
    // Picks by itself only when there is no doubt: one cloned voice among several of other types
    // is taken, while none or two cloned ones make the caller choose from the list.
    if (n == 1) return *clonada;
    return fail(Sprintf("di cuál voz de Voicebox usar. Las que hay: %s", nombres(perfiles)));
}

// The caller receives the path of a new file in the hidden tmp folder and has to remove it when
// done, as nothing here does.
Result<VozClonadaHecha> vozClonada(Core& core, const Context& ctx, std::string_view wanted, std::string_view texto,
                                   Clock& clock) {
    auto perfiles = TRY(VoiceboxPerfiles(ctx));
    VozPerfil perfil = TRY(elegirPerfil(perfiles, wanted));
    Json pedido{{"profile_id", perfil.id},
                {"text", texto},
                {"language", idiomaVoicebox(perfil.idioma)},
                {"require_downloaded", true}};
    VoiceboxRespuesta r = TRY(voiceboxDo(ctx, "POST", "/generate", &pedido));
    // Handled before the body is read as a generation, so the user is told how to get the model
    // and not just shown a rejected request.
    if (r.status == 409)
        return fail(Sprintf("el modelo de la voz «%s» no está descargado en Voicebox. Genera una frase desde Voicebox "
                            "con esa voz para que lo baje, y vuelve a intentar",
                            perfil.nombre));
    auto gen = decodeJson<generacion>(r.body);
    if (r.status != 200 || !gen || gen->id.empty())
        return fail(Sprintf("Voicebox no aceptó el pedido (%d): %s", r.status, voiceboxDetalle(r.body)));
    // The 20 minutes count from the moment the request was accepted, not from the start of the
    // call.
    const double limite = clock.now() + kGenerarSeconds;
    for (;;) {
        // The state is looked at before any wait, so a generation that is already complete in the
        // first answer is fetched at once. A status other than "completed" or "failed" means it is
        // still going on.
        if (gen->status == "completed") {
            VoiceboxRespuesta audio = TRY(voiceboxDo(ctx, "GET", "/audio/" + pathEscape(gen->id)));
            if (audio.status != 200 || audio.body.size() < kAudioMinimo)
                return fail(Sprintf("Voicebox generó la voz pero no entregó el audio (%d)", audio.status));
            std::string tmp = core.WS.Hidden("tmp");
            TRY(mkdirAll(tmp, 0755));
            // The random part keeps simultaneous generations from writing to the same file.
            std::string path = pathJoin(tmp, "voz-clonada-" + randHex(4) + ".wav");
            TRY(writeFile(path, audio.body, 0644));
            return VozClonadaHecha{path, perfil};
        }
        if (gen->status == "failed") {
            std::string porque = trimSpace(gen->error);
            return fail(Sprintf("Voicebox no pudo generar la voz: %s", porque.empty() ? "no dijo por qué" : porque));
        }
        double siguiente = clock.now() + kEspera;
        // Stops before a wait that would pass the limit: accepted at 100 s, the limit is 1300, and
        // at 1299.5 the next question would fall at 1300.5, so it gives up there.
        if (siguiente > limite || !clock.sleepUntil(ctx, siguiente))
            return fail("Voicebox tardó más de 20 minutos y se dejó de esperar; la voz puede seguir generándose allí");
        VoiceboxRespuesta h = TRY(voiceboxDo(ctx, "GET", "/history/" + pathEscape(gen->id)));
        // A status other than 200 is turned into a failed result, so that it and an unreadable
        // body end in the same refusal.
        auto nuevo = h.status == 200 ? decodeJson<generacion>(h.body) : Result<generacion>(fail(""));
        if (!nuevo)
            return fail(Sprintf("Voicebox dejó de responder por la voz (%d): %s", h.status, voiceboxDetalle(h.body)));
        gen = std::move(nuevo);
    }
}

// Lists candidates without checking that the first two exist; voiceboxPrograma does that. A base
// folder that is not absolute is skipped, since it would be resolved against the current folder of
// the process.
std::vector<std::string> voiceboxRutas() {
    std::vector<std::string> out;
    if (auto data = userDataDir(); data && pathIsAbs(*data)) out.push_back(pathJoin(*data, "Voicebox", "voicebox"));
    if (auto home = userHomeDir(); home && pathIsAbs(*home))
        out.push_back(pathJoin(*home, "Applications", "Voicebox.AppImage"));
    if (auto found = lookPath("voicebox")) out.push_back(*found);
    return out;
}

std::string voiceboxPrograma() {
    for (const auto& p : voiceboxRutas()) {
        struct stat st {};
        // stat follows links, so a link to a regular file is accepted, while a folder with the
        // expected name is passed over.
        if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return p;
    }
    return "";
}

Result<void> lanzarPrograma(const std::string& path) {
    ProcessSpec spec;
    spec.path = path;
    spec.dir = pathDir(path);
    spec.out = Output::discard();
    spec.err = Output::discard();
    spec.sesionPropia = true;
    // Started on the background context, so the end of the request that asked for it does not stop
    // the program; detach then lets it go on after p is destroyed.
    Process p = TRY(startProcess(Context::background(), std::move(spec)));
    p.detach();
    return {};
}

Result<void> VoiceboxAbrir() {
    std::string programa = voiceboxPrograma();
    if (programa.empty()) return fail("Voicebox no está instalado en este equipo");
    // Only a failure to start is reported here. Success does not mean the app answers yet, so a
    // call made right after may still find it closed.
    if (auto r = lanzarPrograma(programa); !r) return fail(Errorf("no se pudo abrir Voicebox: %w", r.error()));
    return {};
}

}  // namespace studio
