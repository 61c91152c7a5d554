/*
 * Draws the veil frames pixel by pixel and stores them as numbered PNG files that later calls
 * reuse. veloPuntos checks the folder and loops over the frames, drawFrame paints one of them, and
 * radioPuntos gives the hole size for each grid cell from the progress and the cell's delay. The
 * marker has to be written after the frames, since its presence is what lets a later call skip the
 * drawing.
 */
#include "render/velo.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/png.h"

namespace studio {

namespace {

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

std::string framePath(const std::string& folder, int i) {
    return folder + "/" + Sprintf("v_%05d.png", i);
}

// Frame i of n, as straight RGBA.
std::vector<uint8_t> drawFrame(int w, int h, int i, int n) {
    std::vector<uint8_t> pix(size_t(w) * size_t(h) * 4);
    double cell = double(w) / 40.0;
    // Progress is taken at the middle of the frame: frame 0 of 10 is at 0.05.
    double p = (double(i) + 0.5) / double(n);
    double g = std::sin(std::min(1.0, std::abs(2 * p - 1) * 1.4) * std::numbers::pi);
    bool opaque = true;
    for (int y = 0; y < h; y++) {
        double cy = (std::floor(double(y) / cell) + 0.5) * cell;
        for (int x = 0; x < w; x++) {
            double cx = (std::floor(double(x) / cell) + 0.5) * cell;
            // The delay grows from about 0 at the top left to about 0.28 at the bottom right.
            double d = (cy / double(h) + cx / double(w)) * 0.5 * 0.28;
            // A full hole of 0.72 cells reaches past the cell's corner, which is 0.707 cells from
            // the centre.
            double r = 0.72 * cell * radioPuntos(p, d);
            double dist = std::hypot(double(x) - cx, double(y) - cy);
            uint8_t* px = &pix[(size_t(y) * size_t(w) + size_t(x)) * 4];
            if (dist < r - 0.7) {
                px[0] = px[1] = px[2] = px[3] = 0;
                opaque = false;
            } else if (dist < r + 0.7) {
                // The rim is a white band 1.4 pixels wide whose alpha rises outwards, about half
                // at the exact radius.
                double a = std::clamp((dist - r + 0.7) / 1.4 * 255, 0.0, 255.0);
                px[0] = px[1] = px[2] = 255;
                px[3] = uint8_t(a);
                if (px[3] != 255) opaque = false;
            } else {
                double v = 0;
                if (r > 0.5) v = std::max(0.0, 1 - (dist - r) / (0.22 * cell)) * g * 0.55;
                px[0] = px[1] = px[2] = uint8_t(v * 255);
                px[3] = 255;
            }
        }
    }
    // A fully opaque frame would be stored without alpha by some encoders;
    // one pixel just short of opaque keeps the channel in every frame.
    if (opaque) pix[3] = 254;
    return pix;
}

}  // namespace

// The factors fit the largest delay, 0.28: at p = 0.5 that dot has just closed (1.28 - 0.28 = 1),
// and at p = 1 it is fully open again.
double radioPuntos(double p, double d) {
    if (p < 0.5) return 1 - clamp01(2.56 * p - d);
    return clamp01(1.28 * (2 * p - 1) - d);
}

Result<std::string> veloPuntos(const std::string& folder, int w, int h, int n) {
    std::string pattern = folder + "/v_%05d.png";
    // Picture size is not compared, so a folder must serve one size and frame count.
    if (fileExists(folder + "/" + kVeloMarca) && fileExists(framePath(folder, n - 1))) return pattern;
    if (w <= 0 || h <= 0 || n <= 0) return fail(Sprintf("velo: tamaño inválido %dx%d con %d cuadros", w, h, n));
    TRY(mkdirAll(folder, 0755));
    for (int i = 0; i < n; i++) {
        std::vector<uint8_t> pix = drawFrame(w, h, i, n);
        std::string png = TRY(encodePNG(pix.data(), w, h, 4, 1));
        // Replaced whole, so a render already reading an older drawing of
        // the same folder never sees half a frame.
        TRY(writeFileAtomic(framePath(folder, i), png, 0644));
    }
    TRY(writeFileAtomic(folder + "/" + kVeloMarca, kVeloMarcaTexto, 0644));
    return pattern;
}

}  // namespace studio
