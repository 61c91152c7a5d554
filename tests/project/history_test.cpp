// The history file when two programs edit one project, and when it changes
// behind the store's back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "project/projects.h"
#include "support/tempapp.h"

using namespace studio;
using studio::testing::TempApp;

namespace {

// A missing file gives a text no JSON file can equal, so a comparison fails and shows the reason
// instead of matching an empty file.
std::string bytes(const std::string& path) {
    return readFile(path).value_or("<missing>");
}

// A batch of one operation, so that one call to ApplyOps makes exactly one step in the history.
// The track's name later tells which batch a project state belongs to.
std::vector<Op> addTrack(std::string_view name) {
    Op o;
    o.op = "add_track";
    o.type = "audio";
    o.name = std::string(name);
    return {o};
}

// The name of the newest track the batches added.
std::string lastTrack(const Project& p) {
    // The two tracks with standard names are passed over, and the last of the rest wins, which
    // counts on tracks being kept in the order they were added. The result is empty when there is
    // none.
    std::string last;
    for (const auto& t : p.tracks) {
        if (t.kind == "audio" && t.name != "Audio" && t.name != "Audio de clips") last = t.name;
    }
    return last;
}

// One step as a single writer records it.
struct Step {
    std::string label, by, project;  // project: the file's text before the batch
};

// The history on disk holds exactly these steps, in the writer's own form.
void expectHistory(Projects& store, const std::string& id, const std::vector<Step>& undo, const std::vector<Step>& redo,
                   const std::string& when) {
    std::string text = bytes(store.histPath(id));
    projectHistory h = store.loadHist(id);
    // Reading the file and writing it again must give the same bytes. This catches a writer that
    // pastes steps together with other spacing than the full encoder would use.
    ASSERT_EQ(*encodeJsonFile(toJson(h)), text) << when;
    auto same = [&](const std::vector<histEntry>& got, const std::vector<Step>& want, const char* list) {
        // Inside a lambda this leaves the lambda alone: the loop is spared from reading past a
        // short list, and the checks after it still run.
        ASSERT_EQ(got.size(), want.size()) << list << " " << when;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].label, want[i].label) << list << i << " " << when;
            EXPECT_EQ(got[i].by, want[i].by) << list << i << " " << when;
            // A step keeps the whole project, not a difference. Encoded again, it has to match the
            // project file byte for byte as it was before the batch.
            EXPECT_EQ(*encodeJsonFile(got[i].project.value), want[i].project) << list << i << " " << when;
        }
    };
    same(h.undo, undo, "undo");
    same(h.redo, redo, "redo");
    HistoryInfo info = store.History(id);
    EXPECT_EQ(info.undo, int64_t(undo.size())) << when;
    EXPECT_EQ(info.redo, int64_t(redo.size())) << when;
    // The summary names the newest step, at the back of the list, since that is the one the next
    // undo or redo would take.
    EXPECT_EQ(info.undoLabel, undo.empty() ? "" : undo.back().label) << when;
    EXPECT_EQ(info.redoLabel, redo.empty() ? "" : redo.back().label) << when;
}

}  // namespace

TEST(History, TwoProgramsTakingTurnsKeepTheSingleWriterHistory) {
    TempApp gui("gui");
    auto made = NewApp("cli");
    ASSERT_TRUE(made) << made.error().text();
    std::unique_ptr<App> cli = std::move(*made);
    // The second application has to open the same folder as the first; otherwise the two stores
    // would write separate files and the test would prove nothing.
    ASSERT_EQ(cli->WS.Root, gui->WS.Root);
    Projects* stores[2] = {gui->Projects.get(), cli->Projects.get()};
    const char* authors[2] = {"tú", "Claude"};
    Context ctx = Context::background();

    auto p = stores[0]->Create(ctx, "Turnos", {}, "tú");
    ASSERT_TRUE(p);
    const std::string id = p->id, file = stores[0]->path(id);
    std::vector<Step> undo, redo;
    for (int i = 0; i < 200; i++) {
        int k = i % 2;
        // The text is read before the batch, because that is the state the new step has to hold.
        std::string before = bytes(file);
        ASSERT_TRUE(stores[k]->ApplyOps(ctx, id, addTrack(Sprintf("P%d", i)), 0, authors[k])) << i;
        // The second author's name is added to the label in brackets, while the first one's steps
        // carry the bare label.
        undo.push_back({k == 0 ? "agregar una pista" : "agregar una pista (Claude)", authors[k], before});
        // Once the limit is passed the oldest step drops out at the front, so after 200 batches
        // just the last kHistoryMax can be undone.
        if (undo.size() > kHistoryMax) undo.erase(undo.begin());
        // Each program sees the other's step at once, in the file and in the summary.
        if (i % 25 == 24 || i < 3) expectHistory(*stores[1 - k], id, undo, redo, Sprintf("batch %d", i));
    }
    expectHistory(*stores[0], id, undo, redo, "after the batches");

    // Every step can be undone, turn by turn, back to the oldest one kept.
    for (int j = 0; j < int(kHistoryMax); j++) {
        int k = j % 2;
        std::string before = bytes(file);
        auto t = stores[k]->travel(id, authors[k], true);
        ASSERT_TRUE(t) << j << ": " << t.error().text();
        EXPECT_EQ(t->label, undo.back().label);
        // The first undo takes P199 away and leaves P198 as the newest track, the next leaves
        // P197, and so on down.
        EXPECT_EQ(lastTrack(t->project), Sprintf("P%d", 198 - j)) << j;
        // The step moves to the other list with its label and its first author, even when the
        // other program undoes it. Its project becomes the state just left, so that a redo can
        // return there.
        redo.push_back({undo.back().label, undo.back().by, before});
        undo.pop_back();
        if (j % 10 == 9) expectHistory(*stores[1 - k], id, undo, redo, Sprintf("undo %d", j));
    }
    auto none = stores[1]->travel(id, "Claude", true);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "no hay nada que deshacer");
    // Forty undos from P199 end at P159, as far back as the limit reaches. The refused undo before
    // this has changed nothing.
    EXPECT_EQ(lastTrack(*stores[0]->Load(id)), "P159");

    // And redone, back to the last batch.
    for (int j = 0; j < int(kHistoryMax); j++) {
        // The turns are swapped against the undo loop, so a redo is often made by the program that
        // did not make the batch.
        int k = (j + 1) % 2;
        std::string before = bytes(file);
        auto t = stores[k]->travel(id, authors[k], false);
        ASSERT_TRUE(t) << j << ": " << t.error().text();
        EXPECT_EQ(t->label, redo.back().label);
        undo.push_back({redo.back().label, redo.back().by, before});
        redo.pop_back();
    }
    expectHistory(*stores[1], id, undo, redo, "after the redos");
    EXPECT_EQ(lastTrack(*stores[0]->Load(id)), "P199");
    // Undo and redo count as new revisions and do not bring an old number back: 1 from the
    // creation, 200 batches, 40 undos and 40 redos make 281.
    EXPECT_EQ(stores[1]->Load(id)->rev, 281);
}

TEST(History, AFileChangedBehindTheStoresBackIsReadAfresh) {
    // The other program replaces the file; a hand edit writes into it.
    struct Case {
        const char* name;
        bool inPlace;
    };
    for (Case c : {Case{"replaced", false}, Case{"written in place", true}}) {
        TempApp app;
        Projects& store = *app->Projects;
        Context ctx = Context::background();
        auto p = store.Create(ctx, "Demo", {}, "tú");
        ASSERT_TRUE(p);
        for (const char* name : {"uno", "dos", "tres"})
            ASSERT_TRUE(store.ApplyOps(ctx, p->id, addTrack(name), 0, "tú"));
        // This read comes before the file is changed, so whatever the store remembers of it is
        // already in place and would show up as an old answer below.
        ASSERT_EQ(store.History(p->id).undoLabel, "agregar una pista");

        // The same size, other words.
        auto change = [&](const std::string& path, const std::string& from, const std::string& to) {
            std::string text = bytes(path);
            // Equal sizes take away the easy sign of a change, so the store cannot notice it from
            // the length of the file.
            ASSERT_EQ(from.size(), to.size());
            for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
            if (!c.inPlace) {
                ASSERT_TRUE(writeFileAtomic(path, text));
                return;
            }
            // Past the clock's step, so the times the file carries move on.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Opened without truncating, so the same file keeps its identity and its length while
            // its bytes change.
            int fd = ::open(path.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), ssize_t(text.size()));
            ::close(fd);
        };
        std::string hist = store.histPath(p->id);
        size_t size = bytes(hist).size();
        change(hist, "agregar una pista", "AGREGAR UNA PISTA");
        ASSERT_EQ(bytes(hist).size(), size);
        EXPECT_EQ(store.History(p->id).undoLabel, "AGREGAR UNA PISTA") << c.name;

        // The quotes are part of the searched text, so the whole value is matched and a longer
        // word that contains it is left alone.
        change(store.path(p->id), "\"Demo\"", "\"Omed\"");
        auto loaded = store.Load(p->id);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->name, "Omed") << c.name;

        // The next batch keeps the changed steps and records the changed project.
        ASSERT_TRUE(store.ApplyOps(ctx, p->id, addTrack("cuatro"), 0, "Claude"));
        projectHistory h = store.loadHist(p->id);
        ASSERT_EQ(h.undo.size(), 4u) << c.name;
        for (int i = 0; i < 3; i++) EXPECT_EQ(h.undo[i].label, "AGREGAR UNA PISTA") << c.name << i;
        // The new step keeps the usual small letters, so the batch was added to the list found on
        // disk and did not rebuild the older labels.
        EXPECT_EQ(h.undo[3].label, "agregar una pista (Claude)");
        // The recorded project has the name from the hand edit, so the batch started from the file
        // as it is and not from a remembered copy.
        EXPECT_EQ(h.undo[3].project.value["name"], "Omed") << c.name;
        EXPECT_EQ(*encodeJsonFile(toJson(h)), bytes(hist)) << c.name;
        auto back = store.travel(p->id, "tú", true);
        ASSERT_TRUE(back) << back.error().text();
        // Undoing the batch takes away its track alone: the name changed by hand stays, and the
        // newest track is again the one added before the edit.
        EXPECT_EQ(back->project.name, "Omed");
        EXPECT_EQ(lastTrack(back->project), "tres");
    }
}

TEST(History, EntriesOfAnotherLayoutAreCarriedAsTheyAre) {
    TempApp app;
    Projects& store = *app->Projects;
    Context ctx = Context::background();
    auto p = store.Create(ctx, "Demo", {}, "tú");
    ASSERT_TRUE(p);
    for (const char* name : {"uno", "dos"}) ASSERT_TRUE(store.ApplyOps(ctx, p->id, addTrack(name), 0, "tú"));
    // Written by another program on one line, the entries apart.
    projectHistory h = store.loadHist(p->id);
    ASSERT_EQ(h.undo.size(), 2u);
    // The entries are kept as one-line texts, to be looked for letter by letter after the store
    // has written the file.
    std::string one = *marshal(h.undo[0]), two = *marshal(h.undo[1]);
    ASSERT_TRUE(writeFileAtomic(store.histPath(p->id), "{\"undo\":[" + one + " , " + two + "],\"redo\":[]}"));
    ASSERT_TRUE(store.ApplyOps(ctx, p->id, addTrack("tres"), 0, "Claude"));
    std::string text = bytes(store.histPath(p->id));
    std::string head = "{\n  \"undo\": [\n    ";
    // Old entries go into the new file with their own bytes, on one line as they came; just the
    // brackets and separators around them take the store's layout. The new step after them is
    // written indented.
    EXPECT_EQ(text.substr(0, head.size() + one.size()), head + one);
    EXPECT_NE(text.find(one + ",\n    " + two + ",\n    {\n      \"label\": \"agregar una pista (Claude)\""),
              std::string::npos);
    h = store.loadHist(p->id);
    ASSERT_EQ(h.undo.size(), 3u);
    EXPECT_TRUE(h.redo.empty());
    EXPECT_EQ(lastTrack(*store.Load(p->id)), "tres");
    // The mixed file must also work as a history: undoing takes the newest step and leads back to
    // the state with "dos" as the last track.
    auto back = store.travel(p->id, "tú", true);
    ASSERT_TRUE(back);
    EXPECT_EQ(lastTrack(back->project), "dos");
}
