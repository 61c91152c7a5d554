// The dictionary of the window's language, served as a script that the page
// loads in its head before anything is drawn.
#include "base/json.h"
#include "core/core.h"
#include "core/idioma.h"
#include "server/server.h"

namespace studio {

void idiomaTextos(Server& s, Response& w, Request&) {
    const Servicios& svc = s.svc();
    std::string code = svc.core ? svc.core->Idioma() : elegirIdioma("");
    Json obj = Json::object();
    obj["idioma"] = code;
    if (code != "es") {
        Diccionarios& dics = svc.diccionarios ? *svc.diccionarios : diccionarios();
        auto dic = dics.cargar(code);
        if (!dic) {
            httpError(w, dic.error().text(), 500);
            return;
        }
        obj["patrones"] = toJson(dic->patrones);
        obj["textos"] = toJson(dic->textos);
    }
    // Keys in byte order at every level, "<", ">", "&" and the two line
    // separators escaped, so the text can stand inside a script.
    auto json = encodeJson(sortedKeys(obj));
    if (!json) {
        httpError(w, json.error().text(), 500);
        return;
    }
    w.setHeader("Content-Type", "text/javascript; charset=utf-8");
    w.setHeader("Cache-Control", "no-store");
    w.writeHeader(200);
    w.write("// El diccionario de la ventana (idioma). Lo usa js/idioma.js.\n");
    w.write("window.BRENK_IDIOMA = " + *json + ";\n");
}

}  // namespace studio
