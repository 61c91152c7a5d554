/*
 * Sends JSON requests to the interactions interface and takes the answers apart. Create and Get
 * both pass through send, which refuses a blank key, joins base() with the path and turns a 2xx
 * body into a GInteraction and other statuses into an error. Media, Medias, Text and errorText
 * then read that decoded record. The sync functions share three tables under one mutex:
 * googleSyncMarkRunning must come before the call starts and googleSyncFile when it ends, so that
 * googleSyncLook does not show a live call as a lost one.
 */
#include "gen/google.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "base/version.h"
#include "core/config.h"
#include "gen/apierror.h"
#include "gen/endpoints.h"

namespace studio {

namespace {

// Room for media carried inline as Base64.
constexpr size_t kGoogleMaxAnswer = 629145600;
constexpr size_t kGoogleMaxError = 1 << 20;
constexpr std::string_view kApiRevision = "2026-05-20";

// Media and Medias also accept a step without a type; Text does not, so words in such a step never
// become lyrics or an error message.
bool modelStep(const GStep& s, bool untypedToo) {
    return s.type == "model_output" || (untypedToo && s.type.empty());
}

bool carries(const GContent& c, std::string_view word) {
    return c.type == word && (!c.data.empty() || !c.uri.empty());
}

}  // namespace

// Trailing slashes go because callers append paths that begin with one; a setting of just "/"
// trims to nothing and the next source is tried.
std::string GoogleClient::base() const {
    if (!BaseURL.empty()) {
        std::string b = trimRight(BaseURL, "/");
        if (!b.empty()) return b;
    }
    const char* env = std::getenv("GEMINI_API_BASE");
    if (env && *env) {
        std::string b = trimRight(env, "/");
        if (!b.empty()) return b;
    }
    return std::string(kGoogleAPIBase);
}

Result<void> GoogleClient::send(const Context& ctx, const std::string& method, const std::string& path,
                                const Json* body, GInteraction* into) const {
    std::string key = trimSpace(APIKey);
    if (key.empty()) {
        return fail(sinClave("google", "invalid_api_key", "Configura tu API key de Google AI Studio en Ajustes"));
    }
    HttpRequest req;
    req.method = method;
    req.url = base() + path;
    if (body) req.body = TRY(encodeJson(*body));
    req.headers = {{"x-goog-api-key", key},
                   {"Api-Revision", std::string(kApiRevision)},
                   {"Accept", "application/json"},
                   {"User-Agent", "Tolvane/" + std::string(kVersion)}};
    if (body) req.headers.push_back({"Content-Type", "application/json"});
    req.maxBody = kGoogleMaxAnswer;
    auto client = HTTP ? HTTP : HttpClient::shared();
    auto resp = TRY(client->send(ctx, req));
    if (resp.status >= 200 && resp.status <= 299) {
        // Without a target the body is not looked at, so even a truncated 2xx answer counts as
        // success.
        if (!into) return {};
        // Tested before decoding, so that an answer cut at the limit is reported by its size and
        // not as broken JSON.
        if (resp.truncated) return fail(Errorf("respuesta inesperada de Google: %v", "la respuesta supera 600 MiB"));
        if (auto r = decodeJsonInto(resp.body, *into); !r)
            return fail(Errorf("respuesta inesperada de Google: %v", r.error()));
        return {};
    }
    std::string_view errBody = resp.body;
    if (errBody.size() > kGoogleMaxError) errBody = errBody.substr(0, kGoogleMaxError);
    return fail(parseGoogleError(resp.status, resp.headers, errBody).toError());
}

Result<GInteraction> GoogleClient::Create(const Context& ctx, const std::string& model, const Json& input,
                                          const Json& responseFormat, const Json& generationConfig,
                                          bool background) const {
    GRequest r{model, input, responseFormat.is_null() ? Json::object() : responseFormat,
               generationConfig.is_null() ? Json::object() : generationConfig, background};
    Json body = toJson(r);
    GInteraction out;
    TRY(send(ctx, "POST", "/interactions", &body, &out));
    return out;
}

Result<GInteraction> GoogleClient::Get(const Context& ctx, const std::string& id) const {
    GInteraction out;
    TRY(send(ctx, "GET", "/interactions/" + pathEscape(id), nullptr, &out));
    return out;
}

// Keeps the id, up to the first ":" or "?", and rebuilds the address on base(): "/files/abc?x=1"
// gives base() plus "/files/abc:download?alt=media". The original host is dropped, and an address
// already in download form keeps its id.
std::string GoogleClient::FileDownloadURL(std::string_view address) const {
    size_t at = address.find("/files/");
    if (at == std::string_view::npos) return std::string(address);
    std::string_view id = address.substr(at + 7);
    id = id.substr(0, id.find_first_of(":?"));
    return base() + "/files/" + std::string(id) + ":download?alt=media";
}

std::optional<GContent> GInteraction::Media(std::string_view word) const {
    std::optional<GContent> found;
    for (const auto& s : steps) {
        if (!modelStep(s, true)) continue;
        for (const auto& c : s.content) {
            if (carries(c, word)) found = c;
        }
    }
    for (const auto& c : outputs) {
        if (carries(c, word)) found = c;
    }
    return found;
}

std::vector<GContent> GInteraction::Medias(std::string_view word) const {
    std::vector<GContent> out;
    for (const auto& s : steps) {
        if (!modelStep(s, true)) continue;
        for (const auto& c : s.content) {
            if (carries(c, word)) out.push_back(c);
        }
    }
    // Outputs are a fallback and not an addition, so an image listed in both places is not counted
    // twice when layers are counted.
    if (!out.empty()) return out;
    for (const auto& c : outputs) {
        if (carries(c, word)) out.push_back(c);
    }
    return out;
}

std::string GInteraction::Text() const {
    std::vector<std::string> parts;
    auto take = [&](const GContent& c) {
        if (c.type != "text") return;
        std::string t = trimSpace(c.text);
        if (!t.empty()) parts.push_back(std::move(t));
    };
    for (const auto& s : steps) {
        if (!modelStep(s, false)) continue;
        for (const auto& c : s.content) take(c);
    }
    for (const auto& c : outputs) take(c);
    return join(parts, " ");
}

std::string GInteraction::errorText() const {
    std::vector<std::string> parts;
    for (const auto& e : errors) {
        if (!e.message.empty()) parts.push_back(e.message);
    }
    if (error && !error->message.empty()) parts.push_back(error->message);
    return join(parts, " · ");
}

GoogleClient googleClientFor(const Store& store, std::shared_ptr<const HttpClient> http) {
    return GoogleClient{.BaseURL = store.Config().GoogleBase, .APIKey = store.GoogleKey(), .HTTP = std::move(http)};
}

// Any kind but "image" and "music", the empty one included, means video.
std::string googleMediaWord(std::string_view kind) {
    if (kind == "image") return "image";
    if (kind == "music") return "audio";
    return "video";
}

// The declared type decides first, then the leading bytes, then a default. The lookup is exact:
// "audio/wav;rate=24000" misses the table and is settled by its bytes. With empty bytes, as
// googleDownload passes, just the type counts: "image/gif" ends as .png.
std::string mimeExt(std::string_view mime, std::string_view b) {
    static const std::map<std::string, std::string, std::less<>> byType{
        {"image/jpeg", ".jpg"}, {"image/jpg", ".jpg"},       {"image/png", ".png"},   {"image/webp", ".webp"},
        {"video/mp4", ".mp4"},  {"video/quicktime", ".mov"}, {"audio/mpeg", ".mp3"},  {"audio/mp3", ".mp3"},
        {"audio/wav", ".wav"},  {"audio/wave", ".wav"},      {"audio/x-wav", ".wav"},
    };
    if (auto it = byType.find(toLower(mime)); it != byType.end()) return it->second;
    auto byte = [&](size_t i) { return uint8_t(b[i]); };
    // FF followed by E0 or more is taken as an MPEG audio frame; a JPEG's FF D8 stays below that
    // bound and reaches its own test.
    if ((b.size() >= 3 && b.substr(0, 3) == "ID3") || (b.size() >= 2 && byte(0) == 0xFF && byte(1) >= 0xE0))
        return ".mp3";
    if (b.size() >= 13 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WAVE") return ".wav";
    if (b.size() >= 4 && b.substr(0, 4) == "\x89PNG") return ".png";
    if (b.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xD8) return ".jpg";
    if (b.size() >= 13 && b.substr(8, 4) == "WEBP") return ".webp";
    return hasPrefix(mime, "image/") ? ".png" : ".mp4";
}

// ---- the synchronous answers of this process ----

namespace {

struct SyncTables {
    std::mutex mu;
    std::map<std::string, GInteraction> done;
    std::map<std::string, Error> failed;
    std::map<std::string, bool> running;
};

// Never deleted, so a task still running while the process exits does not meet a destroyed table.
SyncTables& syncTables() {
    static auto* t = new SyncTables();  // lives for the whole process
    return *t;
}

}  // namespace

// Copies the entries out under the lock, so the caller works on its own state. An id in none of
// the tables gives the empty state, which googleFetch reports as an interrupted request.
GoogleSyncState googleSyncLook(const std::string& id) {
    auto& t = syncTables();
    std::lock_guard lk(t.mu);
    GoogleSyncState s;
    if (auto it = t.done.find(id); it != t.done.end()) s.done = it->second;
    if (auto it = t.failed.find(id); it != t.failed.end()) s.failed = it->second;
    s.running = t.running.contains(id);
    return s;
}

// Leaving running and entering done or failed happen under one lock, so no look falls between them
// and finds the id nowhere.
void googleSyncFile(const std::string& id, Result<GInteraction> outcome) {
    auto& t = syncTables();
    std::lock_guard lk(t.mu);
    t.running.erase(id);
    if (outcome) {
        t.done[id] = std::move(*outcome);
    } else {
        t.failed.insert_or_assign(id, outcome.error());
    }
}

void googleSyncMarkRunning(const std::string& id) {
    auto& t = syncTables();
    std::lock_guard lk(t.mu);
    t.running[id] = true;
}

// Drops just the finished answer, with its possibly large inline media; a filed error stays, so
// later reads repeat it.
void googleSyncForget(const std::string& id) {
    auto& t = syncTables();
    std::lock_guard lk(t.mu);
    t.done.erase(id);
}

}  // namespace studio
