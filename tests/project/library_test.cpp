// The media library on a work folder of its own, with media made by ffmpeg.
#include "project/library.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/digest.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/ffmpeg.h"
#include "core/jsonfile.h"
#include "sequence.h"

using namespace studio;
using namespace studio::testing;
namespace fs = std::filesystem;

namespace {

// Runs the library on real files in a temporary work folder and checks both what it returns and
// what is left on disk. Most tests make small media, call one operation and compare names,
// messages or folder contents. Where the number of ffmpeg or ffprobe runs matters, the program is
// replaced through setFF by a wrapper that logs its arguments, after the media has been made, so
// that the log holds only the library's own calls.
struct Lib : SequenceTest {
    // Bound to the app's own library when the fixture is built, which works because the base
    // class, and app with it, is built first.
    Library& lib = *app->Library;

    // Sets the time to the nanosecond, since both the cache and the thumbnail names depend on it.
    // A failed ASSERT here leaves only this helper, not the test that called it.
    void setMod(const std::string& rel, int64_t sec, long nsec = 0) {
        struct timespec ts[2] = {{sec, nsec}, {sec, nsec}};
        ASSERT_EQ(::utimensat(AT_FDCWD, abs(rel).c_str(), ts, 0), 0) << rel;
    }
    std::vector<std::string> names(const std::vector<MediaItem>& items) {
        std::vector<std::string> out;
        for (const auto& it : items) out.push_back(it.name);
        return out;
    }
    // Lists folders and hidden files too, so leftovers show up. A folder that cannot be opened
    // gives an empty list instead of an exception, and the sort is needed because the directory
    // order is unspecified.
    std::vector<std::string> filesIn(const std::string& dir) {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Returns the destination, relative to the work folder, so that the result can go straight
    // into a variable or another call.
    std::string copy(const std::string& from, const std::string& to) {
        fs::create_directories(fs::path(abs(to)).parent_path());
        fs::copy_file(abs(from), abs(to), fs::copy_options::overwrite_existing);
        return to;
    }
};

// A stream whose source breaks after a few bytes.
struct BreakingBuf : std::streambuf {
    int left = 3;
    char c = 'x';
    int_type underflow() override {
        // Serves three characters and throws on the fourth call. When the stream is read through
        // std::istream, the exception is caught there and by default shows only as the stream's
        // bad bit.
        if (left-- <= 0) throw std::runtime_error("se cortó la subida");
        // The buffer holds a single character, so each further one calls underflow again and the
        // count stays exact.
        setg(&c, &c, &c + 1);
        return traits_type::to_int_type(c);
    }
};

}  // namespace

TEST_F(Lib, ListFiltersAndSortsNewestFirst) {
    std::string a = video("a.mp4", 2);
    std::string b = image("b.png");
    std::string c = tone("c.wav", 1);
    // The Claude folder is missing from the general listing and shows only when asked for by its
    // key. The next four entries, a hidden file, a partial download, a text file and a folder with
    // a video's name, must not be listed at all.
    copy(a, "Proyectos Claude/d.mp4");
    copy(a, "Videos importados/.oculto.mp4");
    copy(a, "Videos importados/bajando.mp4.part");
    ASSERT_TRUE(writeFile(abs("Videos importados/notas.txt"), "hola"));
    ASSERT_TRUE(mkdirAll(abs("Videos importados/carpeta.mp4")));
    // The times follow neither the names nor the order of creation, so the expected order can only
    // come from the sort.
    setMod(a, 1000);
    setMod(b, 3000);
    setMod(c, 2000);

    auto all = lib.List(ctx, "");
    ASSERT_TRUE(all) << all.error().text();
    EXPECT_EQ(names(*all), (std::vector<std::string>{"b.png", "c.wav", "a.mp4"}));
    // The oldest file, hence the last. This refers into the first listing, so it must not be used
    // once `all` is assigned again below.
    const MediaItem& v = all->back();
    EXPECT_EQ(v.path, a);
    EXPECT_EQ(v.folder, "importados");
    EXPECT_EQ(v.kind, "video");
    EXPECT_NEAR(v.duration, 2, 0.05);
    EXPECT_EQ(v.width, 160);
    EXPECT_EQ(v.height, 90);
    EXPECT_FALSE(v.hasAudio);
    EXPECT_EQ(v.mod.unix(), 1000);
    EXPECT_TRUE((*all)[1].hasAudio);
    EXPECT_EQ((*all)[1].kind, "audio");
    EXPECT_EQ((*all)[0].folder, "imagenes");
    // The item as the window receives it.
    EXPECT_TRUE(
        hasPrefix(*marshal(v),
                  R"({"path":"Videos importados/a.mp4","folder":"importados","name":"a.mp4","kind":"video","size":)"))
        << *marshal(v);

    auto claude = lib.List(ctx, "claude");
    ASSERT_TRUE(claude);
    EXPECT_EQ(names(*claude), std::vector<std::string>{"d.mp4"});
    EXPECT_EQ(lib.List(ctx, "fotos").error().text(), "carpeta desconocida");

    // Equal times keep the order of the folder table, then of the names.
    copy(a, "Editados/z.mp4");
    copy(a, "Editados/y.mp4");
    copy(a, "Generados IA/x.mp4");
    for (const char* f : {"Editados/z.mp4", "Editados/y.mp4", "Generados IA/x.mp4"}) setMod(f, 5000);
    all = lib.List(ctx, "");
    ASSERT_TRUE(all);
    EXPECT_EQ(names(*all), (std::vector<std::string>{"x.mp4", "y.mp4", "z.mp4", "b.png", "c.wav", "a.mp4"}));
}

TEST_F(Lib, AWarmCacheStartsNoProbe) {
    std::string v = video("a.mp4", 2);
    image("b.png");
    // This first listing probes both files and fills the cache. The logging ffprobe is put in
    // place only afterwards, so any line in its log means the cache was not used.
    ASSERT_TRUE(lib.List(ctx, ""));
    auto cached = parseJson(bytes(lib.cachePath()));
    ASSERT_TRUE(cached) << "the listing writes the cache";
    // The entries are keyed by absolute path.
    ASSERT_TRUE(cached->contains(abs(v)));
    EXPECT_EQ((*cached)[abs(v)]["info"]["width"], 160);

    std::string log = app.dir + "/ffprobe.log";
    app->setFF({app->ff().ffmpeg, makeArgLogger(app.dir, "ffprobe-registro", testFFprobe(), log)});
    auto again = lib.List(ctx, "");
    ASSERT_TRUE(again);
    // Without this check an empty listing would also pass as one that started no probe.
    EXPECT_EQ(again->size(), 2u);
    EXPECT_EQ(readArgLog(log).size(), 0u);
    // Another process reads the same cache from the disk.
    Library other(*app.app);
    ASSERT_TRUE(other.List(ctx, ""));
    EXPECT_EQ(readArgLog(log).size(), 0u);

    // A new version of the file (same size, new time) is probed once more,
    // and its thumbnail gets a new name.
    auto facts = statFile(abs(v));
    ASSERT_TRUE(facts);
    // Taken before the time changes, since the name depends on it.
    std::string thumbBefore = lib.thumbPath(abs(v), facts->mod);
    setMod(v, 4000, 250);
    auto items = lib.List(ctx, "");
    ASSERT_TRUE(items);
    // One probe for two files: the changed video is read again and the picture still comes from
    // the cache.
    EXPECT_EQ(readArgLog(log).size(), 1u);
    EXPECT_NE(lib.thumbPath(abs(v), statFile(abs(v))->mod), thumbBefore);
    ASSERT_TRUE(lib.List(ctx, ""));
    // Still one: the new facts replaced the old entry, so the next listing finds them.
    EXPECT_EQ(readArgLog(log).size(), 1u);
}

TEST_F(Lib, InfoReadsTheCacheAndReportsProbeErrors) {
    std::string v = video("a.mp4", 2);
    auto i1 = lib.Info(ctx, abs(v));
    ASSERT_TRUE(i1) << i1.error().text();
    EXPECT_TRUE(i1->hasVideo);
    EXPECT_FALSE(fileExists(lib.cachePath())) << "Info alone does not write the cache";
    // With an ffprobe that does not exist any probe would fail, so a good answer can only come
    // from the cache.
    app->setFF({app->ff().ffmpeg, "/nada/ffprobe"});
    auto i2 = lib.Info(ctx, abs(v));
    ASSERT_TRUE(i2) << "served from the cache";
    EXPECT_EQ(i2->width, 160);

    auto missing = lib.Info(ctx, abs("Videos importados/no.mp4"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(kNotExist));
    // The real program goes back in, so that the next failure comes from the file's contents and
    // not from a missing ffprobe.
    app->setFF({app->ff().ffmpeg, testFFprobe()});
    ASSERT_TRUE(writeFile(abs("Videos importados/roto.mp4"), "no es un video"));
    auto broken = lib.Info(ctx, abs("Videos importados/roto.mp4"));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(hasPrefix(broken.error().text(), "ffprobe: ")) << broken.error().text();
    // Listed all the same, without probe facts.
    auto items = lib.List(ctx, "importados");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    // Searches by name because the files' times were not set here, so their order is not fixed. A
    // file that cannot be probed shows a duration of 0.
    for (const auto& it : *items) {
        if (it.name == "roto.mp4") {
            EXPECT_EQ(it.duration, 0);
        }
    }
}

TEST_F(Lib, Thumbnails) {
    std::string longV = video("largo.mp4", 10), shortV = video("corto.mp4", 1.5);
    std::string snd = tone("c.wav", 1);
    std::string log = app.dir + "/ffmpeg.log";
    // Logs each ffmpeg run with its arguments. The videos are already made, so only thumbnails are
    // counted.
    app->setFF({makeArgLogger(app.dir, "ffmpeg-registro", testFFmpeg(), log), app->ff().ffprobe});

    auto t = lib.Thumb(ctx, abs(longV));
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(fs::path(*t).parent_path().string(), app.ws + "/.brenk/miniaturas");
    // The name is 24 hexadecimal digits; how they are derived is checked in the test after this
    // one.
    EXPECT_TRUE(std::regex_match(fs::path(*t).filename().string(), std::regex("[0-9a-f]{24}\\.jpg")));
    // Probes the picture with the real tools directly, apart from the app's settings and the
    // library's cache.
    auto info = FF{testFFmpeg(), testFFprobe()}.Probe(ctx, *t);
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(info->width, 360);
    auto calls = readArgLog(log);
    ASSERT_EQ(calls.size(), 1u);
    // -ss takes the position to seek to as the next argument. For the 10 s video the frame is
    // taken at 1 s.
    auto ss = std::find(calls[0].begin(), calls[0].end(), "-ss");
    ASSERT_NE(ss, calls[0].end());
    EXPECT_EQ(*(ss + 1), "1.000");

    auto again = lib.Thumb(ctx, abs(longV));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *t);
    EXPECT_EQ(readArgLog(log).size(), 1u) << "made once per file version";

    ASSERT_TRUE(lib.Thumb(ctx, abs(shortV)));
    calls = readArgLog(log);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(std::find(calls[1].begin(), calls[1].end(), "-ss"), calls[1].end()) << "a short video: its first frame";

    EXPECT_FALSE(lib.Thumb(ctx, abs(snd))) << "a sound has no picture";
    EXPECT_FALSE(lib.Thumb(ctx, abs("Audios/no.wav")));
    // The failed requests must not leave temporary files either: each entry is a finished .jpg
    // with a visible name, one for each of the two videos.
    for (const auto& n : filesIn(app.ws + "/.brenk/miniaturas")) EXPECT_TRUE(hasSuffix(n, ".jpg") && n[0] != '.') << n;
    EXPECT_EQ(filesIn(app.ws + "/.brenk/miniaturas").size(), 2u);
}

TEST_F(Lib, ThumbnailNameFollowsTheFileVersion) {
    std::string v = image("b.png");
    setMod(v, 1772719629, 500000000);
    auto facts = statFile(abs(v));
    ASSERT_TRUE(facts);
    // The name is the first 24 hex digits of the SHA-1 of the absolute path, a bar and the time
    // written in this exact form. Half a second is written as ".5", without trailing zeros, and a
    // whole second has no fraction at all. Any change in that text would rename every thumbnail,
    // and they would all be made again.
    std::string want = sha1Hex(abs(v) + "|2026-03-05 14:07:09.5 +0000 UTC").substr(0, 24) + ".jpg";
    EXPECT_EQ(lib.thumbPath(abs(v), facts->mod), app.ws + "/.brenk/miniaturas/" + want);
    setMod(v, 1772719629, 0);
    want = sha1Hex(abs(v) + "|2026-03-05 14:07:09 +0000 UTC").substr(0, 24) + ".jpg";
    EXPECT_EQ(lib.thumbPath(abs(v), statFile(abs(v))->mod), app.ws + "/.brenk/miniaturas/" + want);
}

TEST_F(Lib, AtMostTwoThumbnailsAtOnce) {
    std::string dir = app.dir;
    // An ffmpeg that holds its place until told to go on.
    std::string slow = makeScript(dir, "ffmpeg-lento",
                                  Sprintf("out=''; for a in \"$@\"; do out=\"$a\"; done\n"
                                          "touch '%s/empezo.'$$\n"
                                          "while [ ! -e '%s/seguir' ]; do sleep 0.02; done\n"
                                          "printf x > \"$out\"",
                                          dir, dir));
    app->setFF({slow, app->ff().ffprobe});
    std::string a = image("a.png"), b = image("b.png"), c = image("c.png");
    // Both threads add to it, hence the atomic.
    std::atomic<int> ok{0};
    std::thread t1([&] { ok += bool(lib.Thumb(ctx, abs(a))); });
    std::thread t2([&] { ok += bool(lib.Thumb(ctx, abs(b))); });
    // A failed assertion returns early: the waiting runs are let go and
    // joined first, or the joinable threads would end the whole binary.
    struct Release {
        std::string go;
        std::thread &a, &b;
        // May run twice, once from the test and once from the destructor: the checks turn the
        // second call into nothing.
        void now() {
            if (!fileExists(go)) (void)writeFile(go, "");
            if (a.joinable()) a.join();
            if (b.joinable()) b.join();
        }
        ~Release() { now(); }
    } release{dir + "/seguir", t1, t2};
    auto started = [&] {
        int n = 0;
        for (const auto& f : filesIn(dir)) n += hasPrefix(f, "empezo.");
        return n;
    };
    // Waits for both runs to leave their markers, at most 3000 times 10 ms or about 30 s, so a run
    // that never starts fails the test instead of hanging it.
    for (int i = 0; i < 3000 && started() < 2; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(started(), 2);

    // A third request waits for room and gives up when its context ends.
    auto [gone, cancelGone] = withCancel(ctx);
    // Cancelled before the call, so the request must be refused without waiting for a place.
    cancelGone();
    auto refused = lib.Thumb(gone, abs(c));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(kCanceled));
    auto [later, cancelLater] = withCancel(ctx);
    // Cancels while the call below is already waiting. The function is captured by copy under a
    // new name because, before C++20, a lambda cannot capture a structured binding directly.
    std::thread canceller([&, cancel = cancelLater] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel();
    });
    auto waited = lib.Thumb(later, abs(c));
    // Joined before the assertions, since an early return with a joinable thread would end the
    // process.
    canceller.join();
    ASSERT_FALSE(waited);
    EXPECT_TRUE(waited.error().is(kCanceled));
    // Neither cancelled request got as far as starting ffmpeg.
    EXPECT_EQ(started(), 2);

    // Joins both threads, so the count read next is final.
    release.now();
    EXPECT_EQ(ok.load(), 2);
    // "seguir" now exists, so the script ends at once. That the call goes through also shows that
    // the cancelled waits did not keep a place.
    EXPECT_TRUE(lib.Thumb(ctx, abs(c))) << "room again";
}

TEST_F(Lib, Import) {
    std::string src = tone("origen.wav", 1);
    std::string data = bytes(abs(src));
    int64_t rev = app->Rev();

    // An import reads its stream to the end, so each one gets a new stream over the same bytes.
    std::istringstream s1(data);
    auto it = lib.Import("voz.wav", s1, "imagenes");
    ASSERT_TRUE(it) << it.error().text();
    EXPECT_EQ(it->path, "Audios/voz.wav") << "a sound goes to the sounds whatever folder was asked";
    EXPECT_EQ(it->folder, "audios");
    EXPECT_EQ(it->kind, "audio");
    EXPECT_NEAR(it->duration, 1, 0.05);
    EXPECT_EQ(bytes(abs("Audios/voz.wav")), data);
    EXPECT_GT(app->Rev(), rev);

    std::istringstream s2(data);
    // Only the part after the last separator counts, with backslashes as well as slashes. The name
    // is already taken, so a number goes before the extension.
    auto second = lib.Import("C:\\fakepath\\voz.wav", s2, "");
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(second->path, "Audios/voz (2).wav");
    std::istringstream s3(data);
    // The leading steps up are dropped from the name, so the file still lands in Audios, as number
    // 3.
    auto up = lib.Import("../../voz.wav", s3, "audios");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->path, "Audios/voz (3).wav");

    // "claude" is a valid key for List but not a destination for an import. A name without a dot
    // is refused with nothing after the colon.
    struct Case {
        std::string name, folder, message;
    } cases[] = {
        {"clip.mp4", "claude", "carpeta de destino inválida"},
        {"clip.mp4", "fotos", "carpeta de destino inválida"},
        {"notas.txt", "", "formato no soportado: .txt"},
        {"sinpunto", "", "formato no soportado: "},
    };
    for (const auto& c : cases) {
        std::istringstream s(data);
        auto r = lib.Import(c.name, s, c.folder);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().text(), c.message);
    }

    // A broken upload leaves nothing behind, not even the name it had taken.
    BreakingBuf buf;
    std::istream broken(&buf);
    auto r = lib.Import("roto.mp4", broken, "");
    ASSERT_FALSE(r);
    // The listing includes hidden and partial files, so an empty result means that no temporary
    // file was left either.
    EXPECT_EQ(filesIn(app.ws + "/Videos importados"), std::vector<std::string>{});
    EXPECT_EQ(filesIn(app.ws + "/Audios"),
              (std::vector<std::string>{"origen.wav", "voz (2).wav", "voz (3).wav", "voz.wav"}));
}

TEST_F(Lib, Rename) {
    std::string v = copy(video("a.mp4", 1), "Editados/clip.mp4");
    // Exists only so that its name is taken in the refusals below.
    copy(v, "Editados/otro.mp4");
    // A name without an extension keeps the one the file has.
    auto r = lib.Rename(abs(v), "final");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, "Editados/final.mp4");
    EXPECT_TRUE(fileExists(abs("Editados/final.mp4")));
    EXPECT_FALSE(fileExists(abs(v)));
    // Changes only capitals. The extension is compared without regard to case, so ".MP4" is not
    // taken for a change of format.
    auto upper = lib.Rename(abs("Editados/final.mp4"), "Final.MP4");
    ASSERT_TRUE(upper) << upper.error().text();
    EXPECT_EQ(*upper, "Editados/Final.MP4");
    auto slash = lib.Rename(abs("Editados/Final.MP4"), "a/b");
    ASSERT_TRUE(slash);
    EXPECT_EQ(*slash, "Editados/a_b.MP4") << "the name stays in its folder";

    // Renaming "a_b.MP4" to "otro.mp4" gets past the extension check, which ignores case, and
    // fails because the name is taken.
    struct Case {
        std::string path, name, message;
    } cases[] = {
        {abs("Editados/a_b.MP4"), "final.mov", "no cambies la extensión del archivo"},
        {abs("Editados/a_b.MP4"), "otro.mp4", "ya existe un archivo con ese nombre"},
        {app.dir + "/fuera.mp4", "x", "la ruta está fuera de la carpeta de trabajo"},
        {abs("Editados"), "Mios",
         "«Editados» es una carpeta fija de la carpeta de trabajo; no se puede mover ni renombrar"},
        {abs(".brenk/proyectos"), "x", "lo que hay en .brenk es de Tolvane; no se puede mover ni renombrar"},
    };
    for (const auto& c : cases) {
        auto bad = lib.Rename(c.path, c.name);
        ASSERT_FALSE(bad) << c.path;
        EXPECT_EQ(bad.error().text(), c.message);
    }
    EXPECT_TRUE(dirExists(abs("Editados")));
}

TEST_F(Lib, TrashKeepsEverySentFile) {
    std::string v = copy(video("a.mp4", 1), "Editados/clip.mp4");
    ASSERT_TRUE(mkdirAll(abs("Editados/sub")));
    ASSERT_TRUE(writeFile(abs("Editados/sub/clip.mp4"), "otro"));
    int64_t rev = app->Rev();
    ASSERT_TRUE(lib.Trash(abs(v)));
    EXPECT_FALSE(fileExists(abs(v)));
    EXPECT_GT(app->Rev(), rev);
    ASSERT_TRUE(lib.Trash(abs("Editados/sub/clip.mp4")));
    // The folder is trashed with a file in it, whose text shows later that the contents went
    // along.
    ASSERT_TRUE(writeFile(abs("Editados/sub/clip.mp4"), "tercero"));
    ASSERT_TRUE(lib.Trash(abs("Editados/sub")));

    auto bin = filesIn(app.ws + "/.brenk/papelera");
    ASSERT_EQ(bin.size(), 3u);
    // The name in the bin is a stamp of eight and six digits, an underscore and the old name. The
    // number in brackets appears only when two equal names get the same stamp, so the pattern
    // allows both forms.
    std::regex stamped("\\d{8}-\\d{6}_(clip( \\(\\d\\))?\\.mp4|sub)");
    std::vector<std::string> contents;
    for (const auto& n : bin) {
        EXPECT_TRUE(std::regex_match(n, stamped)) << n;
        std::string p = app.ws + "/.brenk/papelera/" + n;
        // Turns each entry into a short label: a folder by the file inside it, a small file by its
        // text, and anything over 100 bytes as "video". The labels are then sorted, because the
        // order of the names depends on the stamps.
        std::string b = dirExists(p) ? "carpeta:" + bytes(p + "/clip.mp4") : bytes(p);
        contents.push_back(b.size() > 100 ? "video" : b);
    }
    std::sort(contents.begin(), contents.end());
    // Two files of one name trashed within the same second are both kept.
    EXPECT_EQ(contents, (std::vector<std::string>{"carpeta:tercero", "otro", "video"}));
}

TEST_F(Lib, TrashRefusesTheStudiosOwnFolders) {
    ASSERT_TRUE(writeFile(abs(".brenk/proyectos/p1.json"), "{}"));
    // A link in an ordinary folder that leads into .brenk: a path through it must be judged by
    // where it ends, not by how it is written.
    ASSERT_EQ(::symlink((app.ws + "/.brenk").c_str(), abs("Editados/atajo").c_str()), 0);
    std::string fixed = "es una carpeta fija de la carpeta de trabajo; no se puede mover ni renombrar";
    std::string hidden = "lo que hay en .brenk es de Tolvane; no se puede mover ni renombrar";
    // The work folder appears in three spellings, plain, with a trailing slash and through "..",
    // and all of them must be recognised as the same folder.
    std::vector<std::pair<std::string, std::string>> cases = {
        {app.ws, "la carpeta de trabajo no se puede mover ni renombrar"},
        {app.ws + "/", "la carpeta de trabajo no se puede mover ni renombrar"},
        {abs("Editados/.."), "la carpeta de trabajo no se puede mover ni renombrar"},
        {abs(".brenk"), hidden},
        {abs(".brenk/proyectos"), hidden},
        {abs(".brenk/proyectos/p1.json"), hidden},
        {abs("Editados/atajo/proyectos"), hidden},
        {app.dir, "la ruta está fuera de la carpeta de trabajo"},
    };
    // Adds a row for each folder in the table, so a folder added there later is covered without
    // touching this test.
    for (const auto& f : folderTable()) cases.push_back({abs(f.Name), "«" + f.Name + "» " + fixed});
    for (const auto& [path, message] : cases) {
        auto r = lib.Trash(path);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().text(), message) << path;
    }
    EXPECT_TRUE(fileExists(abs(".brenk/proyectos/p1.json")));
    for (const auto& f : folderTable()) EXPECT_TRUE(dirExists(abs(f.Name))) << f.Name;
    // An empty bin shows that each path was refused before anything was moved.
    EXPECT_TRUE(filesIn(app.ws + "/.brenk/papelera").empty());
}
