// The project payload and the project list as the window reads them: the
// payload's own keys sorted, and every record inside in its declared field
// order, as the files on disk have them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/json.h"
#include "server/project_api.h"

using namespace studio;

namespace {

std::vector<std::string> keysOf(const Json& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) out.push_back(k);
    return out;
}

std::string text(const Json& j) {
    return encodeJson(j).value_or("?");
}

// The value as the record T writes it: its fields in declared order.
template <class T>
std::string asRecord(const Json& j) {
    T v;
    EXPECT_TRUE(fromJson(j, v));
    return text(toJson(v));
}

}  // namespace

TEST(PayloadOrder, RecordsKeepTheirFieldOrderAndThePayloadItsSortedKeys) {
    testsupport::ProjectApi f;
    auto c = f.api("POST", "/api/projects", R"({"name":"Orden"})");
    ASSERT_EQ(c.status, 200) << c.body;
    std::string id = testsupport::ProjectApi::json(c).value("id", "");
    auto ops = f.api("POST", "/api/projects/" + id + "/ops",
                     R"({"ops":[{"op":"add_marker","t":0,"text":"uno"},)"
                     R"({"op":"add_track","type":"audio","name":"Música"}]})");
    ASSERT_EQ(ops.status, 200) << ops.body;
    auto undo = f.api("POST", "/api/projects/" + id + "/undo");
    ASSERT_EQ(undo.status, 200) << undo.body;
    auto redo = f.api("POST", "/api/projects/" + id + "/redo");
    ASSERT_EQ(redo.status, 200) << redo.body;

    for (const auto& a : {ops, redo, f.api("GET", "/api/projects/" + id)}) {
        Json payload = testsupport::ProjectApi::json(a);
        std::vector<std::string> keys = keysOf(payload), sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(keys, sorted);
        EXPECT_EQ(text(payload["project"]), asRecord<Project>(payload["project"]));
        EXPECT_EQ(text(payload["history"]), asRecord<HistoryInfo>(payload["history"]));
    }
    EXPECT_EQ(keysOf(testsupport::ProjectApi::json(undo)),
              (std::vector<std::string>{"componentes", "duration", "estilo", "history", "label", "layers", "modoSubtitulos",
                                        "project", "render"}));

    Json list = testsupport::ProjectApi::json(f.api("GET", "/api/projects"));
    ASSERT_EQ(list["projects"].size(), 1u);
    EXPECT_EQ(text(list["projects"][0]), asRecord<ProjectSummary>(list["projects"][0]));
}
