// Writes, as JSON on standard output, the project model's clip timing for a
// set of clips and of cuts: each clip as stored, its length on the timeline
// and the source time at many points; each sequence of clips with the
// longest transition at every cut. The script test of the page's timing
// module reads it and computes the same with the page's code.
#include <cstdio>
#include <vector>

#include "clips.h"
#include "base/json.h"
#include "project/project.h"
#include "project/ritmo.h"
#include "project/transitions.h"

using namespace studio;
using studio::tablas::make;
using studio::tablas::ramp;

int main() {
    std::vector<Clip> clips = {
        make(0, 4),
        make(1, 5, 2),
        make(0.5, 3.5, 0.5),
        make(2, 8, 3, true),
        make(0, 6, 0, true),
        make(1, 7, 0.25, true),
        make(0, 2, 0, false, true, 1.5),
        make(0, 3, 2, false, true, 0.75),
        ramp(0, 4, 1, 4),
        ramp(2, 10, 4, 1),
        ramp(0, 3, 0.5, 2),
        ramp(1, 5, 2, 2),
        ramp(0, 4, 1, 3, true),
        ramp(0, 4, 1, 3, false, true),
        ramp(3, 3, 1, 2),
    };
    Json out = Json::object();
    Json rows = Json::array();
    for (const Clip& c : clips) {
        Json row = Json::object();
        row["clip"] = toJson(c);
        double d = c.Dur();
        row["dur"] = d;
        Json pts = Json::array();
        for (int k = 0; k <= 40; k++) {
            double x = d * k / 40;
            pts.push_back(Json::array({x, srcAt(c, x)}));
        }
        row["srcAt"] = pts;
        rows.push_back(row);
    }
    out["clips"] = rows;

    // Sequences of cuts: stored lengths beyond what the clips allow, and
    // short clips that leave no room.
    std::vector<std::vector<std::pair<Clip, double>>> seqs = {
        {{make(0, 4), 2.5}, {make(0, 4), 1}, {make(0, 4), 0}},
        {{make(0, 1), 3}, {make(0, 0.4), 0.5}, {make(0, 6, 2), 0}},
        {{make(0, 0.1), 1}, {make(0, 5), 0}},
        {{ramp(0, 4, 1, 4), 3}, {make(0, 8, 0, true), 2}, {make(0, 2, 0, false, true), 0}},
        {{make(0, 10), 3}, {make(0, 10), 3}, {make(0, 10), 3}},
    };
    Json cuts = Json::array();
    for (const auto& s : seqs) {
        Project p;
        Json cs = Json::array();
        for (size_t i = 0; i < s.size(); i++) {
            Clip c = s[i].first;
            c.id = "c" + std::to_string(i);
            if (s[i].second > 0) c.trans = Transition{"fade", s[i].second};
            p.clips.push_back(c);
            cs.push_back(toJson(c));
        }
        Json lim = Json::array();
        for (size_t i = 0; i < p.clips.size(); i++) lim.push_back(maxTransition(p, i));
        cuts.push_back(Json::object({{"clips", cs}, {"limit", lim}}));
    }
    out["cuts"] = cuts;
    return tablas::imprimir(out);
}
