// Export jobs with the real ffmpeg: the codecs of every format, the output
// names and versions, the two-pass size target, credits, cancelling, and the
// background state.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/context.h"
#include "platform/process.h"
#include "render/fixture.h"
#include "render/renderer.h"

namespace studio {
namespace {

using testing::RenderFixture;
using testing::streams;

// Holds one renderer for the length of a test, so hooks set on it and export states kept by it
// carry over from one call to the next. Tests build a project with viaje(), then either call
// Render, which returns the output path, or Start followed by waitDone, which polls State.
struct RendererTest : ::testing::Test, RenderFixture {
    // Built on first use, once app and its stores exist; later calls return the same object, which
    // is what lets a hook set in one line act on an export started in the next.
    Renderer& r() {
        if (!renderer) renderer = std::make_unique<Renderer>(*app, *app->Projects, *app->Library);
        return *renderer;
    }
    std::unique_ptr<Renderer> renderer;

    // A project of two short clips with sound and a cross-fade.
    Project viaje(int w = 320, int h = 180) {
        std::string v = makeTestVideo(media(), 2, w, h, {.fps = 25, .audio = true});
        Project p = project("Viaje", w, h, 25);
        p.clips = {clip(v, 0, 1.5), clip(v, 0.5, 2)};
        // The fade does not shorten the result: two clips of 1.5 s are expected to give 3.0 s,
        // both in the probed file and in the recorded version.
        p.clips[0].trans = Transition{"fade", 0.5};
        TextItem t;
        t.id = "t1";
        t.text = "Hola";
        t.start = 0.2;
        t.end = 2;
        t.position = "bottom";
        t.size = 24;
        t.color = "#ffffff";
        p.texts.push_back(t);
        save(p);
        return p;
    }

    // Waits until the project's background export has ended.
    RenderState waitDone(const std::string& id) {
        // Gives up after 1200 waits of 100 ms, about two minutes. A missing state counts as not
        // finished, so calling this without a successful Start waits the whole time.
        for (int i = 0; i < 1200; i++) {
            auto st = r().State(id);
            if (st && !st->running) return *st;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // ADD_FAILURE marks the test as failed without stopping it, so the caller goes on with a
        // default state.
        ADD_FAILURE() << "the export did not end";
        return {};
    }
};

TEST_F(RendererTest, EveryFormatHasItsCodecs) {
    Project p = viaje();
    struct Case {
        std::string format, file;
        std::vector<std::string> streams;
        std::string note;
    };
    // The order of the rows matters: all exports go to one project, so each row's position gives
    // its version number. H.265 shares the .mp4 extension with H.264 and is told apart by its
    // stream and its note. The default format and quality add nothing to the note "Final".
    const Case cases[] = {
        {"mp4", "Viaje_v1.mp4", {"video:h264", "audio:aac"}, "Final"},
        {"hevc", "Viaje_v2.mp4", {"video:hevc", "audio:aac"}, "Final (MP4 H.265, calidad alta)"},
        {"webm", "Viaje_v3.webm", {"video:vp9", "audio:opus"}, "Final (WebM, calidad alta)"},
        {"prores", "Viaje_v4.mov", {"video:prores", "audio:pcm_s16le"}, "Final (MOV ProRes)"},
        {"mp3", "Viaje_v5.mp3", {"audio:mp3"}, "Final (MP3)"},
        {"wav", "Viaje_v6.wav", {"audio:pcm_s16le"}, "Final (WAV)"},
    };
    for (const auto& c : cases) {
        ExportOpts o;
        o.Format = c.format;
        auto out = r().Render(Context::background(), p.id, "Final", "Claude", o);
        ASSERT_TRUE(out) << c.format << ": " << out.error().text();
        EXPECT_EQ(*out, "Editados/" + c.file);
        std::string abs = app->WS.Root + "/" + *out;
        EXPECT_EQ(streams(abs), c.streams) << c.format;
        double d = std::stod(testing::probeValue(abs, "format=duration"));
        // The tolerance leaves room for encoders that work in whole frames and pad the sound, so a
        // container's duration is seldom exactly 3.0.
        EXPECT_NEAR(d, 3.0, 0.1) << c.format;
    }
    std::string hevc = app->WS.Root + "/Editados/Viaje_v2.mp4";
    // Apple's players expect HEVC in MP4 to carry the hvc1 tag; ffmpeg would otherwise write hev1.
    EXPECT_EQ(testing::probeValue(hevc, "stream=codec_tag_string", "v:0"), "hvc1");
    EXPECT_EQ(testing::probeValue(app->WS.Root + "/Editados/Viaje_v6.wav", "stream=sample_rate"), "48000");

    Project after = load(p.id);
    ASSERT_EQ(after.versions.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(after.versions[i].file, "Editados/" + cases[i].file);
        EXPECT_EQ(after.versions[i].note, cases[i].note);
        EXPECT_EQ(after.versions[i].by, "Claude");
        // Compared without the file's tolerance: the version records the timeline's length, 1.5 +
        // 1.5.
        EXPECT_DOUBLE_EQ(after.versions[i].duration, 3.0);
        EXPECT_EQ(after.versions[i].credits, "");
    }
    EXPECT_EQ(after.updatedBy, "Claude");
    // No temporary file or work folder is left behind.
    EXPECT_EQ(editadosFiles().size(), std::size(cases));
    EXPECT_TRUE(std::filesystem::is_empty(app->WS.Hidden("tmp")));
}

// The integrated loudness of a file's sound, in LUFS.
double loudness(const std::string& path) {
    ProcessSpec spec;
    spec.path = testFFmpeg();
    // ebur128 reports through the log, so the sound is decoded into the null muxer and the result
    // is read from stderr.
    spec.args = {"-hide_banner", "-nostats", "-i", path, "-map", "0:a", "-af", "ebur128", "-f", "null", "-"};
    auto r = runProcess(Context::background(), spec);
    EXPECT_TRUE(r.ok()) << r.err;
    // The filter also logs running values marked "I:" while it measures. Searching backwards for
    // the summary title first makes the next "I:" the final figure.
    size_t summary = r.err.rfind("Integrated loudness:");
    size_t at = r.err.find("I:", summary);
    // Zero is far outside the one-unit tolerance around -14 or -16, so an unreadable log also
    // fails the caller's check.
    if (summary == std::string::npos || at == std::string::npos) return 0;
    // stod skips the blanks after "I:" and stops at the unit, so "   -14.1 LUFS" gives -14.1.
    return std::stod(r.err.substr(at + 2));
}

TEST_F(RendererTest, LoudnessTargets) {
    // A quiet mono voice and a loud stereo one: each export meets its target.
    std::string quiet = media() + "/suave.wav", loud = media() + "/fuerte.wav";
    // A volume of 0.05 lowers the tone by about 26 dB, while 0.9 below lowers it by less than 1
    // dB. The exporter must therefore raise one voice and hold back the other.
    ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "sine=f=330:d=8", "-af", "volume=0.05", quiet}));
    ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "sine=f=550:d=8", "-ac", "2", "-af", "volume=0.9", loud}));
    std::string v = makeTestVideo(media(), 8, 160, 90, {.fps = 25});
    for (const std::string& voice : {quiet, loud}) {
        Project p = project("Volumen", 160, 90, 25);
        p.clips = {clip(v, 0, 8)};
        AudioItem a;
        a.id = "a1";
        // Audio sources are stored relative to the workspace root; a path that cannot be made
        // relative becomes an empty source.
        a.src = app->WS.Rel(voice).value_or("");
        a.out = 8;
        a.volume = 1;
        p.audio.push_back(a);
        save(p);
        for (std::string format : {"mp4", "wav"}) {
            // Two voices, two formats and two targets make eight exports. Each is measured from
            // the finished file, so the loss in AAC is covered as well as plain PCM.
            for (auto [word, target] : {std::pair{"redes", -14.0}, std::pair{"voz", -16.0}}) {
                ExportOpts o;
                o.Format = format;
                o.Loudness = word;
                auto out = r().Render(Context::background(), p.id, "", "Claude", o);
                ASSERT_TRUE(out) << format << " " << word << ": " << out.error().text();
                EXPECT_NEAR(loudness(app->WS.Root + "/" + *out), target, 1.0) << format << " " << word << " " << voice;
            }
        }
    }
}

TEST_F(RendererTest, NextFreeVersionNumber) {
    Project p = viaje();
    Version a, b;
    a.file = "Editados/a.mp4";
    b.file = "Editados/b.mp4";
    // The file names hold no version number on purpose: the next number comes from how many
    // versions there are, so two entries lead to v3.
    p.versions = {a, b};
    save(p);
    ExportOpts o;
    o.Quality = "liviana";
    auto first = r().Render(Context::background(), p.id, "", "Claude", o);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*first, "Editados/Viaje_v3.mp4");
    EXPECT_EQ(load(p.id).versions.back().note, "(MP4, liviana)");

    // Another project of the same name with two versions finds v3 taken.
    Project other = viaje();
    other.versions = p.versions;
    save(other);
    auto second = r().Render(Context::background(), other.id, "", "Claude", o);
    // This project also has two versions and would take v3, but the first project's file holds
    // that name, so it moves on to v4.
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(*second, "Editados/Viaje_v4.mp4");

    // A file left there by hand is never replaced either.
    ASSERT_TRUE(writeFile(editados() + "/Viaje_v5.mp4", "a mano"));
    // With three versions recorded the count gives v4, which is this project's own last file. v5
    // is the file written by hand, so the first free number is v6.
    auto third = r().Render(Context::background(), other.id, "", "Claude", o);
    ASSERT_TRUE(third) << third.error().text();
    EXPECT_EQ(*third, "Editados/Viaje_v6.mp4");
    EXPECT_EQ(readFile(editados() + "/Viaje_v5.mp4").value_or(""), "a mano");
    EXPECT_EQ(load(p.id).versions.size(), 3u);
    EXPECT_EQ(load(other.id).versions.size(), 4u);
    EXPECT_EQ(editadosFiles(),
              (std::vector<std::string>{"Viaje_v3.mp4", "Viaje_v4.mp4", "Viaje_v5.mp4", "Viaje_v6.mp4"}));
}

TEST_F(RendererTest, RefusalsBeforeAnyWork) {
    Project empty = project("Vacío", 320, 180, 25);
    save(empty);
    auto r1 = r().Render(Context::background(), empty.id, "", "Claude", {});
    ASSERT_FALSE(r1);
    EXPECT_EQ(r1.error().text(), "el proyecto no tiene clips");

    auto r2 = r().Render(Context::background(), "p-no-existe", "", "Claude", {});
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().text(), "proyecto no encontrado: p-no-existe");

    ExportOpts bad;
    bad.Format = "avi";
    // The project has no clips either, yet the answer is about the format: Start checks the
    // options before it looks at the content, and refuses at once instead of through the state.
    auto r3 = r().Start(empty.id, "", "tú", bad);
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error().text(), "formato: mp4, hevc, webm, prores, mp3 o wav");
    EXPECT_FALSE(r().State(empty.id)) << "a refused start leaves no state";

    Project p = viaje();
    // The path of ffmpeg stays as it was and just the second member changes, which is enough for
    // the export to be refused.
    app->setFF({app->ff().ffmpeg, ""});
    auto r4 = r().Render(Context::background(), p.id, "", "Claude", {});
    ASSERT_FALSE(r4);
    EXPECT_EQ(r4.error().text(), "no se encontró ffmpeg: debería venir en la carpeta ffmpeg junto a Tolvane");
    EXPECT_TRUE(editadosFiles().empty());
}

TEST_F(RendererTest, ExactSizeRunsTwoPasses) {
    Project p = viaje();
    ExportOpts o;
    o.Format = "webm";
    // The word with its accent goes in as a person would type it and is normalised to "tamano" by
    // the export itself.
    o.Quality = "tamaño";
    o.TargetMB = 1;
    std::vector<double> seen;
    auto out = r().Render(Context::background(), p.id, "", "Claude", o, [&](double f) { seen.push_back(f); });
    ASSERT_TRUE(out) << out.error().text();
    std::string abs = app->WS.Root + "/" + *out;
    // One MB counts as 1024 * 1024 bytes here, and the finished file, sound and container
    // included, must not pass it.
    EXPECT_LE(std::filesystem::file_size(abs), 1024u * 1024u);
    EXPECT_EQ(streams(abs), (std::vector<std::string>{"video:vp9", "audio:opus"}));
    // The first pass reports up to one half, the second from there to one.
    ASSERT_FALSE(seen.empty());
    // Equal neighbours are allowed, since a report may repeat a value; going backwards, as when
    // the second pass restarts from zero, is not.
    for (size_t i = 1; i < seen.size(); i++) EXPECT_GE(seen[i], seen[i - 1]);
    EXPECT_GE(seen.front(), 0);
    EXPECT_LE(seen.front(), 0.5);
    // The end of the first pass must be reported as exactly 0.5. A double holds that value
    // exactly, so comparing with == is sound.
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), 0.5) != seen.end());
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double f) { return f > 0.5; }));
    EXPECT_LE(seen.back(), 1.0);
    EXPECT_EQ(load(p.id).versions.back().note, "(WebM, 1.000 MB)");
}

TEST_F(RendererTest, CreditsFileBesideTheOutput) {
    Project p = viaje();
    // The hook returns the text of the credits, or an empty optional when there is nothing to
    // credit.
    r().hooks.credits = [](const Project& pr) -> std::optional<std::string> {
        return "Créditos de " + pr.name + "\r\n";
    };
    ExportOpts o;
    o.Format = "mp3";
    auto out = r().Render(Context::background(), p.id, "", "Claude", o);
    ASSERT_TRUE(out) << out.error().text();
    // The hook returns no byte order mark, so the exporter adds the UTF-8 one in front. The
    // expected literal is split in two because a hex escape takes in every hex digit after it, and
    // the C of "Créditos" would be read as part of \xBF.
    EXPECT_EQ(readFile(editados() + "/Viaje_v1_creditos.txt").value_or(""),
              "\xEF\xBB\xBF"
              "Créditos de Viaje\r\n");
    EXPECT_EQ(load(p.id).versions.back().credits, "Editados/Viaje_v1_creditos.txt");

    // Sounds that ask for no credit: no file, no credits in the version.
    r().hooks.credits = [](const Project&) { return std::optional<std::string>(); };
    auto again = r().Render(Context::background(), p.id, "", "Claude", o);
    // This is the project's second export, hence v2 in the name that must not exist.
    ASSERT_TRUE(again);
    EXPECT_FALSE(fileExists(editados() + "/Viaje_v2_creditos.txt"));
    EXPECT_EQ(load(p.id).versions.back().credits, "");
}

TEST_F(RendererTest, ProjectDeletedWhileExportingStillGivesTheFile) {
    Project p = viaje();
    // The credits are asked for after the file is in place and before the
    // version is recorded: the project goes away just then.
    r().hooks.credits = [&](const Project&) {
        EXPECT_TRUE(app->Projects->Delete(p.id));
        return std::optional<std::string>();
    };
    ExportOpts o;
    o.Format = "wav";
    auto out = r().Render(Context::background(), p.id, "", "Claude", o);
    // Recording the version is no longer possible, but the finished file counts as success and its
    // path is still returned.
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_TRUE(fileExists(app->WS.Root + "/" + *out));
    // The export must not bring the project back by saving its own copy after the deletion.
    EXPECT_FALSE(app->Projects->Load(p.id));
}

TEST_F(RendererTest, AFaultInABackgroundExportIsThatExportsFailure) {
    Project p = viaje();
    // The exception is thrown on the background export's side; uncaught there, it would end the
    // whole process instead of one export.
    r().hooks.credits = [](const Project&) -> std::optional<std::string> { throw std::bad_alloc(); };
    ExportOpts o;
    o.Format = "wav";
    ASSERT_TRUE(r().Start(p.id, "", "tú", o));
    RenderState done = waitDone(p.id);
    EXPECT_FALSE(done.running);
    // The text after the colon is what the exception's what() returns, and the wording for
    // bad_alloc belongs to the standard library in use.
    EXPECT_EQ(done.error, "la exportación falló: std::bad_alloc");
    // The renderer goes on working.
    r().hooks.credits = [](const Project&) { return std::optional<std::string>(); };
    // Starting the same project again also shows that the failed export no longer counts as
    // running.
    ASSERT_TRUE(r().Start(p.id, "", "tú", o));
    EXPECT_EQ(waitDone(p.id).error, "");
}

TEST_F(RendererTest, BackgroundExportAndItsState) {
    Project p = viaje();
    int counted = 0;
    // A plain int is enough because it is read after waitDone. That relies on the hook being
    // called before the state says the export has ended.
    r().hooks.exportCounted = [&] { counted++; };
    EXPECT_FALSE(r().State(p.id));
    int64_t rev = app->Rev();
    ExportOpts o;
    o.Height = 240;
    ASSERT_TRUE(r().Start(p.id, "Final", "tú", o));
    // The state must exist as soon as Start returns. Whether it is still running is not checked,
    // as a short export could already be over.
    auto st = r().State(p.id);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->projectId, p.id);
    EXPECT_EQ(st->by, "tú");
    RenderState done = waitDone(p.id);
    EXPECT_EQ(done.error, "");
    EXPECT_EQ(done.output, "Editados/Viaje_v1.mp4");
    EXPECT_EQ(done.progress, 1);
    EXPECT_GT(app->Rev(), rev);
    EXPECT_EQ(counted, 1);
    // The note keeps the height asked for, 240p, even though the picture stays at the project's
    // 180 lines.
    EXPECT_EQ(load(p.id).versions.back().note, "Final (MP4, calidad alta, 240p)");
    // The height is the short side, and never above the project's.
    std::string abs = app->WS.Root + "/" + done.output;
    EXPECT_EQ(testing::probeValue(abs, "stream=height", "v:0"), "180");

    // Cancelling when nothing runs does nothing.
    r().Cancel(p.id);
    EXPECT_EQ(r().State(p.id)->output, "Editados/Viaje_v1.mp4");

    // A finished state is replaced by the next export.
    ASSERT_TRUE(r().Start(p.id, "", "tú", {}));
    // An empty output right after Start shows that the previous export's result is not carried
    // into the new state.
    EXPECT_EQ(r().State(p.id)->output, "");
    EXPECT_EQ(waitDone(p.id).output, "Editados/Viaje_v2.mp4");
    EXPECT_EQ(counted, 2);
}

TEST_F(RendererTest, CancelLeavesNothing) {
    // A long still picture: enough frames to cancel while ffmpeg encodes.
    std::string img = makeTestPNG(media(), 1280, 720);
    Project p = project("Largo", 1280, 720, 30);
    // 600 s at 30 frames per second are 18000 frames, and the "max" quality uses a slow preset, so
    // the encoder is still busy when the cancel arrives.
    p.clips = {clip(img, 0, 600)};
    save(p);
    ExportOpts o;
    o.Quality = "max";
    ASSERT_TRUE(r().Start(p.id, "", "tú", o));
    // One export at a time for each project: the second Start is refused and the first goes on.
    auto again = r().Start(p.id, "", "tú", o);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "este proyecto ya se está exportando");

    // Wait for the first progress report, then cancel.
    for (int i = 0; i < 600; i++) {
        auto st = r().State(p.id);
        // Stops early when the export has already ended, so that the assertion below shows its
        // error instead of waiting out the minute.
        if (!st->running || st->progress > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Without a running export, Cancel would do nothing and the checks below would prove nothing
    // about cancelling.
    ASSERT_TRUE(r().State(p.id)->running) << r().State(p.id)->error;
    r().Cancel(p.id);
    RenderState st = waitDone(p.id);
    EXPECT_FALSE(st.running);
    // A cancel is reported through the error field like a failure, with no output path beside it.
    EXPECT_EQ(st.error, "render cancelado");
    EXPECT_EQ(st.output, "");
    EXPECT_TRUE(editadosFiles().empty());
    EXPECT_TRUE(load(p.id).versions.empty());
    EXPECT_TRUE(std::filesystem::is_empty(app->WS.Hidden("tmp")));
}

TEST_F(RendererTest, StateAsJson) {
    RenderState s;
    s.projectId = "p1";
    s.running = true;
    s.progress = 0.25;
    s.startedAt = Time::fromUnix(0);
    s.by = "tú";
    // Output and error are unset and must be missing from the JSON, not written as empty strings.
    EXPECT_EQ(*marshal(s),
              R"({"projectId":"p1","running":true,"progress":0.25,"startedAt":"1970-01-01T00:00:00Z","by":"tú"})");
}


// How the stretches share the machine: lanes after the cores, fewer when
// the free memory would not hold them, one run alone on a small machine or
// with little memory (its threads then ffmpeg's choice).
TEST(StretchShare, FollowsTheCoresAndTheFreeMemory) {
    // The 64-bit type matters: 16 * GiB does not fit in 32 bits.
    const int64_t GiB = int64_t(1) << 30;
    // Each expected share lists lanes, encoder threads and filter threads. Threads are the cores
    // divided by the lanes, rounded down, and filter threads stop at three: 15 cores in 2 lanes
    // give 7 and 3, 8 cores in 3 lanes give 2 and 2. A single lane has zeros, which leave the
    // count to ffmpeg. A nonzero "fixed" wins over memory: 1 GiB alone would give one lane, but
    // the last row keeps its two.
    struct {
        const char* name;
        int cores;
        int64_t memFree;
        int64_t w, h;
        int fixed;
        stretchShare want;
    } cases[] = {
        {"15 cores, plenty free", 15, 16 * GiB, 1920, 1080, 0, {5, 3, 3}},
        {"8 cores", 8, 16 * GiB, 1920, 1080, 0, {3, 2, 2}},
        {"memory unknown: the 2.5 GiB cap", 32, 0, 1920, 1080, 0, {6, 5, 3}},
        {"2 GiB free", 15, 2 * GiB, 1920, 1080, 0, {2, 7, 3}},
        {"1 GiB free", 15, 1 * GiB, 1920, 1080, 0, {1, 0, 0}},
        {"a smaller picture fits more", 32, 2 * GiB, 1280, 720, 0, {4, 8, 3}},
        {"two cores", 2, 16 * GiB, 1920, 1080, 0, {1, 0, 0}},
        {"lanes set by hand", 15, 1 * GiB, 1920, 1080, 2, {2, 7, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stretchShare got = shareFor(c.cores, c.memFree, c.w, c.h, c.fixed);
        EXPECT_EQ(got.lanes, c.want.lanes);
        EXPECT_EQ(got.threads, c.want.threads);
        EXPECT_EQ(got.filterThreads, c.want.filterThreads);
    }
}

}  // namespace
}  // namespace studio
