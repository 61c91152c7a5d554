/*
 * Holds the fixed model catalogue and the client that runs video jobs on OpenRouter. A job starts
 * with Create, which returns an id; Get is then called with that id, and each call reads the job's
 * state once. Both go through send, which builds the headers, picks the HTTP client and turns a
 * status outside 200-299 into an error. LivePrices uses the same path without a key and keeps its
 * result in a LivePriceCache, by default one shared by the whole process and guarded by its mutex.
 * The anonymous namespace holds the shapes the JSON answers are decoded into.
 */
#include "gen/openrouter.h"

#include <cmath>
#include <cstdlib>

#include "core/config.h"
#include "base/gofmt.h"
#include "base/num.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "base/version.h"
#include "gen/endpoints.h"

namespace studio {

namespace {

// 16 << 20 is 16,777,216 bytes, or 16 MiB; send sets it as the body limit of every request.
constexpr size_t kORMaxAnswer = 16 << 20;
constexpr double kORURLLife = 50 * 60;     // what an unsigned address lasts
constexpr double kPriceCacheLife = 21600;  // six hours
constexpr double kPriceTimeout = 15;

// Built once on first use and returned by reference; each catalogue entry copies it into its own
// ratios, so changing a model's list leaves this one intact.
const std::vector<std::string>& videoRatios() {
    static const std::vector<std::string> r{"16:9", "9:16", "1:1", "4:3", "3:4", "21:9"};
    return r;
}

const std::vector<std::string>& imageRatios() {
    static const std::vector<std::string> r{"1:1", "16:9", "9:16", "4:3", "3:4", "3:2", "2:3", "4:5", "5:4", "21:9"};
    return r;
}

struct ORCreated {
    std::string id;
    static constexpr auto jsonFields() { return std::tuple{field("id", &ORCreated::id)}; }
};

struct ORUsage {
    double cost = 0;
    static constexpr auto jsonFields() { return std::tuple{field("cost", &ORUsage::cost)}; }
};

// One answer to a poll. The usage is optional because an answer may carry no cost, and error stays
// raw JSON because its shape varies; Get sorts out both.
struct ORPoll {
    std::string status;
    std::vector<std::string> unsigned_urls;
    std::optional<ORUsage> usage;
    Json error;  // a text or an object with code and message
    static constexpr auto jsonFields() {
        return std::tuple{field("status", &ORPoll::status), field("unsigned_urls", &ORPoll::unsigned_urls),
                          field("usage", &ORPoll::usage), field("error", &ORPoll::error)};
    }
};

// Prices arrive as text keyed by billing unit, so they are kept as strings here and LivePrices
// converts the ones it wants.
struct ORPriceEntry {
    std::string id;
    std::map<std::string, std::string> pricing_skus;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &ORPriceEntry::id), field("pricing_skus", &ORPriceEntry::pricing_skus)};
    }
};

struct ORPriceList {
    std::vector<ORPriceEntry> data;
    static constexpr auto jsonFields() { return std::tuple{field("data", &ORPriceList::data)}; }
};

// A price written as a decimal number; a value that is not finite is no price
// either, since it could not be written back as JSON.
std::optional<double> readPrice(std::string_view s) {
    auto v = parseFloat(s);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// Used when the HTTP status was a success but the body could not be used; the excerpt lets the
// reader of the error see what came back.
Error unexpectedOR(std::string_view body) {
    return Error(Sprintf("respuesta inesperada de OpenRouter: %s", answerExcerpt(body)));
}

}  // namespace

// The initializers must follow the declaration order of VideoModel, and a field left out keeps its
// default. The keys of prices repeat the strings in resolutions, so a new resolution needs a price
// under the same spelling.
std::vector<VideoModel> builtinModels(std::string_view sandModel, double sandPricePerSecond) {
    std::vector<VideoModel> m;
    // Video prices are per second: 10 seconds at 720p come to 10 × 0.1 = 1.00 dollars.
    m.push_back(VideoModel{.id = "wan-3.0",
                           .provider = "openrouter",
                           .kind = "video",
                           .apiModel = "alibaba/wan-3.0",
                           .name = "Wan 3.0",
                           .resolutions = {"480p", "720p", "1080p"},
                           .ratios = videoRatios(),
                           .minDuration = 2,
                           .maxDuration = 30,
                           .prices = {{"480p", 0.05}, {"720p", 0.1}, {"1080p", 0.2}},
                           .refs = true,
                           .maxRefs = 4,
                           .frames = true,
                           .note = "OpenRouter · el más económico en 480p y 720p"});
    // No refs or maxRefs here, so refs stays false: this model takes frames but no reference
    // images, unlike the entry above.
    m.push_back(VideoModel{.id = "wan-3.0-prime",
                           .provider = "openrouter",
                           .kind = "video",
                           .apiModel = "alibaba/wan-3.0-prime",
                           .name = "Wan 3.0 Prime",
                           .resolutions = {"480p", "720p", "1080p"},
                           .ratios = videoRatios(),
                           .minDuration = 2,
                           .maxDuration = 30,
                           .prices = {{"480p", 0.068}, {"720p", 0.14}, {"1080p", 0.28}},
                           .frames = true,
                           .note = "OpenRouter · más rápido, cuesta más"});
    // A clip with a last frame stops at 10 seconds, while others may reach 15.
    m.push_back(VideoModel{.id = "omni-1.2",
                           .provider = "google",
                           .kind = "video",
                           .apiModel = "gemini-omni-1.2-flash",
                           .name = "Gemini Omni 1.2",
                           .resolutions = {"360p", "720p", "1080p", "4k"},
                           .ratios = {"16:9", "9:16"},
                           .minDuration = 3,
                           .maxDuration = 15,
                           .framesMaxDuration = 10,
                           .prices = {{"360p", 0.023}, {"720p", 0.07}, {"1080p", 0.104}, {"4k", 0.209}},
                           .refs = true,
                           .maxRefs = 6,
                           .frames = true,
                           .audioAlways = true,
                           .note = "Google AI Studio · video con audio de 3 a 15 s"});
    // A setting that is empty or only spaces falls back to "magi-2". The single price comes from
    // the caller, since it is a setting too.
    m.push_back(VideoModel{.id = "magi-2",
                           .provider = "sand",
                           .kind = "video",
                           .apiModel = trimSpace(sandModel).empty() ? std::string("magi-2") : std::string(sandModel),
                           .name = "Magi 2",
                           .resolutions = {"1080p"},
                           .ratios = videoRatios(),
                           .minDuration = 4,
                           .maxDuration = 30,
                           .prices = {{"1080p", sandPricePerSecond}},
                           .refs = true,
                           .maxRefs = 10,
                           .refVideo = true,
                           .frames = true,
                           .note = "Sand.AI · referencias de imagen, video y audio"});
    // Durations stay 0 because an image has none, and the price is per image: a 2K one costs
    // 0.0504 whatever its ratio.
    m.push_back(VideoModel{
        .id = "nano-banana-3",
        .provider = "google",
        .kind = "image",
        .apiModel = "gemini-nano-banana-3",
        .name = "Nano Banana 3",
        .resolutions = {"1K", "2K", "4K"},
        .ratios = imageRatios(),
        .prices = {{"1K", 0.0336}, {"2K", 0.0504}, {"4K", 0.113}},
        .refs = true,
        .maxRefs = 6,
        .noSeed = true,
        .layers = true,
        .note = "Google AI Studio · crea y edita imágenes, las entrega con fondo transparente y las separa en capas"});
    // The empty ratios are written to JSON as null through kNullEmpty. The price is per song, so
    // length does not change it.
    m.push_back(
        VideoModel{.id = "lyria-3.5",
                   .provider = "google",
                   .kind = "music",
                   .apiModel = "lyria-3.5",
                   .name = "Lyria 3.5",
                   .resolutions = {"MP3"},
                   .ratios = {},
                   .minDuration = 0,
                   .maxDuration = 180,
                   .prices = {{"MP3", 0.08}},
                   .refs = true,
                   .maxRefs = 10,
                   .note = "Google AI Studio · canciones completas de un par de minutos, con voz o instrumentales"});
    // Equal minimum and maximum fix the length at 30 seconds.
    m.push_back(VideoModel{.id = "lyria-3-clip",
                           .provider = "google",
                           .kind = "music",
                           .apiModel = "lyria-3-clip-preview",
                           .name = "Lyria 3 Clip",
                           .resolutions = {"MP3"},
                           .ratios = {},
                           .minDuration = 30,
                           .maxDuration = 30,
                           .prices = {{"MP3", 0.04}},
                           .refs = true,
                           .maxRefs = 10,
                           .note = "Google AI Studio · 30 segundos justos, para cortinas, loops y pruebas"});
    return m;
}

LivePriceCache& LivePriceCache::shared() {
    // Allocated and not deleted, so the mutex and table stay valid for threads still running while
    // static objects are destroyed at exit. The language makes this first initialization
    // thread-safe.
    static auto* c = new LivePriceCache();  // lives for the whole process
    return *c;
}

// Trailing slashes go because the paths appended to the result start with one. Emptiness is tested
// after trimming, so a setting of just "/" also moves on to the environment variable.
std::string ORClient::base() const {
    std::string b = trimSpace(BaseURL).empty() ? std::string() : trimRight(BaseURL, "/");
    if (!b.empty()) return b;
    const char* env = std::getenv("OPENROUTER_API_BASE");
    b = env && !trimSpace(env).empty() ? trimRight(env, "/") : std::string();
    if (!b.empty()) return b;
    return std::string(kOpenRouterAPIBase);
}

// Returns the raw body on success. A null body means no payload and no Content-Type, and with
// keyRequired false the key is neither checked nor sent. Transport errors pass through TRY
// unchanged.
Result<std::string> ORClient::send(const Context& ctx, const std::string& method, const std::string& path,
                                   const std::string* body, bool keyRequired) const {
    HttpRequest req;
    req.method = method;
    req.url = base() + path;
    if (keyRequired) {
        std::string key = trimSpace(APIKey);
        // A missing key fails here, before any network traffic, with code "401" like a refusal by
        // the service.
        if (key.empty()) {
            return fail(sinClave("openrouter", "401", "Configura tu API key de OpenRouter en Ajustes"));
        }
        req.headers.push_back({"Authorization", "Bearer " + key});
    }
    req.headers.push_back({"Accept", "application/json"});
    req.headers.push_back({"User-Agent", "Tolvane/" + std::string(kVersion)});
    req.headers.push_back({"HTTP-Referer", std::string(kProductPageURL)});
    req.headers.push_back({"X-Title", "Tolvane"});
    if (body) {
        req.headers.push_back({"Content-Type", "application/json"});
        req.body = *body;
    }
    req.maxBody = kORMaxAnswer;
    auto client = HTTP ? HTTP : HttpClient::shared();
    auto resp = TRY(client->send(ctx, req));
    if (resp.status >= 200 && resp.status <= 299) return std::move(resp.body);
    APIError e = parseAPIError(resp.status, resp.headers, resp.body);
    e.Provider = "openrouter";
    // For instance, a 503 whose body names no code gets the code "503".
    if (e.Code.empty()) e.Code = std::to_string(resp.status);  // so that the status rows of the table apply
    return fail(e.toError());
}

Result<std::string> ORClient::Create(const Context& ctx, const std::string& model, const std::string& prompt,
                                     int duration, const std::string& resolution, const std::string& aspectRatio,
                                     std::vector<ORFrame> frameImages, std::vector<ORFrame> inputReferences,
                                     std::optional<bool> generateAudio, std::optional<int64_t> seed) const {
    // Positional initialization: the order must match the fields of ORVideoRequest. Model and
    // prompt are both strings, as are resolution and aspect ratio, so swapping either pair would
    // still compile.
    ORVideoRequest r{
        model,         prompt, duration, resolution, aspectRatio, std::move(frameImages), std::move(inputReferences),
        generateAudio, seed};
    std::string body = TRY(marshal(r));
    auto answer = TRY(send(ctx, "POST", "/videos", &body, true));
    ORCreated c;
    // An answer that decodes but lacks an id is an error too, because without it the job could not
    // be polled.
    if (!decodeJsonInto(answer, c) || c.id.empty()) return fail(unexpectedOR(answer));
    return c.id;
}

// An error result means the poll itself failed. A job that failed at the provider comes back as a
// successful result, with the reason in ErrorCode and ErrorMessage.
Result<std::pair<Generation, double>> ORClient::Get(const Context& ctx, const std::string& id) const {
    auto answer = TRY(send(ctx, "GET", "/videos/" + id, nullptr, true));
    ORPoll p;
    if (!decodeJsonInto(answer, p)) return fail(unexpectedOR(answer));
    Generation g;
    g.ID = id;
    g.Status = normalizeStatus(p.status);
    if (!p.unsigned_urls.empty()) {
        g.VideoURL = p.unsigned_urls.front();
        // Counted from the moment of this poll: an address read at 12:00 is marked as lasting
        // until 12:50.
        g.URLExpiresAt = Time::now().add(kORURLLife);
    }
    if (p.error.is_string()) {
        g.ErrorMessage = p.error.get<std::string>();
    } else if (p.error.is_object()) {
        // The contains test comes first so that a missing member is passed on as an explicit null.
        // The code goes through anyToString because it need not be a text.
        g.ErrorCode = anyToString(p.error.contains("code") ? p.error["code"] : Json(nullptr));
        g.ErrorMessage = anyToString(p.error.contains("message") ? p.error["message"] : Json(nullptr));
    }
    // Tests the provider's own status, not the normalized one, and must run before the next line;
    // otherwise an expired job normalized to "failed" would get the general code. A code given by
    // the provider wins over both.
    if (equalFold(p.status, "expired") && g.ErrorCode.empty()) g.ErrorCode = "expired";
    if (g.Status == "failed" && g.ErrorCode.empty()) g.ErrorCode = "generation_failed";
    double cost = p.usage ? p.usage->cost : 0;
    return std::pair{std::move(g), cost};
}

// Returns a copy of the table, made while the lock is still held. Callers get no error: after a
// failed fetch they receive the earlier table, which is empty if no fetch has succeeded yet.
PriceTable ORClient::LivePrices(const Context& ctx) const {
    LivePriceCache& c = Prices ? *Prices : LivePriceCache::shared();
    std::lock_guard lk(c.mu_);
    // With a fetch at 1000, the table is served until just before 22600. have_ is needed because
    // fetchedAt_ starts at 0, which a clock with small values would take for a recent fetch.
    if (c.have_ && c.clock_->now() - c.fetchedAt_ < kPriceCacheLife) return c.table_;

    auto [limited, cancel] = withTimeout(ctx, kPriceTimeout);
    CancelOnExit stop{cancel};
    auto answer = send(limited, "GET", "/videos/models", nullptr, false);
    // fetchedAt_ is left alone on failure, so the next call tries again instead of waiting six
    // hours.
    if (!answer) return c.table_;
    std::vector<ORPriceEntry> entries;
    // The list may come as a bare array or wrapped in an object under "data"; the array is tried
    // first.
    if (!decodeJsonInto(*answer, entries)) {
        ORPriceList list;
        if (!decodeJsonInto(*answer, list)) return c.table_;
        entries = std::move(list.data);
    }
    PriceTable fresh;
    for (const auto& e : entries) {
        std::map<std::string, double> prices;
        for (const auto& [key, value] : e.pricing_skus) {
            // "duration_seconds_720p" with "0.1" becomes the price 0.1 under "720p". Other billing
            // keys are skipped, as are values readPrice rejects.
            if (!key.starts_with("duration_seconds_")) continue;
            if (auto p = readPrice(value)) prices[key.substr(std::string_view("duration_seconds_").size())] = *p;
        }
        // A model with no usable price is left out, so finding it in the table means it has at
        // least one.
        if (!prices.empty()) fresh[e.id] = std::move(prices);
    }
    if (!fresh.empty()) {
        // The whole table is replaced, not merged, so models missing from the new answer
        // disappear. The time is read after the fetch, so the six hours start when the data
        // arrived.
        c.table_ = std::move(fresh);
        c.fetchedAt_ = c.clock_->now();
        c.have_ = true;
    }
    return c.table_;
}

// The address and key are copied now; a later change of settings needs a new client. Prices stays
// null, so clients made here share the price cache of the process.
ORClient orClientFor(const Store& store, std::shared_ptr<const HttpClient> http) {
    ORClient c;
    c.BaseURL = store.Config().OpenRouterBase;
    c.APIKey = store.ORKey();
    c.HTTP = std::move(http);
    return c;
}

}  // namespace studio
