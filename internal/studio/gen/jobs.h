#pragma once
// The generation manager: the service through which the window and the
// console reach the providers. Every job lives in one JSON file of the work
// folder's ".brenk/generaciones", which both programs read and write: the
// desktop program ("gui") runs the poller, the download worker and the rescan
// worker; the console tool ("cli") runs none and waits for its own jobs with
// WaitDone. The manager also keeps the reference files that requests point
// to, the API-key notice, the key test and the model catalogue. What differs
// from one provider to another is reached through the provider table
// (gen/providers.h).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/httpclient.h"
#include "base/json.h"
#include "base/tareas.h"
#include "base/timeutil.h"
#include "core/config.h"
#include "gen/apierror.h"
#include "gen/gate.h"
#include "gen/google.h"
#include "gen/openrouter.h"
#include "gen/sandapi.h"

namespace studio {

class Core;

// A rectangle of an image as fractions of its width and height.
struct Zona {
    double x = 0, y = 0, w = 0, h = 0;
    static constexpr auto jsonFields() {
        return std::tuple{field("x", &Zona::x), field("y", &Zona::y), field("w", &Zona::w), field("h", &Zona::h)};
    }
};

// One generation job, as its file holds it.
struct Job {
    std::string key{};       // provider word, "-", safeKey of the id; the file's stem
    std::string id{};        // the provider's generation id
    std::string provider{};  // "sand", "openrouter" or "google"
    std::string api{};       // "v2", "ark", "or", "google" or "gsync"
    std::string kind{};      // "image" or "music"; empty for video
    bool instrumental = false;
    std::string outMime{};
    std::string modelId{};
    std::string model{};
    std::string mode{};    // "refs" or "frames"
    std::string status{};  // queued, processing, succeeded, failed, canceled
    std::string prompt{};
    int duration = 0;
    std::string aspectRatio{};
    std::string resolution{};
    std::optional<int64_t> seed{};
    bool generateAudio = false;
    std::string enhancePrompt{};
    std::vector<RefFile> refs{};
    std::optional<RefFile> firstFrame{};
    std::optional<RefFile> lastFrame{};
    double estCost = 0;
    double actualCost = 0;
    Time createdAt{};
    std::optional<Time> finishedAt{};
    std::string errorCode{};
    std::string errorMessage{};
    std::string videoUrl{};
    Time urlExpiresAt{};
    std::string localPath{};  // work-folder path with "/", or absolute
    std::string download{};   // "", pending, downloading, done, error
    std::string downloadError{};
    std::string pollError{};
    std::optional<Time> lastPolledAt{};
    std::string owner{};
    Time heartbeat{};
    std::string origin{};
    std::string requestId{};
    bool transparent = false;
    std::vector<std::string> layers{};
    std::vector<std::string> extra{};
    std::optional<Zona> region{};

    // In memory only: when the job is next due for a read (on the manager's
    // clock), consecutive failed reads, and the file's modification time as
    // last written or read here (zero: this program has not seen its file).
    double nextPoll = 0;
    int failures = 0;
    int64_t mtime = 0;

    static constexpr auto jsonFields() {
        return std::tuple{field("key", &Job::key),
                          field("id", &Job::id),
                          field("provider", &Job::provider),
                          field("api", &Job::api),
                          field("kind", &Job::kind, kOmitEmpty),
                          field("instrumental", &Job::instrumental, kOmitEmpty),
                          field("outMime", &Job::outMime, kOmitEmpty),
                          field("modelId", &Job::modelId),
                          field("model", &Job::model),
                          field("mode", &Job::mode),
                          field("status", &Job::status),
                          field("prompt", &Job::prompt),
                          field("duration", &Job::duration),
                          field("aspectRatio", &Job::aspectRatio),
                          field("resolution", &Job::resolution),
                          field("seed", &Job::seed, kOmitEmpty),
                          field("generateAudio", &Job::generateAudio),
                          field("enhancePrompt", &Job::enhancePrompt),
                          field("refs", &Job::refs, kOmitEmpty),
                          field("firstFrame", &Job::firstFrame, kOmitEmpty),
                          field("lastFrame", &Job::lastFrame, kOmitEmpty),
                          field("estCost", &Job::estCost),
                          field("actualCost", &Job::actualCost, kOmitEmpty),
                          field("createdAt", &Job::createdAt),
                          field("finishedAt", &Job::finishedAt, kOmitEmpty),
                          field("errorCode", &Job::errorCode, kOmitEmpty),
                          field("errorMessage", &Job::errorMessage, kOmitEmpty),
                          field("videoUrl", &Job::videoUrl, kOmitEmpty),
                          field("urlExpiresAt", &Job::urlExpiresAt),
                          field("localPath", &Job::localPath, kOmitEmpty),
                          field("download", &Job::download, kOmitEmpty),
                          field("downloadError", &Job::downloadError, kOmitEmpty),
                          field("pollError", &Job::pollError, kOmitEmpty),
                          field("lastPolledAt", &Job::lastPolledAt, kOmitEmpty),
                          field("owner", &Job::owner),
                          field("heartbeat", &Job::heartbeat),
                          field("origin", &Job::origin, kOmitEmpty),
                          field("requestId", &Job::requestId, kOmitEmpty),
                          field("transparent", &Job::transparent, kOmitEmpty),
                          field("layers", &Job::layers, kOmitEmpty),
                          field("extra", &Job::extra, kOmitEmpty),
                          field("region", &Job::region, kOmitEmpty)};
    }
};

// A job as the state poll and the console list it: its fields and the
// download fraction.
struct JobView : Job {
    double progress = 0;
    static constexpr auto jsonFields() {
        return std::tuple_cat(Job::jsonFields(), std::tuple{field("progress", &JobView::progress, kOmitEmpty)});
    }
};

// A request for one or more generations, as the window and the console send it.
struct GenerateInput {
    std::string model{};  // empty: "magi-2"
    std::string mode{};   // "frames", anything else counts as "refs"
    std::string prompt{};
    int duration = 0;
    std::string aspectRatio{};
    std::string resolution{};
    std::string seedMode{};  // "fixed" uses seed
    int64_t seed = 0;
    bool generateAudio = false;
    std::string enhancePrompt{};  // "on", "off" or "auto"
    bool instrumental = false;
    std::vector<std::string> refs{};  // reference digests
    std::string firstFrame{};
    std::string lastFrame{};
    int count = 0;
    double maxCost = 0;  // US dollars for the whole request; 0: no cap
    std::string origin{};
    std::string requestId{};
    bool transparent = false;
    std::vector<std::string> layers{};
    std::optional<Zona> region{};
    std::string mask{};  // a PNG as a data URL
    static constexpr auto jsonFields() {
        return std::tuple{field("model", &GenerateInput::model),
                          field("mode", &GenerateInput::mode),
                          field("prompt", &GenerateInput::prompt),
                          field("duration", &GenerateInput::duration),
                          field("aspectRatio", &GenerateInput::aspectRatio),
                          field("resolution", &GenerateInput::resolution),
                          field("seedMode", &GenerateInput::seedMode),
                          field("seed", &GenerateInput::seed),
                          field("generateAudio", &GenerateInput::generateAudio),
                          field("enhancePrompt", &GenerateInput::enhancePrompt),
                          field("instrumental", &GenerateInput::instrumental, kOmitEmpty),
                          field("refs", &GenerateInput::refs),
                          field("firstFrame", &GenerateInput::firstFrame),
                          field("lastFrame", &GenerateInput::lastFrame),
                          field("count", &GenerateInput::count),
                          field("maxCost", &GenerateInput::maxCost, kOmitEmpty),
                          field("origin", &GenerateInput::origin, kOmitEmpty),
                          field("requestId", &GenerateInput::requestId, kOmitEmpty),
                          field("transparent", &GenerateInput::transparent, kOmitEmpty),
                          field("layers", &GenerateInput::layers, kOmitEmpty),
                          field("region", &GenerateInput::region, kOmitEmpty),
                          field("mask", &GenerateInput::mask, kOmitEmpty)};
    }
};

// The jobs a request created, in order, and the error that stopped it part way.
struct GenerateResult {
    std::vector<Job> jobs{};
    std::string error{};
    static constexpr auto jsonFields() {
        return std::tuple{field("jobs", &GenerateResult::jobs), field("error", &GenerateResult::error, kOmitEmpty)};
    }
};

// What validation found: the references in request order, the frames, the model.
struct Validated {
    std::vector<RefFile> refs;
    std::optional<RefFile> firstFrame;
    std::optional<RefFile> lastFrame;
    VideoModel model;
};

// A provider's generation id with the api word of its job.
struct Created {
    std::string id;
    std::string api;
};

// What AddRef answers: the stored reference and, for Sand.AI, its upload.
struct AddRefResult {
    std::string sha{};
    std::string name{};
    std::string kind{};
    std::string ext{};
    int64_t size = 0;
    double duration = 0;
    std::string assetId{};
    std::string uploadError{};
    static constexpr auto jsonFields() {
        return std::tuple{field("sha", &AddRefResult::sha),
                          field("name", &AddRefResult::name),
                          field("kind", &AddRefResult::kind),
                          field("ext", &AddRefResult::ext),
                          field("size", &AddRefResult::size),
                          field("duration", &AddRefResult::duration, kOmitEmpty),
                          field("assetId", &AddRefResult::assetId, kOmitEmpty),
                          field("uploadError", &AddRefResult::uploadError, kOmitEmpty)};
    }
};

// One element of an image that Google found, its box in fractions of the picture.
struct Elemento {
    std::string nombre{};
    double x = 0, y = 0, w = 0, h = 0;
    static constexpr auto jsonFields() {
        return std::tuple{field("nombre", &Elemento::nombre), field("x", &Elemento::x), field("y", &Elemento::y),
                          field("w", &Elemento::w), field("h", &Elemento::h)};
    }
};

// Moves a work-folder path to the bin (the media library's Trash, handed in
// by the App: the library lives above this folder).
using TrashFunc = std::function<Result<void>(const std::string& abs)>;

inline constexpr std::string_view kJobNotFound = "generación no encontrada";
// A job of the other program may be taken over once its heartbeat is this old (seconds).
inline constexpr double kHeartbeatStale = 90;
// Room of the download queue; a key that finds it full is dropped.
inline constexpr size_t kDownloadQueue = 256;

// The resolution a job of the model is made at when asked for pedida: the
// asked one, else "720p" when the model lists it, else its last listed one.
std::string resolucionDeTrabajo(const VideoModel& m, std::string_view pedida);

class GenManager {
public:
    // owner: "gui" or "cli". clock paces the gates, the polls and every wait.
    GenManager(Core& core, std::string owner, TrashFunc trash = {}, Clock& clock = systemClock());
    GenManager(const GenManager&) = delete;
    GenManager& operator=(const GenManager&) = delete;
    ~GenManager();

    // --- jobs and their files ---
    // Loads the jobs (migrating the old history first), queues what is left
    // to download and starts the poller, the download worker and the rescan
    // worker, which end with ctx. Returns at once.
    void Start(const Context& ctx);
    // Waits until the workers have ended, at most seconds.
    void Wait(double seconds);
    // The owner of the workers and of the waiting Google calls.
    Tareas& tareas() { return tareas_; }
    // Every job in memory, newest createdAt first.
    std::vector<JobView> Snapshot();
    std::optional<Job> Get(std::string_view key);
    // Forgets a job and deletes its file; with trash, its result and extra
    // files go to the bin. kJobNotFound for an unknown key.
    Result<void> Remove(std::string_view key, bool trash);
    // The absolute path of the job's result inside the work folder (links
    // resolved), or empty when there is none or it lies elsewhere.
    std::string AbsLocal(const Job& j) const;
    // Files a new job and writes its file (used by job creation).
    void add(Job j);

    // The job folder, .brenk/generaciones of the work folder.
    std::string dir() const;
    // Reads the job folder: new and changed files are loaded, the jobs whose
    // file is gone are forgotten.
    void scan();
    // Turns the data folder's old history.json into job files, once.
    void migrateHistory();

    // --- polling and downloads ---
    // The key of the job this program should poll now, or the seconds to wait
    // (none: no candidate).
    std::pair<std::string, std::optional<double>> nextDue();
    // One status read of one job and its bookkeeping; the read's error.
    Result<void> PollOne(const Context& ctx, std::string_view key);
    // Makes an unfinished job due at once and takes it over.
    void RefreshNow(std::string_view key);
    // Queues the download of a succeeded job.
    Result<void> RequestDownload(std::string_view key);
    // Downloads one result now and records the outcome. A second caller for
    // a job already downloading in this program waits for that download and
    // gets its outcome.
    Result<void> DownloadNow(const Context& ctx, std::string_view key);
    // Blocks until every listed job has ended and its result is downloaded;
    // the jobs in the order of the keys (unknown keys left out).
    Result<std::vector<Job>> WaitDone(const Context& ctx, const std::vector<std::string>& keys,
                                      const std::function<void(const Job&)>& onJob = {});
    // One GET of address into target through a ".part" file of its own;
    // auth "or" sends the OpenRouter key, "google" the Google key. The HTTP
    // status (0 without an answer) and the error.
    std::pair<int, Result<void>> fetchFile(const Context& ctx, std::string_view key, const std::string& url,
                                           std::string_view auth, const std::string& target);
    // Asks the provider again for the result's address.
    Result<std::string> refreshURL(const Context& ctx, std::string_view key);
    // Up to three fetchFile attempts, 3 and 6 s apart, ending at a 4xx
    // answer; retarget may change the address after a failed attempt (true:
    // try it at once).
    using Retarget = std::function<Result<bool>(int status, std::string& url, std::string& auth)>;
    Result<void> fetchTries(const Context& ctx, std::string_view key, std::string url, std::string auth,
                            const std::string& target, const Retarget& retarget = {});

    // --- references ---
    Result<AddRefResult> AddRef(const Context& ctx, std::string_view name, std::string_view bytes, bool upload,
                                double duration);
    Result<AddRefResult> AddRefFromPath(const Context& ctx, const std::string& path, bool upload);
    // The Sand.AI asset id of a stored reference, uploaded once per digest.
    Result<std::string> ensureAsset(const Context& ctx, const std::string& digest);
    void forgetAssets(const std::vector<std::string>& digests);
    // A stored image as a data URL of at most limit bytes of image (converted
    // to JPEG by ffmpeg when it is larger or of another format).
    Result<std::string> dataURLMax(const Context& ctx, const std::string& digest, int64_t limit);
    // src converted by ffmpeg to a JPEG through a temporary file of its own
    // (named from prefix) in .brenk/tmp; the JPEG's bytes.
    Result<std::string> convertToJPEG(const Context& ctx, const std::string& src, const std::string& prefix,
                                      const std::string& filter, const std::string& quality);

    // The main elements of a stored image (people, faces, clothes, objects,
    // texts), 1 to 12, asked of Google once per image and then read from
    // .brenk/cache/elementos.
    Result<std::vector<Elemento>> Elementos(const Context& ctx, const std::string& digest);

    // --- requests ---
    // Checks a request, prices it and creates one job per variation at the
    // provider; every accepted job is stored. in is not changed.
    Result<GenerateResult> Generate(const Context& ctx, const GenerateInput& in);
    // The estimated cost in US dollars; 0 for an unknown model.
    double EstimateCost(const Context& ctx, std::string_view modelID, std::string_view resolution, int duration,
                        int count);
    // Normalises in in place; the first problem found.
    Result<Validated> validate(const Context& ctx, GenerateInput& in);
    // One creation at the provider, after the creation gate.
    Result<Created> createOne(const Context& ctx, const Validated& v, std::optional<int64_t> seed,
                              const GenerateInput& in, const std::vector<std::string>& digests);

    // --- keys and models ---
    // The built-in models, the Sand.AI model and price from the settings,
    // and OpenRouter's live prices where the provider lists them.
    std::vector<VideoModel> Models(const Context& ctx);
    // One model by id, after the aliases of retired ids.
    std::optional<VideoModel> model(const Context& ctx, std::string_view id);
    // Tries the stored key of one provider ("google", "openrouter", any
    // other word: Sand.AI) within 30 s. A pass clears the key notice; a
    // refused key sets it; the provider's error is returned.
    Result<void> TestKey(const Context& ctx, std::string_view provider);
    // The key notice: empty, or "<provider> rechazó tu API key. Revísala en Ajustes.".
    std::string authErr() const;
    void setAuthErr(std::string text);
    // Records the notice when err is a refused key (status 401 or one of the
    // key codes); any other error leaves it as it was.
    void noteAuth(std::string_view provider, const Error& err);
    // Clients over the current settings.
    SandClient sand() const;
    ORClient orClient() const;
    GoogleClient google() const;

    const std::string& owner() const { return owner_; }
    // The App the manager serves (its settings, work folder and ffmpeg).
    Core& core() const { return core_; }
    // RefreshNow for a task that may outlive the manager: it does nothing
    // once the manager is gone.
    std::function<void(const std::string& key)> refreshLater() const;
    const Timing timing;
    gate readG, orReadG, createG, uploadG;

private:
    struct Download;  // one download in flight in this program
    // The manager as the synchronous Google calls see it: gone once destroyed.
    struct Liveness {
        std::mutex mu;
        GenManager* m = nullptr;
    };

    // Writes the job to its file (caller holds mu_); never recreates the
    // file of a job that the other program removed.
    void saveLocked(Job& j);
    std::string fileOf(std::string_view key) const;
    // A job left "downloading" that no program downloads any more (caller holds mu_).
    bool abandonedLocked(const Job& j) const;
    void pollLoop(const Context& ctx);
    void downloadLoop(const Context& ctx);
    void scanLoop(const Context& ctx);
    // Runs one worker and counts it out when it ends.
    void runLoop(const Context& ctx, void (GenManager::*loop)(const Context&));
    // The provider's answer, its error and OpenRouter's cost.
    std::tuple<Generation, Result<void>, double> fetch(const Context& ctx, const Job& j);
    Result<void> downloadOne(const Context& ctx, std::string_view key);
    // Signals.
    void wakeUp();
    bool sleepOrWake(const Context& ctx, double seconds);
    void offerDownload(const std::string& key);
    void setProgress(const std::string& key, double fraction);
    bool isCLI() const { return owner_ == "cli"; }
    Time nowUTC() const;
    double now() const { return clock_->now(); }

    Core& core_;
    std::string owner_;
    TrashFunc trash_;
    Clock* clock_;
    std::shared_ptr<const HttpClient> api_;  // provider calls, 15 minutes
    std::shared_ptr<const HttpClient> dl_;   // result downloads, 30 minutes

    mutable std::mutex mu_;  // the job table and every job in it
    std::map<std::string, Job, std::less<>> jobs_;
    std::map<std::string, std::shared_ptr<Download>, std::less<>> downloads_;  // under mu_

    std::mutex wakeMu_;  // the wake signal: one pending wake-up at most
    bool woken_ = false;
    CancelFunc sleeper_;
    std::mutex queueMu_;  // the download queue of 256 keys
    std::condition_variable queueCv_;
    std::deque<std::string> dlQueue_;

    mutable std::mutex authMu_;
    std::string authErr_;
    std::mutex progressMu_;
    std::map<std::string, double, std::less<>> progress_;
    std::mutex uploadMu_;  // the table of per-digest upload locks
    std::map<std::string, std::shared_ptr<std::mutex>> uploadLocks_;

    std::shared_ptr<Liveness> alive_;
    // Last: the workers and the waiting Google calls are joined before
    // anything they use goes.
    Tareas tareas_{"generaciones"};
};

// The display name of a provider word: "Sand.AI", "OpenRouter", "Google AI Studio".
std::string providerLabel(std::string_view provider);

// The first broken image limit of a PNG, JPEG or GIF (read from its header);
// nothing for other formats and for what cannot be read.
std::optional<std::string> checkImage(std::string_view bytes);

// The reference file type table: kind and media type of a lower-case
// extension with its dot; nothing for an extension it lacks.
struct RefType {
    std::string_view kind, mime;
};
std::optional<RefType> refType(std::string_view ext);

// Width and height from the header of a PNG, GIF or JPEG.
std::optional<std::pair<int64_t, int64_t>> imageSize(std::string_view bytes);
// The pixel size of an image file from its header; 0 and 0 when it cannot be read.
std::pair<int, int> medidasImagen(const std::string& path);
// The ratio of the list ("W:H") closest to the picture's shape; empty for none.
std::string proporcionDe(int width, int height, const std::vector<std::string>& ratios);
// The outcome of a request that stopped part way.
Result<GenerateResult> partial(GenerateResult so, const Error& err);

// The elements of a detection answer's text (code fences allowed): at most
// 12 boxes of four numbers [ymin, xmin, ymax, xmax] in thousandths, clamped,
// none narrower or lower than 0.02, none without a label.
Result<std::vector<Elemento>> elementosDe(std::string_view answer);

}  // namespace studio
