/*
 * Turns requests into calls on the generation manager and its results into JSON or served files.
 * An upload takes the longest path: addRef owns a RefForm, readRefForm walks the multipart parts,
 * and readPart fills one member at a time against a shared count of bytes in memory before the
 * whole file goes to AddRef. Uploads and library references follow the request's context;
 * detection and generation run on a background context with limits of their own. Refused calls
 * answer 400, and an unknown job is 404 where its media or lyrics are asked.
 */
#include "server/server_generaciones.h"

#include <unistd.h>

#include <optional>
#include <tuple>

#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "core/core.h"
#include "gen/jobs.h"
#include "http/helpers.h"
#include "http/http.h"
#include "server/multipart.h"
#include "server/server.h"
#include "server/server_proyectos.h"
#include "server/state.h"

namespace studio {

namespace {

constexpr std::string_view kDatosInvalidos = "datos inválidos";
constexpr std::string_view kEnvioRefInvalido = "archivo demasiado grande o envío inválido";
constexpr std::string_view kSinArchivo = "no se recibió ningún archivo";
// A reference upload (and its Sand.AI copy) may take this long.
constexpr double kSegundosRef = 15 * 60;
// Work that goes on when the window stops waiting, each with a limit of its own.
constexpr double kSegundosElementos = 3 * 60;
constexpr double kSegundosGenerar = 20 * 60;
constexpr size_t kPiece = 64 << 10;

struct toRefBody {
    std::string path;
    bool sand = false;
    static constexpr auto jsonFields() { return std::tuple{field("path", &toRefBody::path), field("sand", &toRefBody::sand)}; }
};

struct shaBody {
    std::string sha;
    static constexpr auto jsonFields() { return std::tuple{field("sha", &shaBody::sha)}; }
};

struct elementosAnswer {
    std::vector<Elemento> elementos;
    static constexpr auto jsonFields() { return std::tuple{field("elementos", &elementosAnswer::elementos)}; }
};

struct textAnswer {
    std::string text;
    static constexpr auto jsonFields() { return std::tuple{field("text", &textAnswer::text)}; }
};

// Needs a manager to exist; snapshotJobs, which has an answer for the case without one, tests the
// pointer itself.
GenManager& gen(Server& s) {
    return *s.svc().gen;
}

void answerOK(Response& w) {
    writeJSON(w, 200, Json{{"ok", true}});
}

// The uploaded reference as the form brought it: the file's name and bytes
// and the two fields. Up to kRefUploadMemory of the file stays in memory; the
// rest goes on through a temporary file of the work folder that ends with
// the handler.
struct RefForm {
    // Set by the first "file" part that carries a file name. It tells "no file came" apart from a
    // file of zero bytes, which addRef passes on.
    std::optional<std::string> fileName;
    std::string bytes;
    std::string duration, sand;
    std::string spill;  // the temporary file, when one was needed
    // Runs on every return of addRef, also after a failed read, so spill has to hold the path from
    // the moment the file exists.
    ~RefForm() {
        if (!spill.empty()) ::unlink(spill.c_str());
    }
};

// Reads the current part to its end into one of the form's strings; the address of into tells
// whether it is the file. held runs across the parts, so text fields read earlier use up the same
// allowance. With no fields before it and full 64 KiB reads, a file reaches the 33554432-byte
// limit after 512 pieces, and the 513th sends it to disk.
Result<void> readPart(MultipartReader& parts, std::string& into, int64_t& held, RefForm& form,
                      const std::string& tmpDir) {
    std::string buf(kPiece, '\0');
    const bool isFile = &into == &form.bytes;
    while (true) {
        size_t n = TRY(parts.read(buf.data(), buf.size()));
        if (n == 0) break;
        std::string_view piece(buf.data(), n);
        if (form.spill.empty() && held + int64_t(n) > kRefUploadMemory) {
            // Text fields have no way to the disk, so one that crosses the limit fails the form.
            if (!isFile) return fail("envío inválido");
            TRY(mkdirAll(tmpDir, 0755));
            form.spill = TRY(createTemp(tmpDir, "ref-subida-*"));
            // The bytes gathered so far go first, and held gives them back because they leave
            // memory on the next lines.
            TRY(appendFile(form.spill, into, 0600));
            held -= int64_t(into.size());
            into.clear();
        }
        // Not an else of the block above: the piece that crossed the limit must itself reach the
        // file, right after the earlier bytes.
        if (isFile && !form.spill.empty()) {
            TRY(appendFile(form.spill, piece, 0600));
            continue;
        }
        into.append(piece);
        held += int64_t(n);
    }
    // The caller finds the file in bytes whichever way it travelled.
    if (isFile && !form.spill.empty()) into = TRY(readFile(form.spill));
    return {};
}

Result<void> readRefForm(Server& s, Request& r, RefForm& form) {
    FormParts up = TRY(FormParts::of(r));
    MultipartReader& parts = *up.parts;
    const std::string tmpDir = s.svc().core->WS.Hidden("tmp");
    int64_t held = 0;
    while (true) {
        auto part = TRY(parts.next());
        if (!part) return {};
        const PartHeader& h = *part;
        if (!h.formData) continue;
        std::string* into = nullptr;
        // A second file part gets no destination and is left unread, as are parts with unknown
        // names.
        if (h.name == "file" && !h.fileName.empty() && !form.fileName) {
            form.fileName = h.fileName;
            into = &form.bytes;
        } else if (h.name == "duration" && h.fileName.empty()) {
            into = &form.duration;
        } else if (h.name == "sand" && h.fileName.empty()) {
            into = &form.sand;
        }
        if (into) TRY(readPart(parts, *into, held, form, tmpDir));
    }
}

}  // namespace

Json snapshotJobs(Snapshot& snap) {
    GenManager* g = snap.server.svc().gen;
    if (!g) return Json::array();
    return toJson(g->Snapshot());
}

void addRef(Server& s, Response& w, Request& r) {
    RefForm form;
    // Every reading failure gets this one message; the underlying error is not passed on.
    if (auto read = readRefForm(s, r, form); !read) return writeErr(w, 400, Error(std::string(kEnvioRefInvalido)));
    if (!form.fileName) return writeErr(w, 400, Error(std::string(kSinArchivo)));
    double duration = queryFloat(trimSpace(form.duration));
    // The clock starts once the form has been read, so the 900 seconds cover AddRef and not the
    // arrival of the body.
    auto [ctx, cancel] = withTimeout(r.context(), kSegundosRef);
    CancelOnExit stop{cancel};
    auto added = gen(s).AddRef(ctx, *form.fileName, form.bytes, form.sand == "1", duration);
    if (!added) return writeErr(w, 400, added.error());
    writeJSON(w, 200, *added);
}

void refFile(Server& s, Response& w, Request& r) {
    auto [path, rec, known] = s.svc().core->Store->RefPath(r.pathValue("sha"));
    if (!known) return notFound(w);
    w.setHeader("Cache-Control", "private, max-age=86400");
    serveFile(w, r, path);
}

void libToRef(Server& s, Response& w, Request& r) {
    toRefBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, e.error());
    auto path = s.svc().core->WS.Abs(b.path);
    if (!path) return writeErr(w, 400, path.error());
    auto added = gen(s).AddRefFromPath(r.context(), *path, b.sand);
    if (!added) return writeErr(w, 400, added.error());
    writeJSON(w, 200, *added);
}

void elementos(Server& s, Response& w, Request& r) {
    shaBody b;
    // A body that does not decode and an empty sha get the same answer.
    if (auto e = readBody(r, b); !e || b.sha.empty()) return writeErr(w, 400, Error(std::string(kDatosInvalidos)));
    // The detection finishes (and is cached) even when the window stops
    // waiting; a request's context carries nothing else to keep.
    auto [ctx, cancel] = withTimeout(Context::background(), kSegundosElementos);
    CancelOnExit stop{cancel};
    auto found = gen(s).Elementos(ctx, b.sha);
    if (!found) return writeErr(w, 400, found.error());
    writeJSON(w, 200, elementosAnswer{std::move(*found)});
}

void generate(Server& s, Response& w, Request& r) {
    GenerateInput in;
    if (auto e = readBody(r, in); !e) return writeErr(w, 400, Error(std::string(kDatosInvalidos)));
    // Everything started at the window is the person's, and the window sends no cap.
    in.origin = std::string(kAutorVentana);
    // This and the origin are set after readBody, so whatever the request carried in them is
    // replaced.
    in.maxCost = 0;
    // The provider jobs are created even when the window stops waiting.
    auto [ctx, cancel] = withTimeout(Context::background(), kSegundosGenerar);
    CancelOnExit stop{cancel};
    auto made = gen(s).Generate(ctx, in);
    if (!made) return writeErr(w, 400, made.error());
    writeJSON(w, 200, *made);
}

void jobDownload(Server& s, Response& w, Request& r) {
    if (auto e = gen(s).RequestDownload(r.pathValue("key")); !e) return writeErr(w, 400, e.error());
    answerOK(w);
}

// Answers ok for any key, since RefreshNow gives this route no result to check.
void jobRefresh(Server& s, Response& w, Request& r) {
    gen(s).RefreshNow(r.pathValue("key"));
    answerOK(w);
}

void jobDelete(Server& s, Response& w, Request& r) {
    // The file goes along with the job just for the exact value "1"; a missing parameter leaves it
    // in place.
    if (auto e = gen(s).Remove(r.pathValue("key"), r.query("deleteFile") == "1"); !e)
        return writeErr(w, 400, e.error());
    answerOK(w);
}

void jobMedia(Server& s, Response& w, Request& r) {
    auto job = gen(s).Get(r.pathValue("key"));
    if (!job) return notFound(w);
    std::string path = gen(s).AbsLocal(*job);
    if (path.empty()) return notFound(w);
    serveFile(w, r, path);
}

// Only an unknown job is an error here. A job of another kind, a song without a local file or one
// without readable lyrics answers 200 with an empty text.
void jobLyrics(Server& s, Response& w, Request& r) {
    auto job = gen(s).Get(r.pathValue("key"));
    if (!job) return notFound(w);
    textAnswer a;
    std::string path = job->kind == "music" ? gen(s).AbsLocal(*job) : "";
    // An empty path must not get this far, or the name built would be a bare "_letra.txt". For
    // "/a/tema.mp3" the four characters of ".mp3" are cut and the result is "/a/tema_letra.txt".
    if (!path.empty()) {
        // The download of a song writes its lyrics beside it as "<name>_letra.txt".
        std::string lyrics = path.substr(0, path.size() - pathExt(path).size()) + "_letra.txt";
        if (auto text = readFile(lyrics)) {
            std::string_view t = *text;
            // The three-byte UTF-8 mark goes before trimming, because it would stand in front of
            // any leading spaces.
            if (hasPrefix(t, "\xEF\xBB\xBF")) t.remove_prefix(3);
            a.text = trimSpace(t);
        }
    }
    writeJSON(w, 200, a);
}

}  // namespace studio
