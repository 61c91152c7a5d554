#include "project/project.h"

#include <algorithm>
#include <cmath>

#include "project/tracks.h"

namespace studio {

double rampaSeg(double x, double L, double de, double a) {
    if (std::fabs(a - de) < 1e-9 || L <= 0) return x / de;
    return L / (a - de) * std::log(1 + (a - de) * x / (de * L));
}

double Clip::Dur() const {
    double span = out - in;
    if (rampa && !hold && !reverse) return rampaSeg(span, span, rampa->de, rampa->a);
    double s = speed;
    if (s <= 0 || hold) s = 1;
    return span / s;
}

std::pair<int, double> Project::ClipAt(double t) const {
    if (clips.empty()) return {-1, 0};
    double start = 0;
    for (size_t i = 0; i < clips.size(); i++) {
        double d = clips[i].Dur();
        if (t < start + d - 0.000001) return {int(i), start};
        if (i + 1 < clips.size()) start += d;
    }
    return {int(clips.size()) - 1, start};
}

double Project::seqLength() const {
    double total = 0;
    for (const auto& c : clips) total += c.Dur();
    return total;
}

std::string Project::nextID(std::string_view prefix) {
    seq++;
    return std::string(prefix) + std::to_string(seq);
}

void Project::normalize() {
    // The lists are never null in C++; only the order and the tracks need care.
    std::stable_sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) { return a.t < b.t; });
    ensureTracks(*this);
}

}  // namespace studio
