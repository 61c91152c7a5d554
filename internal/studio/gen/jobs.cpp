#include "gen/jobs.h"

#include "base/gofmt.h"
#include "base/strings.h"
#include "base/version.h"
#include "core/core.h"
#include "gen/apierror.h"
#include "gen/endpoints.h"
#include "gen/sandapi.h"

namespace studio {

namespace {

constexpr double kKeyTestSeconds = 30;
constexpr int64_t kGoogleMaxAnswer = 1 << 20;

const APIError* apiErrorOf(const Error& err) {
    return err.as<APIError>();
}

}  // namespace

std::string providerLabel(std::string_view provider) {
    if (provider == "openrouter") return "OpenRouter";
    if (provider == "google") return "Google AI Studio";
    return "Sand.AI";
}

GenManager::GenManager(Core& core, std::shared_ptr<const HttpClient> http) : core_(core), http_(std::move(http)) {}

std::string GenManager::authErr() const {
    std::lock_guard lk(mu_);
    return authErr_;
}

void GenManager::setAuthErr(std::string text) {
    std::lock_guard lk(mu_);
    authErr_ = std::move(text);
}

void GenManager::noteAuth(std::string_view provider, const Error& err) {
    const APIError* e = apiErrorOf(err);
    if (!e) return;
    if (e->Status != 401 && e->Code != "invalid_api_key" && e->Code != "00001" && e->Code != "google_api_key") return;
    setAuthErr(providerLabel(provider) + " rechazó tu API key. Revísala en Ajustes.");
    core_.Bump();
}

std::vector<VideoModel> GenManager::Models(const Context& ctx) {
    Config cfg = core_.Store->Config();
    std::vector<VideoModel> models = builtinModels(cfg.SandModel, cfg.SandPrice);
    PriceTable live = orClientFor(*core_.Store, http_).LivePrices(ctx);
    for (auto& m : models) {
        if (m.provider != "openrouter") continue;
        auto it = live.find(m.apiModel);
        if (it == live.end()) continue;
        // Only the resolutions the model offers take a live price.
        for (auto& [res, price] : m.prices) {
            if (auto p = it->second.find(res); p != it->second.end()) price = p->second;
        }
    }
    return models;
}

Result<void> GenManager::testGoogle(const Context& ctx) {
    std::string key = trimSpace(core_.Store->GoogleKey());
    if (key.empty()) {
        APIError e;
        e.Provider = "google";
        e.Status = 401;
        e.Code = "401";
        e.Message = "Configura tu API key de Google AI Studio en Ajustes";
        return fail(e.toError());
    }
    std::string base = trimSpace(core_.Store->Config().GoogleBase);
    if (base.empty()) base = std::string(kGoogleAPIBase);
    while (hasSuffix(base, "/")) base.pop_back();
    HttpRequest req;
    req.url = base + "/models?pageSize=1";
    req.headers.push_back({"x-goog-api-key", key});
    req.headers.push_back({"Accept", "application/json"});
    req.headers.push_back({"User-Agent", "Tolvane/" + std::string(kVersion)});
    req.maxBody = kGoogleMaxAnswer;
    auto client = http_ ? http_ : HttpClient::shared();
    auto resp = TRY(client->send(ctx, req));
    if (resp.status >= 200 && resp.status <= 299) return {};
    return fail(parseGoogleError(resp.status, resp.headers, resp.body).toError());
}

Result<void> GenManager::TestKey(const Context& parent, std::string_view provider) {
    auto [ctx, cancel] = withTimeout(parent, kKeyTestSeconds);
    CancelOnExit stop{cancel};
    Result<void> tested;
    std::string word;
    if (provider == "google") {
        word = "google";
        tested = testGoogle(ctx);
    } else if (provider == "openrouter") {
        word = "openrouter";
        auto got = orClientFor(*core_.Store, http_).Get(ctx, "brenk-comprobacion");
        if (!got) {
            // An unknown id answered as such means the key was accepted.
            const APIError* e = apiErrorOf(got.error());
            if (!e || (e->Status != 400 && e->Status != 404)) tested = fail(got.error());
        }
    } else {
        word = "sand";
        auto got = sandClientFor(*core_.Store, http_).GetV2(ctx, "1");
        if (!got) {
            const APIError* e = apiErrorOf(got.error());
            if (!e || (e->Code != "generation_not_found" && e->Status != 404)) tested = fail(got.error());
        }
    }
    if (!tested) {
        noteAuth(word, tested.error());
        return tested;
    }
    setAuthErr("");
    core_.Bump();
    return {};
}

}  // namespace studio
