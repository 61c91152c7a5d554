/*
 * Serves the voice catalogue, narration and previews, and makes a voice for the local engine from
 * a recording. The handlers decode the request, call the voice or library code and answer JSON,
 * except that a preview answers the audio bytes themselves. Narration runs under a context of its
 * own with a deadline, while a preview stays tied to its request.
 */
#include "server/server_voces.h"

#include <tuple>

#include "base/json.h"
#include "core/core.h"
#include "http/helpers.h"
#include "http/http.h"
#include "project/library.h"
#include "server/server.h"
#include "voices/chatterbox.h"
#include "voices/muestras.h"
#include "voices/narracion.h"
#include "voices/voicebox.h"

namespace studio {

namespace {

// In seconds; a recording of exactly 8 is long enough.
constexpr double kMinFuente = 8;
// A narration goes on when the window stops waiting, for this long at most.
constexpr double kNarrarSeconds = 25 * 60;
// A preview's time on top of the request's own.
constexpr double kMuestraSeconds = 180;

struct narrarBody {
    std::string texto, nombre, voz, velocidad;
    static constexpr auto jsonFields() {
        return std::tuple{field("texto", &narrarBody::texto), field("nombre", &narrarBody::nombre),
                          field("voz", &narrarBody::voz), field("velocidad", &narrarBody::velocidad)};
    }
};

// The one voice of a preview request: an object with the single text member
// voz and nothing after it.
Result<std::string> vozPedida(std::string_view body) {
    // A body of exactly 1024 bytes still passes and one of 1025 is refused before parsing. The
    // errors can stay empty because muestraVoz answers one fixed message for every failure here.
    if (body.size() > kMuestraCuerpo) return fail("");
    Json j = TRY(parseJson(body));
    // The count of members refuses extras: {"voz":"a","x":1} fails here, and so does {"voz":5}.
    if (!j.is_object() || j.size() != 1 || !j.contains("voz") || !j["voz"].is_string()) return fail("");
    return j["voz"].get<std::string>();
}

struct muestraBody {
    std::string nombre, archivo;
    double desde = 0;
    bool permiso = false;
    static constexpr auto jsonFields() {
        return std::tuple{field("nombre", &muestraBody::nombre), field("archivo", &muestraBody::archivo),
                          field("desde", &muestraBody::desde), field("permiso", &muestraBody::permiso)};
    }
};

}  // namespace

Result<std::vector<MediaItem>> ChatterboxFuentes(const Context& ctx, Library& library) {
    std::vector<MediaItem> out;
    for (const char* folder : {"grabaciones", "audios", "importados"}) {
        // TRY leaves at the first folder that can't be listed, so the caller gets an error and not
        // a partial list.
        for (auto& it : TRY(library.List(ctx, folder)))
            if ((it.kind == "audio" || it.hasAudio) && it.duration >= kMinFuente) out.push_back(std::move(it));
    }
    return out;
}

void vocesFuentes(Server& s, Response& w, Request& r) {
    auto list = ChatterboxFuentes(r.context(), *s.svc().library);
    if (!list) return writeErr(w, 400, list.error());
    // No sources is answered as null, not as an empty array, so the reader of this route has to
    // accept both shapes.
    if (list->empty()) return writeJSON(w, 200, Json(nullptr));
    writeJSON(w, 200, *list);
}

void vozChatterboxCrear(Server& s, Response& w, Request& r) {
    muestraBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, Error("datos inválidos"));
    Core& core = *s.svc().core;
    auto voz = ChatterboxCrearVoz(core, r.context(), b.nombre, b.archivo, b.permiso, b.desde);
    if (!voz) return writeErr(w, 400, voz.error());
    // The engine's state is read after the voice was made and travels in the same answer.
    writeJSON(w, 200, Json{{"voz", *voz}, {"chatterbox", ChatterboxEstado(core, s.svc().fixes)}});
}

void voces(Server& s, Response& w, Request& r) {
    writeJSON(w, 200, Voces(*s.svc().narrador, r.context()));
}

void narrar(Server& s, Response& w, Request& r) {
    narrarBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, Error("datos inválidos"));
    // Not the request's context: a narration goes on when the window stops
    // waiting (request contexts carry no values to keep).
    auto [ctx, cancel] = withTimeout(Context::background(), kNarrarSeconds);
    // Declared before the work starts, so that it covers the failure return as well as the normal
    // one.
    CancelOnExit stop{cancel};
    auto n = NarrateVoz(*s.svc().narrador, ctx, b.texto, b.nombre, b.voz, b.velocidad);
    if (!n) return writeErr(w, 400, n.error());
    writeJSON(w, 200, Json{{"archivo", n->archivo}, {"duracion", n->duracion}, {"voz", n->voz}, {"aviso", n->aviso}});
}

void muestraVoz(Server& s, Response& w, Request& r) {
    // The limit lies one byte above kMuestraCuerpo, so a longer body arrives with 1025 bytes and
    // is refused by vozPedida instead of being parsed as a cut text.
    auto body = r.readUpTo(r.bodyLimit());
    auto voz = body ? vozPedida(*body) : Result<std::string>(fail(""));
    if (!voz) return writeErr(w, 400, Error("solicitud de muestra inválida"));
    // Derived from the request's context, unlike in narrar: a preview ends with the request that
    // asked for it.
    auto [ctx, cancel] = withTimeout(r.context(), kMuestraSeconds);
    CancelOnExit stop{cancel};
    auto audio = audioMuestra(*s.svc().narrador, ctx, *voz);
    if (!audio) return writeErr(w, 400, audio.error());
    // The headers have to be set before writeHeader sends them, and the audio is already complete
    // here, so a failure could still be answered 400 above.
    w.setHeader("Content-Type", audio->tipo);
    w.setHeader("Cache-Control", "no-store");
    w.writeHeader(200);
    w.write(audio->bytes);
}

void voiceboxAbrir(Server&, Response& w, Request&) {
    if (auto r = VoiceboxAbrir(); !r) return writeErr(w, 400, r.error());
    writeJSON(w, 200, Json{{"ok", true}});
}

}  // namespace studio
