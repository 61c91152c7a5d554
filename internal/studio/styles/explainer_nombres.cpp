// The Spanish titles of the Davirazad Adavi engine's film styles, by style
// id. They go with the reviewed engine release, as the posters in miniaturas/
// do: a style without a title here shows the engine's own.
#include <map>
#include <string>

#include "styles/explainer.h"

namespace studio {

const std::map<std::string, std::string, std::less<>>& titulosExplainer() {
    static const std::map<std::string, std::string, std::less<>> titulos{
        {"3d-globe-network", "Red submarina y orbital en 3D"},
        {"stat-chart-race", "Carrera de barras animada"},
        {"swiss-kinetic", "Tipografía de cuadrícula suiza"},
        {"year-wrapped-recap", "Resumen del año en un reel"},
    };
    return titulos;
}

}  // namespace studio
