/*
 * Runs the project store against real files in an App of its own: creation, batches with a
 * revision check, undo and redo, listing, deletion, locking, and the repair of hand-written or
 * damaged documents. A batch goes through ApplyOps, which saves the project with the next rev and
 * records the state before it as an undo step in a separate history file. The tests then read back
 * through Load, History or the raw bytes, so that what is returned and what is on disk are both
 * checked. Tests about overlapping work keep one batch open with an ffprobe script that waits for
 * a signal.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/jsonfile.h"
#include "project/projects.h"
#include "project/tracks.h"
#include "support/media.h"
#include "support/tempapp.h"

using namespace studio;
using studio::testing::TempApp;

namespace {

// A bad literal is reported without stopping the test, and an empty Op is returned so that the
// failed result is never dereferenced.
Op op(std::string_view json) {
    auto o = decodeJson<Op>(json);
    EXPECT_TRUE(o) << json;
    return o ? *o : Op{};
}

// Keeps the order of the list, which matters because error messages number the operations of a
// batch from 1.
std::vector<Op> ops(std::initializer_list<std::string_view> list) {
    std::vector<Op> v;
    for (auto j : list) v.push_back(op(j));
    return v;
}

// A batch that adds one audio track with a name of its own.
std::vector<Op> addTrack(std::string_view name) {
    // Adding a track needs no media and no probe, so it suits tests that care about saving rather
    // than about the operation itself.
    Op o;
    o.op = "add_track";
    o.type = "audio";
    o.name = std::string(name);
    return {o};
}

// The names in document order, joined by commas, so that one comparison covers the number, order
// and naming of the tracks.
std::string trackNames(const Project& p) {
    std::string s;
    for (const auto& t : p.tracks) s += (s.empty() ? "" : ",") + t.name;
    return s;
}

// The order of the members matters: store is a reference taken through app, so app has to be
// declared, and therefore built, first.
struct ProjectStore : ::testing::Test {
    TempApp app;
    Projects& store = *app->Projects;
    Context ctx = Context::background();

    // The new project is at rev 1 and has no undo step. The revisions expected in the tests count
    // from there.
    Project create() {
        auto p = store.Create(ctx, "Demo", {}, "tú");
        EXPECT_TRUE(p) << (p ? "" : p.error().text());
        return p ? *p : Project{};
    }
    // A missing file gives a marker text instead of an error, so before-and-after comparisons also
    // notice a file that has vanished.
    std::string bytes(const std::string& path) {
        auto t = readFile(path);
        return t ? *t : "<missing>";
    }

    // An ffprobe that marks its start and waits for go() before probing for
    // real; an image for add_clip to probe.
    std::string probing() const { return app.dir + "/probando"; }
    // Creates the file the script polls for. Until it exists the probe keeps sleeping, and so does
    // the batch that started it.
    void go() const { EXPECT_TRUE(writeFile(app.dir + "/sigue", "")); }
    // The script creates the marker file, sleeps until go() has been called, then replaces itself
    // with the real ffprobe and the same arguments. add_clip therefore gets a true answer, just a
    // late one. The result is the image's path relative to the workspace.
    std::string slowProbe() {
        std::string probe = makeScript(app.dir, "ffprobe-lento",
                                       Sprintf("touch '%s'\n"
                                               "while [ ! -e '%s/sigue' ]; do sleep 0.02; done\n"
                                               "exec '%s' \"$@\"",
                                               probing(), app.dir, testFFprobe()));
        // Swaps the probe alone and keeps the App's ffmpeg. It must happen before the batch
        // starts.
        app->setFF({app->ff().ffmpeg, probe});
        std::string dir = app.ws + "/Videos importados";
        EXPECT_TRUE(mkdirAll(dir, 0755));
        return *app->WS.Rel(makeTestPNG(dir, 64, 36));
    }
    bool waitForProbe() const {
        // Up to 3000 waits of 10 ms, about 30 s, so a probe that never starts fails the test
        // instead of hanging it.
        for (int i = 0; i < 3000 && !fileExists(probing()); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fileExists(probing());
    }
    static std::vector<Op> addClip(const std::string& src) {
        Op o;
        o.op = "add_clip";
        o.src = src;
        return {o};
    }
};

}  // namespace

TEST_F(ProjectStore, CreateWithoutSources) {
    int64_t before = app->Rev();
    // A name of blanks counts as no name, so the project is named after the date and time.
    auto made = store.Create(ctx, "  ", {}, "tú");
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_TRUE(std::regex_match(made->id, std::regex("p\\d{6}-\\d{6}-[0-9a-f]{6}"))) << made->id;
    EXPECT_TRUE(std::regex_match(made->name, std::regex("Proyecto \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}"))) << made->name;
    // Creating a project raises the App's own revision, a counter separate from the project's rev.
    EXPECT_GT(app->Rev(), before);

    std::string file = app.ws + "/.brenk/proyectos/" + made->id + ".json";
    ASSERT_EQ(store.path(made->id), file);
    auto doc = parseJson(bytes(file));
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["rev"], 1);
    EXPECT_EQ((*doc)["width"], 1920);
    EXPECT_EQ((*doc)["height"], 1080);
    EXPECT_EQ((*doc)["fps"], 30);
    EXPECT_EQ((*doc)["updatedBy"], "tú");
    EXPECT_EQ((*doc)["clips"], Json::array());
    std::string ids;
    for (const auto& t : (*doc)["tracks"]) ids += t["id"].get<std::string>() + " ";
    // The tracks a new project starts with, in their stored order. The undo tests compare against
    // their names.
    EXPECT_EQ(ids, "V1 A1 A2 T1 FX1 AN1 ");
    // The file is indented with two spaces and has no final newline.
    EXPECT_TRUE(hasPrefix(bytes(file), "{\n  \"id\": "));
    EXPECT_FALSE(hasSuffix(bytes(file), "\n"));
    // Creation records no undo step.
    auto h = store.History(made->id);
    EXPECT_EQ(h.undo, 0);
    EXPECT_EQ(h.redo, 0);
    // Empty labels are left out of the JSON altogether.
    EXPECT_EQ(*marshal(h), R"({"undo":0,"redo":0})");
}

TEST_F(ProjectStore, CreateWithASourceGoesThroughTheClipOperation) {
    // Each source becomes one "add_clip"; its error is the clip's, and no file is written.
    auto made = store.Create(ctx, "x", {"Editados/no-existe.mp4"}, "tú");
    ASSERT_FALSE(made);
    EXPECT_TRUE(hasPrefix(made.error().text(), "clip 1: ")) << made.error().text();
    // The source failed before anything was saved, so no half-made project remains in the list.
    EXPECT_TRUE(store.List().empty());
}

TEST_F(ProjectStore, RevisionCheck) {
    Project p = create();
    // Creation gives rev 1 and six batches bring it to 7.
    for (int i = 0; i < 6; i++) ASSERT_TRUE(store.ApplyOps(ctx, p.id, addTrack(Sprintf("Pista %d", i)), 0, "tú"));
    ASSERT_EQ(store.Load(p.id)->rev, 7);
    std::string file = store.path(p.id);
    std::string was = bytes(file);

    auto stale = store.ApplyOps(ctx, p.id, addTrack("tarde"), 5, "tú");
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().text(), "el proyecto cambió mientras editabas (rev 7, esperabas 5); recárgalo");
    // The stale batch is refused before it writes, so the file is the same byte for byte.
    EXPECT_EQ(bytes(file), was);

    auto same = store.ApplyOps(ctx, p.id, addTrack("a tiempo"), 7, "tú");
    ASSERT_TRUE(same) << same.error().text();
    EXPECT_EQ(same->rev, 8);
    // An expected rev of 0 or below means no check. These two batches take the project from 8 to
    // 10.
    EXPECT_TRUE(store.ApplyOps(ctx, p.id, addTrack("sin rev"), 0, "tú"));
    EXPECT_TRUE(store.ApplyOps(ctx, p.id, addTrack("negativa"), -3, "tú"));
    EXPECT_EQ(store.Load(p.id)->rev, 10);

    auto missing = store.ApplyOps(ctx, "p-nada", addTrack("x"), 0, "tú");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "proyecto no encontrado: p-nada");
}

TEST_F(ProjectStore, AFailingOperationStoresNothing) {
    Project p = create();
    ASSERT_TRUE(store.ApplyOps(ctx, p.id, addTrack("primera"), 0, "tú"));
    std::string file = store.path(p.id), hist = store.histPath(p.id);
    std::string was = bytes(file), washist = bytes(hist);
    int64_t before = app->Rev();

    // The first two operations are valid and the third names a track that does not exist. The
    // batch is all or nothing, so the two tracks already added in memory must not reach the
    // project file or the history.
    auto r =
        store.ApplyOps(ctx, p.id,
                       ops({R"({"op":"add_track","type":"audio","name":"b"})", R"({"op":"add_track","type":"text"})",
                            R"({"op":"set_track","id":"Nada","muted":true})"}),
                       0, "tú");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "operación 3 (set_track): no existe la pista Nada");
    EXPECT_EQ(bytes(file), was);
    EXPECT_EQ(bytes(hist), washist);
    // A refused batch leaves the App's revision alone as well, so nobody is told of a change that
    // did not happen.
    EXPECT_EQ(app->Rev(), before);

    // An unknown name fails the same way, with the suggestion in the message.
    auto u = store.ApplyOps(ctx, p.id, ops({R"({"op":"Add_Track","type":"audio"})"}), 0, "tú");
    ASSERT_FALSE(u);
    // Operation names are case-sensitive. The near match is suggested, not applied.
    EXPECT_TRUE(hasPrefix(u.error().text(),
                          "operación 1 (Add_Track): operación desconocida: \"Add_Track\"; ¿quisiste «add_track»?"))
        << u.error().text();
    EXPECT_EQ(bytes(file), was);
}

TEST_F(ProjectStore, EmptyBatchStillSaves) {
    Project p = create();
    auto r = store.ApplyOps(ctx, p.id, {}, 0, "tú");
    ASSERT_TRUE(r);
    // A batch without operations is still a save: rev goes from 1 to 2 and an undo step is
    // recorded, with a general label because there is no operation to name it after.
    EXPECT_EQ(r->rev, 2);
    auto h = store.History(p.id);
    EXPECT_EQ(h.undo, 1);
    EXPECT_EQ(h.undoLabel, "un cambio");
}

TEST_F(ProjectStore, LockedMainTrackRefusesClipOperationsAndTransitions) {
    Project p = create();
    ASSERT_TRUE(store.ApplyOps(ctx, p.id, ops({R"({"op":"set_track","id":"V1","locked":true})"}), 0, "tú"));
    const std::string lockMsg = "la pista «Video» (V1) está bloqueada; el usuario la bloqueó para que no cambie";
    for (std::string_view j : {R"({"op":"split","t":1})", R"({"op":"trim_clip","id":"c1"})",
                               R"({"op":"set_transition","id":"c1","type":"fundido"})"}) {
        // The project has no clips, so c1 does not exist and there is nothing to split at 1. That
        // the lock's message comes back all the same shows the lock is checked before the
        // operation looks for its clip.
        Op o = op(j);
        auto r = store.ApplyOps(ctx, p.id, {o}, 0, "tú");
        ASSERT_FALSE(r) << j;
        EXPECT_EQ(r.error().text(), Sprintf("operación 1 (%s): %s", o.op, lockMsg)) << j;
    }
    // Other operations still work.
    EXPECT_TRUE(store.ApplyOps(ctx, p.id, addTrack("libre"), 0, "tú"));
}

TEST_F(ProjectStore, UndoRedoKeepsExportsRevisionsAndIds) {
    Project p = create();
    ASSERT_TRUE(store.ApplyOps(ctx, p.id, addTrack("Voz"), 0, "Claude"));
    auto h = store.History(p.id);
    EXPECT_EQ(h.undo, 1);
    EXPECT_EQ(h.undoLabel, "agregar una pista (Claude)");

    // An export after the batch, and a counter raised meanwhile.
    {
        // save takes the held lock as proof that the caller owns the project. The braces release
        // it before the calls below work on the same project.
        auto held = store.LockProject(p.id);
        ASSERT_TRUE(held);
        Project cur = *store.Load(p.id);
        Version v;
        v.file = "Editados/demo.mp4";
        v.renderedAt = Time::now().utc();
        v.by = "tú";
        v.duration = 3;
        cur.versions.push_back(v);
        // Stands for ids handed out since the batch. If undo put the old counter back, a later
        // item could receive an id that was already used.
        cur.seq = 17;
        ASSERT_TRUE(store.save(*held, cur, "tú"));
    }
    Project before = *store.Load(p.id);  // rev 3
    ASSERT_EQ(before.rev, 3);

    auto undone = store.travel(p.id, "tú", true);
    ASSERT_TRUE(undone) << undone.error().text();
    EXPECT_EQ(undone->label, "agregar una pista (Claude)");
    // The content is back to the starting tracks, but the export and the counter, both newer than
    // the step, are carried over from the current project.
    EXPECT_EQ(trackNames(undone->project), "Video,Audio de clips,Audio,Textos,Zonas,Animaciones");
    EXPECT_EQ(undone->project.versions.size(), 1u);
    EXPECT_EQ(undone->project.seq, 17);
    // Undo is itself a save, so rev goes forward to 4 instead of back to the rev of the restored
    // state.
    EXPECT_EQ(undone->project.rev, 4);
    h = store.History(p.id);
    // One step existed and it has been used. The direct save in between added none.
    EXPECT_EQ(h.undo, 0);
    EXPECT_EQ(h.redo, 1);
    EXPECT_EQ(h.redoLabel, "agregar una pista (Claude)");

    auto redone = store.travel(p.id, "Ana", false);
    ASSERT_TRUE(redone) << redone.error().text();
    Project after = *store.Load(p.id);
    // The undo and the redo are one save each: 3 + 2 = 5.
    EXPECT_EQ(after.rev, before.rev + 2);
    EXPECT_EQ(after.updatedBy, "Ana");
    // The same content as before the undo, apart from rev and the save stamp.
    after.rev = before.rev;
    after.updatedAt = before.updatedAt;
    after.updatedBy = before.updatedBy;
    EXPECT_EQ(*marshal(after), *marshal(before));

    auto none = store.travel(p.id, "tú", false);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "no hay nada que rehacer");
    ASSERT_TRUE(store.travel(p.id, "tú", true));
    auto empty = store.travel(p.id, "tú", true);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text(), "no hay nada que deshacer");

    // A new batch empties the redo list.
    ASSERT_EQ(store.History(p.id).redo, 1);
    // A new batch starts from the undone state, so the step waiting in redo no longer fits and is
    // dropped.
    ASSERT_TRUE(store.ApplyOps(ctx, p.id, addTrack("Nueva"), 0, "tú"));
    h = store.History(p.id);
    EXPECT_EQ(h.undo, 1);
    EXPECT_EQ(h.redo, 0);
    EXPECT_EQ(h.redoLabel, "");
}

TEST_F(ProjectStore, FortyUndoSteps) {
    Project p = create();
    // Each step holds the project as it was before its batch, so 41 batches record revs 1 to 41.
    // Only 40 steps are kept, which leaves 2 to 41 while the project itself is at 42.
    for (int i = 1; i <= 41; i++) ASSERT_TRUE(store.ApplyOps(ctx, p.id, addTrack(Sprintf("P%d", i)), 0, "tú"));
    projectHistory h = store.loadHist(p.id);
    ASSERT_EQ(h.undo.size(), 40u);
    // The step of the first batch (taken at rev 1) is gone; the oldest left is rev 2.
    EXPECT_EQ(h.undo.front().project.value["rev"], 2);
    EXPECT_EQ(h.undo.back().project.value["rev"], 41);
    // The label names no author for a change by "tú"; one by "Claude" carries the name in
    // brackets.
    EXPECT_EQ(h.undo.back().label, "agregar una pista");
    EXPECT_EQ(h.undo.back().by, "tú");
    // The embedded project keeps the document's key order.
    EXPECT_EQ(h.undo.back().project.value.begin().key(), "id");
    auto raw = parseJson(bytes(store.histPath(p.id)));
    ASSERT_TRUE(raw);
    // An empty redo list is written as null, not as [].
    EXPECT_TRUE((*raw)["redo"].is_null());
}

TEST_F(ProjectStore, DamagedHistoryStepIsDropped) {
    Project p = create();
    ASSERT_TRUE(store.ApplyOps(ctx, p.id, addTrack("uno"), 0, "tú"));
    ASSERT_TRUE(store.ApplyOps(ctx, p.id, addTrack("dos"), 0, "tú"));
    projectHistory h = store.loadHist(p.id);
    ASSERT_EQ(h.undo.size(), 2u);
    // Breaks the newest step by giving its embedded project the id of another. An undo must not
    // write that over this project.
    h.undo.back().project.value["id"] = "p-otro";
    ASSERT_TRUE(store.saveHist(p.id, h));
    std::string was = bytes(store.path(p.id));

    auto r = store.travel(p.id, "tú", true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "el historial de este proyecto está dañado");
    EXPECT_EQ(bytes(store.path(p.id)), was);
    // The damaged step is removed even though the undo failed. If it stayed on top, every further
    // undo would stop at it.
    EXPECT_EQ(store.History(p.id).undo, 1);
    // The next undo uses the step below it.
    auto ok = store.travel(p.id, "tú", true);
    ASSERT_TRUE(ok) << ok.error().text();
    // The remaining step was taken before "uno", so this single undo takes back both batches.
    EXPECT_EQ(trackNames(ok->project), "Video,Audio de clips,Audio,Textos,Zonas,Animaciones");
}

TEST_F(ProjectStore, ListLoadAndDelete) {
    EXPECT_TRUE(store.List().empty());
    Project a = create();
    Project b = create();
    // The list runs from the newest save to the oldest, so this edit puts a ahead of b although b
    // was created later.
    ASSERT_TRUE(store.ApplyOps(ctx, a.id, addTrack("x"), 0, "Claude"));  // a is now the newest
    // A file with an empty id is neither listed nor loaded; nor is broken JSON.
    ASSERT_TRUE(writeFileAtomic(store.dir() + "/vacio.json", R"({"id":"","name":"x"})"));
    ASSERT_TRUE(writeFileAtomic(store.dir() + "/roto.json", "{"));
    auto bad = store.Load("vacio");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "proyecto no encontrado: vacio");

    auto list = store.List();
    // Neither broken file appears, and neither keeps the sound projects from being listed.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, a.id);
    EXPECT_EQ(list[0].updatedBy, "Claude");
    EXPECT_EQ(list[1].id, b.id);
    EXPECT_EQ(list[0].width, 1920);
    // The list entry is a summary: clips and versions are counts here, not the lists themselves.
    auto text = marshal(list[1]);
    ASSERT_TRUE(text);
    EXPECT_TRUE(std::regex_match(
        *text,
        std::regex(
            R"(\{"id":"p[-0-9a-f]+","name":"Demo","duration":0,"clips":0,"updatedAt":"[-0-9T:.]+Z","updatedBy":"tú","versions":0,"width":1920,"height":1080\})")))
        << *text;

    int64_t before = app->Rev();
    ASSERT_TRUE(store.Delete(a.id));
    EXPECT_GT(app->Rev(), before);
    EXPECT_FALSE(fileExists(store.path(a.id)));
    EXPECT_TRUE(fileExists(store.histPath(a.id)));  // the history stays
    int inBin = 0;
    // Deleting moves the document to the bin under a name with the time and the project id, so it
    // can be found again.
    for (const auto& e : std::filesystem::directory_iterator(app.ws + "/.brenk/papelera")) {
        std::string n = e.path().filename().string();
        EXPECT_TRUE(std::regex_match(n, std::regex("\\d{8}-\\d{6}_proyecto_" + a.id + "\\.json"))) << n;
        inBin++;
    }
    EXPECT_EQ(inBin, 1);
    auto again = store.Delete(a.id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "proyecto no encontrado");
    EXPECT_EQ(store.List().size(), 1u);
}

TEST_F(ProjectStore, ADeleteDuringABatchIsNotUndone) {
    Project a = create();
    std::string image = slowProbe();
    auto batch = std::async(std::launch::async, [&] { return store.ApplyOps(ctx, a.id, addClip(image), 0, "tú"); });
    // The batch has to be inside the probe before the delete starts. Otherwise the delete could
    // take the lock first and the test would check the opposite order.
    ASSERT_TRUE(waitForProbe());

    // The delete waits for the batch under way, which saves first.
    auto deleted = std::async(std::launch::async, [&] { return store.Delete(a.id); });
    // The delete should still be waiting after 300 ms. The answer is only stored here and checked
    // after go(), because the batch cannot finish until the probe is released.
    bool deletedEarly = deleted.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
    go();
    auto r = batch.get();
    auto d = deleted.get();
    EXPECT_FALSE(deletedEarly) << "the delete did not wait for the batch";
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->clips.size(), 1u);
    ASSERT_TRUE(d) << d.error().text();

    // Had the delete gone ahead during the probe, the batch's save at the end would have written
    // the file again.
    EXPECT_FALSE(fileExists(store.path(a.id))) << "the project came back";
    int inBin = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(app.ws + "/.brenk/papelera")) inBin++;
    EXPECT_EQ(inBin, 1);
    // A batch that comes after the delete fails on the missing project and does not create it
    // anew.
    auto later = store.ApplyOps(ctx, a.id, addTrack("x"), 0, "tú");
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().text(), "proyecto no encontrado: " + a.id);
    EXPECT_TRUE(store.List().empty());
}

TEST_F(ProjectStore, WorkOnOneProjectNeverWaitsForAnother) {
    Project a = create();
    Project b = create();
    std::string image = slowProbe();
    auto slow = std::async(std::launch::async, [&] { return store.ApplyOps(ctx, a.id, addClip(image), 0, "tú"); });
    ASSERT_TRUE(waitForProbe());

    // A batch, an undo and a creation elsewhere, all while a's probe waits.
    auto others = std::async(std::launch::async, [&]() -> Result<Project> {
        // The undo has a step to use because the batch just before it recorded one. TRY ends the
        // lambda with the first error, which others.get() then reports.
        TRY(store.ApplyOps(ctx, b.id, addTrack("y"), 0, "tú"));
        TRY(store.travel(b.id, "tú", true));
        return store.Create(ctx, "Otro", {}, "tú");
    });
    // With one lock for the whole store these calls would wait until go(), which comes after this
    // line, and the 20 s would run out.
    bool done = others.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    go();
    EXPECT_TRUE(done) << "work on another project waited for a's probe";
    auto r = others.get();
    EXPECT_TRUE(r) << r.error().text();
    auto s = slow.get();
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->clips.size(), 1u);
}

TEST_F(ProjectStore, TheHeldLockMustBeTheProjects) {
    Project a = create();
    Project b = create();
    auto held = store.LockProject(a.id);
    ASSERT_TRUE(held);
    Project cur = *store.Load(b.id);
    // The lock held is a's and the project is b's, so the save must be refused and b stays at rev
    // 1. apply makes the same check.
    auto r = store.save(*held, cur, "tú");
    ASSERT_FALSE(r);
    EXPECT_EQ(store.Load(b.id)->rev, 1);
    EXPECT_FALSE(store.apply(*held, ctx, cur, addTrack("z")[0]));
}

TEST_F(ProjectStore, IdsMapToSafeFileNames) {
    // Characters outside the safe set are replaced byte by byte: the space gives one underscore,
    // and ñ, two bytes in UTF-8, gives two.
    EXPECT_EQ(store.path("mi proyecto ñ"), store.dir() + "/mi_proyecto__.json");
    EXPECT_EQ(store.histPath("a.b"), store.dir() + "/historial/a_b.json");
    // Two saves in one second still give distinct revisions and a later time.
    Project p = create();
    auto held = store.LockProject(p.id);
    ASSERT_TRUE(held);
    Project cur = *store.Load(p.id);
    ASSERT_TRUE(store.save(*held, cur, "tú"));
    // save updates the project passed to it, rev and time included, so cur can be saved again
    // without loading it: 1, 2, 3.
    Time first = cur.updatedAt;
    ASSERT_TRUE(store.save(*held, cur, "tú"));
    EXPECT_EQ(store.Load(p.id)->rev, 3);
    EXPECT_FALSE(cur.updatedAt.before(first));
}

TEST_F(ProjectStore, LoadRepairsAHandWrittenDocument) {
    std::string id = "p-mano";
    // The text names a track that does not exist, the markers are out of order, and several lists
    // and tracks are missing altogether.
    ASSERT_TRUE(writeFileAtomic(store.path(id), R"({"id":"p-mano","name":"A mano","rev":4,
        "texts":[{"id":"t1","text":"hola","start":0,"end":1,"track":"T7"}],
        "markers":[{"id":"m2","t":3},{"id":"m1","t":1}],
        "tracks":[{"id":"T1","kind":"text","name":"Textos","volume":9}]})"));
    auto p = store.Load(id);
    ASSERT_TRUE(p) << p.error().text();
    // A text on an unknown track moves to the text track, the markers are sorted by time, and the
    // starting tracks that were missing are added.
    EXPECT_EQ(p->texts[0].track, "T1");
    EXPECT_EQ(p->markers[0].id, "m1");
    EXPECT_EQ(p->tracks.size(), 6u);
    // A batch on it stores the repaired form.
    ASSERT_TRUE(store.ApplyOps(ctx, id, {}, 4, "tú"));
    auto doc = parseJson(bytes(store.path(id)));
    EXPECT_EQ((*doc)["rev"], 5);
    EXPECT_EQ((*doc)["audio"], Json::array());
    EXPECT_EQ((*doc)["tracks"][0]["id"], "V1");
}

TEST_F(ProjectStore, NumbersOfAHandEditedFileAreBroughtIntoRange) {
    std::string id = "p-numeros";
    // Each number is extreme in its own way: the largest int64, values near the limit of a double,
    // one so small that dividing by it overflows, negatives, and an end before its start. All of
    // it is valid JSON, so it is brought into range rather than refused.
    ASSERT_TRUE(writeFileAtomic(store.path(id), R"({"id":"p-numeros","name":"Números","rev":9223372036854775807,
        "seq":9223372036854775807,"width":400000001,"height":1080,"fps":1000000,
        "clips":[{"id":"c1","src":"a.mp4","in":0,"out":5,"volume":1,"speed":1e-320,
                  "escena":{"tipo":"marco","desde":-4,"hasta":1e300}},
                 {"id":"c2","src":"a.mp4","in":-3,"out":1e12,"volume":-1,"speed":99,
                  "zoom":{"from":0,"to":1e308,"x":-1,"y":2,"puntos":[{"t":5,"z":9,"x":0,"y":0},{"t":-1,"z":1,"x":3,"y":0}]},
                  "rampa":{"de":0,"a":1e308},"trans":{"type":"fade","duration":1e9}}],
        "texts":[{"id":"t1","text":"hola","start":5,"end":2,"size":1000000}],
        "effects":[{"id":"e1","type":"blur","start":0,"end":1,"rect":{"x":0.5,"y":-0.0,"w":1e12,"h":0}}],
        "overlays":[{"id":"o1","src":"b.png","start":-1,"in":0,"out":1,"rect":{"x":2,"y":2,"w":1,"h":1},
                     "opacity":-0.0,"volume":1e308}],
        "tracks":[{"id":"V1","kind":"video","name":"Video","volume":1},
                  {"id":"A1","kind":"audio","name":"Sonido","role":"clips","volume":1}]})"));
    auto p = store.Load(id);
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->width, 3840);
    EXPECT_EQ(p->height, 1080);
    EXPECT_EQ(p->fps, 120);
    // One more save on the largest int64 would overflow, so rev and seq are kept far enough below
    // it to go on counting.
    EXPECT_LT(p->rev, int64_t(1) << 60);
    EXPECT_LT(p->seq, int64_t(1) << 60);
    const Clip &a = p->clips[0], &b = p->clips[1];
    EXPECT_EQ(a.speed, 0.25);
    // The speed is raised to the minimum of 0.25, so 5 s of source last 20 s.
    EXPECT_EQ(a.Dur(), 20);
    EXPECT_EQ(a.escena->desde, 0);
    EXPECT_LE(a.escena->hasta, 24 * 3600);
    EXPECT_EQ(b.in, 0);
    EXPECT_EQ(b.out, 24 * 3600);
    EXPECT_EQ(b.volume, 0);
    EXPECT_EQ(b.speed, 4);
    EXPECT_EQ(b.zoom->from, 1);
    EXPECT_EQ(b.zoom->to, 4);
    EXPECT_EQ(b.zoom->x, 0);
    EXPECT_EQ(b.zoom->y, 1);
    ASSERT_EQ(b.zoom->puntos.size(), 2u);
    // The point at t = -1 is moved to 0 and comes first, with its x of 3 cut to 1. The one at 5
    // comes second, with its z of 9 cut to 4.
    EXPECT_EQ(b.zoom->puntos[0].t, 0);  // in time order
    EXPECT_EQ(b.zoom->puntos[0].x, 1);
    EXPECT_EQ(b.zoom->puntos[1].z, 4);
    EXPECT_EQ(b.rampa->de, 0.25);
    EXPECT_EQ(b.rampa->a, 4);
    EXPECT_EQ(b.trans->duration, 3);
    // The text ended at 2 but started at 5; the end is raised to the start, and the start is kept.
    EXPECT_EQ(p->texts[0].end, 5);
    EXPECT_EQ(p->texts[0].size, 220);
    const Rect& r = p->effects[0].rect;
    // The width is cut to what is left of the frame from x = 0.5, and a height of 0 becomes the
    // smallest allowed, 0.005.
    EXPECT_EQ(r.w, 0.5);
    EXPECT_EQ(r.h, 0.005);
    const Overlay& o = p->overlays[0];
    EXPECT_EQ(o.start, 0);
    EXPECT_GE(o.rect.w, 0.005);
    // A rectangle that began outside the frame has to end up inside it and still have a size.
    EXPECT_LE(o.rect.x + o.rect.w, 1);
    EXPECT_EQ(o.opacity, 0);
    EXPECT_EQ(o.volume, 4);

    // The list shows it with a length it can write, beside a sound project.
    create();
    auto list = store.List();
    ASSERT_EQ(list.size(), 2u);
    // Kept as written, a speed of 1e-320 would make the clip's length infinite, which JSON cannot
    // express, and one such project would spoil the whole list.
    EXPECT_TRUE(marshal(list)) << "the list cannot be written";
    for (const auto& s : list) {
        if (s.id == id) {
            EXPECT_EQ(s.duration, p->seqLength());
        }
    }
}

TEST_F(ProjectStore, HistoryFileIsWhatTheJsonWriterWrites) {
    Project p = create();
    // The quotes and the <&> in the names are there to exercise the escaping of text in the
    // history file.
    for (int i = 0; i < 3; i++) ASSERT_TRUE(store.ApplyOps(ctx, p.id, addTrack(Sprintf("«%d» <&>", i)), 0, "Claude"));
    ASSERT_TRUE(store.travel(p.id, "tú", true));
    ASSERT_TRUE(store.travel(p.id, "tú", true));
    ASSERT_TRUE(store.travel(p.id, "tú", false));
    // Entries are moved as text; the file is still exactly the writer's form.
    std::string text = bytes(store.histPath(p.id));
    projectHistory h = store.loadHist(p.id);
    // Three batches give three undo steps; two undos and one redo leave two there and one in redo.
    ASSERT_EQ(h.undo.size(), 2u);
    ASSERT_EQ(h.redo.size(), 1u);
    // Reading the history and writing it whole must give the same bytes, so the shortcut of moving
    // entries as text leaves no trace in the file.
    EXPECT_EQ(*encodeJsonFile(toJson(h)), text);
    EXPECT_EQ(h.redo.back().label, "agregar una pista (Claude)");
    auto info = store.History(p.id);
    EXPECT_EQ(info.undo, 2);
    EXPECT_EQ(info.redo, 1);
    EXPECT_EQ(info.undoLabel, "agregar una pista (Claude)");
    // A file written by the generic writer is carried on unchanged by a batch.
    ASSERT_TRUE(store.saveHist(p.id, h));
    ASSERT_TRUE(store.ApplyOps(ctx, p.id, addTrack("otra"), 0, "tú"));
    h = store.loadHist(p.id);
    // The two steps left plus the new one; the batch also empties redo.
    EXPECT_EQ(h.undo.size(), 3u);
    EXPECT_TRUE(h.redo.empty());
    EXPECT_EQ(*encodeJsonFile(toJson(h)), bytes(store.histPath(p.id)));
}

TEST_F(ProjectStore, UnreadableHistoryCountsAsEmpty) {
    Project p = create();
    ASSERT_TRUE(store.ApplyOps(ctx, p.id, addTrack("uno"), 0, "tú"));
    std::string good = bytes(store.histPath(p.id));
    // Each text is broken in its own way, from a missing last brace to an entry that is no object.
    // The whole history then counts as empty, without keeping the steps that could still be read.
    std::vector<std::string> broken = {
        good.substr(0, good.size() - 1),  // cut short
        good + "x",                       // trailing garbage
        R"({"undo":[{"label":tru}]})",    // bad literal
        R"({"undo":[{"label":"a)"
        "\xff"
        R"("}]})",                        // not UTF-8
        R"({"undo":[1]})",                // an entry that is no object
        R"({"undo":{"label":"a"}})",      // not a list
        R"({"undo":[{"label":"a\q"}]})",  // bad escape
        R"({"undo":[{"n":01}]})",         // bad number
        "",
    };
    for (const auto& text : broken) {
        ASSERT_TRUE(writeFileAtomic(store.histPath(p.id), text));
        auto info = store.History(p.id);
        EXPECT_EQ(info.undo, 0) << text;
        auto r = store.travel(p.id, "tú", true);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "no hay nada que deshacer") << text;
    }
    // The next batch starts the history afresh.
    ASSERT_TRUE(store.ApplyOps(ctx, p.id, addTrack("dos"), 0, "tú"));
    // The empty text was the last one written, so the single step comes from this batch.
    // Unreadable history does not stop the project from being edited.
    EXPECT_EQ(store.History(p.id).undo, 1);
    // Keys of other shapes are read past; an entry whose fields have the wrong
    // types is a damaged step.
    ASSERT_TRUE(writeFileAtomic(
        store.histPath(p.id), R"({"otro":{"a":[1,2.5e-3,-0,true,null,"\u00e9\n"]},"UNDO":[{"label":5}],"redo":null})"));
    // "UNDO" is taken as the undo list, so letter case does not matter in keys, and the unknown
    // key is passed over. The entry counts as a step although its label is a number; the label
    // reads as empty.
    EXPECT_EQ(store.History(p.id).undo, 1);
    EXPECT_EQ(store.History(p.id).undoLabel, "");
    auto r = store.travel(p.id, "tú", true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "el historial de este proyecto está dañado");
    // As with a step of another project, the failed undo removes the damaged entry.
    EXPECT_EQ(store.History(p.id).undo, 0);
}
