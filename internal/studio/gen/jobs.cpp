/*
 * Keeps a table of jobs in memory in step with a folder of JSON files that another program may
 * also change. Start converts the old history, scans the folder, marks what is due and launches
 * the workers; after that, scan merges newer files and saveLocked writes changed jobs back, with
 * each file's modification time deciding which side is newer. mu_ guards the job table, while the
 * progress, wake signal, download queue and key notice have locks of their own. Changes to show
 * are announced with core_.Bump(), and wakeUp cuts a sleepOrWake wait short.
 */
#include "gen/jobs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/jsonfile.h"
#include "gen/providers.h"

namespace studio {

namespace {

constexpr double kKeyTestSeconds = 30;
constexpr double kAPITimeout = 15 * 60;
constexpr double kDownloadTimeout = 30 * 60;
constexpr const char* kHistoryFile = "history.json";

const APIError* apiErrorOf(const Error& err) {
    return err.as<APIError>();
}

// One integer lets scan compare stamps with a single <=: 2 s and 5 ns become 2000000005. 64 bits
// hold such values until the year 2262.
int64_t stampNanos(const FileStamp& s) {
    return s.mtimeSec * 1000000000LL + s.mtimeNsec;
}

// Any other text, the empty one included, counts as unfinished, so Start makes such a job due for
// a poll.
bool terminal(std::string_view status) {
    return status == "succeeded" || status == "failed" || status == "canceled";
}

}  // namespace

// Members are initialised in the order the class declares them: timing stands before the gates
// there because each gate reads its gap from it.
GenManager::GenManager(Core& core, std::string owner, TrashFunc trash, Clock& clock)
    : timing(defaultTiming()),
      readG(timing.ReadGap, clock),
      orReadG(timing.ORReadGap, clock),
      createG(timing.CreateGap, clock),
      uploadG(timing.UploadGap, clock),
      core_(core),
      owner_(std::move(owner)),
      trash_(std::move(trash)),
      clock_(&clock),
      api_(std::make_shared<HttpClient>(kAPITimeout)),
      dl_(std::make_shared<HttpClient>(kDownloadTimeout)),
      alive_(std::make_shared<Liveness>()) {
    alive_->m = this;
}

GenManager::~GenManager() {
    {
        // A refreshLater callback holds this mutex for its whole RefreshNow call, so the
        // destructor waits for one that is running; later ones find null and do nothing.
        std::lock_guard lk(alive_->mu);
        alive_->m = nullptr;
    }
    // tareas_ then stops and joins the workers.
}

// ---- job files ----

std::string GenManager::dir() const {
    return core_.WS.Hidden("generaciones");
}

// scan accepts a file only when its stem equals the key inside it, so a job's key must be one that
// safeKey leaves unchanged.
std::string GenManager::fileOf(std::string_view key) const {
    // Keys are made with safeKey; one that is not cannot name another folder.
    return pathJoin(dir(), safeKey(key) + ".json");
}

void GenManager::saveLocked(Job& j) {
    std::string path = fileOf(j.key);
    // A file this program has seen and that is gone now was removed by the
    // other program: the job is forgotten at the next scan, not written again.
    if (j.mtime != 0 && !pathStamp(path)) return;
    // On failure mtime keeps its old value, and the copy in memory stays ahead of the file until a
    // later save succeeds.
    if (auto w = writeJSONAtomic(path, j); !w) {
        logWarning("generaciones: no pude guardar %s: %v", j.key, w.error());
        return;
    }
    // Recording the stamp of our own write makes the next scan take the file as known instead of
    // loading it again.
    if (auto st = pathStamp(path)) j.mtime = stampNanos(*st);
}

void GenManager::add(Job j) {
    std::lock_guard lk(mu_);
    auto& slot = jobs_[j.key];
    slot = std::move(j);
    saveLocked(slot);
}

// Lists the folder without the lock, then merges under mu_. A folder that cannot be opened leaves
// the table as it is, so no job is forgotten for that reason.
void GenManager::scan() {
    std::string folder = dir();
    DIR* dp = ::opendir(folder.c_str());
    if (!dp) return;
    std::vector<std::pair<std::string, int64_t>> files;  // stem, modification time
    while (dirent* e = ::readdir(dp)) {
        std::string_view name = e->d_name;
        // Five characters is ".json" alone, which would give an empty stem. "sand-12.json" has 12,
        // and its first 7 make the stem "sand-12".
        if (!hasSuffix(name, ".json") || name.size() == 5) continue;
        // Some file systems do not report an entry's type; those entries pass here and lstat
        // settles them below.
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
        // The name itself: a folder or a link is no job file. Its time is
        // read as saveLocked reads it.
        std::string path = pathJoin(folder, name);
        struct stat sb;
        if (::lstat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
        auto st = pathStamp(path);
        if (!st) continue;
        files.emplace_back(std::string(name.substr(0, name.size() - 5)), stampNanos(*st));
    }
    ::closedir(dp);

    bool changed = false;
    {
        std::lock_guard lk(mu_);
        std::set<std::string, std::less<>> seen;
        for (auto& [stem, mtime] : files) {
            // Noted before the file is read, so one that is unreadable or holds a wrong key still
            // protects the job already in memory from the removal pass.
            seen.insert(stem);
            auto it = jobs_.find(stem);
            // An equal stamp is a file already loaded or written here; only a strictly newer one
            // is read.
            if (it != jobs_.end() && mtime <= it->second.mtime) continue;
            Job fresh;
            if (!readJSON(pathJoin(folder, stem + ".json"), fresh)) continue;
            // A job is filed and written under its own key: a file whose key
            // is another name could make a write land elsewhere.
            if (fresh.key.empty() || fresh.key != stem) continue;
            // This stamp was taken before the read. If the file is replaced in between, its newer
            // stamp makes the next scan load it again.
            fresh.mtime = mtime;
            if (it != jobs_.end()) {
                // These two are not in the JSON. Without the copy, each change by the other
                // program would reset the poll schedule and the count of failed reads.
                fresh.nextPoll = it->second.nextPoll;
                fresh.failures = it->second.failures;
                it->second = std::move(fresh);
            } else {
                jobs_.emplace(stem, std::move(fresh));
            }
            changed = true;
        }
        // The other program removed these files: their jobs go too.
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            // A zero mtime marks a job that has not yet been saved, so the lack of a file says
            // nothing about it.
            if (it->second.mtime != 0 && !seen.contains(it->first)) {
                it = jobs_.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
    }
    if (changed) core_.Bump();
}

void GenManager::migrateHistory() {
    std::string path = pathJoin(core_.Store->Dir(), kHistoryFile);
    std::vector<Job> old;
    if (!readJSON(path, old)) return;
    (void)mkdirAll(dir(), 0755);
    for (auto& j : old) {
        // The key is built from the id, so an entry without one cannot be filed.
        if (j.id.empty()) continue;
        j.provider = "sand";
        j.modelId = "magi-2";
        j.resolution = "1080p";
        if (j.api.empty()) j.api = "v2";
        if (j.model.empty()) j.model = "magi-2";
        j.key = "sand-" + safeKey(j.id);
        j.owner = owner_;
        // No worker is running yet at this point, so an old download in progress is put back to
        // wait; Start queues it if the job succeeded.
        if (j.download == "downloading") j.download = "pending";
        (void)writeJSONAtomic(fileOf(j.key), j);
    }
    if (::rename(path.c_str(), (path + ".migrado").c_str()) != 0)
        logWarning("generaciones: no pude apartar %s: %s", path, errnoText(errno));
}

// The migration comes before the scan so that the converted files are loaded in the same start.
// Keys to download are gathered under mu_ and offered after it is released, so the queue's lock is
// not taken inside it.
void GenManager::Start(const Context& parent) {
    migrateHistory();
    scan();
    std::vector<std::string> queue;
    bool autoDownload = core_.Store->Config().AutoDownload;
    {
        std::lock_guard lk(mu_);
        for (auto& [key, j] : jobs_) {
            if (j.status == "succeeded") {
                if (abandonedLocked(j)) j.download = "pending";
                // A finished or failed download ("done", "error") is left alone; an empty state is
                // queued only with automatic downloads on. The "pending" mark is set in memory and
                // not saved here.
                if (j.download == "pending" || (j.download.empty() && autoDownload)) {
                    j.download = "pending";
                    queue.push_back(key);
                }
            }
            if (!terminal(j.status)) j.nextPoll = this->now();
        }
    }
    for (auto loop : {&GenManager::pollLoop, &GenManager::downloadLoop, &GenManager::scanLoop})
        (void)tareas_.Go(parent, [this, loop](const Context& ctx) { runLoop(ctx, loop); });
    for (auto& k : queue) offerDownload(k);
}

bool GenManager::abandonedLocked(const Job& j) const {
    if (j.download != "downloading" || downloads_.contains(j.key)) return false;
    // The desktop program runs once: a download it left is nobody's now.
    // Another program's is taken once it has been quiet long enough to be gone.
    if (j.owner == owner_ && !isCLI()) return true;
    // A heartbeat 60 s old still belongs to its program, one 91 s old does not; exactly 90 s is
    // not yet stale.
    return nowUTC().sub(j.heartbeat) > kHeartbeatStale;
}

// An exception ends only the worker that threw it, which is not started again.
void GenManager::runLoop(const Context& ctx, void (GenManager::*loop)(const Context&)) {
    try {
        (this->*loop)(ctx);
    } catch (const std::exception& e) {
        logError("generaciones: un trabajador se detuvo: %s", std::string(e.what()));
    }
}

void GenManager::Wait(double seconds) {
    (void)tareas_.Wait(seconds);
}

// Start has already scanned, so the first pass comes one interval later. Each wait is counted from
// the end of the previous pass, so passes of this loop do not overlap.
void GenManager::scanLoop(const Context& ctx) {
    while (clock_->sleepUntil(ctx, now() + timing.ScanEvery)) scan();
}

std::vector<JobView> GenManager::Snapshot() {
    std::vector<JobView> out;
    {
        std::lock_guard lk(mu_);
        // Taken after mu_: code that needs both locks must keep this order or risk a deadlock.
        std::lock_guard pk(progressMu_);
        out.reserve(jobs_.size());
        for (const auto& [key, j] : jobs_) {
            JobView v;
            // Assigns only the Job part of the view; progress stays 0 unless the table has a
            // fraction for the key.
            static_cast<Job&>(v) = j;
            if (auto p = progress_.find(key); p != progress_.end()) v.progress = p->second;
            out.push_back(std::move(v));
        }
    }
    // Sorted after both locks are released. Jobs with the same time keep the key order of the map.
    std::stable_sort(out.begin(), out.end(),
                     [](const JobView& a, const JobView& b) { return a.createdAt.after(b.createdAt); });
    return out;
}

// Returns a copy, which stays valid after the lock is released; changes to it do not reach the
// table.
std::optional<Job> GenManager::Get(std::string_view key) {
    std::lock_guard lk(mu_);
    auto it = jobs_.find(key);
    if (it == jobs_.end()) return std::nullopt;
    return it->second;
}

Result<void> GenManager::Remove(std::string_view key, bool trash) {
    Job j;
    std::string result;
    {
        std::lock_guard lk(mu_);
        auto it = jobs_.find(key);
        if (it == jobs_.end()) return fail(std::string(kJobNotFound));
        j = std::move(it->second);
        jobs_.erase(it);
        result = AbsLocal(j);
    }
    ::unlink(fileOf(j.key).c_str());
    if (auto forget = providerOfJob(j).forget) forget(*this, j);
    if (trash && trash_ && !result.empty()) {
        // The job is already forgotten by now, so a file that cannot be moved to the bin is logged
        // and the removal still succeeds.
        if (auto r = trash_(result); !r) logWarning("generaciones: no pude tirar %s: %v", result, r.error());
        for (const auto& p : j.extra) {
            auto abs = core_.WS.Abs(p);
            if (!abs || !fileExists(*abs)) continue;
            if (auto r = trash_(*abs); !r) logWarning("generaciones: no pude tirar %s: %v", *abs, r.error());
        }
    }
    core_.Bump();
    wakeUp();
    return {};
}

std::string GenManager::AbsLocal(const Job& j) const {
    if (j.localPath.empty()) return "";
    // An absolute path in a job file may have been written by hand: only
    // one inside the work folder, links resolved, is the job's result.
    auto abs = core_.WS.Abs(j.localPath);
    return abs ? *abs : "";
}

// Heartbeats are compared between programs through the job files, so they use calendar time and
// not clock_, which paces this manager's waits.
Time GenManager::nowUTC() const {
    return Time::now().utc();
}

// ---- signals ----

void GenManager::wakeUp() {
    std::lock_guard lk(wakeMu_);
    woken_ = true;
    if (sleeper_) sleeper_();
}

// Returns true after a timeout or a wake-up and false once ctx has ended. A wake cancels only the
// child context c, which is how the two stay apart.
bool GenManager::sleepOrWake(const Context& ctx, double seconds) {
    auto [c, cancel] = withCancel(ctx);
    CancelOnExit stop{cancel};
    {
        std::lock_guard lk(wakeMu_);
        // The flag is tested and the sleeper registered under one lock, so a wakeUp cannot fall
        // between them and be lost. One that came earlier makes this call return at once.
        if (woken_) {
            woken_ = false;
            return !ctx.done();
        }
        sleeper_ = cancel;
    }
    clock_->sleepUntil(c, now() + seconds);
    {
        std::lock_guard lk(wakeMu_);
        sleeper_ = nullptr;
        // Wake-ups during the sleep are answered by this return, so three of them cause one round
        // and not an extra one afterwards.
        woken_ = false;
    }
    return !ctx.done();
}

void GenManager::offerDownload(const std::string& key) {
    // With 255 keys waiting one more fits; with 256 it is dropped.
    std::lock_guard lk(queueMu_);
    // A full queue drops the key: the job stays "pending" for a later start.
    if (dlQueue_.size() >= kDownloadQueue) return;
    dlQueue_.push_back(key);
    queueCv_.notify_one();
}

void GenManager::setProgress(const std::string& key, double fraction) {
    {
        std::lock_guard lk(progressMu_);
        progress_[key] = fraction;
    }
    // Called after progressMu_ is released, so neither signal runs under that lock.
    core_.Bump();
    wakeUp();
}

// ---- keys, models and clients ----

std::string GenManager::authErr() const {
    std::lock_guard lk(authMu_);
    return authErr_;
}

void GenManager::setAuthErr(std::string text) {
    std::lock_guard lk(authMu_);
    authErr_ = std::move(text);
}

void GenManager::noteAuth(std::string_view provider, const Error& err) {
    const APIError* e = apiErrorOf(err);
    if (!e) return;
    // Any one of the tests is enough: status 400 with code "google_api_key" sets the notice,
    // status 500 with an unlisted code does not. Errors that are no APIError have already
    // returned.
    if (e->Status != 401 && e->Code != "invalid_api_key" && e->Code != "00001" && e->Code != "google_api_key") return;
    setAuthErr(providerLabel(provider) + " rechazó tu API key. Revísala en Ajustes.");
    core_.Bump();
    wakeUp();
}

SandClient GenManager::sand() const {
    return sandClientFor(*core_.Store, api_);
}

ORClient GenManager::orClient() const {
    return orClientFor(*core_.Store, api_);
}

GoogleClient GenManager::google() const {
    return googleClientFor(*core_.Store, api_);
}

std::function<void(const std::string& key)> GenManager::refreshLater() const {
    // The callback shares ownership of the Liveness and does not capture this, so it can be called
    // after the manager is destroyed.
    return [alive = alive_](const std::string& key) {
        std::lock_guard lk(alive->mu);
        if (alive->m) alive->m->RefreshNow(key);
    };
}

std::vector<VideoModel> GenManager::Models(const Context& ctx) {
    Config cfg = core_.Store->Config();
    std::vector<VideoModel> models = builtinModels(cfg.SandModel, cfg.SandPrice);
    for (const Provider& provider : providers()) {
        // Providers without a price source keep their built-in prices.
        if (!provider.prices) continue;
        PriceTable live = provider.prices(*this, ctx);
        for (auto& m : models) {
            if (m.provider != provider.word) continue;
            auto it = live.find(m.apiModel);
            if (it == live.end()) continue;
            // Only the resolutions the model offers take a live price.
            for (auto& [res, price] : m.prices) {
                // With 720p and 1080p in the model and 1080p and 4k in the live table, only 1080p
                // changes: 720p keeps its built-in price and 4k is ignored.
                if (auto p = it->second.find(res); p != it->second.end()) price = p->second;
            }
        }
    }
    return models;
}

// Goes through Models, so a lookup also asks the providers for live prices under ctx. An unknown
// id gives nothing.
std::optional<VideoModel> GenManager::model(const Context& ctx, std::string_view id) {
    std::string want(id);
    // Retired ids name their successor.
    if (want == "nano-banana-2.1" || want == "nano-banana-pro") want = "nano-banana-3";
    for (auto& m : Models(ctx)) {
        if (m.id == want) return m;
    }
    return std::nullopt;
}

Result<void> GenManager::TestKey(const Context& parent, std::string_view provider) {
    auto [ctx, cancel] = withTimeout(parent, kKeyTestSeconds);
    CancelOnExit stop{cancel};
    const Provider& p = providerOf(provider);
    Result<void> tested = p.test(*this, ctx);
    if (!tested) {
        // noteAuth ignores errors that are not a refused key, so a test that merely timed out does
        // not change the notice. p.word is the table's own word for the provider, whatever word
        // the caller passed.
        noteAuth(p.word, tested.error());
        return tested;
    }
    setAuthErr("");
    core_.Bump();
    wakeUp();
    return {};
}

}  // namespace studio
