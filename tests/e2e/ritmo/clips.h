#pragma once
// The clips the timing tables are made of: a cut of a video file with a
// constant speed, reverse play or a hold, or a speed ramp from de to a.
#include <cstdio>

#include "base/json.h"
#include "project/project.h"

namespace studio::tablas {

// Writes a table printer's answer on standard output; the exit code of main.
inline int imprimir(const Json& out) {
    auto text = encodeJson(out, true);
    if (!text) {
        std::fprintf(stderr, "%s\n", text.error().text().c_str());
        return 1;
    }
    std::fwrite(text->data(), 1, text->size(), stdout);
    return 0;
}

inline Clip make(double in, double out, double speed = 0, bool reverse = false, bool hold = false,
                 double holdAt = 0) {
    Clip c;
    c.id = "c";
    c.src = "Videos importados/a.mp4";
    c.in = in;
    c.out = out;
    c.speed = speed;
    c.reverse = reverse;
    c.hold = hold;
    c.holdAt = holdAt;
    return c;
}

inline Clip ramp(double in, double out, double de, double a, bool reverse = false, bool hold = false) {
    Clip c = make(in, out, 0, reverse, hold, 1.25);
    c.rampa = Rampa{de, a, false, false};
    return c;
}

}  // namespace studio::tablas
