// Two programs editing one project at once, as the desktop program and the
// console tool do: no batch and no undo step may be lost.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "base/files.h"
#include "base/gofmt.h"
#include "project/projects.h"
#include "support/tempapp.h"

using namespace studio;
using studio::testing::TempApp;

namespace {

constexpr int kBatches = 200;

// The body of one child process: its own settings store and App on the same
// folders, kBatches batches with rev 0, every returned rev written to revsFile.
int editor(int who, const std::string& id, const std::string& ws, const std::string& revsFile) {
    auto store = OpenStore(AppDataDir());
    if (!store) return 2;
    (*store)->UpdateConfig([&](Config& c) { c.Workspace = ws; });
    auto app = NewAppWithStore(*store, "cli");
    if (!app) return 3;
    std::ofstream out(revsFile);
    for (int i = 0; i < kBatches; i++) {
        Op o;
        o.op = "add_track";
        o.type = "audio";
        o.name = Sprintf("p%d-%d", who, i);
        auto r = (*app)->Projects->ApplyOps(Context::background(), id, {o}, 0, who == 0 ? "tú" : "Claude");
        if (!r) {
            out << "error " << r.error().text() << "\n";
            return 4;
        }
        out << r->rev << "\n";
    }
    return 0;
}

}  // namespace

TEST(Processes, TwoProgramsLoseNoBatch) {
    TempApp app;
    auto made = app->Projects->Create(Context::background(), "Compartido", {}, "tú");
    ASSERT_TRUE(made) << made.error().text();
    const std::string id = made->id;

    std::vector<pid_t> kids;
    for (int who = 0; who < 2; who++) {
        std::string revs = app.dir + Sprintf("/revs-%d.txt", who);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) ::_exit(editor(who, id, app.ws, revs));
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    // Every rev handed out is distinct, and together they are 2..2N+1.
    std::set<int64_t> revs;
    for (int who = 0; who < 2; who++) {
        std::ifstream in(app.dir + Sprintf("/revs-%d.txt", who));
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            ASSERT_FALSE(line.starts_with("error")) << line;
            EXPECT_TRUE(revs.insert(std::stoll(line)).second) << "rev " << line << " twice";
            n++;
        }
        EXPECT_EQ(n, kBatches);
    }
    ASSERT_EQ(revs.size(), size_t(2 * kBatches));
    EXPECT_EQ(*revs.begin(), 2);
    EXPECT_EQ(*revs.rbegin(), 2 * kBatches + 1);

    // Every batch's track is in the final file.
    auto p = app->Projects->Load(id);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->rev, 2 * kBatches + 1);
    std::set<std::string> names;
    for (const auto& t : p->tracks) names.insert(t.name);
    for (int who = 0; who < 2; who++) {
        for (int i = 0; i < kBatches; i++) EXPECT_TRUE(names.contains(Sprintf("p%d-%d", who, i))) << who << " " << i;
    }

    // No undo step was lost: the 40 steps are the states just before the last 40 saves.
    projectHistory h = app->Projects->loadHist(id);
    ASSERT_EQ(h.undo.size(), kHistoryMax);
    for (size_t k = 0; k < h.undo.size(); k++) {
        EXPECT_EQ(h.undo[k].project.value["rev"].get<int64_t>(), p->rev - int64_t(kHistoryMax) + int64_t(k)) << k;
    }
}
