/*
 * Carries the window's file requests to the workspace, the library, the desktop and the audio
 * tools. Handlers that open, serve, trash or rename a file first resolve its path with the
 * workspace's Abs and stop if that fails. Recordings and imports are streamed from the multipart
 * reader into their consumer, so the order of the parts matters and a broken body has to be told
 * apart from a failed save. Failures on the routes that serve pictures and media are mostly a
 * plain 404, while the others send a 400 with a message the window can show.
 */
#include "server/server_medios.h"

#include <sys/stat.h>

#include <cstdio>
#include <istream>
#include <memory>

#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "core/core.h"
#include "gen/endpoints.h"
#include "platform/desktop.h"
#include "project/editortools.h"
#include "project/library.h"
#include "server/multipart.h"
#include "server/server.h"

namespace studio {

namespace {

struct openBody {
    std::string what, path, url;
    static constexpr auto jsonFields() {
        return std::tuple{field("what", &openBody::what), field("path", &openBody::path), field("url", &openBody::url)};
    }
};

struct pickBody {
    std::string title, initial;
    static constexpr auto jsonFields() {
        return std::tuple{field("title", &pickBody::title), field("initial", &pickBody::initial)};
    }
};

struct srcBody {
    std::string src;
    static constexpr auto jsonFields() { return std::tuple{field("src", &srcBody::src)}; }
};

// Shared by three handlers that each use some of it: extractAudio takes path and format, libTrash
// path, and libRename path and name.
struct pathBody {
    std::string path, format, name;
    static constexpr auto jsonFields() {
        return std::tuple{field("path", &pathBody::path), field("format", &pathBody::format),
                          field("name", &pathBody::name)};
    }
};

constexpr std::string_view kSinSelectorCarpetas =
    "no hay una ventana donde mostrar el selector de carpetas: escribe la ruta de la carpeta";
constexpr double kThumbSeconds = 60;
constexpr size_t kPiece = 64 << 10;

Core& core(Server& s) {
    return *s.svc().core;
}
Library& lib(Server& s) {
    return *s.svc().library;
}

// The member what picks the branch and decides which other members count: "url" reads url,
// "workspace" reads neither, and the rest read path. An unknown value is an error, not a default.
Result<void> openWhat(Server& s, const openBody& b) {
    const Workspace& ws = core(s).WS;
    if (b.what == "workspace") return shellOpen(ws.Root);
    // Unlike "folder" below, which needs something already there, this creates a missing folder. A
    // failed creation is left for shellOpen to run into.
    if (b.what == "dir") {
        std::string dir = TRY(ws.Abs(b.path));
        (void)mkdirAll(dir, 0755);  // an opener refuses a folder that is not there
        return shellOpen(dir);
    }
    if (b.what == "file" || b.what == "folder") {
        std::string path = TRY(ws.Abs(b.path));
        if (!fileExists(path) && !dirExists(path)) return fail("el archivo ya no existe");
        // Comes before the type check, so a file of any type can be shown in its folder even when
        // opening it is refused.
        if (b.what == "folder") return ShowInFolder(path);
        // Also turns away a directory sent as "file", since only regular files pass.
        if (!canOpenWithApp(path))
            return fail("ese tipo de archivo no se abre desde Tolvane; usa «Mostrar en la carpeta»");
        return shellOpen(path);
    }
    if (b.what == "url") {
        // Checks the server's own list, not enlacesPorDefecto directly, so the links allowed are
        // those the server holds.
        if (!enlacePermitido(s.enlacesPermitidos, b.url)) return fail("enlace no permitido");
        return shellOpen(b.url);
    }
    return fail("acción desconocida");
}

}  // namespace

// The entries are prefixes, not whole addresses. A new one that names a site needs the slash after
// its host, since without it longer host names beginning the same way would match too.
const std::vector<std::string>& enlacesPorDefecto() {
    // Pages of the system's settings app have no counterpart here and are
    // not offered: the desktop would hand them to whatever claims them.
    static const std::vector<std::string> enlaces{
        "https://console.sand.ai/",
        "https://openrouter.ai/",
        std::string(kGoogleAPIKeyURL),
        "https://ai.google.dev/",
        "https://x.com/SandAI_HQ",
        "https://go.microsoft.com/fwlink/",
        "https://docs.anthropic.com/",
        "https://git-scm.com/downloads",
        "https://nodejs.org/",
        "https://www.python.org/",
        "https://docs.astral.sh/uv/",
        "https://github.com/yt-dlp/yt-dlp",
        "https://github.com/jamiepine/voicebox/releases/tag/v0.7.3",
    };
    return enlaces;
}

bool enlacePermitido(const std::vector<std::string>& permitidos, const std::string& url) {
    for (const auto& p : permitidos) {
        // An empty entry is skipped because every address begins with the empty string, and one
        // such entry would allow them all.
        if (!p.empty() && hasPrefix(url, p)) return true;
    }
    return false;
}

// Decides by the file's type on disk and then by its name. stat follows symbolic links, so a link
// to a regular file passes while a missing path or a directory does not. Subtitles are matched by
// extension in lower case, so "A.SRT" is accepted.
bool canOpenWithApp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string kind = KindOf(path);
    if (kind == "video" || kind == "image" || kind == "audio") return true;
    std::string ext = toLowerASCII(pathExt(path));
    return ext == ".ass" || ext == ".srt" || ext == ".vtt";
}

void abrir(Server& s, Response& w, Request& r) {
    openBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, e.error());
    if (auto e = openWhat(s, b); !e) return writeErr(w, 400, e.error());
    writeJSON(w, 200, Json{{"ok", true}});
}

void pickFolder(Server&, Response& w, Request& r) {
    pickBody b;
    // A body that does not decode still opens the picker, with defaults.
    (void)readBody(r, b);
    // Trimming serves the test alone: a title of spaces gets the default, and any other is shown
    // as it was sent.
    std::string title = trimSpace(b.title).empty() ? "Elige una carpeta" : b.title;
    // Without a window the chooser cannot show: the person is told, not left waiting.
    if (!CanPickFolder()) return writeErr(w, 409, Error(std::string(kSinSelectorCarpetas)));
    // The status is 200 even when ok is false, so the window has to read ok and not rely on the
    // status.
    auto [path, ok] = PickFolder(title, b.initial);
    writeJSON(w, 200, Json{{"path", path}, {"ok", ok}});
}

void media(Server& s, Response& w, Request& r) {
    auto path = core(s).WS.Abs(r.query("path"));
    if (!path) return notFound(w);
    serveFile(w, r, *path);
}

void thumb(Server& s, Response& w, Request& r) {
    auto path = core(s).WS.Abs(r.query("path"));
    if (!path) return notFound(w);
    // The work ends at 60 seconds or with the request, whichever comes first.
    auto [ctx, cancel] = withTimeout(r.context(), kThumbSeconds);
    CancelOnExit stop{cancel};
    // No picture and no message at the window when the thumbnail fails.
    auto made = lib(s).Thumb(ctx, *path);
    if (!made) return notFound(w);
    // Set after the failure return, so a 404 does not carry the hour of caching.
    w.setHeader("Cache-Control", "private, max-age=3600");
    serveFile(w, r, *made);
}

void mediaFrame(Server& s, Response& w, Request& r) {
    Core& c = core(s);
    auto path = c.WS.Abs(r.query("path"));
    // A path that is refused and a file that is gone are both 404; a failed extraction further
    // down is a 400 with its reason.
    if (!path || !fileExists(*path)) return notFound(w);
    double t = queryFloat(r.query("t"));
    int width = queryInt(r.query("w"));
    auto frame = FrameFile::in(c.WS.Hidden("tmp"));
    if (!frame) return writeErr(w, 400, frame.error());
    if (auto e = c.ff().Frame(r.context(), *path, width, t, frame->path); !e) return writeErr(w, 400, e.error());
    // Served from the file just written, so frame has to stay in scope until this returns.
    serveFile(w, r, frame->path);
}

// Moves the reader to the "file" part and stops there, leaving the bytes unread until
// SaveRecording asks for them through take. Parts after the file are not looked at, which is why
// the kind travels in the query.
void recordSave(Server& s, Response& w, Request& r) {
    auto up = FormParts::of(r);
    if (!up) return writeErr(w, 400, up.error());
    MultipartReader& parts = *up->parts;
    while (true) {
        auto part = parts.next();
        // Two levels to check: a failed result is a body that could not be read, and an empty part
        // inside a good result is the end of the form.
        if (!part) return writeErr(w, 400, part.error());
        if (!*part) return writeErr(w, 400, Error("no llegó la toma"));
        if ((*part)->formData && (*part)->name == "file") break;
    }
    // Keeps the reader's own error, so that a broken upload is answered with its cause and not
    // with what SaveRecording made of it.
    std::optional<Error> broken;
    // Hands over pieces of up to 64 KiB until the part ends or the receiver returns false. Both
    // endings count as success here, so a receiver that stops early has to report the reason
    // itself.
    Upload take = [&](const std::function<bool(std::string_view)>& piece) -> Result<void> {
        std::vector<char> buf(kPiece);
        while (true) {
            auto n = parts.read(buf.data(), buf.size());
            if (!n) {
                broken = n.error();
                return fail(n.error());
            }
            // The zero test comes first, so piece is not called with an empty view.
            if (*n == 0 || !piece(std::string_view(buf.data(), *n))) return {};
        }
    };
    auto saved = SaveRecording(core(s), lib(s), r.context(), take, r.query("kind"));
    if (!saved) return writeErr(w, 400, broken ? *broken : saved.error());
    writeJSON(w, 200, Json{{"path", saved->path}, {"duration", saved->duration}});
}

void audioEnhance(Server& s, Response& w, Request& r) {
    srcBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, e.error());
    auto path = EnhanceVoice(core(s), lib(s), r.context(), b.src);
    if (!path) return writeErr(w, 400, path.error());
    writeJSON(w, 200, Json{{"path", *path}});
}

void extractAudio(Server& s, Response& w, Request& r) {
    pathBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, e.error());
    auto path = ExtractAudio(core(s), lib(s), r.context(), b.path, b.format);
    if (!path) return writeErr(w, 400, path.error());
    writeJSON(w, 200, Json{{"path", *path}});
}

void library(Server& s, Response& w, Request& r) {
    auto items = lib(s).List(r.context(), r.query("folder"));
    if (!items) return writeErr(w, 400, items.error());
    const FF& ff = core(s).ff();
    // Starts as an array so that a folder with no items answers an empty list and not null.
    Json list = Json::array();
    for (const auto& it : *items) list.push_back(toJson(it));
    // The ffmpeg flag needs both programs: with ffprobe missing it is false even if ffmpeg was
    // found.
    writeJSONText(w, 200,
                  encodeJson(Json{{"ffmpeg", !ff.ffmpeg.empty() && !ff.ffprobe.empty()}, {"items", std::move(list)}}));
}

// Imports the files one by one as their parts arrive, with no undoing. An error at the third file
// answers 400 without listing the two already in the library.
void libImport(Server& s, Response& w, Request& r) {
    auto up = FormParts::of(r);
    if (!up) return writeErr(w, 400, up.error());
    MultipartReader& parts = *up->parts;
    std::string folder = r.query("folder");
    Json items = Json::array();
    while (true) {
        auto part = parts.next();
        if (!part) return writeErr(w, 400, part.error());
        if (!*part) break;
        const PartHeader& h = **part;
        if (!h.formData || h.name != "file" || h.fileName.empty()) continue;
        // Declared before the stream that reads through it, so it is destroyed after it; it also
        // keeps the reading error for the check below.
        auto buf = std::make_unique<PartStreamBuf>(parts);
        std::istream in(buf.get());
        auto item = lib(s).Import(h.fileName, in, folder);
        // The files imported before this one stay.
        if (buf->error()) return writeErr(w, 400, *buf->error());
        // Looked at after the buffer's error, because an istream shows a broken body merely as the
        // end of its data, and the real cause is in the buffer.
        if (!item) return writeErr(w, 400, item.error());
        items.push_back(toJson(*item));
    }
    writeJSONText(w, 200, encodeJson(Json{{"items", std::move(items)}}));
}

void libTrash(Server& s, Response& w, Request& r) {
    pathBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, e.error());
    auto path = core(s).WS.Abs(b.path);
    if (!path) return writeErr(w, 400, path.error());
    if (auto e = lib(s).Trash(*path); !e) return writeErr(w, 400, e.error());
    writeJSON(w, 200, Json{{"ok", true}});
}

void libRename(Server& s, Response& w, Request& r) {
    pathBody b;
    if (auto e = readBody(r, b); !e) return writeErr(w, 400, e.error());
    auto path = core(s).WS.Abs(b.path);
    if (!path) return writeErr(w, 400, path.error());
    auto renamed = lib(s).Rename(*path, b.name);
    if (!renamed) return writeErr(w, 400, renamed.error());
    // Sends the path that Rename returned and not one built from the requested name, so the window
    // follows the library's result.
    writeJSON(w, 200, Json{{"path", *renamed}});
}

}  // namespace studio
