#pragma once
// Person, face and object analyses of the video under a layer.
//
// A layer that goes behind the person, draws the person's silhouette, keeps
// clear of a face or follows a marked object needs an analysis of the base
// video (the project without its layers) over the layer's span. The window
// runs the vision library; the studio decides which layers need which
// analysis (the mode), names each analysis by a content key, prepares its
// base frames, takes over frames it has analysed before, stores what the
// window sends and copies the results into the layer folders.
//
// Every analysis lives in .brenk/cache/persona/<key>: "src_%05d.jpg" base
// frames while it is pending, "m_%05d.png" masks, "r_%05d.png" cut-out mattes,
// preparado.json, huellas.json, reusados.json, caras.json, capa.json,
// done.json, error.json and the cleanup's usado.txt. A layer folder gets
// persona.json and, for layers that draw the silhouette, mascara/a_%05d.png
// with mascara/clave.txt.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/timeutil.h"
#include "project/layers.h"
#include "project/objeto.h"
#include "project/project.h"

namespace studio {

class Projects;

// The version word of the vision library and its segmentation model: part of
// every key, fingerprint file and finished marker.
inline constexpr std::string_view kVersionPersona = "mp1.3.0-selfie2";
// The highest sample index an analysis takes.
inline constexpr int64_t kMaxCuadroPersona = 14400;

// preparado.json.
struct personaPrep {
    int64_t frames = 0;
    std::string modo;
    int64_t cada = 0;
    int64_t fps = 0;
    int64_t marca = 0;
    std::vector<trazoObjeto> trazos;
    static constexpr auto jsonFields() {
        return std::tuple{field("frames", &personaPrep::frames), field("modo", &personaPrep::modo),
                          field("cada", &personaPrep::cada),     field("fps", &personaPrep::fps),
                          field("marca", &personaPrep::marca, kOmitEmpty),
                          field("trazos", &personaPrep::trazos, kOmitEmpty)};
    }
};

// huellas.json.
struct huellasPersona {
    std::string version;
    std::string modo;
    int64_t ancho = 0, alto = 0;
    std::vector<std::string> huellas;
    std::vector<std::string> color;
    static constexpr auto jsonFields() {
        return std::tuple{field("version", &huellasPersona::version), field("modo", &huellasPersona::modo),
                          field("ancho", &huellasPersona::ancho),     field("alto", &huellasPersona::alto),
                          field("huellas", &huellasPersona::huellas), field("color", &huellasPersona::color)};
    }
};

// One entry of reusados.json: a sample taken over from an earlier analysis.
struct cuadroHecho {
    int64_t i = 0;
    RawJson caras;
    std::optional<double> tope;
    static constexpr auto jsonFields() {
        return std::tuple{field("i", &cuadroHecho::i), field("caras", &cuadroHecho::caras),
                          field("tope", &cuadroHecho::tope)};
    }
};

// capa.json, and the layer's persona.json.
struct personaCapa {
    int64_t version = 1;
    std::string nota;
    double cada = 0;
    RawJson caras;
    std::vector<std::optional<double>> topes;
    int64_t mascaras = 0;
    static constexpr auto jsonFields() {
        return std::tuple{field("version", &personaCapa::version), field("nota", &personaCapa::nota),
                          field("cada", &personaCapa::cada),       field("caras", &personaCapa::caras),
                          field("topes", &personaCapa::topes, kOmitEmpty),
                          field("mascaras", &personaCapa::mascaras, kOmitEmpty)};
    }
};

// done.json and error.json of an analysis.
struct personaDone {
    Time at;
    int64_t frames = 0;
    std::string version;
    static constexpr auto jsonFields() {
        return std::tuple{field("at", &personaDone::at), field("frames", &personaDone::frames),
                          field("version", &personaDone::version)};
    }
};

// ---- modes, keys and statuses ----------------------------------------------------------

// The mode a layer needs: "persona", "objeto", "caras", or "" for none.
std::string modoAnalisis(const Projects& ps, const Layer& l);
// Whether the layer folder gets the per-sample silhouettes.
bool necesitaMascaras(const Projects& ps, const Layer& l);
// The sampling step of a mode, in frames.
int64_t pasoPersona(std::string_view modo);
// The samples of a layer in a mode.
int64_t framesPersona(const Project& p, std::string_view modo, const Layer& l);
// The 24-digit content key of the analysis a layer needs in a mode.
std::string personaKey(const Projects& ps, const Project& p, std::string_view modo, const Layer& l);
// Paths in the cache; they test nothing.
std::string personaCache(const Projects& ps, std::string_view key);
std::string personaMascara(const Projects& ps, std::string_view key, int64_t i);
std::string personaRecorte(const Projects& ps, std::string_view key, int64_t i);
// Whether a text is a key: 24 hexadecimal digits.
bool esClavePersona(std::string_view key);

// The status of a layer's analysis in a mode, and in the mode it needs (with
// no mode the record still carries a key and counts).
PersonaStatus personaStatusModo(const Projects& ps, const Project& p, std::string_view modo, const Layer& l);
PersonaStatus personaStatusDe(const Projects& ps, const Project& p, const Layer& l);
// Every layer of every project that needs an analysis that is not complete.
std::vector<PersonaStatus> PersonaJobs(const Projects& ps);
// preparado.json of a key, when it reads and counts frames.
std::optional<personaPrep> personaPreparado(const Projects& ps, std::string_view key);

// ---- preparation -----------------------------------------------------------------------

// The analysis frame size of a w × h project: 640 on the long side.
std::pair<int64_t, int64_t> personaTamano(int64_t w, int64_t h);

// The first project with layers of the key, those layers and their mode.
struct personaCapas {
    Project project;
    std::string modo;
    std::vector<Layer> layers;
};
Result<personaCapas> personaDe(const Projects& ps, std::string_view key);

// What a preparation gives the window.
struct personaPreparada {
    personaPrep prep;
    int64_t width = 0, height = 0;
};
// Installs the analyser, extracts the base frames of the key's first layer
// and takes over frames analysed before. Preparations of one key wait for
// each other; a prepared key returns at once.
Result<personaPreparada> PrepararPersona(const Context& ctx, const Projects& ps, std::string_view key);

// The fingerprint (32 hexadecimal digits over the luma plane) and the colour
// signature (128 bytes of 8 × 8 chroma averages) of a JPEG frame.
struct huellaDeCuadro {
    std::string huella;
    std::string color;
};
Result<huellaDeCuadro> huellaCuadro(const std::string& path);
// Two signatures in Base64 whose bytes differ by at most 2.
bool mismoColor(std::string_view a, std::string_view b);
// Fingerprints the base frames and takes over what earlier complete analyses
// of the same pictures found; reports nothing.
void reusarCuadros(const Projects& ps, std::string_view key, int64_t w, int64_t h, int64_t frames,
                   std::string_view modo);
// The samples taken over (reusados.json), empty when none.
std::vector<cuadroHecho> PersonaHechos(const Projects& ps, std::string_view key);
// The path of a prepared base frame.
Result<std::string> PersonaCuadro(const Projects& ps, std::string_view key, int64_t i);

// ---- results ---------------------------------------------------------------------------

// Stores the mask of sample i (a PNG as the window sent it).
Result<void> GuardarMascara(const Projects& ps, std::string_view key, int64_t i, std::string_view png);
// Completes an analysis with its faces (raw JSON, may be empty) and head tops.
Result<void> TerminarPersona(const Projects& ps, std::string_view key, int64_t frames, std::string_view caras,
                             const std::vector<std::optional<double>>& topes);
// Records a failure (trimmed, cut at 600 letters), and forgets it.
Result<void> FallarPersona(const Projects& ps, std::string_view key, std::string_view msg);
Result<void> ReintentarPersona(const Projects& ps, std::string_view key);
// Writes a layer's copies of a result (persona.json, the silhouettes).
Result<void> personaEnCapa(const Projects& ps, std::string_view key, std::string_view modo, int64_t frames,
                           std::string_view capa, const Layer& l);
// Brings the layer's copies up to date when the status is ready.
void asegurarPersona(const Projects& ps, const Layer& l, const PersonaStatus& st);
// capa.json of a completed analysis.
Result<std::string> cuerpoPersona(const personaPrep& prep, std::string_view caras,
                                  const std::vector<std::optional<double>>& topes);
// The sharpened value of a mask's grey level.
uint8_t afinarMascara(uint8_t v);

// ---- cleanup ---------------------------------------------------------------------------

// Marks the analyses in use and removes those no layer used for a week; the
// number removed. One project that does not load makes it change nothing.
int64_t LimpiarPersonas(const Projects& ps, Time now);

}  // namespace studio
