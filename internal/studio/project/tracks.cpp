/*
 * Keeps the list of tracks of a project and the rules that tie items to them. All kinds share one
 * vector, items point to a track by id, and only the order among tracks of the same kind is
 * changed on request. The main video track and the track with the clips' own sound are special:
 * they are not plain, so they take no items and can't be moved or removed. ensureTracks restores
 * these rules on a project, while placeItem and resolveTrack choose the track of an item. Track
 * operations enter through applyTrackOp, and a locked track is guarded by unlocked.
 */
#include "project/tracks.h"

#include <re2/re2.h>

#include <array>
#include <set>

#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "project/ops.h"

namespace studio {

namespace {

// prefix starts the ids, word is the name used in messages, and defaultName is given to a track
// created without one.
struct KindInfo {
    std::string_view kind, prefix, word, defaultName;
};

// Filled once; the order is the order of the repair's passes.
constexpr std::array<KindInfo, 5> kKinds{{
    {"video", "V", "video", "Encima"},
    {"audio", "A", "audio", "Audio"},
    {"text", "T", "textos", "Textos"},
    {"fx", "FX", "zonas", "Zonas"},
    {"anim", "AN", "animaciones", "Animaciones"},
}};

// Null means an unknown kind; ensureTracks uses that to drop tracks it can't handle.
const KindInfo* kindInfo(std::string_view kind) {
    for (const auto& k : kKinds) {
        if (k.kind == kind) return &k;
    }
    return nullptr;
}

// The pointer is good only until a track is inserted, erased or reordered.
const Track* trackByID(const Project& p, std::string_view id) {
    for (const auto& t : p.tracks) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

int firstPlain(const Project& p, std::string_view kind) {
    for (size_t i = 0; i < p.tracks.size(); i++) {
        if (isPlainTrack(p.tracks[i], kind)) return int(i);
    }
    return -1;
}

// Empty when there is no such track, which can be the case for video: its only track may be the
// main one.
std::string firstPlainID(const Project& p, std::string_view kind) {
    int i = firstPlain(p, kind);
    return i < 0 ? std::string() : p.tracks[size_t(i)].id;
}

// False for an id that no longer exists, a track of another kind, and the two special tracks.
// Items that fail this test are the ones ensureTracks moves.
bool plainWithID(const Project& p, std::string_view id, std::string_view kind) {
    const Track* t = trackByID(p, id);
    return t && isPlainTrack(*t, kind);
}

bool hasPlainNamed(const Project& p, std::string_view kind, std::string_view name) {
    std::string f = foldName(name);
    for (const auto& t : p.tracks) {
        if (isPlainTrack(t, kind) && foldName(t.name) == f) return true;
    }
    return false;
}

constexpr std::string_view kTooLong = "el nombre de la pista tiene más de 40 caracteres";
constexpr std::string_view kBadVolume = "volumen de la pista entre 0 y 4 (1 = sin cambio)";

}  // namespace

// The word is folded first, so the table holds plain lower-case forms without accents. Only a
// whole word matches, and an unknown one gives "".
std::string parseTrackKind(std::string_view word) {
    static const std::vector<std::pair<std::string_view, std::string_view>> words = {
        {"t", "text"},     {"text", "text"},    {"texto", "text"},     {"textos", "text"},         {"fx", "fx"},
        {"zona", "fx"},    {"zonas", "fx"},     {"efecto", "fx"},      {"efectos", "fx"},          {"video", "video"},
        {"pip", "video"},  {"encima", "video"}, {"overlay", "video"},  {"superposicion", "video"}, {"audio", "audio"},
        {"voz", "audio"},  {"musica", "audio"}, {"sonido", "audio"},   {"anim", "anim"},           {"capa", "anim"},
        {"capas", "anim"}, {"layer", "anim"},   {"animacion", "anim"}, {"animaciones", "anim"},
    };
    std::string f = foldName(word);
    for (const auto& [w, k] : words) {
        if (f == w) return std::string(k);
    }
    return "";
}

// An unknown kind is shown as it stands, so a message never has a gap where the kind should be.
std::string trackKindWord(std::string_view kind) {
    auto* k = kindInfo(kind);
    return k ? std::string(k->word) : std::string(kind);
}

std::string trackKindPrefix(std::string_view kind) {
    auto* k = kindInfo(kind);
    return k ? std::string(k->prefix) : "";
}

std::string trackKindDefaultName(std::string_view kind) {
    auto* k = kindInfo(kind);
    return k ? std::string(k->defaultName) : "";
}

bool isClipsAudio(const Track& t) {
    return t.kind == "audio" && t.role == "clips";
}

// Plain tracks are those that can hold items: the right kind, no role and not the main video
// track.
bool isPlainTrack(const Track& t, std::string_view kind) {
    return t.kind == kind && t.role.empty() && t.id != kMainVideoTrack;
}

// Takes the lowest free number, so the id of a removed track is used again: with A1 and A3 the
// next is A2. References to a removed track must therefore be cleared, or they would point to the
// new one.
std::string nextTrackID(const Project& p, std::string_view kind) {
    std::string prefix = trackKindPrefix(kind);
    std::set<std::string, std::less<>> ids;
    for (const auto& t : p.tracks) ids.insert(t.id);
    for (int n = 1;; n++) {
        std::string id = prefix + std::to_string(n);
        if (!ids.contains(id)) return id;
    }
}

// Builds the track but does not insert it. Insert it before asking for another of the same kind,
// or both get the same id. A given name is not checked for duplicates here; that is up to the
// caller.
Track newTrack(const Project& p, std::string_view kind, std::string_view name) {
    Track t;
    t.id = nextTrackID(p, kind);
    t.kind = std::string(kind);
    t.volume = 1;
    t.name = trimSpace(name);
    if (t.name.empty()) {
        t.name = trackKindDefaultName(kind);
        // If the default name is taken, the number of the id is added: A3 becomes «Audio 3».
        if (hasPlainNamed(p, kind, t.name)) t.name += " " + t.id.substr(trackKindPrefix(kind).size());
    }
    return t;
}

// The track goes right after the last one of its kind, or at the end if it is the first. Pointers
// and indexes into p.tracks taken before the call may no longer hold.
void insertTrack(Project& p, Track t) {
    size_t at = p.tracks.size();
    for (size_t i = p.tracks.size(); i-- > 0;) {
        if (p.tracks[i].kind == t.kind) {
            at = i + 1;
            break;
        }
    }
    p.tracks.insert(p.tracks.begin() + long(at), std::move(t));
}

// The order of the steps matters: tracks are cleaned first, the required ones are then added, and
// items are moved only when each of their kinds has a plain track to receive them.
void ensureTracks(Project& p) {
    // 1. Well-formed tracks only, the first of each id.
    std::vector<Track> kept;
    std::set<std::string, std::less<>> seen;
    for (auto& t : p.tracks) {
        // Items on a track dropped here are not lost: the later steps put them on another track of
        // their kind.
        if (t.id.empty() || seen.contains(t.id) || !kindInfo(t.kind)) continue;
        seen.insert(t.id);
        if (t.kind != "audio") t.role.clear();
        if (!(t.volume >= 0 && t.volume <= 4)) t.volume = 1;  // NaN too
        kept.push_back(std::move(t));
    }
    p.tracks = std::move(kept);

    // 2-3. The main video track, never hidden.
    auto v1 = std::find_if(p.tracks.begin(), p.tracks.end(), [](const Track& t) { return t.id == kMainVideoTrack; });
    // A track that has the main id but another kind is replaced, since the rest of the code finds
    // the main track by id alone.
    if (v1 == p.tracks.end() || v1->kind != "video") {
        if (v1 != p.tracks.end()) p.tracks.erase(v1);
        Track main;
        main.id = std::string(kMainVideoTrack);
        main.kind = "video";
        main.name = "Video";
        main.volume = 1;
        p.tracks.insert(p.tracks.begin(), std::move(main));
    }
    for (auto& t : p.tracks) {
        if (t.id == kMainVideoTrack) t.hidden = false;
    }

    // 4. The clips' own sound.
    if (std::none_of(p.tracks.begin(), p.tracks.end(), isClipsAudio)) {
        Track t = newTrack(p, "audio", "Audio de clips");
        // The role is set before the insert; it is what keeps items off this track.
        t.role = "clips";
        insertTrack(p, std::move(t));
    }

    // 5. One plain track of every kind but video.
    for (std::string_view kind : {"audio", "text", "fx", "anim"}) {
        // Video is left out because the main track is enough until there are overlays; step 7 adds
        // a plain one when needed.
        if (firstPlain(p, kind) < 0) insertTrack(p, newTrack(p, kind, ""));
    }

    // 6. Items onto a plain track of their kind.
    auto repair = [&](auto& items, std::string_view kind) {
        // Step 5 guarantees that this id exists.
        std::string first = firstPlainID(p, kind);
        for (auto& it : items) {
            if (!plainWithID(p, it.track, kind)) it.track = first;
        }
    };
    repair(p.audio, "audio");
    repair(p.texts, "text");
    repair(p.effects, "fx");
    repair(p.layers, "anim");

    // 7. Overlays onto a plain video track. One that has to move never lands
    // on a locked track: that would slip it past the lock the user set.
    if (p.overlays.empty()) return;
    if (firstPlain(p, "video") < 0) insertTrack(p, newTrack(p, "video", ""));
    // Checked first so that a project whose overlays are all well placed gets no extra track, even
    // when all its video tracks are locked.
    bool moving = std::any_of(p.overlays.begin(), p.overlays.end(),
                              [&](const Overlay& o) { return !plainWithID(p, o.track, "video"); });
    if (!moving) return;
    std::string target;
    for (const auto& t : p.tracks) {
        if (isPlainTrack(t, "video") && !t.locked) {
            target = t.id;
            break;
        }
    }
    if (target.empty()) {
        Track t = newTrack(p, "video", "");
        // The id is kept before the track is moved into the list.
        target = t.id;
        insertTrack(p, std::move(t));
    }
    for (auto& o : p.overlays) {
        if (!plainWithID(p, o.track, "video")) o.track = target;
    }
}

// Tries the reference as an id, then as a name, and only then creates a track. An id of the wrong
// kind fails at once instead of being tried as a name. An empty reference gives the first plain
// track, locked or not; placeItem checks the lock.
Result<std::string> resolveTrack(Project& p, std::string_view reference, std::string_view kind, bool create) {
    std::string ref = trimSpace(reference);
    if (ref.empty()) return firstPlainID(p, kind);
    for (const auto& t : p.tracks) {
        // Case is ignored, so «a2» finds A2.
        if (!equalFold(t.id, ref)) continue;
        if (t.kind == kind && !isClipsAudio(t)) return t.id;
        if (isClipsAudio(t))
            return fail(Errorf("la pista %s es el sonido de los clips; pon el audio en otra pista de audio", t.id));
        return fail(Errorf("la pista %s es de %s; este elemento va en una pista de %s", t.id, trackKindWord(t.kind),
                           trackKindWord(kind)));
    }
    std::string f = foldName(ref);
    for (const auto& t : p.tracks) {
        if (isPlainTrack(t, kind) && foldName(t.name) == f) return t.id;
    }
    static const RE2 idPattern("(?i)^(V|A|T|FX|AN)\\d+$");
    // A reference in the form of an id that matched nothing is taken for a mistake. Without this
    // test, «T9» would create a track with the name T9.
    if (RE2::FullMatch(ref, idPattern))
        return fail(Errorf("no existe la pista %s (las pistas están en «pistas» de brenk proyecto ver)", toUpper(ref)));
    if (!create) return fail(Errorf("no hay una pista de %s llamada «%s»", trackKindWord(kind), ref));
    if (runeCount(ref) > 40) return fail(std::string(kTooLong));
    std::string def = foldName(trackKindDefaultName(kind));
    for (auto& t : p.tracks) {
        // An unlocked, empty track that still has its default name is renamed instead of adding
        // one beside it. Asking for «Música» when «Audio» is empty turns that track into «Música».
        if (isPlainTrack(t, kind) && !t.locked && foldName(t.name) == def && trackItems(p, t.id) == 0) {
            t.name = ref;
            return t.id;
        }
    }
    Track t = newTrack(p, kind, ref);
    std::string id = t.id;
    insertTrack(p, std::move(t));
    return id;
}

// An id wins over a name. Names are compared over all kinds, the special tracks included, so a
// video and a text track with the same name can only be reached by id.
Result<size_t> findTrackRef(const Project& p, std::string_view reference) {
    std::string ref = trimSpace(reference);
    if (ref.empty()) return fail("falta el id de la pista");
    for (size_t i = 0; i < p.tracks.size(); i++) {
        if (equalFold(p.tracks[i].id, ref)) return i;
    }
    std::string f = foldName(ref);
    std::vector<size_t> named;
    for (size_t i = 0; i < p.tracks.size(); i++) {
        if (foldName(p.tracks[i].name) == f) named.push_back(i);
    }
    if (named.size() == 1) return named[0];
    if (named.size() > 1) return fail(Errorf("hay varias pistas llamadas «%s»; usa su id", ref));
    return fail(Errorf("no existe la pista %s", ref));
}

// An empty or unknown id passes: this tests only for a lock, not that the track exists.
Result<void> unlocked(const Project& p, std::string_view id) {
    if (id.empty()) return {};
    const Track* t = trackByID(p, id);
    if (t && t->locked)
        return fail(
            Errorf("la pista «%s» (%s) está bloqueada; el usuario la bloqueó para que no cambie", t->name, t->id));
    return {};
}

// track is the item's own field and is empty for a new item. It is written only once the target is
// accepted, so a failure leaves the item where it was.
Result<void> placeItem(Project& p, std::string& track, std::string_view reference, std::string_view kind) {
    // Taking an item off a locked track is refused just like putting one on.
    if (!track.empty()) TRY(unlocked(p, track));
    bool emptyRef = trimSpace(reference).empty();
    if (emptyRef && !track.empty()) return {};
    if (emptyRef) {
        for (const auto& t : p.tracks) {
            if (isPlainTrack(t, kind) && !t.locked) {
                track = t.id;
                return {};
            }
        }
        if (kind == "video" && firstPlain(p, "video") < 0) {
            Track t = newTrack(p, "video", "");
            track = t.id;
            insertTrack(p, std::move(t));
            return {};
        }
    }
    // Also reached without a reference when the plain tracks are all locked. resolveTrack then
    // returns the first of them and the next line fails with the message about the lock.
    std::string id = TRY(resolveTrack(p, reference, kind, true));
    TRY(unlocked(p, id));
    track = id;
    return {};
}

// removeTrack relies on this count to find a track empty, so a new kind of item must be counted
// here as well.
int trackItems(const Project& p, std::string_view id) {
    int n = 0;
    auto count = [&](const auto& items) {
        for (const auto& it : items) {
            if (it.track == id) n++;
        }
    };
    count(p.audio);
    count(p.texts);
    count(p.effects);
    count(p.layers);
    count(p.overlays);
    return n;
}

Result<void> addTrack(Project& p, const Op& op) {
    std::string kind = parseTrackKind(op.type);
    if (kind.empty()) return fail("tipo de pista: audio, text, fx, anim o video (video encima)");
    std::string name = trimSpace(op.name);
    if (runeCount(name) > 40) return fail(std::string(kTooLong));
    if (!name.empty()) {
        std::string f = foldName(name);
        for (const auto& t : p.tracks) {
            // Names must be unique only among plain tracks of the same kind; an audio and a text
            // track may share one.
            if (isPlainTrack(t, kind) && foldName(t.name) == f)
                return fail(Errorf("ya hay una pista de %s llamada «%s» (%s)", trackKindWord(kind), t.name, t.id));
        }
    }
    Track t = newTrack(p, kind, name);
    // A volume given for another kind is ignored here, whereas setTrack refuses it.
    if (kind == "audio" && op.volume) {
        if (*op.volume < 0 || *op.volume > 4) return fail(std::string(kBadVolume));
        t.volume = *op.volume;
    }
    insertTrack(p, std::move(t));
    return {};
}

// The changes are made on a copy that is stored after the checks on the fields have passed. There
// is no lock test, because a locked track must still accept the operation that unlocks it.
Result<void> setTrack(Project& p, const Op& op) {
    size_t idx = TRY(findTrackRef(p, op.id));
    Track t = p.tracks[idx];
    std::string name = trimSpace(op.name);
    if (!name.empty()) {
        if (runeCount(name) > 40) return fail(std::string(kTooLong));
        std::string f = foldName(name);
        for (size_t i = 0; i < p.tracks.size(); i++) {
            if (i != idx && p.tracks[i].kind == t.kind && foldName(p.tracks[i].name) == f)
                return fail(Errorf("ya hay otra pista de %s llamada «%s»", trackKindWord(t.kind), name));
        }
        t.name = name;
    }
    if (op.hidden) {
        if (t.kind == "audio") return fail("las pistas de audio se silencian (muted), no se ocultan");
        if (*op.hidden && t.id == kMainVideoTrack) return fail("la pista principal de video no se puede ocultar");
        t.hidden = *op.hidden;
    }
    if (op.muted) {
        if (t.kind != "audio") return fail("solo las pistas de audio se silencian; las visuales se ocultan (hidden)");
        t.muted = *op.muted;
    }
    if (op.volume) {
        if (t.kind != "audio") return fail("el volumen es de las pistas de audio");
        if (*op.volume < 0 || *op.volume > 4) return fail(std::string(kBadVolume));
        t.volume = *op.volume;
    }
    if (op.locked) t.locked = *op.locked;
    if (op.duck || op.duckDB) TRY(setDuck(p, t, op));
    // Kept because t is moved from on the next line.
    std::string id = t.id;
    p.tracks[idx] = std::move(t);
    // Done last because moveTrack works on the stored list, so it must already hold the changed
    // track; idx may be out of date afterwards.
    if (op.at) TRY(moveTrack(p, id, *op.at));
    return {};
}

Result<void> removeTrack(Project& p, const Op& op) {
    size_t idx = TRY(findTrackRef(p, op.id));
    const Track& t = p.tracks[idx];
    if (t.id == kMainVideoTrack || isClipsAudio(t)) return fail("esa pista no se puede quitar");
    int plain = 0;
    for (const auto& o : p.tracks) {
        if (isPlainTrack(o, t.kind)) plain++;
    }
    // The last plain track of a kind must stay so that items have somewhere to go. Video is the
    // exception, as it may have none.
    if (plain <= 1 && t.kind != "video")
        return fail(Errorf("es la única pista de %s; no se puede quitar", trackKindWord(t.kind)));
    TRY(unlocked(p, t.id));
    int n = trackItems(p, t.id);
    if (n > 0)
        return fail(Errorf("la pista «%s» tiene %d elemento%s; muévelos a otra pista o quítalos primero", t.name, n,
                           n == 1 ? "" : "s"));
    // t refers into the vector and erase shifts its contents, so the id is copied first.
    std::string id = t.id;
    p.tracks.erase(p.tracks.begin() + long(idx));
    // Tracks that were lowered by the removed one stop doing so.
    for (auto& o : p.tracks) {
        if (o.duck == id) {
            o.duck.clear();
            o.duckDB = 0;
        }
    }
    return {};
}

// pos counts only the plain tracks of the same kind, from 0. With V1, T1, A1, T2, T3, moving T3 to
// 0 gives V1, T3, A1, T1, T2: the text tracks trade places among their own slots and the others
// stay put.
Result<void> moveTrack(Project& p, std::string_view id, int64_t pos) {
    const Track* t = trackByID(p, id);
    if (!t) return fail(Errorf("no existe la pista %s", id));
    if (t->id == kMainVideoTrack || isClipsAudio(*t)) return fail("esa pista no se puede mover");
    std::string kind = t->kind;
    std::vector<size_t> slots;
    for (size_t i = 0; i < p.tracks.size(); i++) {
        if (isPlainTrack(p.tracks[i], kind)) slots.push_back(i);
    }
    if (pos < 0 || pos >= int64_t(slots.size()))
        return fail(Errorf("posición entre 0 y %d", int64_t(slots.size()) - 1));
    std::vector<Track> seq;
    size_t from = 0;
    for (size_t k = 0; k < slots.size(); k++) {
        if (p.tracks[slots[k]].id == id) from = k;
        seq.push_back(p.tracks[slots[k]]);
    }
    Track moved = seq[from];
    seq.erase(seq.begin() + long(from));
    seq.insert(seq.begin() + long(pos), std::move(moved));
    // The reordered copies go back into the same slots, so the vector keeps its size and the other
    // kinds their indexes.
    for (size_t k = 0; k < slots.size(); k++) p.tracks[slots[k]] = std::move(seq[k]);
    return {};
}

// t is the copy held by setTrack, not yet stored in p, so a failure here changes nothing in the
// project.
Result<void> setDuck(const Project& p, Track& t, const Op& op) {
    if (t.kind != "audio") return fail("solo una pista de audio puede bajar cuando suena otra");
    if (op.duck) {
        std::string d = foldName(*op.duck);
        // One of these words turns ducking off, and the return means that a duckDB in the same
        // operation is not read.
        if (d.empty() || d == "no" || d == "nada" || d == "ninguna") {
            t.duck.clear();
            t.duckDB = 0;
            return {};
        }
        size_t i = TRY(findTrackRef(p, *op.duck));
        const Track& trigger = p.tracks[i];
        if (trigger.id == t.id) return fail("una pista no puede bajar con su propio sonido");
        // The main video track is no valid trigger; the sound of its clips has a track of its own,
        // which is.
        bool sounds = trigger.kind == "audio" || (trigger.kind == "video" && trigger.id != kMainVideoTrack);
        if (!sounds)
            return fail(
                "la pista que hace bajar el volumen debe tener sonido: una de audio, «Audio de clips» o una de video "
                "encima");
        if (trigger.duck == t.id)
            return fail(
                Errorf("«%s» ya baja cuando suena «%s»; no pueden bajar las dos a la vez", trigger.name, t.name));
        t.duck = trigger.id;
        // The depth becomes 12 only if none was set, so choosing another trigger keeps the depth
        // in use.
        if (t.duckDB == 0) t.duckDB = 12;
    }
    if (op.duckDB) {
        if (*op.duckDB < 3 || *op.duckDB > 30) return fail("cuánto baja: entre 3 y 30 dB (6 poco, 12 medio, 18 mucho)");
        // Tested after duck was handled, so both may come in the same operation, and duckDB alone
        // works on a track that already has a trigger.
        if (t.duck.empty()) return fail("primero elige con qué pista baja (duck)");
        t.duckDB = roundTo(*op.duckDB, 3);
    }
    return {};
}

Result<void> applyTrackOp(Project& p, const Op& op) {
    if (op.op == "add_track") return addTrack(p, op);
    if (op.op == "set_track") return setTrack(p, op);
    if (op.op == "remove_track") return removeTrack(p, op);
    return fail(Errorf("operación desconocida: %q", op.op));
}

}  // namespace studio
