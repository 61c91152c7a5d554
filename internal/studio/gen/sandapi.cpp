/*
 * Talks to Sand.AI over HTTP: uploads assets, creates generations through two interfaces and reads
 * their status. Each call builds a path and an optional body and passes through send, which adds
 * the key and turns any answer outside 200 to 299 into an APIError. The two status reads decode
 * differently shaped JSON into one Generation, so callers need not know which interface answered.
 * A generation that failed at the provider is still a successful read, with its error inside the
 * Generation. The client holds its address, key and HTTP client as plain fields, filled from the
 * store by sandClientFor.
 */
#include "gen/sandapi.h"

#include <cstdlib>

#include "core/config.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "base/version.h"
#include "gen/endpoints.h"

namespace studio {

namespace {

// 8 MiB, given to the HTTP client as the largest answer body.
constexpr size_t kSandMaxAnswer = 8 << 20;
// 3300 seconds. sandDownload renews an address with less than 120 left, so an assumed life serves
// for about 53 minutes.
constexpr double kSandURLLife = 55 * 60;  // what an address lasts when the answer does not say
const std::string kArkTasks = "/compatible/ark/api/v3/contents/generations/tasks";

struct V2Output {
    std::string videoUrl;
    std::string urlExpiresAt;
    static constexpr auto jsonFields() {
        return std::tuple{field("videoUrl", &V2Output::videoUrl), field("urlExpiresAt", &V2Output::urlExpiresAt)};
    }
};

struct V2Error {
    std::string code;
    std::string message;
    static constexpr auto jsonFields() {
        return std::tuple{field("code", &V2Error::code), field("message", &V2Error::message)};
    }
};

struct V2Answer {
    JsonNumber id;
    std::string status;
    std::optional<V2Output> output;
    std::optional<V2Error> error;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &V2Answer::id), field("status", &V2Answer::status),
                          field("output", &V2Answer::output), field("error", &V2Answer::error)};
    }
};

struct ArkVideo {
    std::string video_url;
    static constexpr auto jsonFields() { return std::tuple{field("video_url", &ArkVideo::video_url)}; }
};

struct ArkError {
    // Kept as raw JSON so that a code that is not a string does not make the whole answer
    // undecodable; GetArk turns it into text.
    Json code;
    std::string message;
    static constexpr auto jsonFields() {
        return std::tuple{field("code", &ArkError::code), field("message", &ArkError::message)};
    }
};

struct ArkAnswer {
    std::string status;
    std::optional<ArkVideo> content;
    std::optional<int64_t> seed;
    std::optional<ArkError> error;
    static constexpr auto jsonFields() {
        return std::tuple{field("status", &ArkAnswer::status), field("content", &ArkAnswer::content),
                          field("seed", &ArkAnswer::seed), field("error", &ArkAnswer::error)};
    }
};

Error unexpected(std::string_view body) {
    return Error(Sprintf("respuesta inesperada: %s", answerExcerpt(body)));
}

}  // namespace

// The environment variable wins over the setting, and blank values count as absent. An empty
// result leaves the choice to SandClient::base, which falls back to the built-in address.
std::string sandBaseURL(std::string_view setting) {
    const char* env = std::getenv("SAND_API_BASE");
    if (env && !trimSpace(env).empty()) return env;
    if (!trimSpace(setting).empty()) return std::string(setting);
    return "";
}

std::string SandClient::base() const {
    // Trailing slashes go because every path starts with one: a base ending in "/" would otherwise
    // give "//v1/assets".
    std::string b = trimRight(BaseURL, "/");
    return b.empty() ? std::string(kSandAPIBase) : b;
}

// A null body sends none, and an empty contentType leaves the header out, as the status reads do.
// Success returns the raw body; decoding is left to the caller.
Result<std::string> SandClient::send(const Context& ctx, const std::string& method, const std::string& path,
                                     const std::string* body, const std::string& contentType) const {
    std::string key = trimSpace(APIKey);
    // A missing or blank key fails here, before any request goes out.
    if (key.empty()) {
        return fail(sinClave("sand", "invalid_api_key", "Configura tu API key en Ajustes"));
    }
    HttpRequest req;
    req.method = method;
    req.url = base() + path;
    req.headers = {{"Authorization", "Bearer " + key},
                   {"Accept", "application/json"},
                   {"User-Agent", "Tolvane/" + std::string(kVersion)}};
    if (!contentType.empty()) req.headers.push_back({"Content-Type", contentType});
    if (body) req.body = *body;
    req.maxBody = kSandMaxAnswer;
    auto client = HTTP ? HTTP : HttpClient::shared();
    auto resp = TRY(client->send(ctx, req));
    if (resp.status >= 200 && resp.status <= 299) return std::move(resp.body);
    // The error keeps its type inside the Result: sandTest reads its Status and Code, and
    // sandRetry looks for the code "asset_not_found".
    APIError e = parseAPIError(resp.status, resp.headers, resp.body);
    e.Provider = "sand";
    return fail(e.toError());
}

Result<std::string> SandClient::UploadAsset(const Context& ctx, std::string_view name, std::string_view mime,
                                            std::string_view bytes) const {
    MultipartForm form;
    // A double quote would end the quoted filename of the header early, so quotes are removed and
    // the directory part is dropped.
    std::string filename = replaceAll(pathBase(name), "\"", "");
    form.addPart({{"Content-Disposition", "form-data; name=\"file\"; filename=\"" + filename + "\""},
                  {"Content-Type", mime.empty() ? std::string("application/octet-stream") : std::string(mime)}},
                 bytes);
    std::string body = form.body();
    auto answer = TRY(send(ctx, "POST", "/v1/assets", &body, form.contentType()));
    // A 2xx answer without a readable id counts as a failure, since the caller would have nothing
    // to refer to the file by.
    if (auto id = readCreatedID(answer)) return *id;
    return fail(Sprintf("respuesta inesperada al subir archivo: %s", answerExcerpt(answer)));
}

// An unset optional is passed on unset, which keeps "not chosen" apart from false: enhancePrompt
// has three states in sandCreate.
Result<std::string> SandClient::CreateV2(const Context& ctx, const std::string& model, std::vector<Part> parts,
                                         int duration, const std::string& aspectRatio, const std::string& resolution,
                                         std::optional<bool> enhancePrompt, std::optional<bool> generateAudio,
                                         std::optional<int64_t> seed) const {
    V2Request r{model, std::move(parts), duration, aspectRatio, resolution, enhancePrompt, generateAudio, seed};
    std::string body = TRY(marshal(r));
    auto answer = TRY(send(ctx, "POST", "/v2/generations", &body, "application/json"));
    return parseID(answer);
}

Result<Generation> SandClient::GetV2(const Context& ctx, const std::string& id) const {
    auto answer = TRY(send(ctx, "GET", "/v2/generations/" + id, nullptr, ""));
    V2Answer a;
    auto doc = parseJsonNumbers(answer);
    // Text that is not JSON and JSON of another shape end in the same error, which quotes an
    // excerpt of the answer.
    if (!doc || !fromJson(*doc, a)) return fail(unexpected(answer));
    Generation g;
    g.ID = id;
    g.Status = normalizeStatus(a.status);
    if (a.output) {
        g.VideoURL = a.output->videoUrl;
        if (!a.output->urlExpiresAt.empty()) {
            // A date that does not parse is not an error: the expiry stays zero and the assumed
            // life below replaces it.
            if (auto t = Time::parseRFC3339(a.output->urlExpiresAt)) g.URLExpiresAt = *t;
        }
    }
    if (a.error) {
        g.ErrorCode = a.error->code;
        g.ErrorMessage = a.error->message;
    }
    // Must follow the reading of the output. A zero expiry makes sandDownload ask for a new
    // address before downloading, so an address that came without one gets now plus 55 minutes.
    if (!g.VideoURL.empty() && g.URLExpiresAt.isZero()) g.URLExpiresAt = Time::now().add(kSandURLLife);
    return g;
}

// Takes the same choices as CreateV2 but in another order: here seed and generateAudio come before
// enhancePrompt.
Result<std::string> SandClient::CreateArk(const Context& ctx, const std::string& model, std::vector<ArkContent> content,
                                          int duration, const std::string& ratio, const std::string& resolution,
                                          std::optional<int64_t> seed, std::optional<bool> generateAudio,
                                          std::optional<bool> enhancePrompt) const {
    ArkRequest r{model, std::move(content), duration, ratio, resolution, seed, generateAudio, enhancePrompt};
    std::string body = TRY(marshal(r));
    auto answer = TRY(send(ctx, "POST", kArkTasks, &body, "application/json"));
    return parseID(answer);
}

// Unlike GetV2, it also reports the seed, when the answer carries one.
Result<Generation> SandClient::GetArk(const Context& ctx, const std::string& id) const {
    auto answer = TRY(send(ctx, "GET", kArkTasks + "/" + id, nullptr, ""));
    ArkAnswer a;
    auto doc = parseJson(answer);
    if (!doc || !fromJson(*doc, a)) return fail(unexpected(answer));
    Generation g;
    g.ID = id;
    g.Status = normalizeStatus(a.status);
    g.Seed = a.seed;
    if (a.content && !a.content->video_url.empty()) {
        g.VideoURL = a.content->video_url;
        // ArkVideo has no expiry field, so the life is counted from the moment of this read.
        g.URLExpiresAt = Time::now().add(kSandURLLife);
    }
    if (a.error) {
        g.ErrorCode = anyToString(a.error->code);
        g.ErrorMessage = a.error->message;
    }
    // Tests the provider's own status word, ignoring case, rather than the normalized one, so that
    // an expired job without an error still carries a code. A code already given is kept.
    if (equalFold(a.status, "expired") && g.ErrorCode.empty()) g.ErrorCode = "expired";
    return g;
}

// The address and key are read at this moment, so a client kept for later would not see changed
// settings. A null http is allowed: send then uses the shared client.
SandClient sandClientFor(const Store& store, std::shared_ptr<const HttpClient> http) {
    SandClient c;
    c.BaseURL = sandBaseURL(store.Config().SandAPIBase);
    c.APIKey = store.SandKey();
    c.HTTP = std::move(http);
    return c;
}

}  // namespace studio
