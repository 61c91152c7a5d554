// What a careless or hostile hand leaves in the work folder, met by the real
// desktop program over loopback: links planted where the studio writes or
// serves, media folders that lead outside, and names or files that the
// import must keep usable.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>

#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/workspace.h"
#include "project/projects.h"
#include "requests/requests.h"
#include "support/media.h"
#include "support/procs.h"
#include "support/programa.h"

using namespace studio;
using namespace studio::testing;

namespace {

// A body that does not parse gives a default Json instead of dereferencing an empty result, so the
// callers look at the status or the size before they trust a field.
Json json(const testsupport::HttpAnswer& a) {
    auto j = parseJson(a.body);
    return j ? *j : Json();
}

// The names of the files of a folder (links included).
std::vector<std::string> names(const std::string& dir) {
    // A folder that cannot be opened gives the same empty list as one with nothing in it. Where a
    // test expects emptiness, it makes the folder with mkdirAll first, so that the empty list
    // means something.
    std::vector<std::string> out;
    auto list = ::opendir(dir.c_str());
    if (!list) return out;
    while (auto* e = ::readdir(list)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(list);
    // readdir promises no order. Sorted by bytes, the list can be compared with a literal one:
    // "otro (2).mp4" comes before "otro.mp4" because a space sorts below a dot.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// Both names that an import touches are taken by links to the same outside file: the partial one
// for victim.mp4 and the final one for otro.mp4. Opening either for writing would follow the link
// and overwrite "secreto".
TEST(Enlaces, AnImportNeverWritesThroughAPlantedLink) {
    TempApp t;
    std::string fuera = t.dir + "/fuera.mp4";
    ASSERT_TRUE(writeFile(fuera, "secreto"));
    std::string importados = t->WS.Folder("importados");
    // A link in the place of the partial file, and one in the place of the name.
    ASSERT_EQ(::symlink(fuera.c_str(), (importados + "/victim.mp4.part").c_str()), 0);
    ASSERT_EQ(::symlink(fuera.c_str(), (importados + "/otro.mp4").c_str()), 0);
    Programa prog(t);
    ASSERT_TRUE(prog.started());

    auto a = prog.form("/api/library/import", {{"victim.mp4", "nuevo"}, {"otro.mp4", "nuevo"}});
    ASSERT_EQ(a.status, 200) << a.body;
    Json items = json(a)["items"];
    ASSERT_EQ(items.size(), 2u);
    // Nothing is called victim.mp4 yet, but its partial name is taken, and that is enough to move
    // the whole import on to "(2)".
    EXPECT_EQ(items[0].value("path", ""), "Videos importados/victim (2).mp4");
    EXPECT_EQ(items[1].value("path", ""), "Videos importados/otro (2).mp4");
    EXPECT_EQ(readFile(fuera).value_or(""), "secreto");
    EXPECT_EQ(readFile(importados + "/victim (2).mp4").value_or(""), "nuevo");
    // The exact listing shows that both links are still in place, neither replaced nor deleted,
    // and that no partial file of the "(2)" names was left behind.
    EXPECT_EQ(names(importados), (std::vector<std::string>{"otro (2).mp4", "otro.mp4", "victim (2).mp4",
                                                           "victim.mp4.part"}));
    EXPECT_EQ(prog.stop(), 0);
}

// Here the media folders themselves are the links, so a path can look right inside the workspace
// and still end outside. Both ways in are tried: an import, refused in its own answer, and a
// download, refused later in its state.
TEST(Enlaces, MediaFoldersLeadingOutsideTakeNothing) {
    TempApp t;
    std::string video = makeTestVideo(t.dir, 1, 64, 48, {.fps = 5});
    // Audios and Videos importados replaced by links to folders outside.
    std::string fueraA = t.dir + "/fuera-audios", fueraV = t.dir + "/fuera-videos";
    ASSERT_TRUE(mkdirAll(fueraA));
    ASSERT_TRUE(mkdirAll(fueraV));
    for (auto [key, to] : {std::pair{"audios", fueraA}, std::pair{"importados", fueraV}}) {
        std::string folder = t->WS.Folder(key);
        // rmdir removes only an empty folder and symlink needs the name free, so the two calls
        // must come in this order, before the program starts.
        ASSERT_EQ(::rmdir(folder.c_str()), 0);
        ASSERT_EQ(::symlink(to.c_str(), folder.c_str()), 0);
    }
    t.sandbox.setEnv("BRENK_YTDLP_DIR", t.dir + "/yt");
    t.sandbox.setEnv("BRENK_YTDLP", makeScript(t.dir, "yt-dlp", R"(
shift
[ "$1" = "--version" ] && { echo 2026.12.06; exit 0; }
dir=""; prev=""
for a in "$@"; do [ "$prev" = "-P" ] && dir="$a"; prev="$a"; done
cp ')" + video + R"(' "$dir/Toma [t1].mp4"
echo "BRENKFILE $dir/Toma [t1].mp4"
)"));
    Programa prog(t);
    ASSERT_TRUE(prog.started());

    // Audios and Videos importados both lead outside, so the refusal does not depend on which of
    // them a .wav is sent to.
    auto a = prog.form("/api/library/import", {{"voz.wav", readFile(makeTestTone(t.dir, 0.3)).value_or("")}});
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(json(a).value("error", ""), kErrOutside);

    // The start is accepted with 200 even though the download will fail; its outcome has to be
    // read from the state afterwards.
    auto d = prog.api("POST", "/api/download/start", R"({"url":"https://videos.example/v"})");
    ASSERT_EQ(d.status, 200) << d.body;
    Json last;
    ASSERT_TRUE(waitUntil(
        [&] {
            // last lives outside the lambda, so the checks and the failure message below use the
            // same state that ended the wait.
            last = json(prog.api("GET", "/api/state"))["downloads"];
            return last.is_array() && last.size() == 1 && last[0].value("status", "") != "running";
        },
        30))
        << last.dump();
    EXPECT_EQ(last[0].value("status", ""), "error") << last.dump();
    EXPECT_EQ(last[0].value("error", ""), kErrOutside);
    EXPECT_EQ(last[0].value("output", ""), "");
    // Neither a finished file nor a partial one may remain on the far side of the links.
    EXPECT_EQ(names(fueraA), std::vector<std::string>{});
    EXPECT_EQ(names(fueraV), std::vector<std::string>{});
    EXPECT_EQ(prog.stop(), 0);
}

// A request's folder is served by name, so each name must end at a regular file really inside it.
// One plain file is asked for first, then names that reach something else through links, a folder
// or "..".
TEST(Enlaces, ARequestServesOnlyItsOwnRegularFiles) {
    TempApp t;
    NewRequestInput in;
    in.kind = "edicion";
    in.comment = "Cambia el cartel del fondo";
    // Created through the App in this process, so that the request and its folder exist before the
    // program starts on the same workspace.
    auto r = t->Requests->Create(Context::background(), in);
    ASSERT_TRUE(r) << r.error().text();
    std::string dir = t->Requests->dir(r->id);
    std::string fuera = t.dir + "/fuera";
    ASSERT_TRUE(mkdirAll(fuera));
    ASSERT_TRUE(writeFile(fuera + "/a.jpg", "ajeno"));
    ASSERT_TRUE(mkdirAll(dir + "/fotogramas"));
    ASSERT_TRUE(writeFile(dir + "/fotogramas/t_001.00.jpg", "propio"));
    // The settings file behind a frame's name, and a folder leading outside.
    ASSERT_EQ(::symlink((t.home + "/config.json").c_str(), (dir + "/fotogramas/t_000.00.jpg").c_str()), 0);
    ASSERT_EQ(::symlink(fuera.c_str(), (dir + "/fuera").c_str()), 0);
    Programa prog(t);
    ASSERT_TRUE(prog.started());
    // A link to a missing file would give 404 by itself. With config.json in place, the 404 for
    // t_000.00.jpg has to come from the refusal of the link.
    ASSERT_TRUE(fileExists(t.home + "/config.json"));

    std::string base = "/api/requests/" + r->id + "/file?name=";
    // The plain file proves the address and the id right, so the 404s below can be put down to the
    // names.
    auto own = prog.api("GET", base + "fotogramas/t_001.00.jpg");
    EXPECT_EQ(own.status, 200);
    EXPECT_EQ(own.body, "propio");
    // In order: a link in a frame's place, a file behind a linked folder, a folder instead of a
    // file, a path that leaves the request and comes back to the link, and a ".." that stays
    // inside but ends in the linked folder.
    for (std::string name : std::vector<std::string>{"fotogramas/t_000.00.jpg", "fuera/a.jpg", "fotogramas",
                             "../" + r->id + "/fotogramas/t_000.00.jpg", "fotogramas/../fuera/a.jpg"}) {
        SCOPED_TRACE(name);
        auto a = prog.api("GET", base + name);
        EXPECT_EQ(a.status, 404);
        // The status alone is not enough: the body of a refusal must not carry the outside file's
        // text either.
        EXPECT_EQ(a.body.find("ajeno"), std::string::npos);
        EXPECT_EQ(a.body.find("workspace"), std::string::npos);
    }
    EXPECT_TRUE(prog.answers());
    EXPECT_EQ(prog.stop(), 0);
}

// The stored name is cut to 80 runes with the extension kept whole, and is tidied or filled in
// when little of it is left. Real video bytes go under each name, so the kind must come out as
// video without a warning.
TEST(Enlaces, LongImportedNamesKeepTheirExtension) {
    TempApp t;
    std::string video = readFile(makeTestVideo(t.dir, 1, 64, 48, {.fps = 5})).value_or("");
    std::string largo = "Mi viaje a la montaña con toda la familia en verano, versión final editada.mp4";
    while (runeCount(largo) < 84) largo = "x" + largo;
    // The sentence has 78 runes and gets six x's. At 84, a plain cut at 80 would drop exactly
    // ".mp4"; the right cut keeps 76 runes of the stem and adds the four of the extension. Its
    // accented letters also make bytes and runes differ.
    ASSERT_EQ(runeCount(largo), 84u);
    Programa prog(t);
    ASSERT_TRUE(prog.started());

    struct Case {
        std::string sent, stored;
    } cases[] = {
        {largo, truncateRunes(largo, 76) + ".mp4"},
        {".mp4", "archivo.mp4"},
        {" ..Corto. .MP4", "Corto.MP4"},
        {std::string(300, 'z') + ".mp4", std::string(76, 'z') + ".mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        auto a = prog.form("/api/library/import", {{c.sent, video}});
        ASSERT_EQ(a.status, 200) << a.body;
        Json it = json(a)["items"][0];
        EXPECT_EQ(it.value("name", ""), c.stored);
        EXPECT_EQ(it.value("kind", ""), "video");
        EXPECT_FALSE(it.contains("aviso")) << it.dump();
    }
    // All of them in the Library.
    Json lib = json(prog.api("GET", "/api/library?folder=importados"))["items"];
    std::vector<std::string> listed;
    for (const auto& it : lib) listed.push_back(it.value("name", ""));
    // Both lists are sorted because the order in which the Library lists files is not what is
    // checked here.
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> want;
    for (const auto& c : cases) want.push_back(c.stored);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listed, want);
    EXPECT_EQ(prog.stop(), 0);
}

// The import accepts a damaged file and warns about it; it is the project that refuses to use it.
// Both give the same sentence.
TEST(Enlaces, AFileFfprobeCannotReadIsToldAsNotPlayable) {
    TempApp t;
    std::string video = readFile(makeTestVideo(t.dir, 2, 64, 48, {.fps = 5})).value_or("");
    // Guards the setup: an empty or tiny read would make the half below say nothing about a
    // truncated video.
    ASSERT_GT(video.size(), 1000u);
    std::string cortado = video.substr(0, video.size() / 2);
    auto p = t->Projects->Create(Context::background(), "Uno", {}, "tú");
    ASSERT_TRUE(p) << p.error().text();
    Programa prog(t);
    ASSERT_TRUE(prog.started());

    const std::string aviso =
        "roto.mp4 no se puede reproducir: está dañado o incompleto, o no es un video, audio o imagen";
    // The broken and the good file travel in one form, which shows that the warning belongs to its
    // item and does not fail the rest of the batch.
    auto a = prog.form("/api/library/import", {{"roto.mp4", cortado}, {"bueno.mp4", video}});
    ASSERT_EQ(a.status, 200) << a.body;
    Json items = json(a)["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].value("aviso", ""), aviso);
    EXPECT_FALSE(items[1].contains("aviso")) << items[1].dump();

    auto add = prog.api("POST", "/api/projects/" + p->id + "/ops",
                        R"({"ops":[{"op":"add_clip","src":"Videos importados/roto.mp4"}]})");
    EXPECT_EQ(add.status, 400);
    // The refusal puts the operation's place, counted from 1, and its name before the import's own
    // sentence.
    EXPECT_EQ(json(add).value("error", ""), "operación 1 (add_clip): " + aviso);
    EXPECT_EQ(prog.stop(), 0);
}
