#pragma once
// The client of the interactions interface of Google's generative-language
// service: create an interaction (in the background or answered at once),
// read one back, and turn a file address of the service into its download
// address. Its records describe interactions; their operations pick the
// media, the text and the error text out of an answer.
//
// Also here: the answers of the synchronous calls this process made when the
// service refused background mode, kept in memory under "local-" ids and
// shared by every generation manager of the process.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/httpclient.h"
#include "base/json.h"

namespace studio {

struct GAnnotation {
    std::string type{};
    std::string reference_type{};
    static constexpr auto jsonFields() {
        return std::tuple{field("type", &GAnnotation::type), field("reference_type", &GAnnotation::reference_type)};
    }
};

// One part of an input or an output.
struct GContent {
    std::string type{};  // "text", "image", "video", "audio"
    std::string text{};
    std::string data{};  // Base64
    std::string uri{};
    std::string mime_type{};
    std::vector<GAnnotation> annotations{};
    static constexpr auto jsonFields() {
        return std::tuple{field("type", &GContent::type),
                          field("text", &GContent::text, kOmitEmpty),
                          field("data", &GContent::data, kOmitEmpty),
                          field("uri", &GContent::uri, kOmitEmpty),
                          field("mime_type", &GContent::mime_type, kOmitEmpty),
                          field("annotations", &GContent::annotations, kOmitEmpty)};
    }
};

// The body of a create. input is a text (the prompt alone) or a list of GContent.
struct GRequest {
    std::string model{};
    Json input{};
    Json response_format = Json::object();
    Json generation_config = Json::object();
    bool background = false;
    static constexpr auto jsonFields() {
        return std::tuple{field("model", &GRequest::model), field("input", &GRequest::input),
                          field("response_format", &GRequest::response_format, kOmitEmpty),
                          field("generation_config", &GRequest::generation_config, kOmitEmpty),
                          field("background", &GRequest::background, kOmitEmpty)};
    }
};

struct GStep {
    std::string type{};
    std::vector<GContent> content{};
    static constexpr auto jsonFields() {
        return std::tuple{field("type", &GStep::type), field("content", &GStep::content)};
    }
};

struct GProblem {
    std::string code{};
    std::string message{};
    static constexpr auto jsonFields() {
        return std::tuple{field("code", &GProblem::code), field("message", &GProblem::message)};
    }
};

struct GFailure {
    Json code{};  // any value
    std::string message{};
    static constexpr auto jsonFields() {
        return std::tuple{field("code", &GFailure::code), field("message", &GFailure::message)};
    }
};

// The answer of a create or a read.
struct GInteraction {
    std::string id{};  // empty when the service answered at once without keeping one
    std::string status{};
    std::vector<GStep> steps{};
    std::vector<GContent> outputs{};
    std::vector<GProblem> errors{};
    std::optional<GFailure> error{};
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &GInteraction::id),         field("status", &GInteraction::status),
                          field("steps", &GInteraction::steps),   field("outputs", &GInteraction::outputs),
                          field("errors", &GInteraction::errors), field("error", &GInteraction::error)};
    }

    // The last content of the given media type that carries data or an
    // address: among the model's steps (and steps without a type), then
    // among the outputs, so that an output wins.
    std::optional<GContent> Media(std::string_view word) const;
    // Every such content of the steps; only when they hold none, of the outputs.
    std::vector<GContent> Medias(std::string_view word) const;
    // The non-blank texts of the model's steps, then of the outputs, trimmed
    // and joined with spaces.
    std::string Text() const;
    // The messages of errors and of error, joined with " · ".
    std::string errorText() const;
};

class GoogleClient {
public:
    std::string BaseURL{};  // the setting googleApiBase
    std::string APIKey{};
    std::shared_ptr<const HttpClient> HTTP{};  // none: the shared client without time-out

    // POST /interactions.
    Result<GInteraction> Create(const Context& ctx, const std::string& model, const Json& input,
                                const Json& responseFormat, const Json& generationConfig, bool background) const;
    Result<GInteraction> Create(const Context& ctx, const GRequest& r) const {
        return Create(ctx, r.model, r.input, r.response_format, r.generation_config, r.background);
    }
    // GET /interactions/{id}, the id escaped as one path segment.
    Result<GInteraction> Get(const Context& ctx, const std::string& id) const;
    // The download address of a file of the service; any other address unchanged.
    std::string FileDownloadURL(std::string_view address) const;
    // One call: the answer decoded into `into` when given, else read and
    // dropped (the key test counts any success as an accepted key).
    Result<void> send(const Context& ctx, const std::string& method, const std::string& path, const Json* body,
                      GInteraction* into) const;

    // The base address in use: the setting, else GEMINI_API_BASE, else the built-in one.
    std::string base() const;
};

class Store;

// A client over the settings: the setting googleApiBase and the Google key in use.
GoogleClient googleClientFor(const Store& store, std::shared_ptr<const HttpClient> http = nullptr);

// The media word of a model's or job's results: "image", "audio" (music) or "video".
std::string googleMediaWord(std::string_view kind);

// A file extension for a result of the given media type and first bytes.
std::string mimeExt(std::string_view mime, std::string_view bytes);

// The synchronous answers of this process: finished interactions, filed
// errors and the ids whose call still runs, under one lock.
struct GoogleSyncState {
    std::optional<GInteraction> done;
    std::optional<Error> failed;
    bool running = false;
};
GoogleSyncState googleSyncLook(const std::string& id);
void googleSyncFile(const std::string& id, Result<GInteraction> outcome);
void googleSyncMarkRunning(const std::string& id);
void googleSyncForget(const std::string& id);

}  // namespace studio
