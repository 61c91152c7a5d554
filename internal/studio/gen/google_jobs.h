#pragma once
// Google AI Studio's side of the generation jobs, beside its client
// (gen/google.h): the interaction a request becomes, the synchronous call
// when the service refuses background mode, the read of a job, the staging
// of results that arrive inline and their move into the work folder.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gen/providers.h"

namespace studio {

struct FF;

// The interaction of a request.
Result<GRequest> googleRequest(GenManager& m, const Context& ctx, const Validated& v, std::optional<int64_t> seed,
                               const GenerateInput& in);
// The base image and the mask of a region edit, as two parts.
Result<std::pair<GContent, GContent>> baseYMascara(GenManager& m, const Context& ctx, const std::string& refKey,
                                                   const std::string& mask, const Zona& region);
// Starts the synchronous call of a request the service refused to run in
// the background; the "local-" id with "gsync" at once.
Created googleCreateSync(GenManager& m, const GoogleClient& client, const GRequest& r, int duration);
// One read of a job: of the interaction, or of the answer this process holds.
Result<Generation> googleFetch(GenManager& m, const Context& ctx, const Job& j);

// The staging folder's files of a job.
std::string stagedPath(const GenManager& m, std::string_view key, std::string_view suffix);
std::string stagedFile(const GenManager& m, std::string_view key);
std::vector<std::string> stagedCapas(const GenManager& m, std::string_view key);

// The prompt of a layer separation of the named things.
std::string promptCapas(const std::vector<std::string>& names);
// Adds a sentence to the prompt of an input (a text or a list of parts).
Json appendPromptNote(const Json& input, std::string_view note);
// Creates the interaction, and once more without the duration when the
// service refused it, with the duration moved into the prompt.
Result<GInteraction> googleTry(const Context& ctx, const GoogleClient& client, GRequest r, int duration);

// Writes a file whole, through a temporary name of its own, creating its folder.
Result<void> escribirEntero(const std::string& path, std::string_view bytes);
// Removes the sound track of a video in place; on any failure the file stays as it was.
void stripAudio(const Context& ctx, const FF& ff, const std::string& path);
// Whether lyrics hold nothing but section tags ("[[Coro]]").
bool onlySectionTags(std::string_view text);

}  // namespace studio
