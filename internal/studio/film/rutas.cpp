/*
 * Registers the film routes and answers them by calling Films. The handlers take the film id from
 * the path, turn a failed result into an error answer and return at once; otherwise they write
 * JSON or, for the audio, pass on the opened file. filmWrite also runs a hook around its write.
 */
#include "film/rutas.h"

#include "film/films.h"
#include "http/helpers.h"
#include "server/server.h"

namespace studio {

namespace {

// The body of the file route: the file's name as its manifest declares it.
struct filmFileBody {
    std::string file;
    static constexpr auto jsonFields() { return std::tuple{field("file", &filmFileBody::file)}; }
};

void okAnswer(Response& w) { writeJSON(w, 200, Json{{"ok", true}}); }

}  // namespace

void rutasPeliculas(Server& s) {
    s.route("GET /api/films/{id}", Access::Token, filmGet);
    s.route("PUT /api/films/{id}/files", Access::Token, filmWrite);
    s.route("POST /api/films/{id}/render", Access::Token, filmRender);
    s.route("POST /api/films/{id}/render/stop", Access::Token, filmRenderStop);
    s.route("GET /api/films/{id}/audio", Access::Token, filmAudio);
}

Json listaPeliculas(Films& films) {
    Json list = Json::array();
    for (const auto& f : films.List()) list.push_back(toJson(f));
    return list;
}

void filmGet(Server& s, Response& w, Request& r) {
    Films& films = *s.svc().films;
    std::string id = r.pathValue("id");
    auto film = films.load(id);
    if (!film) return writeErr(w, 404, film.error());
    Json files = Json::array();
    // Editable files that cannot be read leave "files" an empty array; the film is still answered
    // with 200.
    if (auto read = films.ReadEditable(id))
        for (const auto& e : *read) files.push_back(toJson(e));
    Json out = Json::object();
    out["film"] = toJson(*film);
    out["files"] = std::move(files);
    // A failed preview does not fail the request: its text travels as previewError inside the 200
    // answer. With hasIndex false neither field is sent.
    if (film->hasIndex) {
        if (auto url = films.PreviewURL(id))
            out["previewUrl"] = *url;
        else
            out["previewError"] = url.error().text();
    }
    writeJSONText(w, 200, encodeJson(out));
}

void filmWrite(Server& s, Response& w, Request& r) {
    Films& films = *s.svc().films;
    std::string id = r.pathValue("id");
    // A route limit of 0 or less falls back to kBodyLimit.
    auto body = r.readUpTo(r.bodyLimit() > 0 ? r.bodyLimit() : kBodyLimit);
    filmFileBody in;
    Result<Json> parsed = body ? parseJson(*body) : Result<Json>(fail(body.error()));
    // A body that could not be read makes parsed an error too, so past this line *body is valid
    // for rawMember.
    if (!parsed || !fromJson(*parsed, in)) return writeErr(w, 400, bodyError(parsed, "datos inválidos"));
    // The content exactly as sent: its numbers and strings keep their text.
    auto content = rawMember(*body, "content");
    if (!content) return writeErr(w, 400, content.error());
    // The chat link's share, when the write touches a sample film of it.
    std::function<void()> after;
    // The hook is asked before the write, but what it returns runs only once the write has
    // succeeded; it may return nothing to run.
    if (films.hooks.escrituraMuestra) after = films.hooks.escrituraMuestra(s, id, in.file);
    auto done = films.WriteEditable(id, in.file, *content);
    if (!done) return writeErr(w, 400, done.error());
    if (after) after();
    okAnswer(w);
}

void filmRender(Server& s, Response& w, Request& r) {
    auto done = s.svc().films->Render(r.pathValue("id"));
    if (!done) return writeErr(w, 400, done.error());
    okAnswer(w);
}

void filmRenderStop(Server& s, Response& w, Request& r) {
    auto done = s.svc().films->StopRender(r.pathValue("id"));
    if (!done) return writeErr(w, 400, done.error());
    okAnswer(w);
}

void filmAudio(Server& s, Response& w, Request& r) {
    Films& films = *s.svc().films;
    std::string id = r.pathValue("id");
    auto path = films.AudioPath(id);
    auto folder = films.dir(id);
    if (!path || !folder) return notFound(w);
    // Opened by way of the film's folder, and the open file itself is handed to the answer.
    auto file = openInFolder(*folder, *path);
    if (!file) return notFound(w);
    serveOpenFile(w, r, std::move(*file), *path);
}

}  // namespace studio
