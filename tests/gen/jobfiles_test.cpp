// Job files: their form, the folder reader, the history migration, the
// start, listing and removal, and the paths a job file may name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/strings.h"
#include "gen_fixture.h"

using namespace studio;
using namespace studio::testing;

namespace {

// Sets access and modification time alike, to the whole second. An ASSERT in a helper returns only
// from the helper, so after a failure here the calling test still runs on with the old time.
void setMtime(const std::string& path, int64_t sec) {
    timespec ts[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

}  // namespace

TEST(JobFile, KeysInOrderZeroTimesWrittenEmptyOptionalsLeftOut) {
    GenFixture f;
    auto m = f.manager("gui");
    Job j = sandJob("1");
    j.status = "queued";
    j.estCost = 0.4;
    // 1700000000 seconds is 2023-11-14T22:13:20 UTC, the createdAt text expected below.
    j.createdAt = Time::fromUnix(1700000000);
    j.heartbeat = Time{};
    m->add(j);
    auto text = readFile(pathJoin(f.jobDir(), "sand-1.json"));
    ASSERT_TRUE(text);
    // The whole text is compared, so indentation, key order and number form (0.4, not 0.40) are
    // all fixed. An unset seed, refs or finishedAt gives no key at all, while a false
    // generateAudio and the zero times are still written.
    EXPECT_EQ(*text, R"({
  "key": "sand-1",
  "id": "1",
  "provider": "sand",
  "api": "v2",
  "modelId": "magi-2",
  "model": "magi-2",
  "mode": "refs",
  "status": "queued",
  "prompt": "un gato",
  "duration": 5,
  "aspectRatio": "16:9",
  "resolution": "1080p",
  "generateAudio": false,
  "enhancePrompt": "auto",
  "estCost": 0.4,
  "createdAt": "2023-11-14T22:13:20Z",
  "urlExpiresAt": "0001-01-01T00:00:00Z",
  "owner": "gui",
  "heartbeat": "0001-01-01T00:00:00Z"
})");

    // Every key set: the whole order.
    j.kind = "image";
    j.instrumental = j.generateAudio = j.transparent = true;
    j.outMime = "image/png";
    j.seed = 7;
    j.refs = {RefFile{"abc", "a.png", "image", ".png", 10, 0}};
    j.firstFrame = j.lastFrame = j.refs[0];
    j.actualCost = 1;
    j.finishedAt = j.lastPolledAt = Time::now();
    j.errorCode = j.errorMessage = j.videoUrl = j.localPath = j.download = j.downloadError = j.pollError = "x";
    j.origin = j.requestId = "y";
    j.layers = j.extra = {"z"};
    j.region = Zona{0.1, 0.2, 0.3, 0.4};
    // Adding a job under a key already held replaces its file, so the read below sees the
    // filled-in record and not the short one.
    m->add(j);
    auto doc = parseJson(*readFile(pathJoin(f.jobDir(), "sand-1.json")));
    ASSERT_TRUE(doc);
    std::vector<std::string> keys;
    // Relies on the parser handing back the keys in file order; one that sorted them would make
    // this check meaningless.
    for (auto& [k, v] : doc->items()) keys.push_back(k);
    // Optional keys have fixed places between the others rather than at the end: kind comes right
    // after api, and seed right before generateAudio.
    EXPECT_EQ(join(keys, ","),
              "key,id,provider,api,kind,instrumental,outMime,modelId,model,mode,status,prompt,duration,aspectRatio,"
              "resolution,seed,generateAudio,enhancePrompt,refs,firstFrame,lastFrame,estCost,actualCost,createdAt,"
              "finishedAt,errorCode,errorMessage,videoUrl,urlExpiresAt,localPath,download,downloadError,pollError,"
              "lastPolledAt,owner,heartbeat,origin,requestId,transparent,layers,extra,region");
}

TEST(JobFile, SafeKey) {
    // One underscore per character, not per byte: the dot, the slash and the ñ, which takes two
    // bytes in UTF-8, give one each.
    EXPECT_EQ(safeKey("a.b/ñ"), "a_b__");
    EXPECT_EQ(safeKey("Az09-_"), "Az09-_");
    EXPECT_EQ(safeKey("a b"), "a_b");
    EXPECT_EQ(safeKey("../x"), "___x");
}

TEST(JobScan, SkipsWhatIsNoJobFileAndAKeyThatIsNotItsName) {
    GenFixture f;
    ASSERT_TRUE(mkdirAll(f.jobDir()));
    Job empty = sandJob("e");
    empty.key = "";
    // The second argument names the file apart from the key, so a record with an empty key can
    // still lie in the folder.
    f.writeJob(empty, "sand-e");
    // A folder whose name ends in .json must be passed over, just like the right content under a
    // wrong extension and the broken JSON that follow.
    ASSERT_TRUE(mkdirAll(pathJoin(f.jobDir(), "carpeta.json")));
    ASSERT_TRUE(writeFile(pathJoin(f.jobDir(), "sand-n.txt"), *marshal(sandJob("n"))));
    ASSERT_TRUE(writeFile(pathJoin(f.jobDir(), "roto.json"), "{"));
    // A key that climbs out of the job folder: the file would be written there.
    Job evil = sandJob("v");
    evil.key = "../../fuera";
    f.writeJob(evil, "sand-v");
    f.writeJob(sandJob("ok"));

    auto m = f.manager("gui");
    m->scan();
    auto all = m->Snapshot();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].key, "sand-ok");
    EXPECT_FALSE(m->Get("../../fuera"));
    // Polls write only the files of known jobs.
    f.fake.script("GET", "/v2/generations/*", sandAnswer("processing"));
    // A poll makes the manager save jobs, which is the moment a wrongly accepted key would turn
    // into a path. Both folders that two steps up could reach are then looked at.
    ASSERT_TRUE(m->PollOne(Context::background(), "sand-ok"));
    EXPECT_FALSE(fileExists(pathJoin(f.app->WS.Root, "fuera.json")));
    EXPECT_FALSE(fileExists(pathJoin(f.app->WS.Hidden(), "fuera.json")));
}

TEST(JobScan, OlderFileIsNotReloadedAndAReloadKeepsTheSchedule) {
    GenFixture f;
    // The 500 answer makes the poll fail, which raises failures to 1 and sets a nextPoll for the
    // reload to preserve.
    f.fake.script("GET", "/v2/generations/*", FakeResponse::json(500, R"({"error":{"code":"boom"}})"));
    auto m = f.manager("gui");
    m->add(sandJob("1"));
    ASSERT_FALSE(m->PollOne(Context::background(), "sand-1"));
    Job before = *m->Get("sand-1");
    ASSERT_EQ(before.failures, 1);

    std::string path = pathJoin(f.jobDir(), "sand-1.json");
    Job other = f.readJob("sand-1");
    other.prompt = "un perro";
    f.writeJob(other);
    setMtime(path, 1000000);  // older than what this program wrote
    m->scan();
    EXPECT_EQ(m->Get("sand-1")->prompt, "un gato");

    // A minute ahead of now, so the file is surely newer than the manager's own last write and has
    // to be read again.
    setMtime(path, Time::now().unix() + 60);
    m->scan();
    Job after = *m->Get("sand-1");
    EXPECT_EQ(after.prompt, "un perro");
    // Neither failures nor nextPoll is among the keys of a job file, so a reload has to carry them
    // over from the job in memory. Otherwise an edit by another program would wipe out the wait
    // after a failed poll.
    EXPECT_EQ(after.failures, 1);
    EXPECT_EQ(after.nextPoll, before.nextPoll);
}

// Two managers on one folder stand for two programs, which learn of each other's changes only
// through the files. Saving a job must therefore not bring back a file that was there before and
// is now gone.
TEST(JobScan, AJobWhoseFileTheOtherProgramRemovedIsForgottenNotWrittenAgain) {
    GenFixture f;
    f.fake.script("GET", "/v2/generations/*", sandAnswer("processing"));
    auto gui = f.manager("gui");
    auto cli = f.manager("cli");
    cli->add(sandJob("1", "gui"));
    gui->scan();
    ASSERT_TRUE(gui->Get("sand-1"));

    ASSERT_TRUE(cli->Remove("sand-1", false));
    std::string path = pathJoin(f.jobDir(), "sand-1.json");
    ASSERT_FALSE(fileExists(path));
    // The poll that follows records nothing on disk ...
    ASSERT_TRUE(gui->PollOne(Context::background(), "sand-1"));
    EXPECT_FALSE(fileExists(path));
    // ... and the next rescan forgets the job.
    gui->scan();
    EXPECT_FALSE(gui->Get("sand-1"));
}

TEST(JobScan, MigratesTheHistoryOnce) {
    GenFixture f;
    std::string hist = pathJoin(f.app->Store->Dir(), "history.json");
    ASSERT_TRUE(writeFile(hist, R"([
      {"id":"77","status":"succeeded","download":"downloading","prompt":"viejo"},
      {"id":"../../x","status":"queued"},
      {"id":"","status":"queued"}])"));
    auto m = f.manager("cli");
    // Turns history entries into single job files. Fields the old entry lacks are filled in
    // (provider, model, api, resolution), and the migrating manager becomes the owner.
    m->migrateHistory();
    Job j = f.readJob("sand-77");
    EXPECT_EQ(j.key, "sand-77");
    // The entry said "downloading", but the migrated job has to wait as "pending" so that the
    // download can be taken up anew.
    EXPECT_EQ(j.download, "pending");
    EXPECT_EQ(j.provider, "sand");
    EXPECT_EQ(j.modelId, "magi-2");
    EXPECT_EQ(j.model, "magi-2");
    EXPECT_EQ(j.api, "v2");
    EXPECT_EQ(j.resolution, "1080p");
    EXPECT_EQ(j.owner, "cli");
    // An id that names other folders makes a key of its own folder.
    EXPECT_EQ(f.readJob("sand-______x").id, "../../x");
    // The six characters of "../../" each became an underscore, so the file stayed in the job
    // folder while the id kept its original text.
    EXPECT_FALSE(fileExists(pathJoin(f.app->WS.Root, "x.json")));
    EXPECT_FALSE(fileExists(hist));
    EXPECT_TRUE(fileExists(hist + ".migrado"));

    ASSERT_TRUE(::unlink(pathJoin(f.jobDir(), "sand-77.json").c_str()) == 0);
    // The list now bears another name, so a second run finds nothing to migrate and a job removed
    // since then does not come back.
    m->migrateHistory();
    EXPECT_FALSE(fileExists(pathJoin(f.jobDir(), "sand-77.json")));
}

TEST(JobStart, QueuesUndecidedDownloadsOnlyWithAutoDownload) {
    for (bool autoDownload : {false, true}) {
        SCOPED_TRACE(autoDownload);
        // A new fixture for each pass keeps the files and the request count of one setting out of
        // the other.
        GenFixture f;
        f.app->Store->UpdateConfig([&](Config& c) { c.AutoDownload = autoDownload; });
        f.fake.script("GET", "/file.mp4", FakeResponse{200, videoReal(f.app.dir), "video/mp4"});
        Job j = readyJob("1", f.fake.url() + "/file.mp4");
        Job failed = sandJob("2");
        failed.status = "failed";
        ASSERT_TRUE(mkdirAll(f.jobDir()));
        f.writeJob(j);
        f.writeJob(failed);
        auto m = f.manager("gui");
        auto [ctx, cancel] = withCancel(Context::background());
        m->Start(ctx);
        if (autoDownload) {
            EXPECT_TRUE(eventually([&] { return m->Get("sand-1")->download == "done"; }));
        } else {
            // Waiting until both loops sleep proves they have had their turn; without it the two
            // checks below could pass simply because nothing had run yet.
            ASSERT_TRUE(f.clock.waitForSleepers(2));  // the poller and the rescan
            EXPECT_EQ(m->Get("sand-1")->download, "");
            EXPECT_EQ(f.fake.count(), 0u);
        }
        // A failed job is final, so it gets no poll time under either setting.
        EXPECT_EQ(m->Get("sand-2")->nextPoll, 0);
        // Cancel comes before Wait: the loops end on the cancelled context, and they must be done
        // before the manager and the fixture go out of scope.
        cancel();
        m->Wait(3);
    }
}

TEST(JobStart, ADownloadLeftByAProgramThatEndedIsTakenAgainWhenItsHeartbeatIsStale) {
    GenFixture f;
    f.fake.script("GET", "/file.mp4", FakeResponse{200, videoReal(f.app.dir), "video/mp4"});
    ASSERT_TRUE(mkdirAll(f.jobDir()));
    // The console's downloads, one quiet for two minutes and one running;
    // and one the desktop program itself left when it ended.
    for (auto [id, age, owner] :
         {std::tuple{"viejo", 120.0, "cli"}, std::tuple{"vivo", 5.0, "cli"}, std::tuple{"propio", 5.0, "gui"}}) {
        Job j = readyJob(id, f.fake.url() + "/file.mp4", owner);
        j.download = "downloading";
        // The heartbeat is set back by the age in seconds. 120 counts as stale and 5 does not, yet
        // "propio" is taken at 5 because its owner is the manager now starting.
        j.heartbeat = Time::now().utc().add(-age);
        f.writeJob(j);
    }
    auto m = f.manager("gui");
    auto [ctx, cancel] = withCancel(Context::background());
    m->Start(ctx);
    EXPECT_TRUE(eventually([&] { return m->Get("sand-viejo")->download == "done"; }));
    EXPECT_TRUE(eventually([&] { return m->Get("sand-propio")->download == "done"; }));
    EXPECT_EQ(m->Get("sand-vivo")->download, "downloading");
    // One fetch each for "viejo" and "propio"; a third would mean the running download was started
    // twice.
    EXPECT_EQ(f.fake.count(), 2u);
    // Asking for a download that another program is busy with is no error, but it leaves the state
    // as it was.
    EXPECT_TRUE(m->RequestDownload("sand-vivo"));
    EXPECT_EQ(m->Get("sand-vivo")->download, "downloading");
    cancel();
    m->Wait(3);
}

TEST(JobList, SnapshotNewestFirstGetAndRemove) {
    GenFixture f;
    auto m = f.manager("gui");
    Job old = sandJob("1");
    old.createdAt = Time::now().add(-60);
    Job young = sandJob("2");
    // The older job goes in first, so newest-first order cannot come from the order of adding.
    m->add(old);
    m->add(young);
    auto all = m->Snapshot();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].key, "sand-2");
    EXPECT_EQ(all[1].key, "sand-1");
    EXPECT_FALSE(m->Get("nada"));

    auto r = m->Remove("nada", true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "generación no encontrada");

    // With the trash flag the result and its extra files go to the bin;
    // a job that never downloaded moves nothing.
    std::string gen = f.app->WS.Folder("generados");
    ASSERT_TRUE(writeFile(pathJoin(gen, "r.mp4"), "v"));
    ASSERT_TRUE(writeFile(pathJoin(gen, "r_fondo.png"), "p"));
    Job done = sandJob("3");
    done.status = "succeeded";
    done.localPath = *f.app->WS.Rel(pathJoin(gen, "r.mp4"));
    // The second extra file lies outside the work folder, so removal has to leave it where it is
    // and still succeed.
    done.extra = {*f.app->WS.Rel(pathJoin(gen, "r_fondo.png")), "/etc/hostname"};
    m->add(done);
    ASSERT_TRUE(m->Remove("sand-3", true));
    ASSERT_TRUE(m->Remove("sand-1", true));
    EXPECT_FALSE(fileExists(pathJoin(gen, "r.mp4")));
    EXPECT_FALSE(fileExists(pathJoin(gen, "r_fondo.png")));
    EXPECT_FALSE(fileExists(pathJoin(f.jobDir(), "sand-3.json")));
    EXPECT_TRUE(fileExists("/etc/hostname"));
    int inBin = 0;
    for (auto& e : std::filesystem::directory_iterator(f.app->WS.Hidden("papelera"))) inBin += e.is_regular_file();
    // r.mp4 and r_fondo.png. Job 1 had no result to move, and the outside file was not touched.
    EXPECT_EQ(inBin, 2);
    ASSERT_EQ(m->Snapshot().size(), 1u);
}

TEST(JobList, AbsLocalAcceptsOnlyResultsInsideTheWorkFolder) {
    GenFixture f;
    auto m = f.manager("gui");
    std::string gen = f.app->WS.Folder("generados");
    ASSERT_TRUE(writeFile(pathJoin(gen, "a.mp4"), "v"));
    // The link itself lies inside the work folder, so comparing path text alone would accept what
    // is behind it; the path has to be resolved first.
    ASSERT_EQ(::symlink("/etc", pathJoin(gen, "enlace").c_str()), 0);
    struct Case {
        std::string localPath, want;
    };
    // An empty answer means refused. A relative path counts from the work folder, and an absolute
    // one is accepted if it ends up inside.
    for (const auto& c : std::vector<Case>{
             {"", ""},
             {"Generados IA/a.mp4", pathJoin(gen, "a.mp4")},
             {pathJoin(gen, "a.mp4"), pathJoin(gen, "a.mp4")},
             {"/etc/passwd", ""},
             {"../../../etc/passwd", ""},
             {"Generados IA/enlace/passwd", ""},
         }) {
        Job j;
        j.localPath = c.localPath;
        EXPECT_EQ(m->AbsLocal(j), c.want) << c.localPath;
    }
}

TEST(JobModels, AliasesAndClients) {
    GenFixture f;
    f.fake.script("GET", "/videos/models", FakeResponse::json(200, "[]"));
    auto m = f.manager("gui");
    auto ctx = Context::background();
    auto nb = m->model(ctx, "nano-banana-pro");
    ASSERT_TRUE(nb);
    EXPECT_EQ(nb->id, "nano-banana-3");
    // Both older names lead to the same entry, whose id is the current name and not the one asked
    // for.
    EXPECT_EQ(m->model(ctx, "nano-banana-2.1")->id, "nano-banana-3");
    EXPECT_FALSE(m->model(ctx, "no-existe"));

    // A variable holding only blanks counts as unset, so the base address stays that of the
    // fixture's fake server.
    ScopedEnv blank("SAND_API_BASE", "   ");
    EXPECT_EQ(m->sand().base(), f.fake.url());
    EXPECT_EQ(m->sand().APIKey, "sk-sand");
    EXPECT_EQ(m->orClient().base(), f.fake.url());
    EXPECT_EQ(m->orClient().APIKey, "sk-or");
}
