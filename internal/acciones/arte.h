#pragma once
// Checks of the drawing part of a film plan (original scenes and pieces) and
// the cost model that bounds how much one scene may draw: the film page
// redraws every layer of the scene, and of every piece it uses, each frame.
//
// Validar (film.h) runs these; Escena::validarArte and Capa::ValidarMovimiento
// are defined here. All report the first problem as one sentence; layers, key
// rows and pieces count from 1.
#include <string_view>
#include <vector>

#include "acciones/film.h"
#include "base/error.h"

namespace studio::acciones {

// Limits of one scene, reached through its own layers and its pieces.
inline constexpr size_t kMaxCapas = 500;
inline constexpr size_t kMaxPiezas = 160;
inline constexpr int64_t kMaxObjetos = 2400;
inline constexpr int64_t kMaxBytes = 180000;
inline constexpr int64_t kMaxNivel = 8;
inline constexpr size_t kMaxTrazo = 5000;

// The range of one number: a layer field or a key column.
struct Rango {
    const char* nombre;  // as written in the messages
    double min;
    double max;
};

// Columns of the layer keys and of the camera keys, in order. The camera's
// zoom must also be above 0.
const std::vector<Rango>& columnasCapa();
const std::vector<Rango>& columnasCamara();

// What a layer may name: its type, a volume's material, a text's font and the
// stickman's feature. The checks here read these lists, and so does the plan
// schema the chat connector serves, so the two never disagree.
const std::vector<std::string_view>& tiposCapa();
const std::vector<std::string_view>& materialesCapa();
const std::vector<std::string_view>& fuentesCapa();
const std::vector<std::string_view>& rasgosStickman();

// Fixed patterns: ids of pieces and styles, colours, SVG path data.
bool esIdentificador(std::string_view s);
bool esColor(std::string_view s);
bool esTrazo(std::string_view s);

// The totals of the layers (objects, bytes, depth) with the given piece costs,
// or the first error ("Capa %d. ..." for a layer's problem).
Result<coste> medir(const std::vector<Capa>& capas, const CostesPiezas& costes);

// Key rows, of the camera or of a layer; no rows pass.
Result<void> validarClaves(const std::vector<FilaClave>& filas, bool camara);

// The cost of every piece, built in list order so that a piece may use only
// the pieces before it.
Result<CostesPiezas> Costes(const std::vector<Pieza>& piezas);

}  // namespace studio::acciones
