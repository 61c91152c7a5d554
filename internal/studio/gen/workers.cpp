// The poller, the download worker and the operations that hurry a job, ask
// for its download or wait for it.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <random>

#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/strings.h"
#include "core/clase.h"
#include "core/core.h"
#include "gen/providers.h"

namespace studio {

namespace {

// The longest nap of the poller. It bounds how late a job is noticed when no wake-up announces it,
// such as one whose heartbeat in the other program has just gone stale.
constexpr double kPollerNap = 2;
constexpr double kRunningRead = 60;  // a job is not due while its read runs
// A refused key waits this fixed time, with no growing backoff.
constexpr double kKeyRetry = 60;
constexpr double kProgressEvery = 0.3;
constexpr double kDownloadHeartbeat = 30;  // a running download keeps its job's heartbeat fresh
constexpr double kWaitRound = 1;

// The error of a context that has ended.
Result<void> ended(const Context& ctx) {
    // The context's own error comes first; the one below covers a context that reports none.
    if (auto err = ctx.err(); !err) return err;
    return fail(Error("context canceled", kCanceled));
}

// Any other status, an unknown or empty one included, counts as unfinished, so the job goes on
// being polled.
bool terminal(std::string_view status) {
    return status == "succeeded" || status == "failed" || status == "canceled";
}

// A random duration from 0 to max, both included.
double jitter(double max) {
    // One generator for each thread, so callers need no lock.
    thread_local std::mt19937_64 gen{std::random_device{}()};
    // The distribution leaves out its upper bound, so the bound moves one representable step up to
    // let max itself come out.
    return std::uniform_real_distribution<double>(0, std::nextafter(max, max + 1))(gen);
}

std::string folderKeyOf(const Job& j) {
    if (j.kind == "image") return "imagenes";
    if (j.kind == "music") return "audios";
    return "generados";
}

}  // namespace

// One download in flight in this program: a second caller waits for it.
struct GenManager::Download {
    // Guards done and outcome. It is separate from mu_, so waiting for a download does not block
    // the job table; the shared pointer keeps the entry alive for waiters after it has left
    // downloads_.
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    Result<void> outcome;
};

// ---- the poller ----

void GenManager::pollLoop(const Context& ctx) {
    while (!ctx.done()) {
        auto [key, wait] = nextDue();
        if (!key.empty()) {
            // PollOne has already recorded a failed read on the job and set its next turn, so only
            // the end of the context matters here. After a read the loop looks for the next due
            // job without a nap.
            auto r = PollOne(ctx, key);
            if (!r && ctx.done()) return;
            continue;
        }
        // A job due in 0.5 s gives a nap of 0.5 s; one due in 40 s gives 2 s, after which the jobs
        // are looked at again.
        double nap = wait ? std::min(*wait, kPollerNap) : kPollerNap;
        if (!sleepOrWake(ctx, nap)) return;
    }
}

// Three answers: a key when a job is due, an empty key with the seconds left when the earliest is
// still to come, and an empty key with no time when there is nothing to poll.
std::pair<std::string, std::optional<double>> GenManager::nextDue() {
    std::lock_guard lk(mu_);
    Time wall = nowUTC();
    const Job* best = nullptr;
    for (const auto& [key, j] : jobs_) {
        if (terminal(j.status)) continue;
        // A job of another owner is left alone while its heartbeat is fresh. Once stale it
        // competes like the rest, and PollOne makes it ours.
        if (j.owner != owner_ && wall.sub(j.heartbeat) <= kHeartbeatStale) continue;
        if (!best || j.nextPoll < best->nextPoll) best = &j;
    }
    if (!best) return {"", std::nullopt};
    double left = best->nextPoll - now();
    if (left > 0) return {"", left};
    return {best->key, std::nullopt};
}

// Asks the job's provider for its state and splits the answer, so that a failure comes with an
// empty generation and cost 0. It talks to the network: call it without mu_ and with a copy of the
// job.
std::tuple<Generation, Result<void>, double> GenManager::fetch(const Context& ctx, const Job& j) {
    auto got = providerOfJob(j).poll(*this, ctx, j);
    if (!got) return {Generation{}, fail(got.error()), 0};
    return {std::move(got->g), Result<void>{}, got->cost};
}

// Works in three steps: copy the job under mu_, read the provider without the lock, then apply the
// answer under mu_ again. A job that is missing at either lookup counts as success.
Result<void> GenManager::PollOne(const Context& ctx, std::string_view key) {
    Job copy;
    {
        std::lock_guard lk(mu_);
        auto it = jobs_.find(key);
        if (it == jobs_.end()) return {};
        // Set before the lock is released, so that neither pollLoop nor WaitDone finds the job due
        // and starts a second read of it.
        it->second.nextPoll = now() + kRunningRead;
        copy = it->second;
    }
    const Provider& provider = providerOfJob(copy);
    auto [g, err, cost] = fetch(ctx, copy);
    // A read cut short by our own stop is no failure of the provider, so nothing is recorded on
    // the job.
    if (ctx.done()) return ended(ctx);

    bool queue = false;
    {
        std::lock_guard lk(mu_);
        // Looked up afresh, since the job may have been removed or the table changed while the
        // lock was free.
        auto it = jobs_.find(key);
        if (it == jobs_.end()) return {};
        Job& j = it->second;
        j.lastPolledAt = Time::now().local();
        j.owner = owner_;
        j.heartbeat = nowUTC();
        // err is a Result, so !err means that the read failed.
        if (!err) {
            const Error& e = err.error();
            const APIError* ae = e.as<APIError>();
            if (ae && (ae->Status == 404 || ae->Code == "generation_not_found")) {
                // The provider no longer knows the generation, so retrying cannot help: the job
                // ends here as failed.
                j.status = "failed";
                j.errorCode = "generation_not_found";
                j.errorMessage = "El proveedor ya no encuentra esta generación";
                j.finishedAt = Time::now().local();
                j.pollError.clear();
            } else if (ae && (ae->Status == 401 || ae->Status == 403)) {
                // The job stays alive and failures is not raised, so a corrected key does not
                // inherit a long backoff.
                j.pollError = e.text();
                j.nextPoll = now() + kKeyRetry;
            } else {
                // The wait doubles with each failure in a row up to BackoffMax, and up to a
                // quarter more is added at random to spread the retries. With a base of 5 and a
                // maximum of 60 the waits start at 5, 10, 20, 40 and 60 s; the last can reach 75
                // s, as the random share comes after the cap.
                int f = j.failures;
                j.failures = f + 1;
                double d =
                    f >= 64 ? timing.BackoffMax : std::min(timing.BackoffMax, timing.BackoffBase * std::ldexp(1.0, f));
                j.nextPoll = now() + d + jitter(d / 4);
                j.pollError = "Reintentando: " + e.text();
                // Too many requests concern the provider and not just this job, so the penalty
                // goes to the read gate that provider names. With normal timings a RetryAfter of 5
                // becomes 20 s and one of 90 stays 90 s.
                if (ae && ae->Status == 429) {
                    // Short timings (BRENK_FAST) would make the real penalty a long stall in tests.
                    double penalty = timing.ReadGap < 1 ? timing.BackoffMax : std::max(ae->RetryAfter, 20.0);
                    (this->*provider.readGate).Penalize(penalty);
                }
            }
        } else {
            j.failures = 0;
            j.pollError.clear();
            j.status = g.Status;
            // A seed the job already has is kept; the provider's only fills a gap.
            if (g.Seed && !j.seed) j.seed = g.Seed;
            if (cost > 0) j.actualCost = cost;
            // Address and expiry change together. An answer without an address keeps the earlier
            // pair.
            if (!g.VideoURL.empty()) {
                j.videoUrl = g.VideoURL;
                j.urlExpiresAt = g.URLExpiresAt;
            }
            if (!g.Mime.empty()) j.outMime = g.Mime;
            if (terminal(j.status)) {
                if (!j.finishedAt) j.finishedAt = Time::now().local();
                if (j.status == "failed") {
                    j.errorCode = g.ErrorCode;
                    j.errorMessage = g.ErrorMessage;
                }
                // Only a job whose download was never asked for is queued, so an earlier state
                // such as "error" or "done" is not overwritten. The console downloads whatever the
                // setting says.
                if (j.status == "succeeded" && j.download.empty() && (isCLI() || core_.Store->Config().AutoDownload)) {
                    j.download = "pending";
                    queue = true;
                }
            } else {
                // Counts this job too, as its status is still unfinished. The interval stretches
                // so that all jobs of one provider fit between its reads: with a gap of 2 s and 10
                // unfinished jobs, each waits at least 20 s, even if PollInterval is 10.
                int unfinished = 0;
                for (const auto& [k, o] : jobs_) {
                    if (o.provider == j.provider && !terminal(o.status)) unfinished++;
                }
                double gap = timing.*provider.readGap;
                j.nextPoll = now() + std::max(timing.PollInterval, gap * unfinished);
            }
        }
        saveLocked(j);
    }
    if (!err) {
        noteAuth(copy.provider, err.error());
    } else {
        setAuthErr("");
    }
    core_.Bump();
    wakeUp();
    // Offered only now, after mu_ is released and the "pending" state is saved.
    if (queue) offerDownload(std::string(key));
    return err;
}

void GenManager::RefreshNow(std::string_view key) {
    {
        std::lock_guard lk(mu_);
        auto it = jobs_.find(key);
        if (it == jobs_.end() || terminal(it->second.status)) return;
        // Due at once and with a fresh backoff. Taking ownership matters as well: nextDue would
        // otherwise skip a job whose other owner has a fresh heartbeat.
        it->second.nextPoll = now();
        it->second.failures = 0;
        it->second.owner = owner_;
    }
    core_.Bump();
    wakeUp();
}

// ---- downloads ----

Result<void> GenManager::RequestDownload(std::string_view key) {
    {
        std::lock_guard lk(mu_);
        auto it = jobs_.find(key);
        if (it == jobs_.end()) return fail(std::string(kJobNotFound));
        Job& j = it->second;
        if (j.status != "succeeded") return fail("el video aún no está listo");
        // Already asked for, so it is not queued a second time.
        if (j.download == "pending") return {};
        // A download that runs here, or in the other program while it keeps
        // the heartbeat fresh, is left alone; one that nobody runs any more
        // is asked for again.
        if (j.download == "downloading" && !abandonedLocked(j)) return {};
        // A job that is already "done" also comes through here: downloadOne then finds its file
        // and marks it done again, or fetches it anew if the file is gone.
        j.download = "pending";
        j.downloadError.clear();
        saveLocked(j);
    }
    core_.Bump();
    wakeUp();
    offerDownload(std::string(key));
    return {};
}

void GenManager::downloadLoop(const Context& ctx) {
    // The condition variable knows nothing of the context, so its end has to wake the wait below.
    // Taking the lock first keeps the notice from falling between the check of the condition and
    // the sleep.
    uint64_t reg = ctx.onDone([this] {
        std::lock_guard lk(queueMu_);
        queueCv_.notify_all();
    });
    while (true) {
        std::string key;
        {
            std::unique_lock lk(queueMu_);
            queueCv_.wait(lk, [&] { return ctx.done() || !dlQueue_.empty(); });
            // The end of the context wins over keys still in the queue.
            if (ctx.done()) break;
            key = std::move(dlQueue_.front());
            dlQueue_.pop_front();
        }
        (void)DownloadNow(ctx, key);
    }
    // The callback uses this object, so it must not outlive the loop.
    ctx.removeOnDone(reg);
}

// The first caller for a key registers a Download and does the work; later ones wait on that
// entry. Both the worker and WaitDone come through here, so it must be called without mu_.
Result<void> GenManager::DownloadNow(const Context& ctx, std::string_view key) {
    std::shared_ptr<Download> mine, theirs;
    {
        std::lock_guard lk(mu_);
        if (auto it = downloads_.find(key); it != downloads_.end()) {
            theirs = it->second;
        } else {
            mine = std::make_shared<Download>();
            downloads_.emplace(std::string(key), mine);
        }
    }
    if (theirs) {
        // One download of a job at a time in this program: the second caller
        // gets the first one's outcome.
        uint64_t reg = ctx.onDone([&] {
            std::lock_guard l(theirs->mu);
            theirs->cv.notify_all();
        });
        std::unique_lock lk(theirs->mu);
        theirs->cv.wait(lk, [&] { return theirs->done || ctx.done(); });
        // Released before the callback is removed, because the callback takes the same lock:
        // holding it could block both sides if the removal waits for a running callback.
        lk.unlock();
        ctx.removeOnDone(reg);
        std::lock_guard l(theirs->mu);
        // An outcome that is ready is handed over even if this caller's context has ended
        // meanwhile.
        if (!theirs->done) return ended(ctx);
        return theirs->outcome;
    }

    Result<void> r = downloadOne(ctx, key);
    {
        std::lock_guard lk(mu_);
        if (auto it = jobs_.find(key); it != jobs_.end()) {
            Job& j = it->second;
            if (!r) {
                // An interrupted download goes back to "pending" and is not shown as an error.
                if (ctx.done()) {
                    j.download = "pending";
                } else {
                    j.download = "error";
                    j.downloadError = r.error().text();
                }
            }
            // Needed after a success too: it saves the path and the "done" state that downloadOne
            // set at its end without saving.
            saveLocked(j);
        }
        // Removed before the waiters are told. They hold their own pointer and still get this
        // outcome, while a caller that arrives from now on starts a new download.
        downloads_.erase(downloads_.find(key));
    }
    {
        std::lock_guard lk(progressMu_);
        if (auto it = progress_.find(key); it != progress_.end()) progress_.erase(it);
    }
    {
        std::lock_guard lk(mine->mu);
        mine->done = true;
        mine->outcome = r;
        mine->cv.notify_all();
    }
    core_.Bump();
    wakeUp();
    return r;
}

Result<void> GenManager::downloadOne(const Context& ctx, std::string_view key) {
    Job j;
    {
        std::lock_guard lk(mu_);
        auto it = jobs_.find(key);
        if (it == jobs_.end()) return {};
        Job& live = it->second;
        // A result already on disk is not fetched again; only the state is put right.
        std::string have = AbsLocal(live);
        if (!have.empty() && fileExists(have)) {
            live.download = "done";
            saveLocked(live);
            return {};
        }
        live.download = "downloading";
        // Claims the job and starts its heartbeat before the slow part, so that the other program
        // sees the download as running.
        live.owner = owner_;
        live.heartbeat = nowUTC();
        saveLocked(live);
        // From here the work uses a copy, as the lock cannot be held during the transfer.
        j = live;
    }
    core_.Bump();
    wakeUp();

    std::string folder = core_.WS.Folder(folderKeyOf(j));
    // A media folder that a link leads out of the work folder takes nothing.
    if (auto mk = mkdirAll(folder, 0755); !mk)
        return fail(Errorf("no se pudo crear la carpeta %s: %v", pathBase(folder), mk.error()));
    TRY(core_.WS.Rel(folder));

    std::string model = replaceAll(j.modelId, ".", "");
    std::string when = j.createdAt.local().format("2006-01-02_15-04-05");
    // Only the end of a long id goes into the name: gen_0123456789abcdef contributes 6789abcdef,
    // which safeKey then makes fit for a file name.
    std::string tailID = j.id.size() > 10 ? j.id.substr(j.id.size() - 10) : j.id;
    std::string base = Sprintf("%s_%s_%s", model, when, safeKey(tailID));
    Fetched got = TRY(providerOfJob(j).download(*this, ctx, j, folder, base));
    std::lock_guard lk(mu_);
    if (auto it = jobs_.find(key); it != jobs_.end()) {
        auto rel = core_.WS.Rel(got.path);
        // Stored relative to the work folder where possible, else as the full path.
        it->second.localPath = rel ? *rel : got.path;
        it->second.download = "done";
        it->second.downloadError.clear();
        if (!got.extra.empty()) it->second.extra = std::move(got.extra);
    }
    return {};
}

Result<void> GenManager::fetchTries(const Context& ctx, std::string_view key, std::string url, std::string auth,
                                    const std::string& target, const Retarget& retarget) {
    Error last("");
    // At most three attempts, with pauses of 3 s and 6 s between them. A status of 0, meaning no
    // answer or a local failure, is retried like a 5xx.
    for (int attempt = 0; attempt < 3; attempt++) {
        auto [status, got] = fetchFile(ctx, key, url, auth, target);
        if (got) return {};
        last = got.error();
        if (ctx.done()) break;
        // When retarget returns true the next attempt follows without a pause, with whatever url
        // and auth now hold; it still uses up one of the three. An error from retarget ends the
        // download.
        if (retarget && TRY(retarget(status, url, auth))) continue;
        // Repeating the same request would not change a 4xx. This comes after retarget, which may
        // have an answer to one, such as a new address.
        if (status >= 400 && status <= 499) break;
        if (attempt < 2 && !clock_->sleepUntil(ctx, now() + 3.0 * (attempt + 1))) {
            return ended(ctx);
        }
    }
    return fail(Errorf("no se pudo descargar: %w", last));
}

namespace {

// The most a result's download may write.
constexpr int64_t kDescargaMax = int64_t(1) << 30;
constexpr const char* kDescargaDeMas = "el archivo pesa más de 1 GB";

// The byte counter of a download: publishes the share written at most every
// 0.3 s; the same beat keeps the job's heartbeat fresh so the other program
// leaves the download alone.
struct progressWriter {
    // A value of -1 means that no file is open; the clean-up and the case of an empty answer rely
    // on it.
    int w = -1;
    int64_t n = 0;
    // Stays 0 when the length is unknown, and then no progress is published.
    int64_t total = 0;
    std::function<void(double)> set;
    double last = 0;
};

}  // namespace

// Makes one attempt: it writes to a part file, checks that the content is of the job's kind and
// only then renames it to target. The status returned is 0 when the failure is not an HTTP answer.
// It takes mu_ itself, so the caller must not hold it.
std::pair<int, Result<void>> GenManager::fetchFile(const Context& ctx, std::string_view key, const std::string& url,
                                                   std::string_view auth, const std::string& target) {
    HttpRequest req;
    req.url = url;
    // The key is read from the settings at each attempt and sent only when auth names a provider;
    // otherwise the request goes without a key.
    if (const Provider* p = providerOfAuth(auth))
        req.headers.push_back(
            {std::string(p->authHeader), std::string(p->authPrefix) + trimSpace(((*core_.Store).*p->key)())});

    // A name of its own for every download, so that two downloads of one
    // result (here or in the other program) never write one file.
    std::string part = target + "." + randHex(6) + ".part";
    progressWriter pw;
    std::optional<Error> own;  // a failure of the file itself
    std::string k(key);
    pw.set = [&](double f) { setProgress(k, f); };
    double lastBeat = now();
    auto beat = [&] {
        if (now() - lastBeat < kDownloadHeartbeat) return;
        lastBeat = now();
        std::lock_guard lk(mu_);
        if (auto it = jobs_.find(k); it != jobs_.end()) {
            it->second.heartbeat = nowUTC();
            saveLocked(it->second);
        }
    };
    int answered = 0;
    req.onAnswer = [&](const HttpResponse& resp) -> Result<void> {
        answered = resp.status;
        if (resp.status != 200) return fail(Sprintf("HTTP %d", resp.status));
        pw.total = std::atoll(resp.header("Content-Length").c_str());
        // An announced size over the limit is refused before any file is created.
        if (pw.total > kDescargaMax) {
            own = Error(kDescargaDeMas);
            return fail(*own);
        }
        // O_EXCL refuses a name that already exists and O_NOFOLLOW one that is a link, so the
        // bytes go to a new file only.
        pw.w = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (pw.w < 0) {
            own = pathError("open", part, errno);
            return fail(*own);
        }
        pw.last = now();
        return {};
    };
    req.sink = [&](std::string_view piece) -> Result<void> {
        // An answer without a length (or longer than it said) stops at the limit.
        if (pw.n + int64_t(piece.size()) > kDescargaMax) {
            own = Error(kDescargaDeMas);
            return fail(*own);
        }
        // A write may take fewer bytes than it was given, so the rest goes round again; one
        // interrupted by a signal is repeated.
        while (!piece.empty()) {
            ssize_t n = ::write(pw.w, piece.data(), piece.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                own = pathError("write", part, errno);
                return fail(*own);
            }
            piece.remove_prefix(size_t(n));
            pw.n += n;
        }
        if (now() - pw.last > kProgressEvery) {
            pw.last = now();
            // Capped at 1 because a body can be longer than announced: 50 of 200 bytes publish
            // 0.25.
            if (pw.total > 0) pw.set(std::min(1.0, double(pw.n) / double(pw.total)));
            beat();
        }
        return {};
    };
    auto resp = dl_->send(ctx, req);
    // Also fit for failures before the file was opened: then there is nothing to close, and the
    // unlink finds no file.
    auto dropPart = [&] {
        if (pw.w >= 0) ::close(pw.w);
        pw.w = -1;
        ::unlink(part.c_str());
    };
    if (!resp) {
        dropPart();
        // The failure noted by our own callbacks goes first, since it names the real cause, such
        // as a full disk or the size limit.
        if (own) return {0, fail(*own)};
        // An answer other than 200 stops the transfer in onAnswer.
        if (answered != 0 && answered != 200) return {answered, fail(Sprintf("HTTP %d", answered))};
        return {0, fail(resp.error())};
    }
    if (resp->status != 200) {
        dropPart();
        return {resp->status, fail(Sprintf("HTTP %d", resp->status))};
    }
    if (pw.w < 0) {  // an empty answer never reached the sink's file
        pw.w = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (pw.w < 0) return {0, fail(pathError("open", part, errno))};
    }
    // Checked because the system may report a delayed write error only on closing. The descriptor
    // is given up even then and must not be closed twice.
    if (::close(pw.w) != 0) {
        int e = errno;
        pw.w = -1;
        ::unlink(part.c_str());
        return {0, fail(pathError("close", part, e))};
    }
    pw.w = -1;
    // A 200 answer is not yet the result: an empty body or a page of the
    // provider's in its place is dropped, and the job stays to be retried
    // with that error, never shown as downloaded.
    std::string clase = "video";
    {
        std::lock_guard lk(mu_);
        if (auto it = jobs_.find(k); it != jobs_.end()) {
            if (it->second.kind == "image") clase = "image";
            if (it->second.kind == "music") clase = "audio";
        }
    }
    if (auto kind = esDeClase(ctx, core_.ff(), part, clase); !kind) {
        ::unlink(part.c_str());
        return {0, fail(kind.error())};
    }
    // Part and target share a folder, so the rename replaces the target in one step: a reader
    // finds the old file or the whole new one.
    if (::rename(part.c_str(), target.c_str()) != 0) {
        int e = errno;
        ::unlink(part.c_str());
        return {0, fail(pathError("rename", part, e))};
    }
    return {200, {}};
}

// Reads the provider again for a new address and stores only that and its expiry; the job's
// status, failures and next poll stay as they were.
Result<std::string> GenManager::refreshURL(const Context& ctx, std::string_view key) {
    auto copy = Get(key);
    if (!copy) return fail(std::string(kJobNotFound));
    auto [g, err, cost] = fetch(ctx, *copy);
    (void)cost;
    if (!err) return fail(err.error());
    // A provider marked ownAddress may answer without an address; the empty text is then stored
    // and returned as a success.
    if (g.VideoURL.empty() && !providerOfJob(*copy).ownAddress)
        return fail("el proveedor no ofrece el archivo de este video (puede haber sido retirado por moderación)");
    std::lock_guard lk(mu_);
    if (auto it = jobs_.find(key); it != jobs_.end()) {
        it->second.videoUrl = g.VideoURL;
        it->second.urlExpiresAt = g.URLExpiresAt;
    }
    return g.VideoURL;
}

// ---- the console's wait ----

Result<std::vector<Job>> GenManager::WaitDone(const Context& ctx, const std::vector<std::string>& keys,
                                              const std::function<void(const Job&)>& onJob) {
    std::vector<std::string> waiting = keys;
    while (!waiting.empty()) {
        std::vector<std::string> still;
        for (const auto& key : waiting) {
            auto j = Get(key);
            if (!j) continue;
            // Only a due job is polled, so the backoff and the provider's interval hold here too.
            // The error is dropped because PollOne has already put it on the job.
            if (!terminal(j->status) && j->nextPoll <= now()) {
                (void)PollOne(ctx, key);
                j = Get(key);
                if (!j) continue;
            }
            // Called in every round for each job still waited for, and before the download of a
            // finished one, so the job it gets may not show its file yet.
            if (onJob) onJob(*j);
            if (!terminal(j->status)) {
                still.push_back(key);
                continue;
            }
            // A failed download ends the whole wait with its error, even if other jobs are
            // unfinished.
            if (j->status == "succeeded" && j->download != "done") TRY(DownloadNow(ctx, key));
        }
        waiting = std::move(still);
        if (waiting.empty()) break;
        if (!clock_->sleepUntil(ctx, now() + kWaitRound)) return fail(ended(ctx).error());
    }
    std::vector<Job> out;
    // Read again so that the copies include the downloads. They follow the order of keys, and jobs
    // that no longer exist are left out.
    for (const auto& key : keys) {
        if (auto j = Get(key)) out.push_back(std::move(*j));
    }
    return out;
}

}  // namespace studio
