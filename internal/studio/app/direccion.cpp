/*
 * Answers direction queries from the explainer library named in the settings; each method asks
 * Store for it again and keeps no copy between calls.
 */
#include "app/app.h"
#include "film/direccion.h"

namespace studio {

Result<FichaDireccion> App::fichaDireccion(std::string_view id) const {
    return studio::fichaDireccion(Store->Config().ExplainerLib, id);
}

Result<std::map<std::string, std::string>> App::estilosPlan(const acciones::Plan& plan) const {
    return studio::estilosPlan(Store->Config().ExplainerLib, plan);
}

Result<std::map<std::string, std::string>> App::direccionExplainer() const {
    return studio::direccionExplainer(Store->Config().ExplainerLib);
}

}  // namespace studio
