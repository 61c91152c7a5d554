#pragma once
// The options of a dynamic-subtitle layer that people and agents write as
// text: the delivery forms a layer leaves out ("sin") and the stretches of
// the video in which its groups go to the top ("arriba"). The component text
// checks normalise both through these readers, and the grouping of the
// spoken words reads them back.
#include <array>
#include <set>
#include <string>
#include <tuple>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "project/project.h"

namespace studio {

// The deliveries of a dynamic-subtitle layer, in order: "variada" gives each
// group its own form, the other seven are the forms a group takes.
inline constexpr std::array<std::string_view, 8> entregasDinamico{"variada", "abajo", "cascada", "detras",
                                                                  "cara",    "apilado", "arco",  "anillo"};
// The forms a layer may leave out, in order ("abajo" never is).
inline constexpr std::array<std::string_view, 6> formasQuitables{"apilado", "detras", "anillo",
                                                                 "arco",    "cara",   "cascada"};

// One stretch of the video, seconds rounded to the millisecond, desde < hasta.
struct TramoDin {
    double desde = 0;
    double hasta = 0;
    bool operator==(const TramoDin&) const = default;
};

// The forms a "sin" text names, each once, in the order of formasQuitables.
Result<std::vector<std::string>> formasSinDinamico(std::string_view texto);
// The stretches an "arriba" text names ("0-4.5, 41-46", "0 a 3"), sorted by
// their start; at most 40.
Result<std::vector<TramoDin>> tramosDinamico(std::string_view texto);
// Stretches written back: "0-4.5, 41-46".
std::string tramosTexto(const std::vector<TramoDin>& tramos);

// The options of one layer, as its content.json gives them.
struct opcionesDin {
    int porGrupo = 3;                 // most words per group, 1 to 4
    std::string entrega = "variada";  // one of entregasDinamico
    std::set<std::string> impactos;   // word keys chosen as impact words
    std::vector<std::string> sin;     // forms left out
    std::vector<TramoDin> arriba;     // stretches with the groups at the top
};
// Only text values count; anything unreadable takes its default.
opcionesDin opcionesDinamico(const Json& contenido);

// One word of a group, seconds from the layer's start.
struct palabraDin {
    std::string W;
    double T0 = 0, T1 = 0;
    static constexpr auto jsonFields() {
        return std::tuple{field("w", &palabraDin::W), field("t0", &palabraDin::T0), field("t1", &palabraDin::T1)};
    }
    bool operator==(const palabraDin&) const = default;
};

// One group of words that comes in together, with its impact word.
struct grupoDin {
    double T0 = 0, T1 = 0;
    std::vector<palabraDin> P;
    int Impacto = 0;
    std::string Entrega;
    bool Fuerte = false;
    int Frase = 0;
    int Linea = 0;
    std::string Zona;
    static constexpr auto jsonFields() {
        return std::tuple{field("t0", &grupoDin::T0),          field("t1", &grupoDin::T1),
                          field("p", &grupoDin::P),            field("i", &grupoDin::Impacto),
                          field("e", &grupoDin::Entrega),      field("f", &grupoDin::Fuerte, kOmitEmpty),
                          field("fr", &grupoDin::Frase),       field("l", &grupoDin::Linea, kOmitEmpty),
                          field("z", &grupoDin::Zona, kOmitEmpty)};
    }
};

// The spoken words of the span a..b of the timeline (a layer's start and
// end) cut into phrases and groups, each with its impact word, strength,
// form, place and cascade line. The same input always gives the same groups.
std::vector<grupoDin> agruparDinamico(const std::vector<Word>& palabras, double a, double b, const opcionesDin& o);
// One phrase cut into groups of at most porGrupo words at the least cost.
std::vector<std::vector<Word>> cortesDinamico(const std::vector<Word>& frase, int porGrupo);

// The key a word is compared by: folded, without signs at either end.
std::string clavePalabra(std::string_view palabra);
double pesoImpacto(std::string_view palabra);
bool esFuerte(std::string_view palabra, bool forzada);
// The word closes a phrase: it ends in . ? ! … , ; or : (before closing quotes).
bool terminaFrase(std::string_view palabra);
// A fixed number in [0, 1) for n, the same on every run.
double hash01(int n);

}  // namespace studio
