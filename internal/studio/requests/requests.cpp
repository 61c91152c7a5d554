/*
 * Keeps work requests on disk, one folder per request with its record, the brief made from it, an
 * activity log and attached files. Create checks the input, fills the folder and saves the record
 * last; later changes go through Update, which loads, changes and saves under a lock, and
 * SetStatus and AddMessage are built on it. Each save rewrites the record first and then the
 * brief, and ends by calling Bump. The activity log has a mutex of its own and does not touch the
 * record, so logging does not wait for a change in progress.
 */
#include "requests/requests.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "base/base64.h"
#include "base/filelock.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/core.h"
#include "core/jsonfile.h"
#include "project/frames.h"
#include "project/projects.h"
#include "styles/estilos.h"

namespace studio {

namespace {

constexpr size_t kMaxArchivo = 26214400;  // 25 MiB decoded, for images and brand files alike
constexpr size_t kMaxArchivosMarca = 10;

bool isBlank(std::string_view s) {
    return trimSpace(s).empty();
}

// The first n letters followed by "…" when the text is longer.
std::string cutRunes(std::string_view s, size_t n) {
    // Counts letters rather than bytes, so an accented letter is not cut in half. The ellipsis
    // comes on top of n: a cut text has n + 1 letters.
    if (runeCount(s) <= n) return std::string(s);
    return truncateRunes(s, n) + "…";
}

std::string firstLine(std::string_view s) {
    auto nl = s.find('\n');
    return trimSpace(nl == std::string_view::npos ? s : s.substr(0, nl));
}

bool validStatus(std::string_view s) {
    const auto& all = requestStatuses();
    return std::find(all.begin(), all.end(), s) != all.end();
}

// True when slugging the text leaves a letter or a digit.
bool slugHasContent(std::string_view s) {
    for (char c : toLower(stripAccents(s))) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    }
    return false;
}

// A message, note or comment within its bound.
Result<void> mensajeCorto(std::string_view text) {
    if (runeCount(text) > kMaxMensajePedido)
        return fail(Errorf("el mensaje tiene más de %d caracteres; acórtalo", int64_t(kMaxMensajePedido)));
    return {};
}

// A message or note that fits the conversation of r.
Result<void> cabeMensaje(const WorkRequest& r, std::string_view text) {
    TRY(mensajeCorto(text));
    // This total is in bytes, unlike the limit for one message, which counts letters. The new text
    // is included before the comparison.
    size_t total = text.size();
    for (const auto& m : r.messages) total += m.text.size();
    if (total > kMaxConversacion) return fail("la conversación de este pedido ya es demasiado larga; abre un pedido nuevo");
    return {};
}

// Written at the start of the trim notice and looked for by the next trim. If the two differed,
// the running count would start again.
constexpr std::string_view kOmitidas = "Se omitieron las ";

Result<std::string> decodeDataURL(std::string_view url, std::string_view prefix, std::string_view invalid) {
    auto at = url.find(";base64,");
    if (!hasPrefix(url, prefix) || at == std::string_view::npos) return fail(std::string(invalid));
    // Skips the eight characters of the marker. In data:image/png;base64,AAAA it is found at 14,
    // so the payload starts at 22.
    return base64Decode(url.substr(at + 8));
}

}  // namespace

const std::set<std::string>& extensionesMarca() {
    // Lower case with the dot, the form guardarArchivoMarca gives an extension before looking it
    // up.
    static const std::set<std::string> s{".pdf", ".png", ".jpg", ".jpeg", ".webp",  ".svg",
                                         ".txt", ".md",  ".ttf", ".otf",  ".woff2", ".woff"};
    return s;
}

std::string Requests::dir(std::string_view id) const {
    return pathJoin(app_.WS.Hidden("pedidos"), safeKey(id));
}

std::string Requests::activityPath(std::string_view id) const {
    return pathJoin(dir(id), "actividad.jsonl");
}

// Inside the request's folder, so that it travels with it to the bin; List
// and Load read only pedido.json.
std::string Requests::lockPath(std::string_view id) const {
    return pathJoin(dir(id), ".pedido.lock");
}

// Logging is best effort: an entry that cannot be encoded or written is dropped without an error,
// and Bump is then not called.
void Requests::logAct(std::string_view id, std::string_view agent, const Time& at, std::string_view kind,
                      std::string_view text) {
    Activity a{std::string(agent), at, std::string(kind), cutRunes(text, kMaxTextoActividad)};
    auto line = marshal(a);
    if (!line) return;
    std::string path = activityPath(id);
    {
        // Append and trim share one lock. Without it, a line added by another thread between the
        // trim's read and its rewrite would be lost.
        std::lock_guard lk(actMu_);
        if (!appendFile(path, *line + "\n")) return;
        if (auto st = pathStamp(path); st && st->size > int64_t(kMaxActividad)) trimActivity(path);
    }
    app_.Bump();
}

// Keeps the newest half of the log after one line that counts the entries
// dropped so far (an earlier trim's line is the oldest one and is counted in).
void Requests::trimActivity(const std::string& path) {
    auto text = readOwnFile(path);
    if (!text || text->size() <= kMaxActividad) return;
    std::string_view body(*text);
    // Starts half the limit from the end and moves on to the next line feed, so the kept part
    // begins with a whole entry.
    size_t cut = body.find('\n', body.size() - kMaxActividad / 2);
    if (cut == std::string_view::npos) return;
    std::string_view dropped = body.substr(0, cut + 1), kept = body.substr(cut + 1);
    int64_t n = int64_t(std::count(dropped.begin(), dropped.end(), '\n'));
    Activity first;
    if (decodeJsonInto(dropped.substr(0, dropped.find('\n')), first) && first.agent == "Tolvane" &&
        hasPrefix(first.text, kOmitidas)) {
        // The old notice is itself one of the dropped lines, hence the minus one. If 100 lines go
        // and the first reports 40 earlier ones, the new count is 139.
        n += std::atoll(first.text.c_str() + kOmitidas.size()) - 1;
    }
    Activity notice{"Tolvane", Time::now().utc(), "system",
                    Sprintf("%s%d entradas más antiguas de la actividad.", kOmitidas, n)};
    auto line = marshal(notice);
    if (!line) return;
    (void)writeFileAtomic(path, *line + "\n" + std::string(kept), 0644);
}

// n is the number of log lines the caller already has. The total counts lines, including ones that
// do not decode, so it can be larger than the entries returned suggest. A missing log gives an
// empty page, and n at or past the total gives no entries.
ActivityPage Requests::ActivitySince(std::string_view id, int64_t n) const {
    ActivityPage page;
    auto text = readFile(activityPath(id));
    if (!text) return page;
    std::string_view body(*text);
    while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    if (body.empty()) return page;
    auto lines = split(body, "\n");
    page.total = int64_t(lines.size());
    for (int64_t i = std::max<int64_t>(n, 0); i < page.total; ++i) {
        const auto& l = lines[size_t(i)];
        if (l.empty()) continue;
        Activity a;
        if (decodeJsonInto(l, a)) page.entries.push_back(std::move(a));
    }
    return page;
}

Result<WorkRequest> Requests::Load(std::string_view id) const {
    // The studio's own file: a link planted in its place is not followed.
    auto text = readOwnFile(pathJoin(dir(id), "pedido.json"));
    WorkRequest r;
    // A missing file, broken JSON and a record without an id are all reported as not found.
    if (!text || !decodeJsonInto(*text, r) || r.id.empty()) return fail(Errorf("pedido no encontrado: %s", id));
    return r;
}

// Newest first. Folders without a readable record are skipped, which includes a request that
// Create is still filling, and a missing parent folder gives an empty list.
std::vector<WorkRequest> Requests::List() const {
    std::vector<WorkRequest> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(app_.WS.Hidden("pedidos"), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // A separate error code, so that one entry that cannot be examined does not end the walk.
        std::error_code e2;
        if (!it->is_directory(e2)) continue;
        auto text = readOwnFile(pathJoin(it->path().string(), "pedido.json"));
        WorkRequest r;
        if (!text || !decodeJsonInto(*text, r) || r.id.empty()) continue;
        out.push_back(std::move(r));
    }
    std::sort(out.begin(), out.end(),
              [](const WorkRequest& a, const WorkRequest& b) { return a.createdAt.after(b.createdAt); });
    return out;
}

// The caller must hold mu_. The record is passed by reference because updatedAt is set here and
// the caller returns that same copy.
Result<void> Requests::saveLocked(WorkRequest& r) {
    r.updatedAt = Time::now().utc();
    std::string folder = dir(r.id);
    TRY(writeJSONAtomic(pathJoin(folder, "pedido.json"), r));
    // The brief follows the record; a brief that cannot be written keeps the
    // previous one until the next save.
    (void)writeFileAtomic(pathJoin(folder, "PEDIDO.md"), markdown(r), 0644);
    app_.Bump();
    return {};
}

Result<WorkRequest> Requests::Update(std::string_view id, const std::function<Result<void>(WorkRequest&)>& change) {
    // The mutex orders the threads of this process and the file lock orders other processes. The
    // record is loaded after both are held, so the change works on the latest saved state. If the
    // change returns an error, nothing is written.
    std::lock_guard lk(mu_);
    // No lock file is made for a request that does not exist.
    if (!dirExists(dir(id))) return fail(Errorf("pedido no encontrado: %s", id));
    FileLock file = TRY(FileLock::acquire(lockPath(id)));
    WorkRequest r = TRY(Load(id));
    TRY(change(r));
    TRY(saveLocked(r));
    return r;
}

Result<WorkRequest> Requests::SetStatus(std::string_view id, std::string_view status, std::string_view note,
                                        std::string_view author) {
    if (!validStatus(status)) return fail(Errorf("estado inválido; usa: %s", join(requestStatuses(), ", ")));
    std::string n = trimSpace(note);
    return Update(id, [&](WorkRequest& r) -> Result<void> {
        // Checked inside the change because the limit depends on the messages already stored.
        if (!n.empty()) TRY(cabeMensaje(r, n));
        r.status = std::string(status);
        if (!n.empty()) {
            r.messages.push_back(Msg{Time::now().utc(), std::string(author), n});
            // The note that closes a request is kept as its result too; notes with other statuses
            // are just messages.
            if (status == "hecho") r.result = n;
        }
        return {};
    });
}

Result<WorkRequest> Requests::AddMessage(std::string_view id, std::string_view author, std::string_view text) {
    std::string t = trimSpace(text);
    if (t.empty()) return fail("mensaje vacío");
    return Update(id, [&](WorkRequest& r) -> Result<void> {
        TRY(cabeMensaje(r, t));
        r.messages.push_back(Msg{Time::now().utc(), std::string(author), t});
        // A reply from the user reopens a request that was waiting, finished or failed. Messages
        // from other authors leave the status alone.
        if (author == "tú" && (r.status == "necesita_respuesta" || r.status == "hecho" || r.status == "error"))
            r.status = "pendiente";
        return {};
    });
}

// The main checks come before anything is written. The folder is then filled and the record saved
// last, so List and Load do not see the request until its files are in place.
Result<WorkRequest> Requests::Create(const Context& ctx, const NewRequestInput& in) {
    std::string comment = trimSpace(in.comment);
    std::optional<FilmBrief> brief = in.brief;

    if (in.kind == "estilo") {
        if (!in.estilo || isBlank(in.estilo->nombre)) return fail("ponle un nombre al estilo");
        if (in.estilo->archivos.empty() && isBlank(in.estilo->notas))
            return fail("adjunta tu manual o tus archivos de marca, o describe el estilo");
        if (in.estilo->archivos.size() > kMaxArchivosMarca) return fail("adjunta como máximo 10 archivos");
        if (!in.estilo->base.empty() && !estilos_.fsDe(in.estilo->base))
            return fail(Errorf("no existe el estilo «%s»", in.estilo->base));
    } else if (in.kind == "pelicula") {
        if (!brief || isBlank(brief->topic)) return fail("describe el tema de la película");
        if (brief->duration < 10 || brief->duration > 300)
            return fail("la duración debe estar entre 10 y 300 segundos");
        std::string base = Slug(isBlank(brief->name) ? brief->topic : brief->name);
        std::string agents = app_.WS.Folder("claude");
        std::string name = base;
        // Numbering starts at 2: if mar and mar-2 exist, the film is named mar-3.
        for (int n = 2; dirExists(pathJoin(agents, name)); ++n) name = Sprintf("%s-%d", base, n);
        brief->name = name;
    } else if (in.kind == "edicion" || in.kind == "animacion" || in.kind == "ajuste_pelicula") {
        if (comment.empty()) return fail("escribe qué hay que cambiar");
    } else {
        return fail("tipo de pedido desconocido");
    }
    // Written as a negated range so that NaN is refused too, since every comparison with NaN is
    // false.
    if (!(in.maxCost >= 0 && in.maxCost <= 50)) return fail("el gasto máximo en IA debe estar entre 0 y 50 US$");
    TRY(mensajeCorto(comment));

    WorkRequest r;
    r.id = newID("r");
    r.kind = in.kind;
    r.status = "pendiente";
    r.createdAt = Time::now().utc();
    r.target = in.target;
    r.range = in.range;
    r.brief = brief;
    r.maxCost = in.maxCost;
    r.comment = comment;
    if (in.kind == "estilo") {
        // The file list starts empty and is filled below as the files are stored. A style request
        // has no target, range or cost, so whatever the input carried is cleared.
        r.estilo = EstiloBrief{trimSpace(in.estilo->nombre), in.estilo->base, trimSpace(in.estilo->notas), {}, {}};
        r.target = Target{};
        r.range.reset();
        r.maxCost = 0;
    }

    r.title = trimSpace(in.title);
    if (r.title.empty()) {
        if (in.kind == "estilo")
            r.title = "Estilo: " + cutRunes(r.estilo->nombre, 60);
        else if (in.kind == "pelicula")
            r.title = "Película: " + cutRunes(firstLine(trimSpace(brief->topic)), 60);
        else
            r.title = titleFrom(comment);
    }

    // Equal ends are accepted and mean one moment, for which extractFrames takes a single picture.
    if (r.range && (r.range->from < 0 || r.range->from > r.range->to)) return fail("rango de tiempo inválido");

    std::string folder = dir(r.id);
    TRY(mkdirAll(folder, 0755));

    if (in.mask && !in.mask->mask.empty()) {
        if (auto e = saveDataURL(pathJoin(folder, "marco.jpg"), in.mask->frame); !e)
            return fail(Errorf("marco: %w", e.error()));
        if (auto e = saveDataURL(pathJoin(folder, "mascara.png"), in.mask->mask); !e)
            return fail(Errorf("máscara: %w", e.error()));
        if (auto e = saveDataURL(pathJoin(folder, "marcado.jpg"), in.mask->overlay); !e)
            return fail(Errorf("marcado: %w", e.error()));
        r.mask = MaskInfo{in.mask->t, "marco.jpg", "mascara.png", "marcado.jpg", in.mask->rect};
    }

    if (in.kind == "estilo") {
        for (const auto& a : in.estilo->archivos) {
            auto name = guardarArchivoMarca(pathJoin(folder, "marca"), a.nombre, a.data);
            if (!name) {
                // One refused file cancels the request, so the folder goes with everything stored
                // so far.
                std::error_code ec;
                std::filesystem::remove_all(folder, ec);
                return fail(Errorf("%s: %w", a.nombre, name.error()));
            }
            r.estilo->archivos.push_back("marca/" + *name);
        }
    }

    // Runs before the lock is taken, because drawing frames can be slow and would hold up changes
    // to other requests.
    r.frames = extractFrames(ctx, r, folder);

    std::lock_guard lk(mu_);
    TRY(saveLocked(r));
    return r;
}

// Pictures are an extra: without a range or the ffmpeg tools the list is empty, and a frame that
// fails is left out while the request goes on.
std::vector<std::string> Requests::extractFrames(const Context& ctx, const WorkRequest& r, const std::string& folder) {
    std::vector<std::string> out;
    if (!r.range || app_.ff().ffmpeg.empty() || app_.ff().ffprobe.empty()) return out;
    double from = r.range->from, span = r.range->to - r.range->from;
    int count = 1;
    // About one picture per second plus one, from 2 to 8. A span of 3.4 s gives 5, a span of 20 s
    // gives 8, and 0.2 s or less gives 1.
    if (span > 0.2) count = std::clamp(1 + int(std::ceil(span)), 2, 8);
    (void)mkdirAll(pathJoin(folder, "fotogramas"), 0755);

    std::optional<Project> project;
    double length = 0;
    for (int i = 0; i < count; ++i) {
        if (ctx.done()) break;
        // Spreads the pictures evenly with one at each end of the range. A single picture is
        // handled apart because the divisor would be zero.
        double t = count == 1 ? from : from + i * span / (count - 1);
        // Padding to six characters, as in t_003.25.jpg, makes the names sort by time below 1000
        // seconds.
        std::string rel = Sprintf("fotogramas/t_%06.2f.jpg", t);
        std::string out_path = pathJoin(folder, rel);
        Result<void> made;
        if (r.target.type == "media") {
            auto src = app_.WS.Abs(r.target.path);
            if (!src) continue;
            made = app_.ff().Frame(ctx, *src, 640, t, out_path);
        } else if (r.target.type == "project") {
            // Loaded once and reused for the remaining pictures. If loading fails the loop ends,
            // since the other pictures need the same project.
            if (!project) {
                auto p = projects_.Load(r.target.id);
                if (!p) break;
                project = std::move(*p);
                length = project->seqLength();
            }
            // Stays 0.05 s short of the end, where there is still a picture to draw.
            made = FrameAt(projects_, ctx, *project, out_path, 640, std::min(t, length - 0.05));
        } else {
            break;
        }
        if (made) out.push_back(rel);
    }
    return out;
}

Result<void> saveDataURL(const std::string& path, std::string_view url) {
    if (url.size() <= 10) return fail("imagen inválida");
    std::string data = TRY(decodeDataURL(url, "data:image/", "imagen inválida"));
    // The limit is checked on the decoded bytes; the base64 text is about a third longer.
    if (data.size() > kMaxArchivo) return fail("imagen demasiado grande");
    return writeFile(path, data, 0644);
}

// Returns the name the file was stored under, without the folder. The extension decides whether
// the file is accepted; its content is not compared with it.
Result<std::string> guardarArchivoMarca(const std::string& folder, std::string_view name, std::string_view url) {
    std::string_view last = name;
    // Both kinds of slash are cut, so a Windows path works on any system: C:\marca\Logo.PNG leaves
    // Logo.PNG, with extension .png and stem Logo.
    if (auto slash = last.find_last_of("/\\"); slash != std::string_view::npos) last = last.substr(slash + 1);
    auto dot = last.rfind('.');
    std::string ext = dot == std::string_view::npos ? "" : toLower(last.substr(dot));
    if (!extensionesMarca().count(ext))
        return fail("sube PDF, imágenes (PNG, JPG, WebP, SVG), texto o fuentes (TTF, OTF, WOFF2)");
    auto data = decodeDataURL(url, "data:", "archivo inválido");
    if (!data) return fail("archivo inválido");
    if (data->empty() || data->size() > kMaxArchivo) return fail("cada archivo debe pesar menos de 25 MB");
    // dot is a real position here, because a name without one has an empty extension and was
    // refused above.
    std::string_view stem = last.substr(0, dot);
    std::string base = slugHasContent(stem) ? Slug(stem) : "archivo";
    TRY(mkdirAll(folder, 0755));
    std::string file = base + ext;
    // Two files with the same name are both kept, as manual.pdf and manual-2.pdf.
    for (int n = 2; fileExists(pathJoin(folder, file)) || dirExists(pathJoin(folder, file)); ++n)
        file = Sprintf("%s-%d%s", base, n, ext);
    TRY(writeFile(pathJoin(folder, file), *data, 0644));
    return file;
}

std::string titleFrom(std::string_view comment) {
    std::string t = join(fields(comment), " ");
    // The marks are tried in this order, so a period wins over an earlier question mark. Just the
    // first place of each mark is considered, and it must lie between bytes 12 and 89. "Cambia el
    // color. Sube el audio" has its period at 15 and gives "Cambia el color".
    for (std::string_view mark : {". ", "? ", "! "}) {
        auto at = t.find(mark);
        if (at != std::string::npos && at >= 12 && at <= 89) {
            t = t.substr(0, at + 1);
            break;
        }
    }
    t = trimSuffix(t, ".");
    return cutRunes(t, 80);
}

// Formats seconds as minutes and seconds with two decimals: 75.5 gives 1:15.50. With 59.996 the
// rest rounds to 60.00 and is carried, giving 1:00.00.
std::string fmtT(double seconds) {
    double minutes = std::trunc(seconds / 60);
    std::string rest = Sprintf("%05.2f", seconds - minutes * 60);
    // The seconds round up to a whole minute: carry it.
    if (rest == "60.00") {
        minutes += seconds < 0 ? -1 : 1;
        rest = "00.00";
    }
    return Sprintf("%d:%s", int64_t(minutes), rest);
}

}  // namespace studio
