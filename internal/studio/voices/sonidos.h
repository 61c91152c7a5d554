#pragma once
// The sound library: sound effects and music found in Openverse, the public
// catalogue of openly licensed media, downloaded into the work folder's
// audio folder, and credited when a project that uses them is exported.
//
// Sounds asks the catalogue (openverseApiBase, else OPENVERSE_API_BASE, else
// the public interface) and keeps an index of what was downloaded in
// .brenk/sonidos.json: workspace paths with "/" as keys, the Sound records as
// values. The desktop program and the console tool both write the index, so
// every read-change-write of it holds the service's lock and a lock file
// beside it.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/httpclient.h"
#include "base/json.h"
#include "base/timeutil.h"

namespace studio {

class Core;

// The public catalogue's interface and its web address, shown in the credits.
inline constexpr std::string_view kOpenverseAPI = "https://api.openverse.org/v1";
inline constexpr std::string_view kOpenverseWeb = "https://openverse.org";
// The largest sound file a download takes: 300 MiB.
inline constexpr int64_t kMaxSonido = int64_t(300) << 20;

// One catalogue sound, as answered and as stored in the index.
struct Sound {
    std::string id, title, creator, creatorUrl, license, licenseVersion, licenseUrl, attribution, url, landing,
        filetype;
    int64_t filesize = 0;
    double duration = 0;  // seconds
    std::string source, category;
    std::vector<std::string> tags;
    bool commercial = false;
    bool needsCredit = false;
    std::string path;  // workspace-relative, with "/", once downloaded
    Time savedAt;      // when it was downloaded; the zero time when never

    // "CC0", "Dominio público", else "CC BY 4.0" and the like.
    std::string LicenseName() const;

    static constexpr auto jsonFields() {
        return std::tuple{field("id", &Sound::id),
                          field("title", &Sound::title),
                          field("creator", &Sound::creator, kOmitEmpty),
                          field("creatorUrl", &Sound::creatorUrl, kOmitEmpty),
                          field("license", &Sound::license),
                          field("licenseVersion", &Sound::licenseVersion, kOmitEmpty),
                          field("licenseUrl", &Sound::licenseUrl, kOmitEmpty),
                          field("attribution", &Sound::attribution, kOmitEmpty),
                          field("url", &Sound::url),
                          field("landing", &Sound::landing, kOmitEmpty),
                          field("filetype", &Sound::filetype, kOmitEmpty),
                          field("filesize", &Sound::filesize, kOmitEmpty),
                          field("duration", &Sound::duration, kOmitEmpty),
                          field("source", &Sound::source, kOmitEmpty),
                          field("category", &Sound::category, kOmitEmpty),
                          field("tags", &Sound::tags, kOmitEmpty),
                          field("commercial", &Sound::commercial),
                          field("needsCredit", &Sound::needsCredit),
                          field("path", &Sound::path, kOmitEmpty),
                          field("savedAt", &Sound::savedAt)};
    }
};

// One page of search results.
struct SoundPage {
    int64_t total = 0, page = 1, pages = 0;
    std::vector<Sound> results;
    static constexpr auto jsonFields() {
        return std::tuple{field("total", &SoundPage::total), field("page", &SoundPage::page),
                          field("pages", &SoundPage::pages), field("results", &SoundPage::results)};
    }
};

// The catalogue's record of one audio item, as read (null texts stay empty).
struct ovTag {
    std::string name;
    static constexpr auto jsonFields() { return std::tuple{field("name", &ovTag::name)}; }
};
struct ovAudio {
    std::string id, title, foreign_landing_url, url, creator, creator_url, license, license_version, license_url,
        source, category;
    std::optional<int64_t> filesize;
    std::string filetype, attribution;
    std::optional<int64_t> duration;  // milliseconds
    std::vector<ovTag> tags;

    Sound sound() const;

    static constexpr auto jsonFields() {
        return std::tuple{field("id", &ovAudio::id),
                          field("title", &ovAudio::title),
                          field("foreign_landing_url", &ovAudio::foreign_landing_url),
                          field("url", &ovAudio::url),
                          field("creator", &ovAudio::creator),
                          field("creator_url", &ovAudio::creator_url),
                          field("license", &ovAudio::license),
                          field("license_version", &ovAudio::license_version),
                          field("license_url", &ovAudio::license_url),
                          field("source", &ovAudio::source),
                          field("category", &ovAudio::category),
                          field("filesize", &ovAudio::filesize),
                          field("filetype", &ovAudio::filetype),
                          field("attribution", &ovAudio::attribution),
                          field("duration", &ovAudio::duration),
                          field("tags", &ovAudio::tags)};
    }
};

// What a licence code (lower case) allows: commercial use, and whether it asks for credit.
std::pair<bool, bool> licenseFlags(std::string_view code);

// The credits of a project's sounds, lines ending in CR LF.
std::string CreditsText(std::string_view projectName, const std::vector<Sound>& sounds);

// Downloaded sounds by workspace path.
using SoundIndex = std::map<std::string, Sound>;

class Sounds {
public:
    explicit Sounds(Core& core);

    // The catalogue's base address, without a final "/".
    std::string base() const;
    // One catalogue request: GET base + path with the query values, decoded into target.
    template <class T>
    Result<void> get(const Context& ctx, std::string_view path,
                     const std::vector<std::pair<std::string, std::string>>& values, T& target) const {
        std::string body = TRY(fetch(ctx, path, values));
        return decodeJsonInto(body, target);
    }

    // One page of the catalogue's sounds for a text; category and length are
    // the people's words ("efectos", "musica", "corta", "cualquiera"...);
    // commercial-use licences only unless all.
    Result<SoundPage> Search(const Context& ctx, std::string_view text, std::string_view category,
                             std::string_view length, bool all, int64_t page) const;
    // One catalogue record by id.
    Result<Sound> Get(const Context& ctx, std::string_view id) const;
    // Downloads the sound into the audio folder (or reuses a download whose
    // file is still there) and records it in the index. The sound comes back
    // also when only the index write failed, with that error.
    std::pair<std::optional<Sound>, Result<void>> Download(const Context& ctx, std::string_view id);

    SoundIndex index() const;
    // The index as the file holds it, for a caller that holds the lock.
    SoundIndex indexLocked() const;
    // The stored sound of a downloaded file (either slash), with path as given.
    std::optional<Sound> Info(std::string_view path) const;
    // The stored sounds of the given audio sources, each once, sorted by title.
    std::vector<Sound> Credits(const std::vector<std::string>& sources) const;

private:
    Result<std::string> fetch(const Context& ctx, std::string_view path,
                              const std::vector<std::pair<std::string, std::string>>& values) const;
    Result<void> store(const Sound& s);
    std::string indexPath() const;

    Core& core_;
    mutable std::mutex mu_;
    HttpClient http_{60};
};

}  // namespace studio
