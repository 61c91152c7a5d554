// Sand.AI's entries of the provider table: a creation through the generation
// interface ("v2", references as uploaded assets) or the frames interface
// ("ark"), its status reads, the download from the signed address of the
// answer (asked again when it runs out) and the key test.
#include <map>

#include "base/filepath.h"
#include "base/gofmt.h"
#include "gen/providers.h"

namespace studio {

namespace {

// An address that runs out sooner than this is asked for again first (seconds).
constexpr double kRenewBefore = 120;

}  // namespace

Result<Created> sandCreate(GenManager& m, const Context& ctx, const Validated& v, std::optional<int64_t> seed,
                           const GenerateInput& in, const std::vector<std::string>& digests) {
    std::map<std::string, std::string> assets;
    for (const auto& d : digests) {
        auto id = m.ensureAsset(ctx, d);
        if (!id) return fail(Errorf("no se pudo subir una referencia: %w", id.error()));
        assets[d] = *id;
    }
    std::optional<bool> enhance;
    if (in.enhancePrompt == "on") enhance = true;
    if (in.enhancePrompt == "off") enhance = false;
    SandClient sc = m.sand();
    const VideoModel& model = v.model;
    if (in.mode == "frames") {
        std::vector<ArkContent> content;
        if (!in.prompt.empty()) content.push_back(ArkContent{.type = "text", .text = in.prompt});
        auto frame = [&](const RefFile& ref, std::string role) {
            return ArkContent{
                .type = "image_url", .role = std::move(role), .image_url = ArkImageURL{"asset://" + assets[ref.SHA]}};
        };
        if (v.firstFrame) content.push_back(frame(*v.firstFrame, "first_frame"));
        if (v.lastFrame) content.push_back(frame(*v.lastFrame, "last_frame"));
        std::string id = TRY(sc.CreateArk(ctx, model.apiModel, std::move(content), in.duration, in.aspectRatio, "",
                                          seed, in.generateAudio, enhance));
        return Created{id, "ark"};
    }
    std::vector<Part> parts{Part{.type = "text", .text = in.prompt}};
    for (const auto& r : v.refs) {
        Part p;
        MediaRef ref{assets[r.SHA]};
        if (r.Kind == "video") {
            p.type = "reference_video";
            p.video = ref;
        } else if (r.Kind == "audio") {
            p.type = "reference_audio";
            p.audio = ref;
        } else {
            p.type = "reference_image";
            p.image = ref;
        }
        parts.push_back(std::move(p));
    }
    std::string id = TRY(sc.CreateV2(ctx, model.apiModel, std::move(parts), in.duration, in.aspectRatio, "", enhance,
                                     in.generateAudio, seed));
    return Created{id, "v2"};
}

bool sandRetry(GenManager& m, const Error& err, const std::vector<std::string>& digests) {
    // The provider dropped an uploaded reference: they are uploaded again.
    if (!IsAPIError(err, "asset_not_found")) return false;
    m.forgetAssets(digests);
    return true;
}

Result<PollAnswer> sandPoll(GenManager& m, const Context& parent, const Job& j) {
    auto [ctx, cancel] = withTimeout(parent, kReadLimit);
    CancelOnExit stop{cancel};
    TRY(m.readG.Wait(ctx));
    if (j.api == "ark") return PollAnswer{TRY(m.sand().GetArk(ctx, j.id))};
    return PollAnswer{TRY(m.sand().GetV2(ctx, j.id))};
}

Result<Fetched> sandDownload(GenManager& m, const Context& ctx, const Job& j, const std::string& folder,
                             const std::string& base) {
    std::string target = pathJoin(folder, base + ".mp4");
    std::string url = j.videoUrl;
    bool renewed = false;
    if (url.empty() || j.urlExpiresAt.isZero() || j.urlExpiresAt.sub(Time::now()) < kRenewBefore) {
        url = TRY(m.refreshURL(ctx, j.key));
        renewed = true;
    }
    TRY(m.fetchTries(ctx, j.key, url, "", target, [&](int status, std::string& to, std::string&) -> Result<bool> {
        if ((status == 401 || status == 403 || status == 404 || status == 410) && !renewed) {
            to = TRY(m.refreshURL(ctx, j.key));
            renewed = true;
            return true;
        }
        return false;
    }));
    return Fetched{target, {}};
}

Result<void> sandTest(GenManager& m, const Context& ctx) {
    auto got = m.sand().GetV2(ctx, "1");
    if (!got) {
        // An unknown id answered as such means the key was accepted.
        const APIError* e = got.error().as<APIError>();
        if (!e || (e->Code != "generation_not_found" && e->Status != 404)) return fail(got.error());
    }
    return {};
}

}  // namespace studio
