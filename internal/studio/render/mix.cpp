/*
 * Builds ffmpeg filter chains as text. Sounds are grouped by track with the clips' group first,
 * each group is reduced to one label, ducked groups are compressed, and everything is summed into
 * "amix". A group's out names the label that currently carries it, and each later step consumes
 * that label and replaces it.
 */
#include "render/mix.h"

#include <algorithm>

#include "base/gofmt.h"
#include "base/strings.h"

namespace studio {

// A d of 12 gives 18 / 6 = 3. Returning early from 17 up keeps the divisor from reaching zero at
// 18.
double duckRatio(double d) {
    if (d <= 0) d = 12;
    if (d >= 17) return 20;
    return std::min(20.0, 18 / (18 - d));
}

std::vector<std::string> mixTracks(const Project& p, std::string_view clipsLabel, std::string_view clipsTrack,
                                   const std::vector<trackSound>& sounds) {
    struct group {
        std::string track;
        std::vector<std::string> labels;
        std::string out;
        std::vector<size_t> ducked;
    };
    std::vector<group> groups{{std::string(clipsTrack), {std::string(clipsLabel)}, "", {}}};
    // Gives an index rather than a reference, since adding a group may move the others in memory.
    auto groupOf = [&](const std::string& track) -> int {
        for (size_t j = 0; j < groups.size(); j++) {
            if (groups[j].track == track) return int(j);
        }
        return -1;
    };
    for (const auto& s : sounds) {
        int j = groupOf(s.track);
        if (j < 0) {
            groups.push_back({s.track, {}, "", {}});
            j = int(groups.size()) - 1;
        }
        groups[size_t(j)].labels.push_back(s.label);
    }

    std::vector<std::string> chains;
    for (size_t j = 0; j < groups.size(); j++) {
        auto& g = groups[j];
        if (g.labels.size() == 1) {
            g.out = g.labels[0];
            continue;
        }
        // A lone sound keeps its own label and needs no chain; with normalize=0 several are summed
        // without being scaled down by their number.
        g.out = Sprintf("pt%d", j);
        chains.push_back(Sprintf("[%s]amix=inputs=%d:duration=longest:normalize=0[%s]", join(g.labels, "]["),
                                 g.labels.size(), g.out));
    }

    // Who ducks under whom: a track naming another track that sounds here.
    std::vector<double> duckDB(groups.size(), 0);
    for (size_t j = 0; j < groups.size(); j++) {
        const Track* t = nullptr;
        for (const auto& tr : p.tracks) {
            if (tr.id == groups[j].track) {
                t = &tr;
                break;
            }
        }
        // A track that names itself, or one with no sound here, is left at its level.
        if (!t || t->duck.empty() || t->duck == t->id) continue;
        int key = groupOf(t->duck);
        if (key < 0) continue;
        groups[size_t(key)].ducked.push_back(j);
        duckDB[j] = t->duckDB;
    }

    for (size_t k = 0; k < groups.size(); k++) {
        auto& key = groups[k];
        if (key.ducked.empty()) continue;
        std::vector<std::string> outs{Sprintf("gd%d", k)};
        for (size_t i = 0; i < key.ducked.size(); i++) outs.push_back(Sprintf("gs%d_%d", k, i));
        // A filter output can be read only once, so the key is split: one copy goes on to the mix
        // and one drives each compressor. One ducked track under group 0 gives asplit=2 into gd0
        // and gs0_0.
        chains.push_back(Sprintf("[%s]asplit=%d[%s]", key.out, key.ducked.size() + 1, join(outs, "][")));
        key.out = outs[0];
        for (size_t i = 0; i < key.ducked.size(); i++) {
            auto& g = groups[key.ducked[i]];
            std::string dk = Sprintf("dk%d_%d", k, i);
            chains.push_back(Sprintf(
                "[%s][%s]sidechaincompress=threshold=0.015:ratio=%.3f:attack=15:release=400:knee=4:makeup=1[%s]", g.out,
                outs[i + 1], duckRatio(duckDB[key.ducked[i]]), dk));
            g.out = dk;
        }
    }

    std::vector<std::string> outs;
    for (const auto& g : groups) outs.push_back(g.out);
    // The length follows the first input, the clips' group, so longer sounds on other tracks are
    // cut there.
    chains.push_back(Sprintf("[%s]amix=inputs=%d:duration=first:normalize=0,alimiter=limit=0.95[amix]",
                             join(outs, "]["), outs.size()));
    return chains;
}

}  // namespace studio
