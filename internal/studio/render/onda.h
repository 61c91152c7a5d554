#pragma once
// The loudness envelope of a project's sound, behind the waveform and edit
// line layers. The sound is measured once per content (clips, audio items,
// overlays, tracks and their files' sizes and times) by mixing it with the
// export's own graph, kept in .brenk/cache/onda, and each such layer gets an
// onda.json in its folder with the envelope of its span and the silences
// found in it. The layer status asks for it through asegurarOnda; the
// measure itself runs in the background, one at a time in the program.
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/tareas.h"
#include "base/json.h"
#include "project/layers.h"
#include "project/project.h"

namespace studio {

class Core;
class Projects;
class Renderer;

inline constexpr const char* kSinFFmpegOnda = "no se encontró ffmpeg: debería venir en la carpeta ffmpeg junto a Tolvane";
inline constexpr const char* kNotaOnda =
    "Tolvane: el volumen del audio en el tramo de esta capa, una muestra cada «cada» segundos (0 a 1), y los "
    "silencios [desde, hasta] en segundos desde que empieza. No la edites: se rehace sola si cambia el audio.";

// The envelope of one content: a value from 0 to 1 every `cada` seconds
// from the project's start.
struct ondaMedida {
    int64_t version = 1;
    double cada = 0.01;
    std::vector<double> valores;
    static constexpr auto jsonFields() {
        return std::tuple{field("version", &ondaMedida::version), field("cada", &ondaMedida::cada),
                          field("valores", &ondaMedida::valores)};
    }
};

// A layer's onda.json: the envelope of its span and its silences, seconds
// from the layer's start; null where there is none.
struct ondaCapa {
    int64_t version = 1;
    std::string nota = kNotaOnda;
    std::string clave;
    double cada = 0.01;
    std::vector<double> picos;
    std::vector<std::vector<double>> silencios;
    static constexpr auto jsonFields() {
        return std::tuple{field("version", &ondaCapa::version), field("nota", &ondaCapa::nota),
                          field("clave", &ondaCapa::clave),     field("cada", &ondaCapa::cada),
                          field("picos", &ondaCapa::picos, kNullEmpty),
                          field("silencios", &ondaCapa::silencios, kNullEmpty)};
    }
};

// The quiet runs of an envelope of `cada` seconds per value, each at least a
// quarter of a second: [from, to] in seconds, in time order.
std::vector<std::vector<double>> silencios(const std::vector<double>& valores, double cada);

// The envelope of 16-bit mono samples at 8 kHz: one value per 10 ms, scaled
// to the loudest 1 % and compressed (square root), three decimals.
std::vector<double> envolvente(std::string_view muestras);

class Ondas {
public:
    Ondas(Core& core, Projects& projects, Renderer& renderer);
    // Stops a measure under way and waits for its task (tareas_).
    ~Ondas();
    Ondas(const Ondas&) = delete;
    Ondas& operator=(const Ondas&) = delete;

    // The content key of a project's sound: 24 hexadecimal digits.
    std::string ondaClave(const Project& p) const;
    // The cache file of a content key.
    std::string ondaCache(const std::string& clave) const;

    // Brings the layer's onda.json up to date; none for a layer that is no
    // waveform or edit line.
    std::optional<OndaStatus> asegurarOnda(const Project& p, const Layer& l);
    // The project's envelope when cached, the error of its failed measure,
    // or neither while it is being measured (started here when needed).
    std::variant<std::monostate, ondaMedida, Error> ondaDeProyecto(const Project& p);
    // Measures the envelope of the content key and caches it.
    Result<void> medirOnda(const Context& ctx, const Project& p, const std::string& clave);

    // The limit of one background measure (15 minutes); tests shorten it.
    double limite = 900;

    // The owner of the background measures.
    Tareas& tareas() { return tareas_; }

private:
    Core& core_;
    Projects& projects_;
    Renderer& renderer_;
    std::mutex mu_;
    std::set<std::string> enCurso_;
    std::map<std::string, Error> fallos_;
    // Last: it goes first, joining the measures while what they use is here.
    Tareas tareas_{"ondas"};
};

}  // namespace studio
