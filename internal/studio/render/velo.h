#pragma once
// The veil of the "puntos" transition: a numbered sequence of transparent
// PNG frames (a grid of round holes that close into a dark sheet and open
// again, in a wave from the top left corner), drawn once per size and frame
// count into a folder of its own and reused afterwards.
#include <string>

#include "base/error.h"

namespace studio {

// The completion marker written after the last frame, and its content.
inline constexpr const char* kVeloMarca = "rgba.txt";
inline constexpr const char* kVeloMarcaTexto = "los cuadros del velo van todos en RGBA\n";

// The size of a hole (a fraction 0..1 of its full radius) at progress p of
// the transition for a dot delayed by d.
double radioPuntos(double p, double d);

// The frames "v_%05d.png" (numbered from 0) in folder for a w×h picture and
// n frames; the path pattern is returned. When the marker and the last frame
// are there nothing is drawn; otherwise the folder is created and every
// frame and then the marker are written.
Result<std::string> veloPuntos(const std::string& folder, int w, int h, int n);

}  // namespace studio
