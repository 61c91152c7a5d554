#pragma once
// The catalogue of generation models with the seven built-in ones, and the
// client of OpenRouter's video interface: create, poll, and the live
// per-second prices with their six-hour cache.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/httpclient.h"
#include "base/json.h"
#include "gen/apierror.h"

namespace studio {

class Store;

// One model of the catalogue, as the window and the console tool list it.
struct VideoModel {
    std::string id{};
    std::string provider{};  // "openrouter", "google" or "sand"
    std::string kind{};      // "video", "image" or "music"
    std::string apiModel{};  // the name sent to the provider
    std::string name{};
    std::vector<std::string> resolutions{};  // image sizes for images, the file format for music
    std::vector<std::string> ratios{};       // none (null) for music
    int minDuration = 0;
    int maxDuration = 0;
    int framesMaxDuration = 0;               // longest duration with a last frame; 0: no extra limit
    std::map<std::string, double> prices{};  // resolution to dollars: per second, per image, per song
    bool refs = false;
    int maxRefs = 0;  // most image references; 0 means 4
    bool refVideo = false;
    bool frames = false;
    bool audioAlways = false;
    bool noSeed = false;
    bool layers = false;
    std::string note{};
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &VideoModel::id),
                          field("provider", &VideoModel::provider),
                          field("kind", &VideoModel::kind),
                          field("apiModel", &VideoModel::apiModel),
                          field("name", &VideoModel::name),
                          field("resolutions", &VideoModel::resolutions),
                          field("ratios", &VideoModel::ratios, kNullEmpty),
                          field("minDuration", &VideoModel::minDuration),
                          field("maxDuration", &VideoModel::maxDuration),
                          field("framesMaxDuration", &VideoModel::framesMaxDuration, kOmitEmpty),
                          field("prices", &VideoModel::prices),
                          field("refs", &VideoModel::refs),
                          field("maxRefs", &VideoModel::maxRefs),
                          field("refVideo", &VideoModel::refVideo),
                          field("frames", &VideoModel::frames),
                          field("audioAlways", &VideoModel::audioAlways, kOmitEmpty),
                          field("noSeed", &VideoModel::noSeed, kOmitEmpty),
                          field("layers", &VideoModel::layers, kOmitEmpty),
                          field("note", &VideoModel::note)};
    }
};

// The built-in models in catalogue order, fresh on every call (callers may
// change their copy's prices). Magi 2 takes the Sand.AI model and price settings.
std::vector<VideoModel> builtinModels(std::string_view sandModel, double sandPricePerSecond);

struct ORImageURL {
    std::string url{};  // "data:<type>;base64,<text>"
    static constexpr auto jsonFields() { return std::tuple{field("url", &ORImageURL::url)}; }
};

// An image of a video request: a frame of `frame_images` or a reference.
struct ORFrame {
    std::string type = "image_url";
    ORImageURL image_url{};
    std::string frame_type{};  // "first_frame" or "last_frame"; empty for references
    static constexpr auto jsonFields() {
        return std::tuple{field("type", &ORFrame::type), field("image_url", &ORFrame::image_url),
                          field("frame_type", &ORFrame::frame_type, kOmitEmpty)};
    }
};

struct ORVideoRequest {
    std::string model{};
    std::string prompt{};
    int duration = 0;
    std::string resolution{};
    std::string aspect_ratio{};
    std::vector<ORFrame> frame_images{};
    std::vector<ORFrame> input_references{};
    std::optional<bool> generate_audio{};
    std::optional<int64_t> seed{};
    static constexpr auto jsonFields() {
        return std::tuple{field("model", &ORVideoRequest::model),
                          field("prompt", &ORVideoRequest::prompt, kOmitEmpty),
                          field("duration", &ORVideoRequest::duration, kOmitEmpty),
                          field("resolution", &ORVideoRequest::resolution, kOmitEmpty),
                          field("aspect_ratio", &ORVideoRequest::aspect_ratio, kOmitEmpty),
                          field("frame_images", &ORVideoRequest::frame_images, kOmitEmpty),
                          field("input_references", &ORVideoRequest::input_references, kOmitEmpty),
                          field("generate_audio", &ORVideoRequest::generate_audio, kOmitEmpty),
                          field("seed", &ORVideoRequest::seed, kOmitEmpty)};
    }
};

// Model name to (resolution to dollars per second).
using PriceTable = std::map<std::string, std::map<std::string, double>>;

// The live price table of the process: one fetch at a time, kept six hours,
// replaced only by a successful fetch that priced at least one model.
class LivePriceCache {
public:
    explicit LivePriceCache(Clock& clock = systemClock()) : clock_(&clock) {}
    static LivePriceCache& shared();

private:
    friend class ORClient;
    std::mutex mu_;  // held across the fetch, so concurrent callers wait for one
    bool have_ = false;
    double fetchedAt_ = 0;
    PriceTable table_;
    Clock* clock_;
};

class ORClient {
public:
    std::string BaseURL{};  // the setting openrouterApiBase
    std::string APIKey{};
    std::shared_ptr<const HttpClient> HTTP;  // none: the shared client without time-out
    LivePriceCache* Prices = nullptr;        // none: the cache of the process

    // POST /videos: the video id.
    Result<std::string> Create(const Context& ctx, const std::string& model, const std::string& prompt, int duration,
                               const std::string& resolution, const std::string& aspectRatio,
                               std::vector<ORFrame> frameImages, std::vector<ORFrame> inputReferences,
                               std::optional<bool> generateAudio, std::optional<int64_t> seed) const;
    // GET /videos/{id}: the poll and its cost in dollars (0 when not given).
    Result<std::pair<Generation, double>> Get(const Context& ctx, const std::string& id) const;
    // GET /videos/models without the key; fails silently to the cached table.
    PriceTable LivePrices(const Context& ctx) const;

    // The base address in use: the setting, else OPENROUTER_API_BASE, else the built-in one.
    std::string base() const;
    // Where the finished video of an id is downloaded from (with the same bearer key).
    std::string contentURL(const std::string& id) const { return base() + "/videos/" + id + "/content"; }

private:
    Result<std::string> send(const Context& ctx, const std::string& method, const std::string& path,
                             const std::string* body, bool keyRequired) const;
};

// A client over the settings: the setting openrouterApiBase and the OpenRouter key in use.
ORClient orClientFor(const Store& store, std::shared_ptr<const HttpClient> http = nullptr);

}  // namespace studio
