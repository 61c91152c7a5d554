// The job steps of the Google provider: its status reads, its downloads and
// the staging files of jobs made synchronously. Google's interactions client
// is not part of this build yet, so its jobs are kept, listed and removed
// like any other, and a read or a download says that they cannot be followed.
#include "gen/jobs.h"

namespace studio {

namespace {

constexpr std::string_view kGoogleMissing = "esta versión todavía no puede seguir las generaciones de Google";

}  // namespace

Result<Generation> GenManager::googleFetch(const Context&, const Job&) {
    return fail(std::string(kGoogleMissing));
}

Result<void> GenManager::googleDownload(const Context&, std::string_view, const std::string&, const std::string&,
                                        const Job&) {
    return fail(std::string(kGoogleMissing));
}

std::vector<std::string> GenManager::googleStaged(const Job&) const {
    return {};
}

}  // namespace studio
