#include "project/history.h"

#include <algorithm>
#include <map>

#include "core/files.h"
#include "core/gofmt.h"
#include "gen/jobs.h"
#include "project/ops.h"
#include "project/projects.h"

namespace studio {

std::string opLabel(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> labels = {
        {"add_clip", "agregar un clip"},
        {"insert_clip_at", "insertar un clip"},
        {"remove_clip", "quitar un clip"},
        {"move_clip", "mover un clip"},
        {"trim_clip", "recortar un clip"},
        {"split", "dividir"},
        {"cut_range", "quitar un tramo"},
        {"replace_range", "reemplazar un tramo"},
        {"set_clip", "cambiar un clip"},
        {"add_text", "agregar un texto"},
        {"set_text", "cambiar un texto"},
        {"remove_text", "quitar un texto"},
        {"add_audio", "agregar audio"},
        {"set_audio", "cambiar un audio"},
        {"remove_audio", "quitar un audio"},
        {"add_marker", "agregar un marcador"},
        {"remove_marker", "quitar un marcador"},
        {"add_effect", "agregar una zona oculta"},
        {"set_effect", "cambiar una zona oculta"},
        {"remove_effect", "quitar una zona oculta"},
        {"add_layer", "agregar una animación"},
        {"set_layer", "cambiar una animación"},
        {"remove_layer", "quitar una animación"},
        {"set_project", "cambiar el proyecto"},
        {"add_track", "agregar una pista"},
        {"set_track", "cambiar una pista"},
        {"remove_track", "quitar una pista"},
        {"add_overlay", "agregar un video encima"},
        {"set_overlay", "cambiar un video encima"},
        {"remove_overlay", "quitar un video encima"},
        {"freeze_frame", "congelar un cuadro"},
        {"set_transition", "cambiar una transición"},
        {"set_marker", "cambiar un marcador"},
    };
    auto it = labels.find(name);
    return it == labels.end() ? "" : it->second;
}

std::string opsLabel(const std::vector<Op>& ops, std::string_view author) {
    std::string label = "un cambio";
    if (ops.size() == 1) {
        std::string l = opLabel(ops[0].op);
        if (!l.empty()) label = l;
    } else if (ops.size() > 1) {
        label = Sprintf("%d cambios", ops.size());
    }
    if (author == "Claude") label += " (Claude)";
    return label;
}

}  // namespace studio
