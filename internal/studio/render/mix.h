#pragma once
// The last audio stage of an export: the sounds of each audio track mixed,
// a track lowered while the track it names is sounding, all tracks summed
// and the sum limited.
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "project/project.h"

namespace studio {

// One sound of the graph: the label of the chain output that carries it and
// the id of its track.
struct trackSound {
    std::string label;
    std::string track;
};

// The chains that mix clipsLabel (the clips' own sound, on the track
// clipsTrack, which may be empty) with the other sounds, in the order they
// are given. Their last output is "amix".
std::vector<std::string> mixTracks(const Project& p, std::string_view clipsLabel, std::string_view clipsTrack,
                                   const std::vector<trackSound>& sounds);

// The compression ratio of a ducked track for its duckDB (12 when unset).
double duckRatio(double duckDB);

}  // namespace studio
