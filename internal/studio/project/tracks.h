#pragma once
// Tracks: where each timeline item lies, which tracks are locked, hidden or
// muted, and which audio track ducks under another. All of these work on one
// project in memory, inside a batch of edit operations.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/utf8.h"
#include "project/project.h"

namespace studio {

struct Op;

// "video", "audio", "text", "fx", "anim" from a word people use, or "".
std::string parseTrackKind(std::string_view word);
// The word of a kind in messages ("textos", "zonas"...), its id prefix and default name.
std::string trackKindWord(std::string_view kind);
std::string trackKindPrefix(std::string_view kind);
std::string trackKindDefaultName(std::string_view kind);

inline constexpr std::string_view kMainVideoTrack = "V1";

bool isClipsAudio(const Track& t);
// A track of the kind that receives items: no role and not V1.
bool isPlainTrack(const Track& t, std::string_view kind);

// The kind's prefix with the smallest free number.
std::string nextTrackID(const Project& p, std::string_view kind);
// A track ready to insert (not inserted).
Track newTrack(const Project& p, std::string_view kind, std::string_view name);
// Puts t right after the last track of its kind (at the end when none).
void insertTrack(Project& p, Track t);

// Repairs the track list and puts every item on a proper track.
void ensureTracks(Project& p);

// The track an item of `kind` goes on for a reference; with create, a
// missing name becomes a track.
Result<std::string> resolveTrack(Project& p, std::string_view ref, std::string_view kind, bool create);
// The index of the track a reference addresses (id first, then a unique name).
Result<size_t> findTrackRef(const Project& p, std::string_view ref);
// Fails when the track with exactly this id is locked.
Result<void> unlocked(const Project& p, std::string_view id);
// Sets an item's track for an add or set operation.
Result<void> placeItem(Project& p, std::string& track, std::string_view ref, std::string_view kind);
// Items (not clips) on the track with exactly this id.
int trackItems(const Project& p, std::string_view id);

// "add_track", "set_track" and "remove_track", each a row of the operation
// table; applyTrackOp picks one by op.op for a project held without a store.
Result<void> addTrack(Project& p, const Op& op);
Result<void> setTrack(Project& p, const Op& op);
Result<void> removeTrack(Project& p, const Op& op);
Result<void> applyTrackOp(Project& p, const Op& op);
Result<void> moveTrack(Project& p, std::string_view id, int64_t pos);
Result<void> setDuck(const Project& p, Track& t, const Op& op);

// The items in render order: those on hidden or muted tracks dropped, the rest
// stably sorted by their track's place in the list (unknown tracks first).
template <class T, class F>
std::vector<T> byTrack(const Project& p, const std::vector<T>& items, F trackOf) {
    auto find = [&](const std::string& id) -> int {
        for (size_t i = 0; i < p.tracks.size(); i++) {
            if (p.tracks[i].id == id) return int(i);
        }
        return -1;
    };
    std::vector<std::pair<int, const T*>> keep;
    for (const auto& it : items) {
        int i = find(trackOf(it));
        if (i >= 0 && (p.tracks[size_t(i)].hidden || p.tracks[size_t(i)].muted)) continue;
        keep.push_back({i < 0 ? 0 : i, &it});
    }
    std::stable_sort(keep.begin(), keep.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> out;
    out.reserve(keep.size());
    for (const auto& k : keep) out.push_back(*k.second);
    return out;
}

}  // namespace studio
