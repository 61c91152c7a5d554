#pragma once
// Work requests: tasks the person leaves for a coding agent. Each request is
// a folder in .brenk/pedidos holding its record (pedido.json), the brief the
// agent reads (PEDIDO.md), an activity log and the images that came with it.
// The folder is the only state: every operation reads it again.
//
// The desktop program and the console tool (run by the agent) change the same
// records: every read-change-write of a pedido.json holds the store's lock and
// a cross-process lock beside the record, so neither loses the other's change.
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "acciones/film.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/timeutil.h"
#include "project/project.h"
#include "styles/estilos.h"

namespace studio {

class Core;
class Projects;

// The six statuses, in their order.
inline const std::vector<std::string>& requestStatuses() {
    static const std::vector<std::string> s{"pendiente", "en_curso", "necesita_respuesta", "hecho", "cancelado", "error"};
    return s;
}

// What a request is about.
struct Target {
    std::string type;  // "media", "project", "film" or empty
    std::string id;    // project id or film id
    std::string path;  // a media file, relative to the work folder or absolute
    std::string name;  // display name
    static constexpr auto jsonFields() {
        return std::tuple{field("type", &Target::type), field("id", &Target::id, kOmitEmpty),
                          field("path", &Target::path, kOmitEmpty), field("name", &Target::name, kOmitEmpty)};
    }
};

struct TimeRange {
    double from = 0, to = 0;
    static constexpr auto jsonFields() { return std::tuple{field("from", &TimeRange::from), field("to", &TimeRange::to)}; }
};

// The marked zone: the frame, the mask and the frame with the zone shown.
struct MaskInfo {
    double t = 0;
    std::string frame, mask, overlay;
    Rect rect;
    static constexpr auto jsonFields() {
        return std::tuple{field("t", &MaskInfo::t), field("frame", &MaskInfo::frame), field("mask", &MaskInfo::mask),
                          field("overlay", &MaskInfo::overlay), field("rect", &MaskInfo::rect)};
    }
};

// The style brief of a style request.
struct EstiloBrief {
    std::string nombre, base, notas;
    std::vector<std::string> archivos;  // "marca/<stored name>"
    std::string slug;                   // never set here; kept when present
    static constexpr auto jsonFields() {
        return std::tuple{field("nombre", &EstiloBrief::nombre), field("base", &EstiloBrief::base, kOmitEmpty),
                          field("notas", &EstiloBrief::notas, kOmitEmpty),
                          field("archivos", &EstiloBrief::archivos, kOmitEmpty),
                          field("slug", &EstiloBrief::slug, kOmitEmpty)};
    }
};

// The film brief of a film request, shared with AI Film.
struct FilmBrief {
    std::vector<acciones::SonidoPlano> sonido;
    bool sinSubtitulos = false;
    std::string style, topic;
    int64_t duration = 0;
    std::string language, voice, aspect;
    std::vector<std::string> materials;
    bool storyboard = false;
    std::string notes, name;
    static constexpr auto jsonFields() {
        return std::tuple{field("sonido", &FilmBrief::sonido, kOmitEmpty),
                          field("sinSubtitulos", &FilmBrief::sinSubtitulos, kOmitEmpty),
                          field("style", &FilmBrief::style),
                          field("topic", &FilmBrief::topic),
                          field("duration", &FilmBrief::duration),
                          field("language", &FilmBrief::language),
                          field("voice", &FilmBrief::voice),
                          field("aspect", &FilmBrief::aspect),
                          field("materials", &FilmBrief::materials, kOmitEmpty),
                          field("storyboard", &FilmBrief::storyboard),
                          field("notes", &FilmBrief::notes, kOmitEmpty),
                          field("name", &FilmBrief::name)};
    }
};

// One message of a request's conversation.
struct Msg {
    Time at;
    std::string from, text;
    static constexpr auto jsonFields() {
        return std::tuple{field("at", &Msg::at), field("from", &Msg::from), field("text", &Msg::text)};
    }
};

// One line of actividad.jsonl.
struct Activity {
    std::string agent;  // readers show "Claude Code" when empty
    Time at;
    std::string kind, text;
    static constexpr auto jsonFields() {
        return std::tuple{field("agent", &Activity::agent, kOmitEmpty), field("at", &Activity::at),
                          field("kind", &Activity::kind), field("text", &Activity::text)};
    }
};

// The record of a request, stored as pedido.json.
struct WorkRequest {
    std::string id, kind, title, status;
    Time createdAt, updatedAt;
    Target target;
    std::optional<TimeRange> range;
    std::string comment;
    std::optional<MaskInfo> mask;
    std::vector<std::string> frames;
    std::optional<FilmBrief> brief;
    std::optional<EstiloBrief> estilo;
    double maxCost = 0;
    std::vector<Msg> messages;
    std::string filmId, session, runner;
    bool running = false;
    double runCost = 0;
    std::vector<std::string> denials;
    std::string result;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &WorkRequest::id),
                          field("kind", &WorkRequest::kind),
                          field("title", &WorkRequest::title),
                          field("status", &WorkRequest::status),
                          field("createdAt", &WorkRequest::createdAt),
                          field("updatedAt", &WorkRequest::updatedAt),
                          field("target", &WorkRequest::target),
                          field("range", &WorkRequest::range, kOmitEmpty),
                          field("comment", &WorkRequest::comment),
                          field("mask", &WorkRequest::mask, kOmitEmpty),
                          field("frames", &WorkRequest::frames, kOmitEmpty),
                          field("brief", &WorkRequest::brief, kOmitEmpty),
                          field("estilo", &WorkRequest::estilo, kOmitEmpty),
                          field("maxCost", &WorkRequest::maxCost),
                          field("messages", &WorkRequest::messages),
                          field("filmId", &WorkRequest::filmId, kOmitEmpty),
                          field("session", &WorkRequest::session, kOmitEmpty),
                          field("runner", &WorkRequest::runner, kOmitEmpty),
                          field("running", &WorkRequest::running),
                          field("runCost", &WorkRequest::runCost, kOmitEmpty),
                          field("denials", &WorkRequest::denials, kOmitEmpty),
                          field("result", &WorkRequest::result, kOmitEmpty)};
    }
};

// A brand file as the window sends it.
struct ArchivoMarcaInput {
    std::string nombre;  // the file's name on the person's disk
    std::string data;    // a base64 data URL
    static constexpr auto jsonFields() {
        return std::tuple{field("nombre", &ArchivoMarcaInput::nombre), field("data", &ArchivoMarcaInput::data)};
    }
};
struct EstiloInput {
    std::string nombre, base, notas;
    std::vector<ArchivoMarcaInput> archivos;
    static constexpr auto jsonFields() {
        return std::tuple{field("nombre", &EstiloInput::nombre), field("base", &EstiloInput::base),
                          field("notas", &EstiloInput::notas), field("archivos", &EstiloInput::archivos)};
    }
};
// The marked zone as sent: the three images as base64 data URLs.
struct MaskInput {
    double t = 0;
    std::string frame, mask, overlay;
    Rect rect;
    static constexpr auto jsonFields() {
        return std::tuple{field("t", &MaskInput::t), field("frame", &MaskInput::frame), field("mask", &MaskInput::mask),
                          field("overlay", &MaskInput::overlay), field("rect", &MaskInput::rect)};
    }
};

// What Create receives (the body of the create route).
struct NewRequestInput {
    std::string kind, title;
    Target target;
    std::optional<TimeRange> range;
    std::string comment;
    double maxCost = 0;
    std::optional<FilmBrief> brief;
    std::optional<EstiloInput> estilo;
    std::optional<MaskInput> mask;
    static constexpr auto jsonFields() {
        return std::tuple{field("kind", &NewRequestInput::kind),       field("title", &NewRequestInput::title),
                          field("target", &NewRequestInput::target),   field("range", &NewRequestInput::range),
                          field("comment", &NewRequestInput::comment), field("maxCost", &NewRequestInput::maxCost),
                          field("brief", &NewRequestInput::brief),     field("estilo", &NewRequestInput::estilo),
                          field("mask", &NewRequestInput::mask)};
    }
};

// Bounds that keep a request's files, and every answer made of them, small
// whatever an agent writes: a message or note (in letters), the conversation
// as a whole, one activity entry (in letters) and the activity log (in bytes;
// past it the log keeps its newest half after a line that says how many
// older entries were dropped).
inline constexpr size_t kMaxMensajePedido = 20000;
inline constexpr size_t kMaxConversacion = 2u << 20;
inline constexpr size_t kMaxTextoActividad = 4000;
inline constexpr size_t kMaxActividad = 1u << 20;

// The activity entries from a line on, and the number of lines.
struct ActivityPage {
    std::vector<Activity> entries;
    int64_t total = 0;
};

class Requests {
public:
    Requests(Core& core, Projects& projects) : app_(core), projects_(projects), estilos_(core) {}
    Requests(const Requests&) = delete;
    Requests& operator=(const Requests&) = delete;

    // The request's folder (.brenk/pedidos/<safeKey(id)>); not checked.
    std::string dir(std::string_view id) const;
    std::string activityPath(std::string_view id) const;

    // Appends one activity line (its text cut to kMaxTextoActividad letters)
    // and raises the change counter; a log that cannot be opened loses the
    // line silently. A log grown past kMaxActividad keeps its newest part.
    void logAct(std::string_view id, std::string_view agent, const Time& at, std::string_view kind,
                std::string_view text);
    // The entries from line n on (every line when n is negative) and the
    // number of lines; unparsable lines are counted, not returned.
    ActivityPage ActivitySince(std::string_view id, int64_t n) const;

    // "pedido no encontrado: <id>" when the record is missing, unreadable or has no id.
    Result<WorkRequest> Load(std::string_view id) const;
    // Every readable request, newest created first.
    std::vector<WorkRequest> List() const;

    // Load, change and save as one step, under the store's lock and the
    // record's cross-process lock. A change that fails saves nothing.
    Result<WorkRequest> Update(std::string_view id, const std::function<Result<void>(WorkRequest&)>& change);
    // The status (one of the six), with the trimmed note as a message when
    // not blank (and as the result of "hecho"). A note is refused as a message is.
    Result<WorkRequest> SetStatus(std::string_view id, std::string_view status, std::string_view note,
                              std::string_view author);
    // A message; the person's message reopens a request that waits for them,
    // is done or failed. Refused over kMaxMensajePedido letters, or when the
    // conversation would pass kMaxConversacion bytes.
    Result<WorkRequest> AddMessage(std::string_view id, std::string_view author, std::string_view text);
    // Checks the input, makes the folder with its images and frames, and
    // saves the request as "pendiente".
    Result<WorkRequest> Create(const Context& ctx, const NewRequestInput& in);

    // The frames of the request's range, as paths relative to its folder.
    std::vector<std::string> extractFrames(const Context& ctx, const WorkRequest& r, const std::string& folder);

    // The agent's brief of a request.
    std::string markdown(const WorkRequest& r) const;

    // Saves a request; the caller holds the store's lock (and, for a change
    // of a stored record, its cross-process lock).
    Result<void> saveLocked(WorkRequest& r);

private:
    std::string lockPath(std::string_view id) const;
    void trimActivity(const std::string& path);

    Core& app_;
    Projects& projects_;
    Estilos estilos_;
    std::mutex mu_;
    std::mutex actMu_;  // appends and trims of the activity logs
};

// The extensions accepted as brand files, in lower case.
const std::set<std::string>& extensionesMarca();
// Writes an image sent as a base64 data URL (at most 25 MiB decoded).
Result<void> saveDataURL(const std::string& path, std::string_view url);
// Stores one brand file in folder under a free name made from its own;
// gives the stored name.
Result<std::string> guardarArchivoMarca(const std::string& folder, std::string_view name, std::string_view url);
// A short title made from a comment.
std::string titleFrom(std::string_view comment);
// Seconds as "m:ss.cc".
std::string fmtT(double seconds);

}  // namespace studio
