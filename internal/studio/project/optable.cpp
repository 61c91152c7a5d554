// The operation table: every operation name once, with its undo label,
// whether it is a clip operation or otherwise changes the main sequence, and
// its handler. A new operation is one row here and its handler in its
// family's file; opNames(), opLabel(), isClipOp(), the lock of V1 and the
// page's catalogue (project/catalogos.h) read this table.
#include <algorithm>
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

// These small functions give the track and freeze operations the OpHandler signature the table
// needs, since the functions behind them take the project and the operation instead of an OpCall.
Result<void> addTrackOp(OpCall& c) {
    return addTrack(c.p, c.op);
}
Result<void> setTrackOp(OpCall& c) {
    return setTrack(c.p, c.op);
}
Result<void> removeTrackOp(OpCall& c) {
    return removeTrack(c.p, c.op);
}
Result<void> freezeOp(OpCall& c) {
    // Passes the sequence length taken before the operation changed anything, as OpCall holds it.
    return freezeFrame(c.p, c.seqLen, c.op);
}

// Names for the two flag columns, clip first and main second; kOther is the "no" of both. Every
// clip row also sets main. set_transition alone sets main without being a clip operation, so
// neither flag can be derived from the other.
constexpr bool kClip = true, kMain = true, kOther = false;

// The array's size follows from its rows, so adding one needs no count changed here. Order
// matters: opNames hands the names out in this sequence, messages list them so, and a tie between
// suggestions goes to the upper row. Names have to be unique, because findOp stops at the first
// match and a second row with the same name would never be reached.
constexpr std::array kTable{
    OpEntry{"add_track", "agregar una pista", kOther, kOther, addTrackOp},
    OpEntry{"set_track", "cambiar una pista", kOther, kOther, setTrackOp},
    OpEntry{"remove_track", "quitar una pista", kOther, kOther, removeTrackOp},
    OpEntry{"add_clip", "agregar un clip", kClip, kMain, addClip},
    OpEntry{"insert_clip_at", "insertar un clip", kClip, kMain, insertClipAt},
    OpEntry{"remove_clip", "quitar un clip", kClip, kMain, removeClip},
    OpEntry{"move_clip", "mover un clip", kClip, kMain, moveClip},
    OpEntry{"trim_clip", "recortar un clip", kClip, kMain, trimClip},
    OpEntry{"split", "dividir", kClip, kMain, splitOp},
    OpEntry{"cut_range", "quitar un tramo", kClip, kMain, cutRange},
    OpEntry{"replace_range", "reemplazar un tramo", kClip, kMain, replaceRange},
    OpEntry{"set_clip", "cambiar un clip", kClip, kMain, setClip},
    OpEntry{"freeze_frame", "congelar un cuadro", kOther, kOther, freezeOp},
    OpEntry{"set_transition", "cambiar una transición", kOther, kMain, setTransitionOp},
    OpEntry{"add_marker", "agregar un marcador", kOther, kOther, addMarker},
    OpEntry{"set_marker", "cambiar un marcador", kOther, kOther, setMarker},
    OpEntry{"remove_marker", "quitar un marcador", kOther, kOther, removeMarker},
    OpEntry{"add_overlay", "agregar un video encima", kOther, kOther, addOverlay},
    OpEntry{"set_overlay", "cambiar un video encima", kOther, kOther, setOverlay},
    OpEntry{"remove_overlay", "quitar un video encima", kOther, kOther, removeOverlay},
    OpEntry{"add_text", "agregar un texto", kOther, kOther, addText},
    OpEntry{"set_text", "cambiar un texto", kOther, kOther, setText},
    OpEntry{"remove_text", "quitar un texto", kOther, kOther, removeText},
    OpEntry{"add_audio", "agregar audio", kOther, kOther, addAudio},
    OpEntry{"set_audio", "cambiar un audio", kOther, kOther, setAudio},
    OpEntry{"remove_audio", "quitar un audio", kOther, kOther, removeAudio},
    OpEntry{"add_effect", "agregar una zona oculta", kOther, kOther, addEffect},
    OpEntry{"set_effect", "cambiar una zona oculta", kOther, kOther, setEffect},
    OpEntry{"remove_effect", "quitar una zona oculta", kOther, kOther, removeEffect},
    OpEntry{"add_layer", "agregar una animación", kOther, kOther, addLayer},
    OpEntry{"set_layer", "cambiar una animación", kOther, kOther, setLayer},
    OpEntry{"remove_layer", "quitar una animación", kOther, kOther, removeLayer},
    OpEntry{"set_project", "cambiar el proyecto", kOther, kOther, setProject},
};

}  // namespace

std::span<const OpEntry> opTable() {
    // A view of the constant table, valid for the whole run of the program.
    return kTable;
}

const OpEntry* findOp(std::string_view name) {
    // A linear, exact comparison: "Add_Clip" finds nothing. The pointer returned leads into kTable
    // itself, so callers may keep it and mustn't free it.
    auto it = std::find_if(kTable.begin(), kTable.end(), [&](const OpEntry& e) { return e.name == name; });
    return it == kTable.end() ? nullptr : &*it;
}

OpHandler findOpHandler(std::string_view name) {
    const OpEntry* e = findOp(name);
    // An unknown name gives a null handler, which has to be tested before the call.
    return e ? e->handler : nullptr;
}

const std::vector<std::string>& opNames() {
    // Built from the table on the first call and kept, so later calls return the same list and the
    // reference stays valid. The copies are std::string because callers such as opDesconocida
    // search and join them as strings.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const OpEntry& e : kTable) n.emplace_back(e.name);
        return n;
    }();
    return names;
}

bool isClipOp(std::string_view name) {
    const OpEntry* e = findOp(name);
    // A name outside the table counts as no clip operation, the same answer as for a known name of
    // another family.
    return e && e->clip;
}

std::string opLabel(std::string_view name) {
    const OpEntry* e = findOp(name);
    // The empty label for an unknown name lets callers tell it apart, since each row of the table
    // has a label.
    return e ? std::string(e->label) : "";
}

}  // namespace studio
