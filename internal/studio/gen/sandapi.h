#pragma once
// The client of Sand.AI's interface for the video model Magi 2: reference
// uploads, generations through the generation interface ("v2") or the
// frames-compatible interface ("ark"), and their polls. It keeps no state:
// the job manager builds one from the settings for every use.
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
#include "gen/apierror.h"

namespace studio {

// An uploaded reference, by the id the upload returned.
struct MediaRef {
    std::string assetId{};
    static constexpr auto jsonFields() { return std::tuple{field("assetId", &MediaRef::assetId)}; }
};

// One element of a generation's `parts`: the prompt or one reference.
struct Part {
    std::string type{};  // "text", "reference_image", "reference_video" or "reference_audio"
    std::string text{};
    std::optional<MediaRef> image{};
    std::optional<MediaRef> video{};
    std::optional<MediaRef> audio{};
    static constexpr auto jsonFields() {
        return std::tuple{field("type", &Part::type), field("text", &Part::text, kOmitEmpty),
                          field("image", &Part::image, kOmitEmpty), field("video", &Part::video, kOmitEmpty),
                          field("audio", &Part::audio, kOmitEmpty)};
    }
};

struct V2Request {
    std::string model{};
    std::vector<Part> parts{};
    int duration = 0;
    std::string aspectRatio{};
    std::string resolution{};
    std::optional<bool> enhancePrompt{};
    std::optional<bool> generateAudio{};
    std::optional<int64_t> seed{};
    static constexpr auto jsonFields() {
        return std::tuple{field("model", &V2Request::model),
                          field("parts", &V2Request::parts),
                          field("duration", &V2Request::duration),
                          field("aspectRatio", &V2Request::aspectRatio),
                          field("resolution", &V2Request::resolution, kOmitEmpty),
                          field("enhancePrompt", &V2Request::enhancePrompt, kOmitEmpty),
                          field("generateAudio", &V2Request::generateAudio, kOmitEmpty),
                          field("seed", &V2Request::seed, kOmitEmpty)};
    }
};

struct ArkImageURL {
    std::string url{};  // "asset://" and the frame's asset id
    static constexpr auto jsonFields() { return std::tuple{field("url", &ArkImageURL::url)}; }
};

// One element of a frames request's `content`: the prompt or one frame.
struct ArkContent {
    std::string type{};  // "text" or "image_url"
    std::string text{};
    std::string role{};  // "first_frame" or "last_frame"
    std::optional<ArkImageURL> image_url{};
    static constexpr auto jsonFields() {
        return std::tuple{field("type", &ArkContent::type), field("text", &ArkContent::text, kOmitEmpty),
                          field("role", &ArkContent::role, kOmitEmpty),
                          field("image_url", &ArkContent::image_url, kOmitEmpty)};
    }
};

struct ArkRequest {
    std::string model{};
    std::vector<ArkContent> content{};
    int duration = 0;
    std::string ratio{};
    std::string resolution{};
    std::optional<int64_t> seed{};
    std::optional<bool> generate_audio{};
    std::optional<bool> enhance_prompt{};
    static constexpr auto jsonFields() {
        return std::tuple{field("model", &ArkRequest::model),
                          field("content", &ArkRequest::content),
                          field("duration", &ArkRequest::duration),
                          field("ratio", &ArkRequest::ratio),
                          field("resolution", &ArkRequest::resolution, kOmitEmpty),
                          field("seed", &ArkRequest::seed, kOmitEmpty),
                          field("generate_audio", &ArkRequest::generate_audio, kOmitEmpty),
                          field("enhance_prompt", &ArkRequest::enhance_prompt, kOmitEmpty)};
    }
};

class Store;

// The base address the job manager gives the client: the first of
// SAND_API_BASE and the setting sandApiBase that is not blank, untrimmed.
std::string sandBaseURL(std::string_view setting);

class SandClient {
public:
    std::string BaseURL{};  // empty: the built-in endpoint
    std::string APIKey{};
    std::shared_ptr<const HttpClient> HTTP;  // none: the shared client without time-out

    // POST /v1/assets (multipart): the asset id.
    Result<std::string> UploadAsset(const Context& ctx, std::string_view name, std::string_view mime,
                                    std::string_view bytes) const;
    // POST /v2/generations: the generation id.
    Result<std::string> CreateV2(const Context& ctx, const std::string& model, std::vector<Part> parts, int duration,
                                 const std::string& aspectRatio, const std::string& resolution,
                                 std::optional<bool> enhancePrompt, std::optional<bool> generateAudio,
                                 std::optional<int64_t> seed) const;
    // GET /v2/generations/{id}.
    Result<Generation> GetV2(const Context& ctx, const std::string& id) const;
    // POST /compatible/ark/api/v3/contents/generations/tasks: the task id.
    Result<std::string> CreateArk(const Context& ctx, const std::string& model, std::vector<ArkContent> content,
                                  int duration, const std::string& ratio, const std::string& resolution,
                                  std::optional<int64_t> seed, std::optional<bool> generateAudio,
                                  std::optional<bool> enhancePrompt) const;
    // GET /compatible/ark/api/v3/contents/generations/tasks/{id}.
    Result<Generation> GetArk(const Context& ctx, const std::string& id) const;

    // The base address in use, without trailing "/".
    std::string base() const;

private:
    Result<std::string> send(const Context& ctx, const std::string& method, const std::string& path,
                             const std::string* body, const std::string& contentType) const;
};

// A client over the settings: the base address of sandBaseURL and the Sand.AI key in use.
SandClient sandClientFor(const Store& store, std::shared_ptr<const HttpClient> http = nullptr);

}  // namespace studio
