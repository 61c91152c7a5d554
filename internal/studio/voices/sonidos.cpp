/*
 * Searches Openverse for sounds, downloads them into the work folder and words their credits. A
 * request goes through fetch for the body and get for the decoding, and catalogue records become
 * Sounds through ovAudio::sound. Download files its Sound in a JSON index under the workspace
 * path, where Search, Info and Credits look it up. The index is read afresh from disk at each use,
 * under mu_; a write also holds a lock file.
 */
#include "voices/sonidos.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <set>

#include "base/filelock.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "base/version.h"
#include "core/clase.h"
#include "core/core.h"
#include "core/jsonfile.h"
#include "core/workspace.h"

namespace studio {

namespace {

// Catalogue answers are read up to this size; more is cut off.
constexpr size_t kMaxRespuesta = size_t(8) << 20;

// The catalogue's own words map to themselves, so they are accepted beside the Spanish ones.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kCategorias{{
    {"efecto", "sound_effect"},
    {"efectos", "sound_effect"},
    {"sound_effect", "sound_effect"},
    {"musica", "music"},
    {"música", "music"},
    {"music", "music"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kDuraciones{{
    {"muy-corta", "shortest"},
    {"muy-corto", "shortest"},
    {"shortest", "shortest"},
    {"corta", "short"},
    {"corto", "short"},
    {"short", "short"},
    {"media", "medium"},
    {"medio", "medium"},
    {"medium", "medium"},
    {"larga", "long"},
    {"largo", "long"},
    {"long", "long"},
}};

// Lower case with the dot: sonidoConocido compares exactly, so callers lower the extension first.
constexpr std::array<std::string_view, 7> kExtensiones{".mp3", ".wav", ".ogg", ".flac", ".m4a", ".aac", ".opus"};

// Keys are lower case and without parameters, the form extensionDe brings a Content-Type to; the
// values are all in kExtensiones.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTiposMedio{{
    {"audio/mpeg", ".mp3"},
    {"audio/mp3", ".mp3"},
    {"audio/wav", ".wav"},
    {"audio/x-wav", ".wav"},
    {"audio/wave", ".wav"},
    {"audio/ogg", ".ogg"},
    {"application/ogg", ".ogg"},
    {"audio/flac", ".flac"},
    {"audio/x-flac", ".flac"},
    {"audio/mp4", ".m4a"},
    {"audio/aac", ".aac"},
    {"audio/opus", ".opus"},
}};

template <size_t N>
std::optional<std::string_view> lookup(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                                       std::string_view word) {
    // Both sides go through foldName, so a table key need not be written in folded form.
    std::string folded = foldName(word);
    for (const auto& [k, v] : table)
        if (foldName(k) == folded) return v;
    return std::nullopt;
}

bool sonidoConocido(std::string_view ext) {
    return std::find(kExtensiones.begin(), kExtensiones.end(), ext) != kExtensiones.end();
}

// The extension of a download: its declared type, else the last path element
// of the address reached, else the answer's media type.
std::string extensionDe(const Sound& s, const std::string& finalURL, const std::string& contentType) {
    // Sound::filetype was lowered by ovAudio::sound, so "MP3" in the record arrives here as "mp3"
    // and gives ".mp3".
    if (std::string e = "." + s.filetype; !s.filetype.empty() && sonidoConocido(e)) return e;
    std::string address = finalURL.substr(0, finalURL.find_first_of("?#"));
    if (auto slash = address.rfind('/'); slash != std::string::npos) address = address.substr(slash + 1);
    if (std::string e = toLower(pathExt(address)); sonidoConocido(e)) return e;
    // Parameters are cut off: "Audio/MPEG; x=1" is looked up as "audio/mpeg".
    std::string media = toLower(trimSpace(contentType.substr(0, contentType.find(';'))));
    for (const auto& [k, v] : kTiposMedio)
        if (k == media) return std::string(v);
    return "";
}

std::string userAgent() {
    return "Tolvane/" + std::string(kVersion);
}

}  // namespace

// Returns {commercial, credit}. The prefix test takes in the whole by-nc family: "by-nc-sa" gives
// {false, true}, "cc0" gives {true, false}.
std::pair<bool, bool> licenseFlags(std::string_view code) {
    bool commercial = !(hasPrefix(code, "by-nc") || code == "nc-sampling+");
    bool credit = !(code == "cc0" || code == "pdm");
    return {commercial, credit};
}

std::string Sound::LicenseName() const {
    if (license == "cc0") return "CC0";
    if (license == "pdm") return "Dominio público";
    std::string name = "CC " + toUpper(license) + " " + licenseVersion;
    if (license == "sampling+" || license == "nc-sampling+") return name;
    // Without a version the name ends in a space, so "CC BY " becomes "CC BY".
    return trimSpace(name);
}

Sound ovAudio::sound() const {
    Sound s;
    s.id = id;
    s.title = trimSpace(title);
    if (s.title.empty()) s.title = "Sonido " + id.substr(0, 8);
    s.creator = creator;
    s.creatorUrl = creator_url;
    s.license = toLower(license);
    s.licenseVersion = license_version;
    s.licenseUrl = license_url;
    s.attribution = attribution;
    s.url = url;
    s.landing = foreign_landing_url;
    s.filetype = toLower(filetype);
    if (filesize) s.filesize = *filesize;
    // The catalogue counts in milliseconds: 2500 becomes 2.5 s. An absent duration stays 0.
    if (duration) s.duration = roundMs(double(*duration) / 1000.0);
    s.source = source;
    s.category = category;
    for (const auto& t : tags) {
        // Empty names are skipped and don't count towards the twelve.
        if (s.tags.size() == 12) break;
        if (!t.name.empty()) s.tags.push_back(t.name);
    }
    // Needs s.license already in lower case, since licenseFlags compares exactly.
    std::tie(s.commercial, s.needsCredit) = licenseFlags(s.license);
    return s;
}

std::string CreditsText(std::string_view projectName, const std::vector<Sound>& sounds) {
    std::string out = Sprintf("Créditos de sonido de «%s»", projectName) + "\r\n\r\n";
    for (const auto& s : sounds) {
        std::string line = s.attribution;
        // The catalogue's own attribution is preferred. Without one the line is built from the
        // record, such as «Lluvia» de autor desconocido, CC0.
        if (line.empty()) {
            std::string creator = trimSpace(s.creator).empty() ? "autor desconocido" : s.creator;
            line = Sprintf("«%s» de %s, %s", s.title, creator, s.LicenseName());
        }
        out += "- " + trimSpace(line) + "\r\n";
        if (!s.landing.empty()) out += "  " + s.landing + "\r\n";
    }
    out += "\r\nSonidos encontrados en Openverse (" + std::string(kOpenverseWeb) +
           "). Copia estas líneas en la descripción del video cuando publiques.\r\n";
    return out;
}

Sounds::Sounds(Core& core) : core_(core) {}

std::string Sounds::base() const {
    auto strip = [](std::string s) {
        while (!s.empty() && s.back() == '/') s.pop_back();
        return s;
    };
    if (std::string b = core_.Store->Config().OpenverseBase; !b.empty()) return strip(b);
    // A variable that is set but empty counts as unset.
    if (const char* e = std::getenv("OPENVERSE_API_BASE"); e && *e) return strip(e);
    return std::string(kOpenverseAPI);
}

// Answers with the body only for a status below 400; the other cases become messages for the user.
// 429 and 404 are tested before the general branch because they have their own wording.
Result<std::string> Sounds::fetch(const Context& ctx, std::string_view path,
                                  const std::vector<std::pair<std::string, std::string>>& values) const {
    HttpRequest req;
    req.url = base() + std::string(path);
    if (!values.empty()) req.url += "?" + encodeQuery(values);
    req.headers = {{"User-Agent", userAgent() + " (programa de escritorio para Linux)"},
                   {"Accept", "application/json"}};
    req.maxBody = kMaxRespuesta;
    auto resp = http_.send(ctx, req);
    if (!resp) return fail(Errorf("no pude conectar con Openverse: %w", resp.error()));
    if (resp->status == 429)
        return fail("Openverse limita las búsquedas sin cuenta; espera un minuto y vuelve a intentarlo");
    if (resp->status == 404) return fail("Openverse no encontró ese sonido");
    if (resp->status >= 400) {
        if (auto doc = parseJson(resp->body); doc && doc->is_object()) {
            if (auto d = doc->find("detail"); d != doc->end() && !d->is_null()) {
                // A detail that isn't a string, such as an object of field errors, is shown as its
                // JSON text.
                std::string detail = d->is_string() ? d->get<std::string>() : encodeJson(*d).value_or("");
                return fail(Sprintf("Openverse respondió %d: %s", resp->status, detail));
            }
        }
        return fail(Sprintf("Openverse respondió %d", resp->status));
    }
    return std::move(resp->body);
}

Result<SoundPage> Sounds::Search(const Context& ctx, std::string_view textIn, std::string_view category,
                                 std::string_view length, bool all, int64_t page) const {
    std::string text = trimSpace(textIn);
    if (text.empty()) return fail("escribe qué sonido buscas");
    // The limit counts characters, not bytes, so accented letters weigh the same as plain ones.
    if (runeCount(text) > 200) return fail("la búsqueda tiene más de 200 caracteres");
    std::vector<std::pair<std::string, std::string>> values{{"q", text}, {"page_size", "20"}, {"mature", "false"}};
    if (page > 1) values.emplace_back("page", std::to_string(page));
    if (!all) values.emplace_back("license_type", "commercial");
    if (!category.empty()) {
        auto c = lookup(kCategorias, category);
        if (!c && foldName(category) != "cualquiera" && category != "todo") return fail("categoría: efecto o musica");
        // Effects are narrowed by source and music by category, so the value found in the table
        // only picks the branch here.
        if (c && *c == "sound_effect") values.emplace_back("source", "freesound");
        if (c && *c == "music") values.emplace_back("category", "music");
    }
    if (!length.empty()) {
        auto d = lookup(kDuraciones, length);
        if (d)
            values.emplace_back("length", std::string(*d));
        else if (foldName(length) != "cualquiera")
            return fail("duración: muy-corta, corta, media o larga");
    }

    struct Answer {
        int64_t result_count = 0, page_count = 0, page = 0;
        std::vector<ovAudio> results;
        static constexpr auto jsonFields() {
            return std::tuple{field("result_count", &Answer::result_count), field("page_count", &Answer::page_count),
                              field("page", &Answer::page), field("results", &Answer::results)};
        }
    } a;
    TRY(get(ctx, "/audio/", values, a));

    SoundPage out;
    out.total = a.result_count;
    // An answer without a page number decodes as 0 and is reported as page 1.
    out.page = a.page < 2 ? 1 : a.page;
    out.pages = a.page_count;
    std::map<std::string, std::string> downloaded;  // id → path
    // Turns the index round to find paths by id. If two paths hold the same id, emplace keeps the
    // first in path order. Only the index is consulted, not the files.
    for (const auto& [path, s] : index()) downloaded.emplace(s.id, path);
    for (const auto& r : a.results) {
        // Records without an id or a download address are dropped, so a page may hold fewer sounds
        // than were answered, while total stays the catalogue's count.
        if (r.id.empty() || r.url.empty()) continue;
        Sound s = r.sound();
        if (auto it = downloaded.find(s.id); it != downloaded.end()) s.path = it->second;
        out.results.push_back(std::move(s));
    }
    return out;
}

Result<Sound> Sounds::Get(const Context& ctx, std::string_view idIn) const {
    std::string id = trimSpace(idIn);
    // The id becomes one segment of the request path; a slash, "?" or "#" would change which
    // address is asked.
    if (id.empty() || id.find_first_of("/?#\\") != std::string::npos) return fail("id de Openverse inválido");
    ovAudio a;
    TRY(get(ctx, "/audio/" + pathEscape(id) + "/", {}, a));
    return a.sound();
}

// Looks in the index first, then asks for the record and streams the sound into a ".part" file.
// Only after the size, close and ffprobe checks is that file renamed to its final name and
// recorded. A failure before the rename returns no sound and removes the ".part" that was opened.
std::pair<std::optional<Sound>, Result<void>> Sounds::Download(const Context& ctx, std::string_view idIn) {
    using Answer = std::pair<std::optional<Sound>, Result<void>>;
    auto refuse = [](Error e) { return Answer{std::nullopt, fail(std::move(e))}; };
    std::string id = trimSpace(idIn);

    // An earlier download whose file is still there is answered as it is.
    for (const auto& [path, s] : index()) {
        // An empty id must not match an entry stored without one; it falls through to Get, which
        // refuses it.
        if (s.id != id || id.empty()) continue;
        if (auto abs = core_.WS.Abs(path); abs && fileExists(*abs)) {
            Sound found = s;
            found.path = path;
            return {found, Result<void>{}};
        }
    }

    auto got = Get(ctx, id);
    if (!got) return refuse(got.error());
    Sound s = std::move(*got);
    if (s.url.empty()) return refuse(Error("Openverse no tiene un enlace de descarga para ese sonido"));

    std::string dir = core_.WS.Folder("audios");
    // The second trim removes a space that the cut at 60 characters may leave at the end.
    std::string stem = trimSpace(truncateRunes(SafeName(s.title), 60));
    std::string dest, part;
    OpenFile f;
    bool opened = false;
    std::optional<Error> own;  // a failure of ours, answered as it is
    int64_t written = 0;
    std::string source = trimSpace(s.source).empty() ? "desconocido" : s.source;
    auto byStatus = [&](int status) {
        return Error(Sprintf("el sitio de origen (%s) respondió %d al bajar el sonido", source, status));
    };
    // Runs as the onAnswer callback, before the first piece is written, and is called directly
    // further down when it did not run. It settles dest and part and opens f. Each refusal is also
    // put in own, so that the user sees it without the connection message around it.
    auto begin = [&](const HttpResponse& a) -> Result<void> {
        if (a.status >= 400) {
            own = byStatus(a.status);
            return fail(*own);
        }
        std::string ext = extensionDe(s, a.url, a.header("Content-Type"));
        if (ext.empty()) {
            own = Error("el archivo de ese sonido no es de un formato de audio conocido");
            return fail(*own);
        }
        if (auto made = mkdirAll(dir, 0755); !made) {
            own = made.error();
            return fail(*own);
        }
        // A folder that a link leads outside the work folder takes nothing.
        if (auto inside = core_.WS.Rel(dir); !inside) {
            own = inside.error();
            return fail(*own);
        }
        // Six characters of the id keep sounds with the same title apart:
        // "Lluvia_openverse-1a2b3c.mp3".
        dest = pathJoin(dir, Sprintf("%s_openverse-%s%s", stem, id.substr(0, 6), ext));
        part = dest + ".part";
        // O_TRUNC discards what an earlier attempt left under this name, and O_NOFOLLOW refuses a
        // link in its place.
        f = OpenFile(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!f.isOpen()) {
            own = pathError("open", part, errno);
            return fail(*own);
        }
        opened = true;
        return {};
    };

    HttpRequest req;
    req.url = s.url;
    req.headers = {{"User-Agent", userAgent()}};
    req.onAnswer = begin;
    req.sink = [&](std::string_view piece) -> Result<void> {
        // Tested before writing, so the file never passes the limit: a total of exactly 314572800
        // bytes is accepted, one more is refused.
        if (written + int64_t(piece.size()) > kMaxSonido) {
            own = Error("el archivo pesa más de 300 MB");
            return fail(*own);
        }
        if (auto w = writeAll(f.fd(), piece, part); !w) {
            own = w.error();
            return w;
        }
        written += int64_t(piece.size());
        return {};
    };
    // Lets go of the file, then deletes it. The opened flag keeps it from unlinking a path that
    // begin never opened.
    auto removePart = [&] {
        f = OpenFile();
        if (opened) ::unlink(part.c_str());
    };
    auto resp = http_.send(ctx, req);
    if (!resp) {
        removePart();
        // When a callback stopped the transfer, own holds the real reason; otherwise the failure
        // came from the request itself.
        if (own) return refuse(*own);
        return refuse(Errorf("no pude bajar el sonido: %w", resp.error()));
    }
    // There is no ".part" to remove here, since begin refuses such a status before opening
    // anything.
    if (resp->status >= 400) return refuse(byStatus(resp->status));
    if (!opened) {
        // Nothing arrived: what the answer said is all there is to go by.
        if (auto r = begin(*resp); !r) {
            removePart();
            return refuse(own ? *own : r.error());
        }
    }
    // A begin that succeeded just above also ends here, as no piece was written.
    if (written == 0) {
        removePart();
        return refuse(Error("el archivo llegó vacío"));
    }
    // Closed before ffprobe reads it and before the rename, because a write error may only show at
    // close.
    if (auto closed = f.close(part); !closed) {
        ::unlink(part.c_str());
        return refuse(closed.error());
    }
    // The record's type and the answer's say what it should be; what came
    // (a site's HTML page, say) is kept only when ffprobe reads it as sound.
    if (auto audio = esDeClase(ctx, core_.ff(), part, "audio"); !audio) {
        ::unlink(part.c_str());
        return refuse(audio.error());
    }
    if (::rename(part.c_str(), dest.c_str()) != 0) {
        // Saved at once, because unlink may change errno.
        int e = errno;
        ::unlink(part.c_str());
        return refuse(pathError("rename", part, e));
    }

    auto rel = core_.WS.Rel(dest);
    // This path becomes the index key in store, so it has to be set before that call.
    s.path = rel ? *rel : pathJoin("Audios", pathBase(dest));
    s.savedAt = Time::now().utc();
    Result<void> stored = store(s);
    // Called even when the index write failed, as the new file is in the folder either way.
    core_.Bump();
    return {s, std::move(stored)};
}

std::string Sounds::indexPath() const {
    return core_.WS.Hidden("sonidos.json");
}

// Takes no lock itself: store calls it while holding mu_, which can't be locked twice by one
// thread. An index that can't be read counts as empty.
SoundIndex Sounds::indexLocked() const {
    SoundIndex idx;
    if (!readJSON(indexPath(), idx)) idx.clear();
    return idx;
}

// Returns a copy, so callers can go through it after the lock is released.
SoundIndex Sounds::index() const {
    std::lock_guard lk(mu_);
    return indexLocked();
}

// The mutex keeps out this object's other threads, the lock file other processes. Both are held
// from the read to the write; reading earlier could drop an entry added in between.
Result<void> Sounds::store(const Sound& s) {
    std::lock_guard lk(mu_);
    // The console tool downloads into the same index: the lock file keeps
    // its entry and ours from overwriting each other.
    FileLock held = TRY(FileLock::acquire(indexPath() + ".lock"));
    SoundIndex idx = indexLocked();
    idx[s.path] = s;
    return writeJSONAtomic(indexPath(), idx);
}

std::optional<Sound> Sounds::Info(std::string_view path) const {
    SoundIndex idx = index();
    // Keys use "/", so "Audios\lluvia.mp3" is looked up as "Audios/lluvia.mp3".
    auto it = idx.find(replaceAll(path, "\\", "/"));
    if (it == idx.end()) return std::nullopt;
    Sound s = it->second;
    s.path = std::string(path);
    return s;
}

// Reads the index once for all sources. Repeats are recognised by path, not by id.
std::vector<Sound> Sounds::Credits(const std::vector<std::string>& sources) const {
    SoundIndex idx = index();
    std::vector<Sound> out;
    std::set<std::string> seen;
    for (const auto& src : sources) {
        auto it = idx.find(src);
        // A source that is not in the index has no stored record to credit and is passed over.
        if (it == idx.end() || !seen.insert(src).second) continue;
        Sound s = it->second;
        s.path = src;
        out.push_back(std::move(s));
    }
    // Stable, so sounds with equal titles keep the order of sources. Titles compare byte by byte,
    // which puts capitals before small letters.
    std::stable_sort(out.begin(), out.end(), [](const Sound& a, const Sound& b) { return a.title < b.title; });
    return out;
}

}  // namespace studio
