#pragma once
// Edit operations: the Op record, parsing, the answer for unknown names, and
// the operation table (project/optable.cpp): every name once, with its
// undo label, whether it works on the main sequence, and its handler.
//
// Batches are applied by ApplyOps of Projects (project/projects.h).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "project/project.h"

namespace studio {

// One edit operation. An optional field that is present counts even when it
// is 0 or false; a plain text counts when it is not empty; `words` counts
// whenever the key held a list.
struct Op {
    std::string op, id, src;
    std::optional<double> in, out;
    std::optional<int64_t> at;
    std::optional<double> t, from, to, start, end, volume;
    std::optional<bool> muted;
    std::optional<double> fadeIn, fadeOut;
    std::optional<std::string> text;
    std::string position;
    std::optional<int64_t> size;
    std::string color;
    std::optional<bool> box;
    std::string type;
    std::optional<Rect> rect;
    std::string name;
    std::optional<int64_t> width, height;
    std::optional<double> duration;
    std::string track;
    std::optional<bool> hidden, locked;
    std::optional<Look> look;
    std::optional<Zoom> zoom;
    std::string shape, fit;
    std::optional<double> opacity, speed;
    std::optional<bool> reverse;
    std::optional<Transition> transition;
    std::optional<Rampa> rampa;
    std::optional<bool> correr;
    std::optional<Escena> escena;
    std::optional<std::string> duck;
    std::optional<double> duckDB;
    std::optional<std::vector<Word>> words;
    std::optional<bool> highlight;
    std::optional<std::string> estilo, plano;

    static constexpr auto jsonFields() {
        return std::tuple{field("op", &Op::op, kOmitEmpty),
                          field("id", &Op::id, kOmitEmpty),
                          field("src", &Op::src, kOmitEmpty),
                          field("in", &Op::in, kOmitEmpty),
                          field("out", &Op::out, kOmitEmpty),
                          field("at", &Op::at, kOmitEmpty),
                          field("t", &Op::t, kOmitEmpty),
                          field("from", &Op::from, kOmitEmpty),
                          field("to", &Op::to, kOmitEmpty),
                          field("start", &Op::start, kOmitEmpty),
                          field("end", &Op::end, kOmitEmpty),
                          field("volume", &Op::volume, kOmitEmpty),
                          field("muted", &Op::muted, kOmitEmpty),
                          field("fadeIn", &Op::fadeIn, kOmitEmpty),
                          field("fadeOut", &Op::fadeOut, kOmitEmpty),
                          field("text", &Op::text, kOmitEmpty),
                          field("position", &Op::position, kOmitEmpty),
                          field("size", &Op::size, kOmitEmpty),
                          field("color", &Op::color, kOmitEmpty),
                          field("box", &Op::box, kOmitEmpty),
                          field("type", &Op::type, kOmitEmpty),
                          field("rect", &Op::rect, kOmitEmpty),
                          field("name", &Op::name, kOmitEmpty),
                          field("width", &Op::width, kOmitEmpty),
                          field("height", &Op::height, kOmitEmpty),
                          field("duration", &Op::duration, kOmitEmpty),
                          field("track", &Op::track, kOmitEmpty),
                          field("hidden", &Op::hidden, kOmitEmpty),
                          field("locked", &Op::locked, kOmitEmpty),
                          field("look", &Op::look, kOmitEmpty),
                          field("zoom", &Op::zoom, kOmitEmpty),
                          field("shape", &Op::shape, kOmitEmpty),
                          field("fit", &Op::fit, kOmitEmpty),
                          field("opacity", &Op::opacity, kOmitEmpty),
                          field("speed", &Op::speed, kOmitEmpty),
                          field("reverse", &Op::reverse, kOmitEmpty),
                          field("transition", &Op::transition, kOmitEmpty),
                          field("rampa", &Op::rampa, kOmitEmpty),
                          field("correr", &Op::correr, kOmitEmpty),
                          field("escena", &Op::escena, kOmitEmpty),
                          field("duck", &Op::duck, kOmitEmpty),
                          field("duckDB", &Op::duckDB, kOmitEmpty),
                          field("words", &Op::words, kOmitEmpty),
                          field("highlight", &Op::highlight, kOmitEmpty),
                          field("estilo", &Op::estilo, kOmitEmpty),
                          field("plano", &Op::plano, kOmitEmpty)};
    }
};

// The 33 operation names, in the order of the table, which suggestions and
// messages use.
const std::vector<std::string>& opNames();
// The clip operations (add_clip … set_clip).
bool isClipOp(std::string_view name);
// The undo label of one operation name, or "" for a name outside the table.
std::string opLabel(std::string_view name);

// Decodes one operation or a list of them from JSON text.
Result<std::vector<Op>> ParseOps(std::string_view data);

// The most operations one batch may carry: far above any real batch.
inline constexpr size_t kMaxOpsLote = 10000;
// The refusal of a batch of n operations, beyond that bound.
Error loteDemasiadoGrande(size_t n);

// The answer for a name outside the table, with the nearest name when one is close.
Error opDesconocida(std::string_view name);
// Edit distance in characters.
int distancia(std::string_view a, std::string_view b);

// ---- dispatch ---------------------------------------------------------------

class Projects;

// What an operation sees: the store (for media facts and the work folder),
// the context for its probes, the project in memory and the sequence length
// taken before the operation changed anything.
struct OpCall {
    Projects& store;
    const Context& ctx;
    Project& p;
    const Op& op;
    double seqLen;
    // The latest time an item may end at.
    double limit() const { return seqLen + 0.001; }
};

using OpHandler = Result<void> (*)(OpCall&);

// One row of the operation table.
struct OpEntry {
    std::string_view name;
    std::string_view label;  // what undo and redo say ("agregar un clip")
    bool clip;               // a clip operation
    bool main;               // refused while V1 is locked: the clip operations and the transition at a cut
    OpHandler handler;
};
// The table, in the order of opNames().
std::span<const OpEntry> opTable();
// The row of an operation name (exact, letter case included), or nullptr.
const OpEntry* findOp(std::string_view name);
// The handler of an operation name (exact, letter case included), or nullptr.
OpHandler findOpHandler(std::string_view name);

}  // namespace studio
