#pragma once
// Subtitles in the project: what a subtitle job reads of a project and the
// batch that stores its phrases, the two ways a project shows them (classic
// texts on the track "Subtítulos", or dynamic texts drawn by "dinamico"
// component layers on the track "Textos dinámicos"), the word file
// palabras.json each dynamic layer draws from, and the warning for an effect
// that would overlap the dynamic texts.
//
// A project's mode lives only in its tracks' visibility: the subtitle track
// hidden and a visible dynamic layer mean "dinamicos".
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "project/componentes.h"
#include "project/dinamico.h"
#include "project/project.h"
#include "voices/subtitulos.h"

namespace studio {

class Estilos;
class Projects;

inline constexpr std::string_view kModoClasicos = "clasicos";
inline constexpr std::string_view kModoDinamicos = "dinamicos";
inline constexpr std::string_view kPistaSubtitulos = "Subtítulos";
inline constexpr std::string_view kPistaDinamicos = "Textos dinámicos";

// What a subtitle job reads of the project id: its size, length, style and
// mode, and the sound of the source (a track, or the whole mix).
Result<subProyecto> fuenteSubtitulos(const Projects& ps, const std::string& id, std::string_view source);
// Replaces the texts of the entry's track with its phrases in one batch and,
// when the project was in the dynamic mode, has the dynamic layers follow
// them. The label of the track that holds the last text: "T2 «Subtítulos»".
Result<std::string> PonerSubtitulos(Projects& ps, const Estilos& estilos, const Context& ctx, const std::string& id,
                                    std::string_view author, const subEntrega& e);

// The words of the project's subtitles on the timeline, sorted by start.
std::vector<spokenWord> palabrasDelProyecto(const Project& p);

// palabras.json of a dynamic layer.
struct palabrasCapa {
    int64_t version = 2;
    std::string clave;
    std::vector<grupoDin> grupos;
    std::string nota;
    static constexpr auto jsonFields() {
        return std::tuple{field("version", &palabrasCapa::version), field("clave", &palabrasCapa::clave),
                          field("grupos", &palabrasCapa::grupos), field("nota", &palabrasCapa::nota)};
    }
};
// The content key of a layer's word groups: its words, options and span.
std::string clavePalabras(const std::vector<spokenWord>& words, const opcionesDin& o, double a, double b);
// Brings the layer's palabras.json up to date; any other layer is left
// alone, and nothing is reported (the engine draws what the file holds).
void asegurarPalabras(const Projects& ps, const Project& p, const Layer& l);

// Switches the project to "clasicos" or "dinamicos" (folded), the options
// (text values of the dynamic layers; none for none) given to the dynamic
// layers. The stored project.
Result<Project> ModoSubtitulos(Projects& ps, const Estilos& estilos, const Context& ctx, const std::string& id,
                               std::string_view modo, const std::optional<Textos>& opciones,
                               std::string_view author);
// "clasicos", "dinamicos", or "" without a subtitle track.
std::string ModoDeSubtitulos(const Projects& ps, const Project& p);
// The warning for a component layer that shows over visible dynamic texts;
// "" when there is none.
std::string ChoqueConDinamicos(const Projects& ps, const Project& p, const Layer& l);

}  // namespace studio
