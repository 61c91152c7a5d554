// The provider table: every provider word once, with its name, its key, the
// interface words of its jobs and its entries. providerLabel(), the key
// check of a request, the key test, the poll, the download and the live
// prices read this table.
#include "gen/providers.h"

#include <algorithm>

namespace studio {

namespace {

// Must agree with sandCreate, which makes the same test on in.mode and returns the same word in
// Created. sandPoll later picks its read call by that word, so a mismatch would ask the wrong
// interface for the job.
std::string_view sandAPI(const GenerateInput& in) {
    return in.mode == "frames" ? "ark" : "v2";
}
std::string_view orAPI(const GenerateInput&) {
    return "or";
}
std::string_view googleAPI(const GenerateInput&) {
    return "google";
}

// Row order matters: the fallback is taken by position, from the end of the array, so a new row
// goes before Sand.AI's. OpenRouter and Google name the same read gate and gap, so a change to
// either one affects the status reads of both.
constexpr std::array kTable{
    Provider{.word = kORWord,
             .label = "OpenRouter",
             .apis = {"or", ""},
             .key = &Store::ORKey,
             .auth = kORAuth,
             .authHeader = "Authorization",
             .authPrefix = "Bearer ",
             .readGate = &GenManager::orReadG,
             .readGap = &Timing::ORReadGap,
             .framesNeedPrompt = false,
             .ownAddress = true,
             .api = orAPI,
             .create = orCreate,
             .retry = nullptr,
             .poll = orPoll,
             .download = orDownload,
             .prices = orPrices,
             .test = orTest,
             .forget = nullptr},
    Provider{.word = kGoogleWord,
             .label = "Google AI Studio",
             .apis = {"google", "gsync"},
             .key = &Store::GoogleKey,
             .auth = kGoogleAuth,
             .authHeader = "x-goog-api-key",
             .authPrefix = "",
             .readGate = &GenManager::orReadG,
             .readGap = &Timing::ORReadGap,
             .framesNeedPrompt = true,
             .ownAddress = false,
             .api = googleAPI,
             .create = googleCreate,
             .retry = nullptr,
             .poll = googlePoll,
             .download = googleDownload,
             .prices = nullptr,
             .test = googleTest,
             .forget = googleForget},
    // Last: the row of any other word.
    Provider{.word = kSandWord,
             .label = "Sand.AI",
             .apis = {"v2", "ark"},
             .key = &Store::SandKey,
             .auth = "",
             .authHeader = "",
             .authPrefix = "",
             .readGate = &GenManager::readG,
             .readGap = &Timing::ReadGap,
             .framesNeedPrompt = false,
             .ownAddress = false,
             .api = sandAPI,
             .create = sandCreate,
             .retry = sandRetry,
             .poll = sandPoll,
             .download = sandDownload,
             .prices = nullptr,
             .test = sandTest,
             .forget = nullptr},
};

const Provider& sandRow() {
    return kTable.back();
}

}  // namespace

std::span<const Provider> providers() {
    return kTable;
}

// A linear search that cannot fail: an unknown or empty word yields the last row, so callers may
// use the reference without a check. It points into the constant table and stays valid for the
// whole run.
const Provider& providerOf(std::string_view word) {
    auto it = std::find_if(kTable.begin(), kTable.end(), [&](const Provider& p) { return p.word == word; });
    return it == kTable.end() ? sandRow() : *it;
}

// For example, "gsync" finds Google's row through its second interface word, while a job with an
// empty word falls to Sand.AI.
const Provider& providerOfJob(const Job& j) {
    auto it = std::find_if(kTable.begin(), kTable.end(), [&](const Provider& p) {
        // The emptiness test is needed because OpenRouter's second interface word is itself empty:
        // without it, a job with no word would match that row instead of the fallback.
        return !j.api.empty() && std::find(p.apis.begin(), p.apis.end(), j.api) != p.apis.end();
    });
    return it == kTable.end() ? sandRow() : *it;
}

const Provider* providerOfAuth(std::string_view auth) {
    // Sand.AI's row has an empty auth, so without this return an empty word, which sandDownload
    // passes for a keyless fetch, would find that row instead of null.
    if (auth.empty()) return nullptr;
    auto it = std::find_if(kTable.begin(), kTable.end(), [&](const Provider& p) { return p.auth == auth; });
    return it == kTable.end() ? nullptr : &*it;
}

std::string providerLabel(std::string_view provider) {
    return std::string(providerOf(provider).label);
}

}  // namespace studio
