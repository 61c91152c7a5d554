#pragma once
// Object marks: the text with which a person or an agent tells the analyser
// which object of the video a highlight cuts out. A few strokes drawn on one
// frame, each a list of points in percent of the frame, some on the object
// and some (starting with "-") on what it is not:
//
//   1,5 s: 55, 40 60, 42; -70, 80
//
// The component checks store the canonical form that String writes; the
// window's object picker writes the same form.
#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace studio {

// A point of a stroke is the JSON list [x, y].
template <>
struct JsonCodec<std::array<double, 2>> {
    static Json write(const std::array<double, 2>& a) { return Json::array({a[0], a[1]}); }
    static bool empty(const std::array<double, 2>&) { return false; }
    static void read(const Json& j, std::array<double, 2>& out, JsonReadState& st, const std::string& path) {
        if (!j.is_array() || j.size() != 2) return st.mismatch(jsonKind(j) + " into point", path);
        for (size_t i = 0; i < 2; i++) readJsonValue(j[i], out[i], st, path + "[" + std::to_string(i) + "]");
    }
};

inline constexpr int kMaxTrazosObjeto = 24;
inline constexpr int kMaxPuntosObjeto = 400;

// One stroke; points are fractions 0..1 of the frame's width and height.
struct trazoObjeto {
    bool quitar = false;  // marks what the object is not
    std::vector<std::array<double, 2>> puntos;

    static constexpr auto jsonFields() {
        return std::tuple{field("quitar", &trazoObjeto::quitar, kOmitEmpty), field("puntos", &trazoObjeto::puntos)};
    }
    bool operator==(const trazoObjeto&) const = default;
};

struct marcaObjeto {
    std::vector<trazoObjeto> trazos;
    double tiempo = 0;  // seconds from the layer's start of the frame marked

    // "1.5: 55,40 56.5,45; -70,80": the time in hundredths (left out at 0),
    // the points in percent to tenths. Reads back to the same marks.
    std::string String() const;
    bool operator==(const marcaObjeto&) const = default;
};

// Reads the text form; the first problem is the error, in the words the
// component checks show.
Result<marcaObjeto> leerObjeto(std::string_view texto);

}  // namespace studio
