// The project routes against what a careless or hostile hand leaves in the
// work folder or sends: planted links, projects that are not there, names
// and batches far beyond any real one.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/app.h"
#include "base/files.h"
#include "base/json.h"
#include "base/utf8.h"
#include "server/project_api.h"
#include "support/media.h"

using namespace studio;

namespace {

// The tests share one pattern: something is planted on disk or sent, a route is asked, and then
// both the answer and what lies outside are checked. outside gives a path in the test's own
// directory, where the foreign files are kept.
struct Fixture : testsupport::ProjectApi {
    std::string outside(const std::string& name) { return app.dir + "/" + name; }
};

// A valid batch of one operation, so when it is refused the cause is what was planted and not the
// body.
const std::string kMarker = R"({"ops":[{"op":"add_marker","t":0}]})";

}  // namespace

TEST(PlantedFiles, ALinkedProjectFileIsNeitherListedNorServed) {
    Fixture f;
    std::string own = f.create("Propio");
    std::string foreign = f.outside("ajeno.json");
    // The content is a well-formed project, so it is the link that keeps it out of the list, not a
    // parse error.
    ASSERT_TRUE(writeFile(foreign, R"({"id":"ajeno","name":"Secreto","rev":1,"clips":[]})"));
    std::string link = f.app->Projects->path("ajeno");
    ASSERT_EQ(::symlink(foreign.c_str(), link.c_str()), 0);

    auto list = Fixture::json(f.api("GET", "/api/projects"));
    // The linked file is passed over without spoiling the listing: the real project still comes.
    ASSERT_EQ(list["projects"].size(), 1u) << list.dump();
    EXPECT_EQ(list["projects"][0].value("id", ""), own);

    EXPECT_EQ(f.api("GET", "/api/projects/ajeno").status, 404);
    EXPECT_EQ(f.api("POST", "/api/projects/ajeno/ops", kMarker).status, 400);
    // Unchanged bytes show that the refused operation did not write through the link either.
    EXPECT_EQ(readFile(foreign).value_or(""), R"({"id":"ajeno","name":"Secreto","rev":1,"clips":[]})");
}

// A playlist under a video's name that names a video outside the work
// folder: not accepted as a clip, and no frame of the outside video served.
TEST(PlantedFiles, APlaylistUnderAVideoNameIsNoClipAndGivesNoFrame) {
    Fixture f;
    std::string secret = f.outside("privado.ts");
    // A real, playable video of one second, so following the playlist would give a frame.
    ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:d=1", "-c:v", "mpeg2video", secret}));
    std::string dir = f.app->WS.Folder("importados");
    ASSERT_TRUE(mkdirAll(dir));
    ASSERT_TRUE(writeFile(dir + "/hls.mp4",
                          "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile://" + secret + "\n#EXT-X-ENDLIST\n"));
    std::string src = *f.app->WS.Rel(dir + "/hls.mp4");

    std::string id = f.create();
    auto add =
        f.api("POST", "/api/projects/" + id + "/ops", Json{{"ops", {{{"op", "add_clip"}, {"src", src}}}}}.dump());
    // The refusal goes by the file's content, not its extension, and names the format found.
    EXPECT_EQ(add.status, 400);
    EXPECT_NE(Fixture::json(add).value("error", "").find("hls.mp4 no se puede usar: su contenido es de formato hls"),
              std::string::npos)
        << add.body;

    // A project file edited by hand to name it anyway.
    {
        // Saving directly goes round the check that add_clip makes. The lock lives in this block,
        // so it is released before the frame is asked for.
        auto held = f.app->Projects->LockProject(id);
        ASSERT_TRUE(held);
        Project p = *f.app->Projects->Load(id);
        Clip c;
        c.id = "c1";
        c.src = src;
        // The clip covers 0 to 1 s, so the frame asked for at 0.2 s falls inside it.
        c.out = 1;
        c.volume = 1;
        p.clips.push_back(c);
        ASSERT_TRUE(f.app->Projects->save(*held, p, "tú"));
    }
    auto frame = f.api("GET", "/api/projects/" + id + "/frame?t=0.2");
    EXPECT_EQ(frame.status, 400);
    EXPECT_NE(frame.header("Content-Type"), "image/jpeg");
}

TEST(PlantedFiles, ALinkedHistoryIsNotRead) {
    Fixture f;
    std::string id = f.create();
    // Leaves one step to undo; without it, a count of zero below would prove nothing.
    ASSERT_EQ(f.api("POST", "/api/projects/" + id + "/ops", kMarker).status, 200);
    // The history moved out and linked back in its place.
    std::string hist = f.app->Projects->histPath(id);
    std::string foreign = f.outside("historial-ajeno.json");
    // The history stays whole and valid, and is merely reached through a link, so an undo that
    // followed it would work.
    ASSERT_EQ(::rename(hist.c_str(), foreign.c_str()), 0);
    ASSERT_EQ(::symlink(foreign.c_str(), hist.c_str()), 0);
    std::string before = readFile(foreign).value_or("");

    Json pl = Fixture::json(f.api("GET", "/api/projects/" + id));
    // The default of -1 tells a missing count from a real zero.
    EXPECT_EQ(pl["history"].value("undo", -1), 0) << pl["history"].dump();
    auto undo = f.api("POST", "/api/projects/" + id + "/undo");
    EXPECT_EQ(undo.status, 400);
    EXPECT_EQ(Fixture::json(undo).value("error", ""), "no hay nada que deshacer");
    // The undo neither used the foreign history nor rewrote it.
    EXPECT_EQ(readFile(foreign).value_or(""), before);
}

TEST(PlantedFiles, ALinkInTheLockPlaceCreatesNothingOutside) {
    Fixture f;
    std::string id = f.create();
    std::string lock = f.app->Projects->lockPath(id);
    std::string target = f.outside("creado-fuera");
    ::unlink(lock.c_str());
    // symlink fails if the name is taken, so any lock file already there is removed first. The
    // target does not exist: opening the lock with creation through the link would make it.
    ASSERT_EQ(::symlink(target.c_str(), lock.c_str()), 0);

    auto a = f.api("POST", "/api/projects/" + id + "/ops", kMarker);
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_FALSE(fileExists(target));
    // A new project is at revision 1, so the marker was not applied without the lock.
    EXPECT_EQ(Fixture::json(f.api("GET", "/api/projects/" + id))["project"].value("rev", 0), 1);
}

// These three routes change a project, so each could create a lock file before finding that there
// is no project to lock.
TEST(PlantedFiles, AProjectThatIsNotThereLeavesNoLockFile) {
    Fixture f;
    for (std::string route : {"ops", "undo", "redo"}) {
        SCOPED_TRACE(route);
        // Undo and redo take no body.
        auto a = f.api("POST", "/api/projects/nohay/" + route, route == "ops" ? kMarker : "");
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(Fixture::json(a).value("error", ""), "proyecto no encontrado: nohay");
        EXPECT_FALSE(fileExists(f.app->Projects->lockPath("nohay")));
    }
}

// The limit counts letters, not bytes, and the leading spaces go before the cut: had they counted,
// just 78 letters would be left.
TEST(PlantedFiles, ACreatedNameIsCutToEightyLetters) {
    Fixture f;
    std::string longName;
    for (int i = 0; i < 100000; i++) longName += "ñ";
    std::string id = f.create("  " + longName);
    std::string name = Fixture::json(f.api("GET", "/api/projects/" + id))["project"].value("name", "");
    EXPECT_EQ(runeCount(name), 80u);
    // ñ takes two bytes in UTF-8, so 80 letters are 160 bytes and no letter is split.
    EXPECT_EQ(name, longName.substr(0, 160));
}

TEST(PlantedFiles, BatchesBeyondAnyRealOneAreRefusedBeforeDecoding) {
    Fixture f;
    std::string id = f.create();
    struct Case {
        std::string what, body, error;
    };
    std::string many = "{\"ops\":[";
    // The loop includes 10000, so it writes 10001 operations, one over the limit.
    for (size_t i = 0; i <= 10000; i++) many += std::string(i ? "," : "") + R"({"op":"add_marker","t":0})";
    many += "]}";
    std::string values = R"({"ops":[{"op":"add_marker","t":0,"extra":[)";
    // 2000001 zeros inside a single operation: the count of operations is fine, and the bound on
    // values has to catch it.
    for (int i = 0; i <= 2000000; i++) values += i ? ",0" : "0";
    values += "]}]}";
    // In the second case substr(6) drops the six characters of the opening brace and the quoted
    // key, and the same batch follows under a capital key. It gets the same refusal, so the
    // spelling does not avoid the limit.
    Case cases[] = {
        {"one operation too many", many,
         "un lote lleva a lo sumo 10000 operaciones y este trae 10001; pártelo en varios"},
        {"the key in another case", "{\"OPS\"" + many.substr(6),
         "un lote lleva a lo sumo 10000 operaciones y este trae 10001; pártelo en varios"},
        {"tiny values beyond the bound", values,
         "el lote trae demasiados datos (más de 2000000 valores); pártelo en varios"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = f.api("POST", "/api/projects/" + id + "/ops", c.body);
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(Fixture::json(a).value("error", ""), c.error);
    }
    // Nothing was applied, and an ordinary batch still is.
    auto ok = f.api("POST", "/api/projects/" + id + "/ops", kMarker);
    EXPECT_EQ(ok.status, 200) << ok.body;
    // From 1 to 2: the three refused batches did not move the revision.
    EXPECT_EQ(Fixture::json(ok)["project"].value("rev", 0), 2);
}
