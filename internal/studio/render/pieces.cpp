/*
 * Chooses at compile time, by whether each model header can be included, between forwarding to the
 * model and a fallback. Fallbacks return the neutral result where the arguments show there is
 * nothing to draw, so projects without that feature still export.
 */
#include "render/pieces.h"

#if __has_include("project/transitions.h")
#include "project/transitions.h"
#define TOLVANE_HAS_TRANSITIONS 1
#endif
#if __has_include("project/ritmo.h")
#include "project/ritmo.h"
#define TOLVANE_HAS_RITMO 1
#endif
#if __has_include("project/looks.h")
#include "project/looks.h"
#define TOLVANE_HAS_LOOKS 1
#endif
#if __has_include("project/zoom.h")
#include "project/zoom.h"
#define TOLVANE_HAS_ZOOM 1
#endif
#if __has_include("project/overlays.h")
#include "project/overlays.h"
#define TOLVANE_HAS_OVERLAYS 1
#endif

namespace studio::pieces {

// The fallback finds no transition for a negative index, for the last clip (index 2 of 3) or where
// none is set; the sign is tested before the cast to size_t.
Result<std::optional<Transition>> transicion(const Project& p, int i) {
#ifdef TOLVANE_HAS_TRANSITIONS
    return transAt(p, i);
#else
    if (i < 0 || size_t(i) + 1 >= p.clips.size() || !p.clips[size_t(i)].trans) return std::nullopt;
    return fail("esta versión todavía no exporta transiciones");
#endif
}

Result<std::string> tempo(double speed) {
#ifdef TOLVANE_HAS_RITMO
    return atempoChain(speed);
#else
    // Speeds within a thousandth of 1 count as unchanged and need no filter.
    if (speed > 0.999 && speed < 1.001) return std::string();
    return fail("esta versión todavía no exporta clips con otra velocidad");
#endif
}

Result<std::string> borrosa(int h) {
#ifdef TOLVANE_HAS_RITMO
    return rampaBorrosa(h);
#else
    // No argument here means "no blur", so each call fails without the model.
    return fail("esta versión todavía no exporta rampas con desenfoque");
#endif
}

Result<std::string> look(const std::optional<Look>& l) {
    // Tested ahead of the switch, so an absent look gives an empty fragment in both builds.
    if (!l) return std::string();
#ifdef TOLVANE_HAS_LOOKS
    return lookChain(l);
#else
    return fail("esta versión todavía no exporta looks");
#endif
}

Result<std::string> zoom(const std::optional<Zoom>& z, int w, int h, int fps, double len, double offset) {
    if (!z) return std::string();
#ifdef TOLVANE_HAS_ZOOM
    return zoomChain(z, w, h, fps, len, offset);
#else
    return fail("esta versión todavía no exporta zooms");
#endif
}

Result<void> forma(const std::string& path, int w, int h, const std::string& shape) {
#ifdef TOLVANE_HAS_OVERLAYS
    return writeShapeMask(path, w, h, shape);
#else
    return fail("esta versión todavía no exporta videos encima con forma redonda");
#endif
}

}  // namespace studio::pieces
