#pragma once
// The provider table: one row per generation provider with its display name,
// the key it needs, the interface words of its jobs, the read gate and gap of
// its polls, and its entries (create, poll, download, live prices, key test).
// The manager looks a provider up once, by a model's or a key test's
// provider word or by a job's interface word, and calls through the row;
// nothing else of the manager tells providers apart. A new provider is one
// row in providers.cpp and its entries in a file of its own (sand_jobs.cpp,
// openrouter_jobs.cpp, google_jobs.cpp with google_requests.cpp).
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gen/jobs.h"

namespace studio {

// The provider words, as models, jobs and job keys carry them.
inline constexpr std::string_view kSandWord = "sand";
inline constexpr std::string_view kORWord = "openrouter";
inline constexpr std::string_view kGoogleWord = "google";
// fetchFile's words for sending OpenRouter's and Google's key.
inline constexpr std::string_view kORAuth = "or";
inline constexpr std::string_view kGoogleAuth = "google";

// The longest status read, its turn at the read gate included (seconds).
inline constexpr double kReadLimit = 45;

// One status read: the provider's answer and the cost it reported (OpenRouter).
struct PollAnswer {
    Generation g;
    double cost = 0;
};

// A result in the work folder: its absolute path and the work-folder paths
// of the files that came with it (the layers of a separation).
struct Fetched {
    std::string path;
    std::vector<std::string> extra;
};

using CreateEntry = Result<Created> (*)(GenManager& m, const Context& ctx, const Validated& v,
                                        std::optional<int64_t> seed, const GenerateInput& in,
                                        const std::vector<std::string>& digests);

struct Provider {
    std::string_view word;                 // the provider word
    std::string_view label;                // its name in messages: "Sand.AI", "OpenRouter", "Google AI Studio"
    std::array<std::string_view, 2> apis;  // the interface words of its jobs (empty: none more)
    std::string (Store::*key)() const;     // the key its requests need
    std::string_view auth;                 // fetchFile's word for its key; empty: none
    std::string_view authHeader;           // the header that carries the key, and before the key
    std::string_view authPrefix;
    gate GenManager::*readGate;  // the gate of its status reads
    double Timing::*readGap;     // the gap of that gate
    bool framesNeedPrompt;       // first and last frames go with a prompt too
    bool ownAddress;             // results come from the provider's own address, not the answer's
    // The interface word of a job made for in.
    std::string_view (*api)(const GenerateInput& in);
    // One creation at the provider (the creation gate already passed).
    CreateEntry create;
    // After a failed creation: true when it is worth one more try (the
    // entry has mended what failed); none: never.
    bool (*retry)(GenManager& m, const Error& err, const std::vector<std::string>& digests);
    // One status read of a job.
    Result<PollAnswer> (*poll)(GenManager& m, const Context& ctx, const Job& j);
    // The result of a succeeded job into folder, named from base.
    Result<Fetched> (*download)(GenManager& m, const Context& ctx, const Job& j, const std::string& folder,
                                const std::string& base);
    // The live prices of its models; none: the built-in prices.
    PriceTable (*prices)(GenManager& m, const Context& ctx);
    // One call with the stored key; the provider's error when it is refused.
    Result<void> (*test)(GenManager& m, const Context& ctx);
    // Drops what the provider keeps of a removed job; none: nothing.
    void (*forget)(GenManager& m, const Job& j);
};

// Every row, in catalogue order.
std::span<const Provider> providers();
// The row of a provider word; any other word is Sand.AI's.
const Provider& providerOf(std::string_view word);
// The row whose jobs use the job's interface word; any other word is Sand.AI's ("v2").
const Provider& providerOfJob(const Job& j);
// The row whose key fetchFile's word sends; none for any other word.
const Provider* providerOfAuth(std::string_view auth);

// ---- the entries, each provider in its own file ----

// Sand.AI (sand_jobs.cpp): references uploaded as assets, "v2" and "ark" jobs.
Result<Created> sandCreate(GenManager& m, const Context& ctx, const Validated& v, std::optional<int64_t> seed,
                           const GenerateInput& in, const std::vector<std::string>& digests);
bool sandRetry(GenManager& m, const Error& err, const std::vector<std::string>& digests);
Result<PollAnswer> sandPoll(GenManager& m, const Context& ctx, const Job& j);
Result<Fetched> sandDownload(GenManager& m, const Context& ctx, const Job& j, const std::string& folder,
                             const std::string& base);
Result<void> sandTest(GenManager& m, const Context& ctx);

// OpenRouter (openrouter_jobs.cpp): images as data URLs, "or" jobs.
Result<Created> orCreate(GenManager& m, const Context& ctx, const Validated& v, std::optional<int64_t> seed,
                         const GenerateInput& in, const std::vector<std::string>& digests);
Result<PollAnswer> orPoll(GenManager& m, const Context& ctx, const Job& j);
Result<Fetched> orDownload(GenManager& m, const Context& ctx, const Job& j, const std::string& folder,
                           const std::string& base);
PriceTable orPrices(GenManager& m, const Context& ctx);
Result<void> orTest(GenManager& m, const Context& ctx);

// Google AI Studio (google_requests.cpp, google_jobs.cpp): "google" jobs
// read in the background, "gsync" jobs answered by a call of this process.
Result<Created> googleCreate(GenManager& m, const Context& ctx, const Validated& v, std::optional<int64_t> seed,
                             const GenerateInput& in, const std::vector<std::string>& digests);
Result<PollAnswer> googlePoll(GenManager& m, const Context& ctx, const Job& j);
Result<Fetched> googleDownload(GenManager& m, const Context& ctx, const Job& j, const std::string& folder,
                               const std::string& base);
Result<void> googleTest(GenManager& m, const Context& ctx);
void googleForget(GenManager& m, const Job& j);

}  // namespace studio
