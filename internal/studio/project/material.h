#pragma once
// The material of a gallery layer: its list of pictures, videos and short
// texts turned into a "material" folder inside the layer folder, one small
// picture per image or video in list order and a lista.json that the layer
// page reads. The folder is rebuilt only when the list or a file it names
// changes, and replaced whole.
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "core/ffmpeg.h"

namespace studio {

class Projects;

inline constexpr std::string_view kNotaMaterial =
    "Tolvane: el material de la galería, en orden. «img» es una miniatura copiada aquí (de un video, un cuadro); "
    "«texto» va en una tarjeta. No la edites: se rehace sola al cambiar el material.";
inline constexpr int kMaxTarjeta = 140;
inline constexpr int kLadoMaterial = 720;

struct materialItem {
    std::string img;  // "material/01.jpg"
    int w = 0, h = 0;
    bool video = false;
    std::string texto;  // a card's text (then nothing else is set)

    static constexpr auto jsonFields() {
        return std::tuple{field("img", &materialItem::img, kOmitEmpty), field("w", &materialItem::w, kOmitEmpty),
                          field("h", &materialItem::h, kOmitEmpty), field("video", &materialItem::video, kOmitEmpty),
                          field("texto", &materialItem::texto, kOmitEmpty)};
    }
};

// material/lista.json.
struct materialLista {
    int version = 1;
    std::string nota{kNotaMaterial};
    std::string firma;  // 24 hexadecimal digits of the list and its files
    std::vector<materialItem> elementos;

    static constexpr auto jsonFields() {
        return std::tuple{field("version", &materialLista::version), field("nota", &materialLista::nota),
                          field("firma", &materialLista::firma), field("elementos", &materialLista::elementos)};
    }
};

// Whether a line of the list names a media file rather than a card's text.
bool esRutaMaterial(std::string_view linea);
// Builds or keeps dir/material for the list text; the first bad line is the
// error and nothing in dir changes.
Result<void> materialEnCapa(const Projects& ps, const Context& ctx, const std::string& dir, std::string_view texto);
// One picture of src (a still at 1 s of a video longer than 2 s, else its
// first frame) that fits in 720 × 720 without being enlarged.
Result<void> miniaturaMaterial(const Context& ctx, const FF& ff, const std::string& src, bool video,
                               const std::string& out);
// Width and height from a PNG or JPEG file's header; 0, 0 when unreadable.
std::pair<int, int> dimensiones(const std::string& path);

}  // namespace studio
