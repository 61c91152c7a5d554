#include "server/server_voces.h"

#include <tuple>

#include "base/json.h"
#include "core/core.h"
#include "project/library.h"
#include "server/helpers.h"
#include "server/http.h"
#include "server/server.h"
#include "voices/chatterbox.h"
#include "voices/muestras.h"
#include "voices/voicebox.h"

namespace studio {

namespace {

constexpr double kMinFuente = 8;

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
        for (auto& it : TRY(library.List(ctx, folder)))
            if ((it.kind == "audio" || it.hasAudio) && it.duration >= kMinFuente) out.push_back(std::move(it));
    }
    return out;
}

void vocesFuentes(Server& s, Response& w, Request& r) {
    auto list = ChatterboxFuentes(r.context(), *s.svc().library);
    if (!list) return writeErr(w, 400, list.error());
    if (list->empty()) return writeJSON(w, 200, Json(nullptr));
    writeJSON(w, 200, *list);
}

void vozChatterboxCrear(Server& s, Response& w, Request& r) {
    muestraBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, Error("datos inválidos"));
    Core& core = *s.svc().core;
    auto voz = ChatterboxCrearVoz(core, r.context(), b.nombre, b.archivo, b.permiso, b.desde);
    if (!voz) return writeErr(w, 400, voz.error());
    writeJSON(w, 200, Json{{"voz", *voz}, {"chatterbox", ChatterboxEstado(core, s.svc().fixes)}});
}

void voiceboxAbrir(Server&, Response& w, Request&) {
    if (auto r = VoiceboxAbrir(); !r) return writeErr(w, 400, r.error());
    writeJSON(w, 200, Json{{"ok", true}});
}

}  // namespace studio
