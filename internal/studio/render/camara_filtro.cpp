/*
 * Writes the filter text that applies a layer's camera points to the picture, as a fixed crop for
 * a still or as a moving copy overlaid during the layer's frames.
 */
#include "render/camara_filtro.h"

#include <algorithm>
#include <cmath>

#include "base/gofmt.h"
#include "project/camara.h"
#include "project/zoom.h"

namespace studio {

std::string camaraFiltro(const std::string& cur, const std::string& out, int R, const std::vector<ZoomPunto>& puntos,
                         int W, const Layer& l, int H, int r) {
    if (!l.stillFrame.empty()) {
        ZoomPunto v = camaraEnT(puntos, l.stillT);
        double z = v.z > 0 ? v.z : 1;
        // Rounds down to an even size of at least 2.
        auto par = [](double lado) { return std::max<int64_t>(2, int64_t(lado) & ~int64_t(1)); };
        int64_t cw = par(double(W) / z), ch = par(double(H) / z);
        // The framing is a share of the room left over: at zoom 1.5 a width of 1920 crops to 1280,
        // and 0.5 puts x at 320.
        int64_t cx = int64_t(v.x * (double(W) - double(W) / z)), cy = int64_t(v.y * (double(H) - double(H) / z));
        return Sprintf("[%s]crop=w=%d:h=%d:x=%d:y=%d,scale=%d:%d,setsar=1[%s]", cur, cw, ch, cx, cy, W, H, out);
    }
    int64_t primero = int64_t(std::llround(l.start * double(r)));
    int64_t fin = int64_t(std::llround(l.end * double(r)));
    Zoom z;
    z.ease = "lineal";
    z.puntos = puntos;
    if (!puntos.empty()) {
        z.from = puntos.front().z;
        z.to = puntos.back().z;
    }
    std::string cadena = zoomChain(z, W, H, r, l.end - l.start, 0);
    // trim leaves out its end frame but between() includes it, hence fin - 1: seconds 2 to 5 at 30
    // fps trim 60 to 150 and show 60 to 149. The copy restarts at zero for the zoom, then black
    // frames push it back into place.
    return Sprintf(
        "[%s]split[cma%d][cmb%d];[cmb%d]trim=start_frame=%d:end_frame=%d,setpts=PTS-STARTPTS%s,format=yuv420p,"
        "tpad=start=%d:color=black,setpts=PTS-STARTPTS[cmc%d];[cma%d][cmc%d]overlay=0:0:eof_action=pass:"
        "enable='between(n\\,%d\\,%d)',format=yuv420p,settb=1/%d[%s]",
        cur, R, R, R, primero, fin, cadena, primero, R, R, R, primero, fin - 1, r, out);
}

}  // namespace studio
