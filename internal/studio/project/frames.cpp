/*
 * Answers questions about a project's sequence by mapping between sequence time and each clip's
 * own source time, with ffmpeg doing the decoding. FrameAt goes from the sequence to a source,
 * Scenes from the sources back to the sequence; neither changes the project.
 */
#include "project/frames.h"

#include <algorithm>

#include "base/num.h"
#include "core/core.h"
#include "core/workspace.h"
#include "project/projects.h"
#include "project/ritmo.h"

namespace studio {

Result<void> FrameAt(Projects& ps, const Context& ctx, const Project& p, const std::string& out, int width, double t) {
    if (p.clips.empty()) return fail("el proyecto no tiene clips");
    auto [i, start] = p.ClipAt(t);
    const Clip& c = p.clips[size_t(i)];
    // Never the clip's very last frame, which a decoder may not give.
    double local = std::max(0.0, std::min(t - start, c.Dur() - 0.04));
    // An image has no timeline, so it is read at 0.
    double at = KindOf(c.src) == "image" ? 0 : srcAt(c, local);
    std::string abs = TRY(ps.core().WS.Abs(c.src));
    return ps.core().ff().Frame(ctx, abs, width, at, out);
}

// A running start, left unrounded so that errors do not add up, places each clip. The first ffmpeg
// failure ends the whole report.
Result<SceneReport> Scenes(Projects& ps, const Context& ctx, const Project& p, double threshold) {
    SceneReport r;
    double start = 0;
    for (size_t i = 0; i < p.clips.size(); i++) {
        const Clip& c = p.clips[i];
        double len = c.Dur();
        if (i > 0) r.cortes.push_back(cut{roundMs(start), p.clips[i - 1].id, c.id});
        if (KindOf(c.src) == "video" && !c.hold) {
            // The source goes through the work folder's rules like every
            // other path: a hand-edited project must not aim ffmpeg elsewhere.
            std::string abs = TRY(ps.core().WS.Abs(c.src));
            std::vector<double> found = TRY(ps.core().ff().Scenes(ctx, abs, c.in, c.out - c.in, threshold));
            std::vector<double> times;
            for (double f : found) {
                // A reversed clip counts from its end: with 4 s of source at speed 2, a change 1 s
                // in shows at (4 - 1) / 2 = 1.5 s.
                double at = c.reverse ? (c.out - c.in - f) / (c.speed <= 0 ? 1 : c.speed) : seqAt(c, f);
                // Changes within 0.05 s of the clip's edges are dropped, since they would all but
                // coincide with a cut.
                if (at > 0.05 && at < len - 0.05) times.push_back(at);
            }
            // Reversing turns ascending finds into descending times, so they are put in order
            // again.
            std::sort(times.begin(), times.end());
            for (double at : times) r.cambios_de_plano.push_back(change{roundMs(start + at), c.id});
        }
        start += len;
    }
    r.duracion = roundMs(p.seqLength());
    return r;
}

}  // namespace studio
