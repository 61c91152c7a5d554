#pragma once
// The project document: one JSON file per project, the only source of truth
// for an edit. Every record lists its keys once, in the order they are written.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/timeutil.h"

namespace studio {

// A colour look; every key is left out when empty.
struct Look {
    std::string preset;
    double exposure = 0, contrast = 0, saturation = 0, temp = 0, vignette = 0, tint = 0, fade = 0, split = 0, grain = 0;
    static constexpr auto jsonFields() {
        return std::tuple{
            field("preset", &Look::preset, kOmitEmpty),     field("exposure", &Look::exposure, kOmitEmpty),
            field("contrast", &Look::contrast, kOmitEmpty), field("saturation", &Look::saturation, kOmitEmpty),
            field("temp", &Look::temp, kOmitEmpty),         field("vignette", &Look::vignette, kOmitEmpty),
            field("tint", &Look::tint, kOmitEmpty),         field("fade", &Look::fade, kOmitEmpty),
            field("split", &Look::split, kOmitEmpty),       field("grain", &Look::grain, kOmitEmpty)};
    }
};

// One point of a camera path: seconds from the clip's start, zoom factor, centre.
struct ZoomPunto {
    double t = 0, z = 0, x = 0, y = 0;
    static constexpr auto jsonFields() {
        return std::tuple{field("t", &ZoomPunto::t), field("z", &ZoomPunto::z), field("x", &ZoomPunto::x),
                          field("y", &ZoomPunto::y)};
    }
};

struct Zoom {
    double from = 0, to = 0;  // zoom factors 1..4
    double x = 0, y = 0;      // centre in frame units
    std::string ease;         // "suave" or "lineal"
    std::vector<ZoomPunto> puntos;
    static constexpr auto jsonFields() {
        return std::tuple{field("from", &Zoom::from),
                          field("to", &Zoom::to),
                          field("x", &Zoom::x),
                          field("y", &Zoom::y),
                          field("ease", &Zoom::ease, kOmitEmpty),
                          field("puntos", &Zoom::puntos, kOmitEmpty)};
    }
};

// A speed ramp from `de` at the clip's start to `a` at its end.
struct Rampa {
    double de = 0, a = 0;
    bool desenfoque = false, mezcla = false;
    static constexpr auto jsonFields() {
        return std::tuple{field("de", &Rampa::de), field("a", &Rampa::a),
                          field("desenfoque", &Rampa::desenfoque, kOmitEmpty),
                          field("mezcla", &Rampa::mezcla, kOmitEmpty)};
    }
};

struct Transition {
    std::string type;
    double duration = 0;
    static constexpr auto jsonFields() {
        return std::tuple{field("type", &Transition::type), field("duration", &Transition::duration)};
    }
};

// A box in frame units (fractions of width and height, origin top left).
struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    static constexpr auto jsonFields() {
        return std::tuple{field("x", &Rect::x), field("y", &Rect::y), field("w", &Rect::w), field("h", &Rect::h)};
    }
};

// A timed word, in seconds from the start of its text item.
struct Word {
    double s = 0, e = 0;
    std::string w;
    static constexpr auto jsonFields() {
        return std::tuple{field("s", &Word::s), field("e", &Word::e), field("w", &Word::w)};
    }
};

// The scene layout of one clip (unrelated to the film plan's scenes).
struct Escena {
    std::string tipo;  // "dividir", "marco", "cuadricula" or "antesdespues"
    double desde = 0, hasta = 0;
    std::string lado, color, src;
    std::vector<std::string> srcs;
    // Never stored: set by the still renderer on a copy, seconds into the
    // window at which the layout is drawn frozen.
    std::optional<double> quieto;
    static constexpr auto jsonFields() {
        return std::tuple{field("tipo", &Escena::tipo),
                          field("desde", &Escena::desde),
                          field("hasta", &Escena::hasta, kOmitEmpty),
                          field("lado", &Escena::lado, kOmitEmpty),
                          field("color", &Escena::color, kOmitEmpty),
                          field("src", &Escena::src, kOmitEmpty),
                          field("srcs", &Escena::srcs, kOmitEmpty)};
    }
};

struct Clip {
    std::string id;
    std::string src;  // workspace path
    double in = 0, out = 0;
    double volume = 0;
    bool muted = false;
    std::optional<Look> look;
    std::optional<Zoom> zoom;
    double speed = 0;  // 0 means 1
    bool reverse = false;
    std::optional<Rampa> rampa;
    std::optional<Escena> escena;
    bool hold = false;
    double holdAt = 0;
    std::optional<Transition> trans;  // into the next clip

    // The clip's length on the timeline.
    double Dur() const;

    static constexpr auto jsonFields() {
        return std::tuple{field("id", &Clip::id),
                          field("src", &Clip::src),
                          field("in", &Clip::in),
                          field("out", &Clip::out),
                          field("volume", &Clip::volume),
                          field("muted", &Clip::muted, kOmitEmpty),
                          field("look", &Clip::look, kOmitEmpty),
                          field("zoom", &Clip::zoom, kOmitEmpty),
                          field("speed", &Clip::speed, kOmitEmpty),
                          field("reverse", &Clip::reverse, kOmitEmpty),
                          field("rampa", &Clip::rampa, kOmitEmpty),
                          field("escena", &Clip::escena, kOmitEmpty),
                          field("hold", &Clip::hold, kOmitEmpty),
                          field("holdAt", &Clip::holdAt, kOmitEmpty),
                          field("trans", &Clip::trans, kOmitEmpty)};
    }
};

struct AudioItem {
    std::string id, src;
    double start = 0, in = 0, out = 0;
    double volume = 0;
    double fadeIn = 0, fadeOut = 0;
    std::string track;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &AudioItem::id),
                          field("src", &AudioItem::src),
                          field("start", &AudioItem::start),
                          field("in", &AudioItem::in),
                          field("out", &AudioItem::out),
                          field("volume", &AudioItem::volume),
                          field("fadeIn", &AudioItem::fadeIn, kOmitEmpty),
                          field("fadeOut", &AudioItem::fadeOut, kOmitEmpty),
                          field("track", &AudioItem::track, kOmitEmpty)};
    }
};

struct TextItem {
    std::string id, text;
    double start = 0, end = 0;
    std::string position;
    int64_t size = 0;
    std::string color;
    bool box = false;  // always written
    std::string track;
    std::vector<Word> words;
    bool highlight = false;
    std::string estilo;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &TextItem::id),
                          field("text", &TextItem::text),
                          field("start", &TextItem::start),
                          field("end", &TextItem::end),
                          field("position", &TextItem::position),
                          field("size", &TextItem::size),
                          field("color", &TextItem::color),
                          field("box", &TextItem::box),
                          field("track", &TextItem::track, kOmitEmpty),
                          field("words", &TextItem::words, kOmitEmpty),
                          field("highlight", &TextItem::highlight, kOmitEmpty),
                          field("estilo", &TextItem::estilo, kOmitEmpty)};
    }
};

// A zone effect: "blur", "pixelate" or "cover".
struct Effect {
    std::string id, type;
    double start = 0, end = 0;
    Rect rect;
    std::string color, track;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &Effect::id),
                          field("type", &Effect::type),
                          field("start", &Effect::start),
                          field("end", &Effect::end),
                          field("rect", &Effect::rect),
                          field("color", &Effect::color, kOmitEmpty),
                          field("track", &Effect::track, kOmitEmpty)};
    }
};

// The impact moment of a highlight layer: a window on the timeline and what
// flashes in it, the frame of an analysis or a zone (x, y, w, h as fractions).
struct ImpactoInfo {
    double desde = 0, hasta = 0;
    std::string key;
    int64_t cuadro = 0;
    std::optional<std::vector<double>> zona;
    static constexpr auto jsonFields() {
        return std::tuple{field("desde", &ImpactoInfo::desde),
                          field("hasta", &ImpactoInfo::hasta),
                          field("key", &ImpactoInfo::key, kOmitEmpty),
                          field("cuadro", &ImpactoInfo::cuadro),
                          field("zona", &ImpactoInfo::zona, kOmitEmpty)};
    }
};

// An animated HTML layer placed on the timeline.
struct Layer {
    std::string id, name, dir;
    double start = 0, end = 0;
    std::string track;
    std::string plano;  // "detras" or empty
    // Set by the still renderer alone and never stored: the one frame of the
    // moment shown (a still layer when not empty), its person mask, its
    // impact, the moment's time inside the layer and the layer's camera.
    std::string stillFrame, stillMask;
    std::optional<ImpactoInfo> stillImpacto;
    double stillT = 0;
    std::vector<ZoomPunto> stillCamara;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &Layer::id),
                          field("name", &Layer::name),
                          field("dir", &Layer::dir),
                          field("start", &Layer::start),
                          field("end", &Layer::end),
                          field("track", &Layer::track, kOmitEmpty),
                          field("plano", &Layer::plano, kOmitEmpty)};
    }
};

// A video or image shown over the sequence.
struct Overlay {
    std::string id, src;
    double start = 0, in = 0, out = 0;
    Rect rect;
    std::string shape, fit;
    double opacity = 0, volume = 0;
    std::optional<Look> look;
    std::string track;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &Overlay::id),
                          field("src", &Overlay::src),
                          field("start", &Overlay::start),
                          field("in", &Overlay::in),
                          field("out", &Overlay::out),
                          field("rect", &Overlay::rect),
                          field("shape", &Overlay::shape, kOmitEmpty),
                          field("fit", &Overlay::fit, kOmitEmpty),
                          field("opacity", &Overlay::opacity),
                          field("volume", &Overlay::volume),
                          field("look", &Overlay::look, kOmitEmpty),
                          field("track", &Overlay::track, kOmitEmpty)};
    }
};

struct Marker {
    std::string id;
    double t = 0;
    std::string label;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &Marker::id), field("t", &Marker::t), field("label", &Marker::label, kOmitEmpty)};
    }
};

struct Track {
    std::string id, kind, name;
    std::string role;  // "clips" on the audio track of the clips' own sound
    bool hidden = false, muted = false, locked = false;
    double volume = 0;  // always written
    std::string duck;   // the track whose sound makes this one duck
    double duckDB = 0;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &Track::id),
                          field("kind", &Track::kind),
                          field("name", &Track::name),
                          field("role", &Track::role, kOmitEmpty),
                          field("hidden", &Track::hidden, kOmitEmpty),
                          field("muted", &Track::muted, kOmitEmpty),
                          field("locked", &Track::locked, kOmitEmpty),
                          field("volume", &Track::volume),
                          field("duck", &Track::duck, kOmitEmpty),
                          field("duckDB", &Track::duckDB, kOmitEmpty)};
    }
};

// One export of the project.
struct Version {
    std::string file;
    Time renderedAt;
    std::string note, by;
    double duration = 0;
    std::string credits;
    static constexpr auto jsonFields() {
        return std::tuple{field("file", &Version::file),
                          field("renderedAt", &Version::renderedAt),
                          field("note", &Version::note, kOmitEmpty),
                          field("by", &Version::by),
                          field("duration", &Version::duration),
                          field("credits", &Version::credits, kOmitEmpty)};
    }
};

struct Project {
    std::string id, name;
    int64_t width = 0, height = 0, fps = 0;
    std::vector<Clip> clips;
    std::vector<AudioItem> audio;
    std::vector<TextItem> texts;
    std::vector<Effect> effects;
    std::vector<Layer> layers;
    std::vector<Overlay> overlays;
    std::vector<Marker> markers;
    std::vector<Track> tracks;
    std::vector<Version> versions;
    int64_t rev = 0;
    Time createdAt, updatedAt;
    std::string updatedBy;
    int64_t seq = 0;
    std::string estilo;

    // The clip playing at sequence time t and the time that clip starts;
    // {-1, 0} without clips.
    std::pair<int, double> ClipAt(double t) const;
    // The sum of the clips' lengths, in clip order.
    double seqLength() const;
    // The size and rate the project is drawn at: its own, or 1920 × 1080
    // when either side is unset, and 30 frames a second when the rate is.
    int64_t frameWidth() const { return width == 0 || height == 0 ? 1920 : width; }
    int64_t frameHeight() const { return width == 0 || height == 0 ? 1080 : height; }
    int64_t frameRate() const { return fps < 1 ? 30 : fps; }
    // Repairs the document in place: markers sorted, tracks repaired.
    void normalize();
    // Brings every number of a document read from disk (edited by hand or by
    // an agent) back into the range the edit operations keep: sizes, times,
    // speeds, volumes, zoom factors, boxes and list lengths; a value that is
    // not a number takes the nearest sound one. Applied by every reader of
    // project files before anything else looks at the numbers.
    void clampNumbers();
    // Raises the item counter and returns the new id with the given prefix.
    std::string nextID(std::string_view prefix);

    static constexpr auto jsonFields() {
        return std::tuple{field("id", &Project::id),
                          field("name", &Project::name),
                          field("width", &Project::width),
                          field("height", &Project::height),
                          field("fps", &Project::fps),
                          field("clips", &Project::clips),
                          field("audio", &Project::audio),
                          field("texts", &Project::texts),
                          field("effects", &Project::effects),
                          field("layers", &Project::layers),
                          field("overlays", &Project::overlays),
                          field("markers", &Project::markers),
                          field("tracks", &Project::tracks),
                          field("versions", &Project::versions),
                          field("rev", &Project::rev),
                          field("createdAt", &Project::createdAt),
                          field("updatedAt", &Project::updatedAt),
                          field("updatedBy", &Project::updatedBy),
                          field("seq", &Project::seq),
                          field("estilo", &Project::estilo, kOmitEmpty)};
    }
};

// Sequence seconds that a linear speed ramp from de to a needs to play x
// seconds of a source stretch of length L.
double rampaSeg(double x, double L, double de, double a);

}  // namespace studio
