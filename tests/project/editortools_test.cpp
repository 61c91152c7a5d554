// The editor's media tools: stored takes, cleaned-up voice, extracted sound,
// and the free names they share, with the real ffmpeg on generated media.
#include "project/editortools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "app/app.h"
#include "base/context.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/ffmpeg.h"
#include "project/library.h"
#include "support/media.h"
#include "support/tempdir.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

// The files directly in a folder (none when it is missing).
std::set<std::string> filesIn(const std::string& dir) {
    std::set<std::string> out;
    // With an error code the iterator over a missing folder is simply the end one; without it the
    // constructor would throw.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
    return out;
}

// Plays the part of a client sending a file: 5000 bytes at the default size arrive as 4096 and
// then 904. The closure owns the data, so the Upload can outlive the caller's string.
Upload uploadOf(std::string data, size_t piece = 4096) {
    return [data = std::move(data), piece](const std::function<bool(std::string_view)>& f) -> Result<void> {
        for (size_t off = 0; off < data.size(); off += piece) {
            // A false from the receiver ends the transfer, yet the upload itself still returns
            // success. The receiver has to remember why it stopped.
            if (!f(std::string_view(data).substr(off, piece))) break;
        }
        return {};
    };
}

TEST(FreePath, SkipsTakenNamesAndHoldsTheChosenOne) {
    TempDir tmp{"libre"};
    std::string d = tmp.path();
    ASSERT_TRUE(writeFile(d + "/a.wav", "x"));
    ASSERT_TRUE(writeFile(d + "/a (2).wav.part", ""));  // being written by someone else
    {
        // Name 1 is taken by a finished file and name 2 by a .part alone, so the first free number
        // is 3.
        auto n = freePath(d, "a", ".wav");
        ASSERT_TRUE(n) << n.error().text();
        EXPECT_EQ(n->path(), d + "/a (3).wav");
        // The work name repeats the extension at its end, so a tool that picks the format from it,
        // as ffmpeg does, still sees .wav.
        EXPECT_EQ(n->wip(), d + "/a (3).wav.part.wav");
        EXPECT_TRUE(fileExists(d + "/a (3).wav.part")) << "the name is held";
        // Asked for while n is alive, so its hold on number 3 pushes this one to 4.
        auto m = freePath(d, "a", ".wav");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->path(), d + "/a (4).wav");
    }
    // Both names went out of scope without being placed; their destructors remove the holds, and
    // the file held by someone else stays.
    EXPECT_EQ(filesIn(d), (std::set<std::string>{"a.wav", "a (2).wav.part"})) << "given up names are let go";

    auto n = freePath(d, "sin extension", "");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->path(), d + "/sin extension");
}

TEST(FreePath, PlaceNeverReplacesAFile) {
    TempDir tmp{"libre"};
    std::string d = tmp.path();
    auto n = freePath(d, "x", ".txt");
    ASSERT_TRUE(n);
    ASSERT_EQ(n->path(), d + "/x.txt");
    // A writer that holds no names takes the name meanwhile.
    ASSERT_TRUE(writeFile(d + "/x.txt", "ajeno"));
    ASSERT_TRUE(writeFile(n->wip(), "mio"));
    // The chosen name is now occupied, so place moves on to the next number instead of
    // overwriting, and returns the path it really used.
    auto placed = n->place(n->wip());
    ASSERT_TRUE(placed) << placed.error().text();
    EXPECT_EQ(*placed, d + "/x (2).txt");
    EXPECT_EQ(*readFile(d + "/x.txt"), "ajeno");
    EXPECT_EQ(*readFile(d + "/x (2).txt"), "mio");
    // n is still alive here, so the work file and the hold were cleared by place and not by the
    // destructor.
    EXPECT_EQ(filesIn(d), (std::set<std::string>{"x.txt", "x (2).txt"}));
}

TEST(FreePath, SaversAtOnceNeverShareAName) {
    TempDir tmp{"libre"};
    std::string d = tmp.path();
    constexpr int kSavers = 24;
    std::vector<std::string> got(kSavers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSavers; i++) {
        // Each thread writes just its own slot of got, which needs no lock. A thread that fails
        // returns early and leaves its slot empty, which the loop after the joins reports with its
        // index.
        threads.emplace_back([&, i] {
            auto n = freePath(d, "Voz", ".wav");
            if (!n) return;
            std::string body = Sprintf("toma %d", i);
            if (!writeFile(n->wip(), body)) return;
            auto placed = n->place(n->wip());
            if (placed) got[size_t(i)] = *placed;
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> names;
    for (int i = 0; i < kSavers; i++) {
        ASSERT_FALSE(got[size_t(i)].empty()) << i;
        names.insert(got[size_t(i)]);
        // Distinct names alone would not show that two savers had mixed their work files; the body
        // ties each path to the thread that got it.
        EXPECT_EQ(*readFile(got[size_t(i)]), Sprintf("toma %d", i));
    }
    EXPECT_EQ(names.size(), size_t(kSavers));
    EXPECT_EQ(filesIn(d).size(), size_t(kSavers)) << "no hold or work file is left";
}

// Gives each test a workspace of its own in a temporary folder, with the real ffmpeg and a Library
// tied to the app. tmp is declared before app so that it is destroyed after it, and the folder
// outlasts the app that uses it.
class EditorToolsTest : public ::testing::Test {
protected:
    TempDir tmp{"herramientas"};
    App app;

    void SetUp() override {
        app.WS.Root = tmp.path();
        app.setFF(FindFF());
        app.Library = std::make_unique<Library>(app);
        // A fatal failure in SetUp keeps the test body from running, so a machine without ffmpeg
        // gets one clear failure here.
        ASSERT_FALSE(app.ff().ffmpeg.empty());
        ASSERT_FALSE(app.ff().ffprobe.empty());
    }
    // The limit is set through a free function, not on the app, so it would carry over into later
    // tests. Restoring it here works even when a test stops at a failed assertion.
    void TearDown() override { setTomaMaxima(kTomaMaxima); }

    std::string grabaciones() const { return app.WS.Folder("grabaciones"); }
    std::string audios() const { return app.WS.Folder("audios"); }
    std::string tmpDir() const { return app.WS.Hidden("tmp"); }

    // codec_name, sample_rate and channels of the first audio stream.
    std::string audioFacts(const std::string& path) {
        // With csv=p=0 ffprobe prints bare values on one line, such as "pcm_s16le,48000,1". A
        // failed run comes back as "error: ...", so the comparison in the test shows the reason.
        auto out = app.ff().run(Context::background(), app.ff().ffprobe,
                                {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                 "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", path});
        return out ? trimSpace(*out) : "error: " + out.error().text();
    }

    // Returns the bytes of a generated tone, as a browser would send them. The file is made in
    // "fuera", apart from the folders whose contents the tests list. EXPECT is used because ASSERT
    // cannot return from a function that has a result.
    std::string webmTake(double seconds) {
        std::string dir = tmp.join("fuera");
        EXPECT_TRUE(mkdirAll(dir));
        std::string f = makeTestTone(dir, seconds, 440, "toma.webm");
        return readFile(f).value_or("");
    }
};

TEST_F(EditorToolsTest, SaveRecordingVoice) {
    std::string take = webmTake(1.5);
    // A body of 150 bytes is refused as empty in the refusals test, so the take must be clearly
    // larger than that.
    ASSERT_GT(take.size(), 200u);
    int64_t rev = app.Rev();
    auto g = SaveRecording(app, *app.Library, Context::background(), uploadOf(take), "voz");
    ASSERT_TRUE(g) << g.error().text();
    // regex_match covers the whole path, so a counter such as " (2)" would fail here: a lone take
    // gets the plain stamped name.
    EXPECT_TRUE(std::regex_match(g->path, std::regex(R"(Grabaciones/Voz \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.wav)")))
        << g->path;
    EXPECT_NEAR(g->duration, 1.5, 0.05);
    EXPECT_EQ(audioFacts(tmp.join(g->path)), "pcm_s16le,48000,1");
    // A stored take raises the revision once; a refused one leaves it alone, as the limit test
    // checks.
    EXPECT_EQ(app.Rev(), rev + 1);
    EXPECT_TRUE(filesIn(tmpDir()).empty()) << "the upload is removed";
    EXPECT_EQ(filesIn(grabaciones()).size(), 1u);
}

TEST_F(EditorToolsTest, RecordingsSavedAtOnceKeepTheirOwnFiles) {
    std::string take = webmTake(1);
    constexpr int kTakes = 3;
    // The slots start out as failures, so a slot that was never filled could not pass for a stored
    // take.
    std::vector<Result<Grabacion>> got(kTakes, fail("sin hacer"));
    std::vector<std::thread> threads;
    for (int i = 0; i < kTakes; i++) {
        threads.emplace_back([&, i] {
            // The threads share one app and one library and store the same kind at nearly the same
            // moment, which makes them compete for the same stamped name.
            got[size_t(i)] = SaveRecording(app, *app.Library, Context::background(), uploadOf(take), "voz");
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> paths;
    for (const auto& g : got) {
        ASSERT_TRUE(g) << g.error().text();
        paths.insert(g->path);
        EXPECT_EQ(audioFacts(tmp.join(g->path)), "pcm_s16le,48000,1") << g->path;
    }
    EXPECT_EQ(paths.size(), size_t(kTakes));
    EXPECT_EQ(filesIn(grabaciones()).size(), size_t(kTakes));
    // Takes stamped within the same second are counted.
    for (const auto& p : paths) {
        // Three takes in one second are named plain, (2) and (3). If the clock ticks between them
        // fewer get a counter, so the pattern accepts the name with or without one.
        EXPECT_TRUE(std::regex_match(p, std::regex(R"(Grabaciones/Voz [0-9 -]+( \([23]\))?\.wav)"))) << p;
    }
}

TEST_F(EditorToolsTest, SaveRecordingCameraAndScreen) {
    std::string dir = tmp.join("fuera");
    ASSERT_TRUE(mkdirAll(dir));
    // An odd-sized take: the screen kind cuts it to even dimensions.
    std::string f = dir + "/toma.webm";
    // 161x91 at 24 fps must come out as 160x90 at 30: H.264 in the usual 4:2:0 format needs even
    // dimensions, and the frame rate is evened out too.
    ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=161x91:r=24:d=1", "-f", "lavfi", "-i", "sine=d=1",
                               "-c:v", "libvpx", "-c:a", "libopus", "-shortest", f}));
    std::string take = *readFile(f);
    auto g = SaveRecording(app, *app.Library, Context::background(), uploadOf(take), "pantalla");
    ASSERT_TRUE(g) << g.error().text();
    EXPECT_TRUE(std::regex_match(g->path, std::regex(R"(Grabaciones/Pantalla [0-9 -]+\.mp4)"))) << g->path;
    auto mi = app.ff().Probe(Context::background(), tmp.join(g->path));
    ASSERT_TRUE(mi);
    EXPECT_EQ(mi->width, 160);
    EXPECT_EQ(mi->height, 90);
    EXPECT_NEAR(mi->fps, 30, 0.01);
    EXPECT_EQ(mi->codec, "h264");
    EXPECT_TRUE(mi->hasAudio);

    ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x90:r=24:d=1", "-f", "lavfi", "-i", "sine=d=1",
                               "-c:v", "libvpx", "-c:a", "libopus", "-shortest", f}));
    // The camera kind goes through the same checks with an already even size. Its kind is written
    // "camara", while the file name carries the accent.
    g = SaveRecording(app, *app.Library, Context::background(), uploadOf(*readFile(f)), "camara");
    ASSERT_TRUE(g) << g.error().text();
    EXPECT_TRUE(std::regex_match(g->path, std::regex(R"(Grabaciones/Cámara [0-9 -]+\.mp4)"))) << g->path;
    mi = app.ff().Probe(Context::background(), tmp.join(g->path));
    ASSERT_TRUE(mi);
    EXPECT_NEAR(mi->fps, 30, 0.01);
    EXPECT_EQ(filesIn(grabaciones()).size(), 2u);
}

TEST_F(EditorToolsTest, SaveRecordingRefusals) {
    struct Case {
        std::string body, kind, want;
    } cases[] = {
        {std::string(150, 'x'), "voz", "la toma llegó vacía; revisa que el micrófono o la cámara estén conectados"},
        {std::string(5000, 'x'), "Voz", "tipo de grabación: voz, camara o pantalla"},
        {std::string(5000, 'x'), "audio", "tipo de grabación: voz, camara o pantalla"},
    };
    // The first body is short with a valid kind, and the other two are long with a wrong one, so
    // each case can fail for one reason. "Voz" shows that the kind is matched with its case.
    for (const auto& c : cases) {
        auto g = SaveRecording(app, *app.Library, Context::background(), uploadOf(c.body), c.kind);
        ASSERT_FALSE(g) << c.kind;
        EXPECT_EQ(g.error().text(), c.want);
    }
    // A transfer that breaks is reported as it is.
    Upload broken = [](const std::function<bool(std::string_view)>& f) -> Result<void> {
        // Some bytes arrive before the failure, so a partly written upload exists and has to be
        // removed; the check of the tmp folder further down covers it.
        f(std::string(1000, 'x'));
        return fail("conexión cortada");
    };
    auto g = SaveRecording(app, *app.Library, Context::background(), broken, "voz");
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().text(), "conexión cortada");
    // A take that ffmpeg cannot read leaves nothing behind.
    g = SaveRecording(app, *app.Library, Context::background(), uploadOf(std::string(5000, 'x')), "voz");
    ASSERT_FALSE(g);
    EXPECT_TRUE(hasPrefix(g.error().text(), "no pude convertir la toma: ")) << g.error().text();

    // Checked after all the refusals above, so a leftover from any of them would show.
    EXPECT_TRUE(filesIn(tmpDir()).empty());
    EXPECT_TRUE(filesIn(grabaciones()).empty());

    // This app never gets setFF. The body is too short and the kind is wrong as well, so getting
    // kSinFFmpeg shows that ffmpeg is looked for before either of those.
    App sin;
    sin.WS.Root = tmp.path();
    Library sinLibrary(sin);
    g = SaveRecording(sin, sinLibrary, Context::background(), uploadOf("x"), "Voz");
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().text(), kSinFFmpeg);
}

TEST_F(EditorToolsTest, TakeOverTheLimitIsRefusedWhole) {
    std::string take = webmTake(1);
    // One byte under the size of the take. Sent in pieces of 1000, it crosses the limit on the
    // last piece, when the rest is already received, and the whole take must still be dropped.
    setTomaMaxima(int64_t(take.size()) - 1);
    int64_t rev = app.Rev();
    auto g = SaveRecording(app, *app.Library, Context::background(), uploadOf(take, 1000), "voz");
    ASSERT_FALSE(g);
    // The text names 4 GB even though the limit was lowered here; it is fixed and not worked out
    // from the setting.
    EXPECT_EQ(g.error().text(), "la toma pasa de 4 GB y no se guardó; graba tomas más cortas");
    EXPECT_TRUE(filesIn(tmpDir()).empty());
    EXPECT_TRUE(filesIn(grabaciones()).empty());
    EXPECT_EQ(app.Rev(), rev);

    // A take of exactly the limit is stored.
    setTomaMaxima(int64_t(take.size()));
    g = SaveRecording(app, *app.Library, Context::background(), uploadOf(take, 1000), "voz");
    ASSERT_TRUE(g) << g.error().text();
}

TEST_F(EditorToolsTest, ExtractAudio) {
    std::string dir = app.WS.Folder("importados");
    ASSERT_TRUE(mkdirAll(dir));
    // One clip with sound and one without; the silent one is for the refusals below.
    ASSERT_FALSE(makeTestVideo(dir, 1, 160, 90, {.audio = true, .name = "clip.mov"}).empty());
    ASSERT_FALSE(makeTestVideo(dir, 1, 160, 90, {.name = "mudo.mp4"}).empty());

    int64_t rev = app.Rev();
    // An empty format means mp3.
    auto p = ExtractAudio(app, *app.Library, Context::background(), "Videos importados/clip.mov", "");
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(*p, "Audios/clip (audio).mp3");
    EXPECT_TRUE(hasPrefix(audioFacts(tmp.join(*p)), "mp3,"));
    EXPECT_EQ(app.Rev(), rev + 1);

    struct Case {
        // The mp3 name is already taken by the call above, so this one gets (2). The m4a and wav
        // names are free, because a name counts as taken together with its extension.
        std::string format, want, facts;
    } formats[] = {{"mp3", "Audios/clip (audio) (2).mp3", "mp3,"},
                   {"m4a", "Audios/clip (audio).m4a", "aac,"},
                   {"wav", "Audios/clip (audio).wav", "pcm_s16le,48000,"}};
    for (const auto& c : formats) {
        // The source is given as an absolute path this time; one inside the workspace works like
        // the relative form.
        auto q =
            ExtractAudio(app, *app.Library, Context::background(), tmp.join("Videos importados/clip.mov"), c.format);
        ASSERT_TRUE(q) << c.format << ": " << q.error().text();
        EXPECT_EQ(*q, c.want);
        EXPECT_TRUE(hasPrefix(audioFacts(tmp.join(*q)), c.facts)) << audioFacts(tmp.join(*q));
    }

    // The order of the checks shows in the silent video: its format "MP3" is wrong too, yet the
    // message is about the missing sound. A path that climbs out of the workspace gets the same
    // answer as a file that does not exist.
    struct Bad {
        std::string path, format, want;
    } bad[] = {
        {"Videos importados/clip.mov", "MP3", "formato de audio: mp3, m4a o wav"},
        {"Videos importados/clip.mov", "ogg", "formato de audio: mp3, m4a o wav"},
        {"Videos importados/mudo.mp4", "MP3", "ese video no tiene sonido"},
        {"importados/nada.mov", "", "no encuentro importados/nada.mov"},
        {"../fuera.mov", "", "no encuentro ../fuera.mov"},
    };
    for (const auto& b : bad) {
        auto q = ExtractAudio(app, *app.Library, Context::background(), b.path, b.format);
        ASSERT_FALSE(q) << b.path;
        EXPECT_EQ(q.error().text(), b.want);
    }
    // One from the first call and three from the loop; the refused calls add nothing.
    EXPECT_EQ(filesIn(audios()).size(), 4u);
}

TEST_F(EditorToolsTest, EnhanceVoice) {
    ASSERT_TRUE(mkdirAll(grabaciones()));
    ASSERT_FALSE(makeTestTone(grabaciones(), 1.5, 300, "entrevista.mp3").empty());

    int64_t rev = app.Rev();
    auto p = EnhanceVoice(app, *app.Library, Context::background(), "Grabaciones/entrevista.mp3");
    ASSERT_TRUE(p) << p.error().text();
    // The result is stored beside its source and is a WAV whatever the source was, so the mp3
    // stays as it is.
    EXPECT_EQ(*p, "Grabaciones/entrevista (mejorada).wav");
    EXPECT_EQ(audioFacts(tmp.join(*p)), "pcm_s16le,48000,1");
    EXPECT_EQ(app.Rev(), rev + 1);

    // Cleaning a file that is already cleaned does not pile up a second "(mejorada)"; the name is
    // counted instead. The source is again an absolute path.
    auto q = EnhanceVoice(app, *app.Library, Context::background(), tmp.join(*p));
    ASSERT_TRUE(q) << q.error().text();
    EXPECT_EQ(*q, "Grabaciones/entrevista (mejorada) (2).wav");

    // The path is repeated in the message as it was given, so the empty one leaves "no encuentro "
    // with its trailing space.
    for (const char* missing : {"Grabaciones/nada.wav", "../fuera.wav", ""}) {
        auto r = EnhanceVoice(app, *app.Library, Context::background(), missing);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), Sprintf("no encuentro %s", missing));
    }
    // This file exists, so it passes the lookup and fails when ffmpeg reads it, which gives the
    // other message.
    ASSERT_TRUE(writeFile(grabaciones() + "/roto.wav", std::string(3000, 'x')));
    auto r = EnhanceVoice(app, *app.Library, Context::background(), "Grabaciones/roto.wav");
    ASSERT_FALSE(r);
    EXPECT_TRUE(hasPrefix(r.error().text(), "no pude mejorar la voz: ")) << r.error().text();
    // The exact set shows that the failed run left no work file or hold, and that roto.wav itself
    // was not removed.
    EXPECT_EQ(filesIn(grabaciones()), (std::set<std::string>{"entrevista.mp3", "entrevista (mejorada).wav",
                                                             "entrevista (mejorada) (2).wav", "roto.wav"}));
}

}  // namespace
}  // namespace studio
