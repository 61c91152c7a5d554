#pragma once
// The direction sheets of drawn film scenes: what an agent reads before it
// plans in a film style of the Davirazad Adavi engine, and again before
// production. Every text comes from the engine folder (the setting
// explainerLib) and is taken only when its SHA-256 is the one the verified
// index lists; a changed or missing file is refused. Nothing is cached: each
// call loads the index again and hashes every file it returns, so a repaired
// installation is seen by the next call.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "acciones/film.h"
#include "base/error.h"
#include "base/json.h"
#include "styles/explainer.h"

namespace studio {

// The direction sheet of one style.
struct FichaDireccion {
    std::string id;
    std::string nombre;     // the Spanish title, else the id
    std::string ficha;      // STYLE.md (for the built-in 3D style, followed by its direction text)
    std::string version;    // the index digest of STYLE.md
    std::string metadatos;  // style.json
    std::string tecnica;    // how the film page renders the style
    std::string alcance;    // what the agent draws itself in it
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &FichaDireccion::id),         field("nombre", &FichaDireccion::nombre),
                          field("ficha", &FichaDireccion::ficha),   field("version", &FichaDireccion::version),
                          field("metadatos", &FichaDireccion::metadatos),
                          field("tecnica", &FichaDireccion::tecnica), field("alcance", &FichaDireccion::alcance)};
    }
};

// How the film page renders a style, and what the plan must draw itself.
struct TecnicaEstilo {
    std::string_view tecnica;
    std::string_view alcance;
};
// The technique of a style id (the row of any other id when it has none of its own).
TecnicaEstilo tecnicaDe(std::string_view id);
// The styles with a technique of their own, by id.
const std::map<std::string, TecnicaEstilo, std::less<>>& tablaTecnicas();

// The built-in 3D style's fixed direction text, appended to its STYLE.md.
std::string_view direccionDimensional();

// The general direction documents of the engine, in the order they are read.
inline constexpr std::array<std::string_view, 8> kDocumentosDireccion = {
    "AGENTS.md",
    "skills/explainer-video/SKILL.md",
    "docs/CONTRIBUTING.md",
    "docs/ARCHITECTURE.md",
    "skills/explainer-video/references/director-playbook.md",
    "skills/explainer-video/references/retention-hooks.md",
    "skills/explainer-video/references/dual-aspect-qa.md",
    "skills/explainer-video/references/audio-tts-guide.md",
};

// One engine file's text (rel with "/") after its digest check: "Revisa la
// instalación de Davirazad Adavi. Falta o cambió <rel>" when it cannot be
// read, the index lacks it or its digest differs.
Result<std::string> recursoDireccion(const std::string& folder, const IndiceExplainer& index, std::string_view rel);

// The direction sheet of a style of the engine folder.
Result<FichaDireccion> fichaDireccion(const std::string& folder, std::string_view id);

// The sheet version of every style an original scene of the plan names, by
// style id; each style's sheet is read once. "Escena <n>. <error>" for the
// first scene whose sheet fails.
Result<std::map<std::string, std::string>> estilosPlan(const std::string& folder, const acciones::Plan& plan);

// The eight general direction documents by relative path.
Result<std::map<std::string, std::string>> direccionExplainer(const std::string& folder);

}  // namespace studio
