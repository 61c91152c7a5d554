/*
 * Turns a project held in memory into a short list of labelled lines, looking up the component
 * manifest in each layer's folder. The layers' lines are gathered aside first, because a layer may
 * still settle the style, whose line goes before theirs. Clip counts come next and the cap last.
 */
#include "project/receta.h"

#include "base/gofmt.h"
#include "base/strings.h"
#include "project/componente_capas.h"
#include "project/componentes.h"
#include "project/layers.h"
#include "project/projects.h"

namespace studio {

Receta Projects::recetaDeProyecto(const Project& p) const {
    Receta r;
    r.estilo = p.estilo;
    std::vector<RecetaPar> capas;
    for (const auto& capa : p.layers) {
        std::string etiqueta;
        std::vector<std::string> detalles;
        std::optional<ComponenteDef> def;
        std::optional<compManifest> m;
        // A folder or manifest that gives nothing leaves m empty, and the layer counts as a plain
        // one.
        if (auto dir = layerDir(*this, capa.dir)) m = leerCompManifest(*dir);
        if (m) {
            def = componenteDef(m->componente);
            if (def) etiqueta = def->nombre;
            if (!m->estilo.nombre.empty()) {
                detalles.push_back("estilo «" + m->estilo.nombre + "»");
                if (r.estilo.empty()) r.estilo = m->estilo.nombre;
            }
        }
        if (capa.plano == "detras") {
            detalles.push_back("detrás de la persona");
            r.detras = true;
        }
        if (def && def->tipo == "dinamico") r.dinamicos = true;
        if (etiqueta.empty()) {
            // A layer with no component name gets a line only when it stands behind the person.
            if (capa.plano != "detras") continue;
            etiqueta = "Capa animada";
        }
        capas.push_back({etiqueta, detalles.empty() ? "con sus ajustes de siempre" : join(detalles, ", ")});
    }
    if (p.width > 0 && p.height > 0)
        r.lineas.push_back({"Formato", Sprintf("%s, %d × %d", p.width < p.height ? "Vertical" : "Horizontal",
                                               p.width, p.height)});
    if (!r.estilo.empty()) r.lineas.push_back({"Estilo", r.estilo});
    r.lineas.insert(r.lineas.end(), capas.begin(), capas.end());
    int64_t rampas = 0, escenas = 0;
    for (const auto& c : p.clips) {
        // A ramp from 2 to 2 changes no speed and is not counted.
        if (c.rampa && c.rampa->de != c.rampa->a) rampas++;
        if (c.escena && !trimSpace(c.escena->tipo).empty()) escenas++;
    }
    if (rampas > 0) r.lineas.push_back({"Velocidad", Sprintf("rampa en %d clip%s", rampas, rampas == 1 ? "" : "s")});
    if (escenas > 0) r.lineas.push_back({"Escenas", Sprintf("%d", escenas)});
    // The cut falls on the end: format, style and 30 layers keep 22 layers and lose the speed and
    // scene lines.
    if (r.lineas.size() > kMaxLineasReceta) r.lineas.resize(kMaxLineasReceta);
    return r;
}

}  // namespace studio
