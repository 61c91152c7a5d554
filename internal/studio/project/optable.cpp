// The engine's dispatch: every operation name with its family's handler, in
// the order of the operation list. A name is added here, in opNames() and in
// its family's file together.
#include <array>
#include <string_view>

#include "project/clips.h"
#include "project/items.h"
#include "project/ops.h"
#include "project/overlays.h"
#include "project/ritmo.h"
#include "project/tracks.h"
#include "project/transitions.h"

namespace studio {

namespace {

struct OpEntry {
    std::string_view name;
    OpHandler handler;
};

Result<void> trackOp(OpCall& c) {
    return applyTrackOp(c.p, c.op);
}
Result<void> freezeOp(OpCall& c) {
    return freezeFrame(c.p, c.seqLen, c.op);
}
Result<void> markerOps(OpCall& c) {
    return markerOp(c.p, c.seqLen, c.op);
}
Result<void> overlayOps(OpCall& c) {
    return overlayOp(c.store, c.ctx, c.p, c.seqLen, c.op);
}

constexpr std::array kTable{
    OpEntry{"add_track", trackOp},
    OpEntry{"set_track", trackOp},
    OpEntry{"remove_track", trackOp},
    OpEntry{"add_clip", addClip},
    OpEntry{"insert_clip_at", insertClipAt},
    OpEntry{"remove_clip", removeClip},
    OpEntry{"move_clip", moveClip},
    OpEntry{"trim_clip", trimClip},
    OpEntry{"split", splitOp},
    OpEntry{"cut_range", cutRange},
    OpEntry{"replace_range", replaceRange},
    OpEntry{"set_clip", setClip},
    OpEntry{"freeze_frame", freezeOp},
    OpEntry{"set_transition", setTransitionOp},
    OpEntry{"add_marker", markerOps},
    OpEntry{"set_marker", markerOps},
    OpEntry{"remove_marker", markerOps},
    OpEntry{"add_overlay", overlayOps},
    OpEntry{"set_overlay", overlayOps},
    OpEntry{"remove_overlay", overlayOps},
    OpEntry{"add_text", textOp},
    OpEntry{"set_text", textOp},
    OpEntry{"remove_text", textOp},
    OpEntry{"add_audio", audioOp},
    OpEntry{"set_audio", audioOp},
    OpEntry{"remove_audio", audioOp},
    OpEntry{"add_effect", effectOp},
    OpEntry{"set_effect", effectOp},
    OpEntry{"remove_effect", effectOp},
    OpEntry{"add_layer", layerOp},
    OpEntry{"set_layer", layerOp},
    OpEntry{"remove_layer", layerOp},
    OpEntry{"set_project", setProject},
};

}  // namespace

OpHandler findOpHandler(std::string_view name) {
    for (const auto& e : kTable) {
        if (e.name == name) return e.handler;
    }
    return nullptr;
}

}  // namespace studio
