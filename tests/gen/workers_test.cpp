// The poller's bookkeeping, downloads, and the two programs over one job folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "base/strings.h"
#include "gen_fixture.h"

using namespace studio;
using namespace studio::testing;

namespace {

// The files of a folder whose name ends in suffix.
int countEnding(const std::string& dir, std::string_view suffix) {
    // A folder that cannot be opened gives an empty iterator instead of an exception, so a missing
    // folder counts as 0.
    int n = 0;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec)) n += hasSuffix(e.path().string(), suffix);
    return n;
}

// Compares the whole path and ignores the method. It covers the requests since the last
// clearRequests.
size_t countPath(const FakeServer& fake, const std::string& path) {
    size_t n = 0;
    for (const auto& r : fake.requests()) n += r.path == path;
    return n;
}

}  // namespace

TEST(Poll, FailedReadsBackOffAndKeepTheError) {
    GenFixture f;
    f.fake.script("GET", "/v2/generations/*", FakeResponse::json(500, R"({"error":{"code":"boom","message":"x"}})"));
    auto m = f.manager("gui");
    m->add(sandJob("1"));
    // The wait doubles from 10 seconds and stops at 60, where the fourth step would be 80. Up to a
    // quarter may be added on top, so the third wait falls between 40 and 50.
    for (double d : {10, 20, 40, 60, 60}) {
        ASSERT_FALSE(m->PollOne(Context::background(), "sand-1"));
        Job j = *m->Get("sand-1");
        double wait = j.nextPoll - f.clock.now();
        EXPECT_GE(wait, d);
        EXPECT_LE(wait, d * 1.25);
        EXPECT_TRUE(hasPrefix(j.pollError, "Reintentando: ")) << j.pollError;
        // A failed read says nothing about the generation itself, so the job stays in progress and
        // only pollError tells of the trouble.
        EXPECT_EQ(j.status, "processing");
        // Moves exactly to the time the job is due again, so each round adds one failure.
        f.clock.advance(wait);
    }
}

TEST(Poll, RateLimitPenalisesTheProvidersGate) {
    // The penalty is the server's Retry-After but at least 20 seconds: 5 is raised to 20, while 45
    // is kept. Each case has its own fixture because a penalised gate would carry over.
    for (auto [after, penalty] : {std::pair{"5", 20.0}, std::pair{"45", 45.0}}) {
        GenFixture f;
        FakeResponse r = FakeResponse::json(429, R"({"error":{"code":"rate_limited"}})");
        r.headers = {{"Retry-After", after}};
        f.fake.script("GET", "/v2/generations/*", r);
        f.fake.script("GET", "/videos/*", r);
        auto m = f.manager("gui");
        m->add(sandJob("1"));
        m->add(orJob("2"));
        ASSERT_FALSE(m->PollOne(Context::background(), "sand-1"));
        EXPECT_DOUBLE_EQ(m->readG.next(), f.clock.now() + penalty);
        // The other provider's gate has not moved; it is penalised only by its own 429 below.
        EXPECT_DOUBLE_EQ(m->orReadG.next(), 0);
        ASSERT_FALSE(m->PollOne(Context::background(), "openrouter-2"));
        EXPECT_DOUBLE_EQ(m->orReadG.next(), f.clock.now() + penalty);
    }
}

TEST(Poll, NotFoundEndsTheJobAndKeyErrorsRetryInAMinute) {
    GenFixture f;
    // The status alone decides: the body's code is "x", yet the job ends with
    // generation_not_found.
    f.fake.script("GET", "/v2/generations/1", FakeResponse::json(404, R"({"error":{"code":"x"}})"));
    f.fake.script("GET", "/v2/generations/2", FakeResponse::json(401, R"({"error":{"code":"unauthorized"}})"));
    auto m = f.manager("gui");
    m->add(sandJob("1"));
    m->add(sandJob("2"));
    ASSERT_FALSE(m->PollOne(Context::background(), "sand-1"));
    // Read from the job file, to show that the end was saved and not just kept in memory.
    Job gone = f.readJob("sand-1");
    EXPECT_EQ(gone.status, "failed");
    EXPECT_EQ(gone.errorCode, "generation_not_found");
    EXPECT_EQ(gone.errorMessage, "El proveedor ya no encuentra esta generación");
    EXPECT_TRUE(gone.finishedAt);
    // A finished job is no longer due, which leaves sand-2 as the next one.
    auto [key, wait] = m->nextDue();
    EXPECT_EQ(key, "sand-2");

    f.clock.advance(10);  // the read gate's gap
    ASSERT_FALSE(m->PollOne(Context::background(), "sand-2"));
    Job refused = *m->Get("sand-2");
    // A refused key is not counted as a failed read, so the wait is a flat 60 seconds and does not
    // grow. The message for the person is kept on the manager, since it concerns the key and not
    // this one job.
    EXPECT_EQ(refused.failures, 0);
    EXPECT_EQ(refused.nextPoll - f.clock.now(), 60);
    EXPECT_FALSE(refused.pollError.empty());
    EXPECT_EQ(m->authErr(), "Sand.AI rechazó tu API key. Revísala en Ajustes.");
}

TEST(Poll, TheOtherProgramsJobIsTakenOverOnlyWhenItsHeartbeatIsStale) {
    GenFixture f;
    f.fake.script("GET", "/v2/generations/*", sandAnswer("processing"));
    Job fresh = sandJob("1", "cli");
    // Heartbeats carry the real time, not the fixture's clock. At 89 seconds the owner still
    // counts as alive and at 91 it does not, so the limit lies between the two.
    fresh.heartbeat = Time::now().utc().add(-89);
    ASSERT_TRUE(mkdirAll(f.jobDir()));
    // The file is written straight into the job folder, so the desktop learns of the job only
    // through scan.
    f.writeJob(fresh);
    auto gui = f.manager("gui");
    gui->scan();
    auto [none, noWait] = gui->nextDue();
    EXPECT_EQ(none, "");
    // No key and no wait: a job that belongs to a living program is not even scheduled here.
    EXPECT_FALSE(noWait);

    Job stale = fresh;
    stale.heartbeat = Time::now().utc().add(-91);
    f.writeJob(stale);
    gui->scan();
    auto [key, wait] = gui->nextDue();
    ASSERT_EQ(key, "sand-1");
    ASSERT_TRUE(gui->PollOne(Context::background(), key));
    Job now = f.readJob("sand-1");
    // The poll itself takes the job over. It writes the new owner together with a new heartbeat,
    // without which the job would still look abandoned.
    EXPECT_EQ(now.owner, "gui");
    EXPECT_LT(Time::now().utc().sub(now.heartbeat), 5);
    EXPECT_TRUE(now.lastPolledAt);
}

TEST(Poll, ReadsOfOneProviderAreSpreadOverItsJobs) {
    GenFixture f;
    f.fake.script("GET", "/v2/generations/*", sandAnswer("processing"));
    f.fake.script("GET", "/videos/*", FakeResponse::json(200, R"({"status":"in_progress"})"));
    auto m = f.manager("gui");
    for (const char* id : {"1", "2", "3"}) m->add(sandJob(id));
    m->add(orJob("4"));
    ASSERT_TRUE(m->PollOne(Context::background(), "sand-1"));
    // Three Sand jobs stretch the wait to 10.5 seconds, or 3.5 for each job. The OpenRouter job
    // below gets 10, because jobs are counted per provider.
    EXPECT_DOUBLE_EQ(m->Get("sand-1")->nextPoll - f.clock.now(), 10.5);
    ASSERT_TRUE(m->PollOne(Context::background(), "openrouter-4"));
    EXPECT_DOUBLE_EQ(m->Get("openrouter-4")->nextPoll - f.clock.now(), 10);
}

TEST(Poll, ASucceededJobIsMarkedForDownloadInTheConsoleEvenWithoutAutoDownload) {
    GenFixture f;
    f.fake.script("GET", "/v2/generations/*", sandAnswer("succeeded", "https://x/v.mp4", "2099-01-01T00:00:00Z"));
    auto gui = f.manager("gui");
    auto cli = f.manager("cli");
    cli->add(sandJob("1"));
    gui->add(sandJob("2"));
    ASSERT_TRUE(cli->PollOne(Context::background(), "sand-1"));
    ASSERT_TRUE(gui->PollOne(Context::background(), "sand-2"));
    Job c = *cli->Get("sand-1");
    EXPECT_EQ(c.status, "succeeded");
    // The console marks the result for download by itself, while the desktop leaves the mark empty
    // for the same answer.
    EXPECT_EQ(c.download, "pending");
    EXPECT_EQ(c.videoUrl, "https://x/v.mp4");
    EXPECT_EQ(c.urlExpiresAt.unix(), Time::parseRFC3339("2099-01-01T00:00:00Z")->unix());
    EXPECT_EQ(gui->Get("sand-2")->download, "");
}

TEST(Download, NameAndFolderOfAnOpenRouterVideo) {
    GenFixture f;
    auto m = f.manager("gui");
    Job j = orJob("vid-ab.cd.ef.gh");
    j.status = "succeeded";
    // 14:05:09 local time of today.
    Time now = Time::now().local();
    int64_t local = now.unix() + now.offset();
    // Adding the offset turns the time into local seconds; taking off the remainder of 86400 gives
    // local midnight. Then 14:05:09, or 50709 seconds, is added and the offset is taken away again
    // to get back to UTC.
    j.createdAt = Time::fromUnix(local - local % 86400 + 14 * 3600 + 5 * 60 + 9 - now.offset());
    m->add(j);
    std::string contenido = videoReal(f.app.dir);
    f.fake.script("GET", "/videos/vid-ab.cd.ef.gh/content", FakeResponse{200, contenido, "video/mp4"});
    ASSERT_TRUE(m->DownloadNow(Context::background(), j.key));

    // The name ends in the last ten characters of the id with the dots replaced: vid-ab.cd.ef.gh
    // gives b_cd_ef_gh. The time in it is the job's creation in local time, not the time of the
    // download.
    std::string name = "wan-30_" + j.createdAt.local().format("2006-01-02") + "_14-05-09_b_cd_ef_gh.mp4";
    std::string path = pathJoin(f.app->WS.Folder("generados"), name);
    EXPECT_EQ(*readFile(path), contenido);
    Job got = f.readJob(j.key);
    EXPECT_EQ(got.download, "done");
    // The job keeps a relative path that starts with the folder's visible name, not the absolute
    // path used to read the file above.
    EXPECT_EQ(got.localPath, "Generados IA/" + name);
    EXPECT_EQ(f.fake.requests().at(0).header("Authorization"), "Bearer sk-or");
    // The temporary file must be gone once the video has its final name.
    EXPECT_EQ(countEnding(f.app->WS.Folder("generados"), ".part"), 0);

    // A job whose result exists ends done without traffic.
    f.fake.clearRequests();
    ASSERT_TRUE(m->DownloadNow(Context::background(), j.key));
    EXPECT_EQ(f.fake.count(), 0u);
}

TEST(Download, AnAddressAboutToExpireIsRenewedFirst) {
    GenFixture f;
    auto m = f.manager("gui");
    Job j = sandJob("1");
    j.status = "succeeded";
    j.videoUrl = f.fake.url() + "/viejo.mp4";
    // A hundred seconds is too little for a download, so the address is treated as used up
    // although it has not expired yet.
    j.urlExpiresAt = Time::now().add(100);
    m->add(j);
    // The renewal is an ordinary read of the generation, whose answer brings the new address.
    f.fake.script("GET", "/v2/generations/1", sandAnswer("succeeded", f.fake.url() + "/nuevo.mp4"));
    f.fake.script("GET", "/nuevo.mp4", FakeResponse{200, videoReal(f.app.dir), "video/mp4"});
    ASSERT_TRUE(m->DownloadNow(Context::background(), j.key));
    EXPECT_EQ(countPath(f.fake, "/viejo.mp4"), 0u);
    EXPECT_EQ(countPath(f.fake, "/nuevo.mp4"), 1u);
    // The new address is also stored in the job, not just used once.
    EXPECT_EQ(m->Get(j.key)->videoUrl, f.fake.url() + "/nuevo.mp4");
}

TEST(Download, OpenRouterContentNotFoundFallsBackToTheSignedAddress) {
    GenFixture f;
    auto m = f.manager("gui");
    Job j = orJob("v1");
    j.status = "succeeded";
    j.videoUrl = f.fake.url() + "/firmado.mp4";
    m->add(j);
    // This 404 concerns the content address alone and must not end the job, unlike a 404 while
    // polling.
    f.fake.script("GET", "/videos/v1/content", FakeResponse::json(404, "{}"));
    f.fake.script("GET", "/firmado.mp4", FakeResponse{200, videoReal(f.app.dir), "video/mp4"});
    ASSERT_TRUE(m->DownloadNow(Context::background(), j.key));
    auto seen = f.fake.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].path, "/firmado.mp4");
    // The signed address is fetched without the API key, which is meant for the provider's own
    // API.
    EXPECT_FALSE(seen[1].hasHeader("Authorization"));
}

TEST(Download, AServerErrorIsTriedThreeTimesThenRecorded) {
    GenFixture f;
    auto m = f.manager("gui");
    Job j = readyJob("1", f.fake.url() + "/roto.mp4");
    m->add(j);
    f.fake.script("GET", "/roto.mp4", FakeResponse::text(500, "no"));
    // Runs on another thread because the download sleeps on the fixture's clock, and only this
    // thread moves that clock. Called directly, it would never return.
    auto done = std::async(std::launch::async, [&] { return m->DownloadNow(Context::background(), j.key); });
    // The clock may be moved only once the download is asleep; an earlier step would be over
    // before the wait began.
    ASSERT_TRUE(f.clock.waitForSleepers(1));
    EXPECT_EQ(f.fake.count(), 1u);
    // The first wait is 3 seconds: at 2.9 nothing may happen, and the last 0.1 brings the second
    // try.
    f.clock.advance(2.9);
    EXPECT_EQ(f.fake.count(), 1u);
    f.clock.advance(0.1);
    // Both conditions are needed. The request alone would not show that the second wait, of 6
    // seconds, has begun.
    ASSERT_TRUE(eventually([&] { return f.fake.count() == 2 && f.clock.sleepers() == 1; }));
    f.clock.advance(5.9);
    EXPECT_EQ(f.fake.count(), 2u);
    f.clock.advance(0.1);
    auto r = done.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "no se pudo descargar: HTTP 500");
    // The third failure is the last one and ends the download without another wait.
    EXPECT_EQ(f.fake.count(), 3u);
    Job got = f.readJob(j.key);
    EXPECT_EQ(got.download, "error");
    EXPECT_EQ(got.downloadError, "no se pudo descargar: HTTP 500");
    EXPECT_EQ(countEnding(f.app->WS.Folder("generados"), ".part"), 0);
}

TEST(Download, RequestsAndWaits) {
    GenFixture f;
    auto m = f.manager("gui");
    Job j = sandJob("1");
    m->add(j);
    // The job is still in progress, so there is no result to ask for.
    auto r = m->RequestDownload(j.key);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "el video aún no está listo");
    EXPECT_EQ(m->RequestDownload("nada").error().text(), "generación no encontrada");

    // An unknown key is skipped: the wait succeeds with an empty list instead of failing or
    // waiting for a job that never comes.
    auto none = m->WaitDone(Context::background(), {"nada"});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(Download, OneDownloadOfAJobAtATimeInAProgram) {
    GenFixture f;
    auto m = f.manager("gui");
    Job j = readyJob("1", f.fake.url() + "/lento.mp4");
    m->add(j);
    FakeResponse slow{200, videoReal(f.app.dir, 0.4, 1 << 20), "video/mp4"};
    // Keeps the first download busy long enough for the second caller to find it running.
    slow.delay = 0.5;
    f.fake.script("GET", "/lento.mp4", slow);
    auto a = std::async(std::launch::async, [&] { return m->DownloadNow(Context::background(), j.key); });
    // Once the request has arrived, the first thread surely holds the download, so the second
    // cannot get there first.
    ASSERT_TRUE(eventually([&] { return f.fake.count() == 1; }));
    // The console's wait finds the job downloading and waits for that download.
    auto b = std::async(std::launch::async, [&] { return m->WaitDone(Context::background(), {j.key}); });
    ASSERT_TRUE(a.get());
    auto waited = b.get();
    ASSERT_TRUE(waited);
    ASSERT_EQ(waited->size(), 1u);
    EXPECT_EQ(waited->at(0).download, "done");
    // One request for two callers: the second took over the result of the first.
    EXPECT_EQ(f.fake.count(), 1u);
}

TEST(Download, TwoProgramsDownloadingOneResultNeverShareAPartFile) {
    GenFixture f;
    auto gui = f.manager("gui");
    auto cli = f.manager("cli");
    Job j = readyJob("1", f.fake.url() + "/lento.mp4");
    cli->add(j);
    // The desktop has its own manager and knows the console's job only from the shared folder.
    gui->scan();
    std::string body = videoReal(f.app.dir, 0.4, 4 << 20);
    FakeResponse slow{200, body, "video/mp4"};
    slow.delay = 1;
    f.fake.script("GET", "/lento.mp4", slow);
    auto a = std::async(std::launch::async, [&] { return gui->DownloadNow(Context::background(), j.key); });
    auto b = std::async(std::launch::async, [&] { return cli->DownloadNow(Context::background(), j.key); });
    ASSERT_TRUE(a.get());
    ASSERT_TRUE(b.get());
    // The rule of one download at a time holds within a program, so both fetch the video. What
    // must hold is that the final file is one whole body and no temporary file is left.
    EXPECT_EQ(f.fake.count(), 2u);
    EXPECT_EQ(*readFile(gui->AbsLocal(*gui->Get(j.key))), body);
    EXPECT_EQ(countEnding(f.app->WS.Folder("generados"), ".part"), 0);
}

// The desktop program with its workers and the console tool without, over
// one work folder and the real clock with the short timings.
TEST(TwoPrograms, TheConsoleWaitsForItsJobWhileTheDesktopFollowsIt) {
    // Set before the fixture and the managers are built, so that it is in place when they take
    // their timings.
    ScopedEnv fast("BRENK_FAST", "1");
    GenFixture f;
    f.app->Store->UpdateConfig([&](Config& c) { c.AutoDownload = true; });
    // Atomic because the server answers on its own thread while the test reads the count.
    std::atomic<int> reads{0};
    f.fake.handle("GET", "/v2/generations/*", [&](const FakeRequest& r) {
        // The first two reads say "processing" and the third says "succeeded".
        if (++reads < 3) return sandAnswer("processing");
        return sandAnswer("succeeded", f.fake.url() + "/hecho.mp4");
    });
    f.fake.script("GET", "/hecho.mp4", FakeResponse{200, videoReal(f.app.dir), "video/mp4"});
    auto gui = f.manager("gui", true);
    auto cli = f.manager("cli", true);
    EXPECT_DOUBLE_EQ(gui->timing.PollInterval, 0.6);
    auto [ctx, cancel] = withCancel(Context::background());
    gui->Start(ctx);

    // Start is never called on the console's manager; the reads of its job happen inside WaitDone.
    cli->add(sandJob("c1", "cli"));
    // The desktop sees the console's job within a rescan, and leaves its polls to it.
    ASSERT_TRUE(eventually([&] { return gui->Get("sand-c1").has_value(); }));
    std::vector<std::string> seen;
    auto done = cli->WaitDone(ctx, {"sand-c1"}, [&](const Job& j) { seen.push_back(j.status); });
    ASSERT_TRUE(done) << done.error().text();
    ASSERT_EQ(done->size(), 1u);
    EXPECT_EQ(done->at(0).download, "done");
    EXPECT_EQ(seen.back(), "succeeded");
    // Three reads are just what the console needs to see the end, so the desktop has added none of
    // its own.
    EXPECT_EQ(reads.load(), 3);
    ASSERT_TRUE(eventually([&] { return gui->Get("sand-c1")->download == "done"; }));
    // The desktop has automatic downloads on, yet it leaves the console's job to the console: the
    // video was fetched once.
    EXPECT_EQ(countPath(f.fake, "/hecho.mp4"), 1u);

    // A job of the desktop's own is polled and downloaded by its workers.
    reads = 0;
    // With the count back at 0, this job too gets two "processing" answers before its result.
    gui->add(sandJob("g1", "gui"));
    ASSERT_TRUE(eventually([&] { return gui->Get("sand-g1")->download == "done"; }));
    // Cancelled first, because the workers run until their context ends; Wait then gives them a
    // limited time to stop.
    cancel();
    gui->Wait(3);
}
