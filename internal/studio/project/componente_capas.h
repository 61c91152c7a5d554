#pragma once
// Component layers: an animated layer whose folder carries everything one
// component needs to be drawn (the component page, the style engine, a
// private copy of its style, its texts and a manifest), how such layers are
// added, duplicated and refreshed, and the state of each one.
//
//   capas/titulo-hola/
//     index.html  motor.js      the page and the engine, copied
//     estilo/                   the style's files, copied
//     content.json              {"componente": "titulo", "titulo": "Hola"}
//     brenk.json                the manifest (compManifest)
//     material/                 galleries only
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "project/componentes.h"
#include "project/project.h"
#include "styles/estilos.h"

namespace studio {

class Projects;

// A request to add one component.
struct ComponenteInput {
    std::string tipo;  // a type key or any name componenteDef resolves
    Textos textos;
    std::string estilo;  // empty: the project's style
    std::optional<double> from, to;
    std::string track;
    std::string nombre;  // empty: named after its texts
    std::string plano;   // "encima", "detras" or empty

    static constexpr auto jsonFields() {
        return std::tuple{field("tipo", &ComponenteInput::tipo),     field("textos", &ComponenteInput::textos),
                          field("estilo", &ComponenteInput::estilo, kOmitEmpty),
                          field("from", &ComponenteInput::from),     field("to", &ComponenteInput::to),
                          field("track", &ComponenteInput::track, kOmitEmpty),
                          field("nombre", &ComponenteInput::nombre, kOmitEmpty),
                          field("plano", &ComponenteInput::plano, kOmitEmpty)};
    }
};

struct compEditable {
    std::string file, kind, label;
    static constexpr auto jsonFields() {
        return std::tuple{field("file", &compEditable::file), field("kind", &compEditable::kind),
                          field("label", &compEditable::label)};
    }
};

// brenk.json of a component layer.
struct compManifest {
    std::string type = "componente";
    std::string title;
    std::string componente;
    compEstiloRef estilo;
    std::vector<compEditable> editable;

    static constexpr auto jsonFields() {
        return std::tuple{field("type", &compManifest::type), field("title", &compManifest::title),
                          field("componente", &compManifest::componente), field("estilo", &compManifest::estilo),
                          field("editable", &compManifest::editable)};
    }
};

// The state of one component layer.
struct CompEstado {
    std::string capa;
    std::string tipo;
    Textos textos;
    std::string estilo;
    std::string estiloNombre;
    std::string version;
    std::string versionActual;
    bool desactualizado = false;
    bool sinEstilo = false;

    static constexpr auto jsonFields() {
        return std::tuple{field("capa", &CompEstado::capa),
                          field("tipo", &CompEstado::tipo),
                          field("textos", &CompEstado::textos),
                          field("estilo", &CompEstado::estilo),
                          field("estiloNombre", &CompEstado::estiloNombre),
                          field("version", &CompEstado::version),
                          field("versionActual", &CompEstado::versionActual),
                          field("desactualizado", &CompEstado::desactualizado),
                          field("sinEstilo", &CompEstado::sinEstilo, kOmitEmpty)};
    }
};

// A text without emphasis braces, each line break turned into " · ".
std::string sinMarcas(std::string_view texto);
// The layer name derived from cleaned texts: "Título: Hola".
std::string nombreComponente(const Textos& textos, const ComponenteDef& def);
// The plane a component goes on: "detras" or "" (on top).
Result<std::string> planoComponente(std::string_view plano, const Textos& textos, const ComponenteDef& def);

// A layer of p and its folder.
Result<std::pair<std::string, Layer>> capaDe(const Projects& ps, const Project& p, std::string_view id);
Result<void> escribirCompManifest(const std::string& dir, const compManifest& m);
// The manifest of a folder; nothing when the folder is no component layer.
std::optional<compManifest> leerCompManifest(const std::string& dir);
// The texts of a layer folder's content.json (text values, "componente" left
// out); empty when the file does not read.
Textos textosDeCarpeta(const std::string& dir);

// The effect component a layer draws and its variant: both empty unless the
// layer's folder is a component layer of an effect type. Reads files only.
std::pair<std::string, std::string> efectoDeCapa(const Projects& ps, const Layer& l);
// One text of a layer's content.json, trimmed; empty when there is none.
std::string textoDeCapa(const Projects& ps, std::string_view clave, const Layer& l);

// Adding components. The project changes only through ApplyOps; a folder
// made for an addition that fails is removed again.
Result<std::pair<Project, Layer>> NuevoComponente(Projects& ps, const Estilos& estilos, const Context& ctx,
                                                  const std::string& id, std::string_view author,
                                                  const ComponenteInput& in);
// Several at once: every entry checked before any is added; a late failure
// keeps the layers already placed and returns them with the error.
struct componentesPuestos {
    Project p;
    std::vector<Layer> capas;
    std::optional<Error> error;
};
componentesPuestos NuevosComponentes(Projects& ps, const Estilos& estilos, const Context& ctx, const std::string& id,
                                     const std::vector<ComponenteInput>& entradas, std::string_view author);
// A copy of a component layer right after it (or before, at the end).
Result<std::pair<Project, Layer>> DuplicarComponente(Projects& ps, const Estilos& estilos, const Context& ctx,
                                                     const std::string& id, std::string_view layerID,
                                                     std::string_view author);

// The states of p's component layers, in layer order.
std::vector<CompEstado> Componentes(const Projects& ps, const Estilos& estilos, const Project& p);
// Copies the style (slug, or the recorded one when blank) afresh into the layer.
Result<CompEstado> ActualizarComponente(Projects& ps, const Estilos& estilos, const Project& p,
                                        std::string_view layerID, std::string_view slug);
// Replaces a layer's texts whole; the layer is renamed after them, by author.
Result<void> TextosComponente(Projects& ps, const Context& ctx, Project& p, std::string_view layerID,
                              const Textos& textos, std::string_view author);
// Gives the project a style; with refrescar, every component layer of
// another style or out of date takes it. The count of layers refreshed.
// A failure of the style's own change leaves p empty; one of a refresh
// comes with the project and the count so far.
struct estiloAplicado {
    Project p;
    int refrescadas = 0;
    std::optional<Error> error;
};
estiloAplicado AplicarEstilo(Projects& ps, const Estilos& estilos, const Context& ctx, const std::string& id,
                             std::string_view slug, bool refrescar, std::string_view author);
// Every subtitle (a text with word timings) takes the style.
Result<Project> EstiloEnSubtitulos(Projects& ps, const Context& ctx, const std::string& id, std::string_view slug,
                                   std::string_view author);

}  // namespace studio
