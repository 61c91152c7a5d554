// The Spanish titles of the Davirazad Adavi engine's film styles, by style
// id: the six of the release in motor/. They go with that release, as the
// posters in miniaturas/ do: a style without a title here shows the engine's
// own.
#include <map>
#include <string>

#include "styles/explainer.h"

namespace studio {

const std::map<std::string, std::string, std::less<>>& titulosExplainer() {
    static const std::map<std::string, std::string, std::less<>> titulos{
        {"brenk-dimensional", "Brenk Dimensional"},
        {"saas-spatial-tour", "Paneles de producto en perspectiva"},
        {"schooloflife-vintage-collage", "Collage antiguo con grano"},
        {"swiss-kinetic", "Tipografía de cuadrícula suiza"},
        {"teded-editorial-cutout", "Recortes de papel editoriales"},
        {"vox-halftone", "Explicador impreso en trama"},
    };
    return titulos;
}

}  // namespace studio
