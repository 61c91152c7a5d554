/*
 * Builds one JSON object from the look, transition and operation tables and wraps it in a
 * JavaScript assignment to a window global.
 */
#include "project/catalogos.h"

#include "project/looks.h"
#include "project/ops.h"
#include "project/transitions.h"

namespace studio {

Json catalogos() {
    Json looks = Json::array();
    for (const LookEntry& e : lookTable()) {
        looks.push_back(Json::object(
            {{"key", std::string(e.key)}, {"label", std::string(e.label)}, {"look", toJson(e.numbers)}}));
    }
    Json transitions = Json::array();
    for (const TransitionEntry& e : transitionTable()) {
        transitions.push_back(Json::object({{"kind", std::string(e.kind)}, {"label", std::string(e.label)}}));
    }
    Json ops = Json::array();
    for (const OpEntry& e : opTable()) {
        ops.push_back(
            Json::object({{"name", std::string(e.name)}, {"label", std::string(e.label)}, {"clip", e.clip}}));
    }
    return Json::object({{"looks", looks}, {"transitions", transitions}, {"ops", ops}});
}

Result<std::string> catalogosScript() {
    // encodeJson escapes "<", ">", "&" and the two line separators.
    std::string json = TRY(encodeJson(catalogos()));
    // The JSON goes in as a bare JavaScript expression, so the script depends on the escaping done
    // by encodeJson: a label holding a closing script tag would otherwise end the element early.
    return "// Los catálogos de la ventana: looks, transiciones y operaciones.\nwindow.BRENK_CATALOGOS = " + json + ";\n";
}

}  // namespace studio
