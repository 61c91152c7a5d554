// OpenRouter's entries of the provider table: a creation with its frames and
// references as data URLs ("or" jobs), its status reads with their cost, the
// download from the provider's own address with the key (else from the
// signed address of the answer), the live prices and the key test.
#include "base/filepath.h"
#include "gen/providers.h"

namespace studio {

namespace {

// The most image a data URL of a request carries.
constexpr int64_t kORDataURLMax = 4500000;

}  // namespace

Result<Created> orCreate(GenManager& m, const Context& ctx, const Validated& v, std::optional<int64_t> seed,
                         const GenerateInput& in, const std::vector<std::string>&) {
    auto frame = [&](const RefFile& ref, std::string_view kind) -> Result<ORFrame> {
        ORFrame f;
        f.image_url.url = TRY(m.dataURLMax(ctx, ref.SHA, kORDataURLMax));
        f.frame_type = std::string(kind);
        return f;
    };
    std::vector<ORFrame> frames, refs;
    if (v.firstFrame) frames.push_back(TRY(frame(*v.firstFrame, "first_frame")));
    if (v.lastFrame) frames.push_back(TRY(frame(*v.lastFrame, "last_frame")));
    for (const auto& r : v.refs) refs.push_back(TRY(frame(r, "")));
    std::string id =
        TRY(m.orClient().Create(ctx, v.model.apiModel, in.prompt, in.duration, in.resolution, in.aspectRatio,
                                std::move(frames), std::move(refs), in.generateAudio, seed));
    return Created{id, "or"};
}

Result<PollAnswer> orPoll(GenManager& m, const Context& parent, const Job& j) {
    auto [ctx, cancel] = withTimeout(parent, kReadLimit);
    CancelOnExit stop{cancel};
    TRY(m.orReadG.Wait(ctx));
    auto got = TRY(m.orClient().Get(ctx, j.id));
    return PollAnswer{std::move(got.first), got.second};
}

Result<Fetched> orDownload(GenManager& m, const Context& ctx, const Job& j, const std::string& folder,
                           const std::string& base) {
    std::string target = pathJoin(folder, base + ".mp4");
    TRY(m.fetchTries(ctx, j.key, m.orClient().contentURL(j.id), std::string(kORAuth), target,
                     [&](int status, std::string& to, std::string& how) -> Result<bool> {
                         if ((status == 403 || status == 404) && how == kORAuth && !j.videoUrl.empty()) {
                             // The provider's own address of the video, signed: no key.
                             to = j.videoUrl;
                             how.clear();
                             return true;
                         }
                         return false;
                     }));
    return Fetched{target, {}};
}

PriceTable orPrices(GenManager& m, const Context& ctx) {
    return m.orClient().LivePrices(ctx);
}

Result<void> orTest(GenManager& m, const Context& ctx) {
    auto got = m.orClient().Get(ctx, "brenk-comprobacion");
    if (!got) {
        // An unknown id answered as such means the key was accepted.
        const APIError* e = got.error().as<APIError>();
        if (!e || (e->Status != 400 && e->Status != 404)) return fail(got.error());
    }
    return {};
}

}  // namespace studio
