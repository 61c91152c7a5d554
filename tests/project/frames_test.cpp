// Stills of the sequence and the scene report, with the real ffmpeg (seen
// through an argument logger where the times it was given matter).
#include "project/frames.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/gofmt.h"
#include "base/strings.h"
#include "sequence.h"

using namespace studio;
using namespace studio::testing;

namespace {

struct Frames : SequenceTest {
    // The log lies in the application's folder and is written to once logFFmpeg has swapped the
    // program in; ffprobe stays as it was.
    std::string log = app.dir + "/ffmpeg.log";

    // ffmpeg runs through a logger that records its arguments.
    void logFFmpeg() { app->setFF({makeArgLogger(app.dir, "ffmpeg-registro", testFFmpeg(), log), app->ff().ffprobe}); }
    // The value after "-ss" in the only recorded run ("" without one).
    std::string seekOfOnlyRun() {
        // A count other than one gives a marker that matches no expected time, so a skipped or
        // repeated run cannot pass for a missing seek. The log is deleted after a single run, so
        // the next call sees its own run alone.
        auto calls = readArgLog(log);
        EXPECT_EQ(calls.size(), 1u);
        if (calls.size() != 1) return "<runs: " + std::to_string(calls.size()) + ">";
        auto& a = calls[0];
        auto it = std::find(a.begin(), a.end(), "-ss");
        std::string seek = it == a.end() || it + 1 == a.end() ? "" : *(it + 1);
        ::unlink(log.c_str());
        return seek;
    }
};

}  // namespace

TEST_F(Frames, FrameAtMapsSequenceTimeToTheSource) {
    std::string v = video("cinco.mp4", 5), img = image("foto.png", 64, 36);
    logFFmpeg();
    std::string out = app.dir + "/cuadro.jpg";

    Project p = seq({clip("c1", v, 0, 5)});
    // The last two arguments are a width and the time in the sequence. Asking for the very end
    // seeks 0.04 s before it, because at 5.000 there is no frame left to decode.
    ASSERT_TRUE(FrameAt(store, ctx, p, out, 0, 5)) << "the very end";
    EXPECT_EQ(seekOfOnlyRun(), "4.960") << "never the clip's last frame";
    EXPECT_TRUE(fileExists(out));
    ASSERT_TRUE(FrameAt(store, ctx, p, out, 0, -3));
    EXPECT_EQ(seekOfOnlyRun(), "") << "before the start: the first frame";

    // Speed, reverse and a later clip.
    Project q = seq({clip("c1", img, 0, 2), clip("c2", v, 1, 5), clip("c3", v, 0, 4)});
    // The clips take up 0..2, 2..4 and 4..8 of the sequence: the second uses 4 s of its source at
    // double speed. At time 3 it has run for 1 s, so the source time is 1 + 1 * 2 = 3. At time 5
    // the reversed clip has also run for 1 s and counts back from its end, 4 - 1 = 3.
    q.clips[1].speed = 2;
    q.clips[2].reverse = true;
    ASSERT_TRUE(FrameAt(store, ctx, q, out, 320, 3));
    EXPECT_EQ(seekOfOnlyRun(), "3.000");
    ASSERT_TRUE(FrameAt(store, ctx, q, out, 320, 5));
    EXPECT_EQ(seekOfOnlyRun(), "3.000") << "a second into a reversed clip that ends at 4";
    ASSERT_TRUE(FrameAt(store, ctx, q, out, 320, 1.5));
    EXPECT_EQ(seekOfOnlyRun(), "") << "an image is the image at any time";

    EXPECT_EQ(FrameAt(store, ctx, seq({}), out, 0, 1).error().text(), "el proyecto no tiene clips");
    Project far = seq({clip("c1", "../fuera.mp4", 0, 5)});
    EXPECT_EQ(FrameAt(store, ctx, far, out, 0, 1).error().text(), "la ruta está fuera de la carpeta de trabajo");
    // Both refusals come before any program is started, so the log has to be empty.
    EXPECT_TRUE(readArgLog(log).empty());
}

TEST_F(Frames, ScenesFindsTheShotChange) {
    std::string two = "Videos importados/dos-tomas.mp4";
    // Two shots of 2 s, so the file lasts 4 s and its one change of shot is at 2.
    ASSERT_FALSE(makeTwoShotVideo(folder("Videos importados"), 2, 160, 90).empty());
    std::string img = image("foto.png");

    Project p = seq({clip("c1", two, 0, 4)});
    auto r = Scenes(store, ctx, p, 0.3);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->cambios_de_plano.size(), 1u);
    EXPECT_NEAR(r->cambios_de_plano[0].t, 2, 0.08);
    EXPECT_EQ(r->cambios_de_plano[0].clip, "c1");
    EXPECT_TRUE(r->cortes.empty());
    EXPECT_EQ(r->duracion, 4);

    // Three clips: two cuts; a trimmed clip and its reversed copy mirror the change.
    Project q = seq({clip("c1", two, 0.5, 4), clip("c2", img, 0, 1.5), clip("c3", two, 0.5, 4)});
    q.clips[2].reverse = true;
    auto s = Scenes(store, ctx, q, 0.3);
    ASSERT_TRUE(s) << s.error().text();
    ASSERT_EQ(s->cortes.size(), 2u);
    EXPECT_EQ(s->cortes[0].t, 3.5);
    EXPECT_EQ(s->cortes[0].antes, "c1");
    EXPECT_EQ(s->cortes[0].luego, "c2");
    EXPECT_EQ(s->cortes[1].t, 5);
    ASSERT_EQ(s->cambios_de_plano.size(), 2u);
    EXPECT_NEAR(s->cambios_de_plano[0].t, 1.5, 0.08);
    EXPECT_EQ(s->cambios_de_plano[1].clip, "c3");
    EXPECT_NEAR(s->cambios_de_plano[1].t, 5 + 2, 0.08) << "mirrored: 3.5 − 1.5 after the clip's start";
    EXPECT_EQ(s->duracion, 8.5);

    // A change within 0.05 s of a clip's end is left out.
    Project edge = seq({clip("c1", two, 0, 2.03)});
    auto e = Scenes(store, ctx, edge, 0.3);
    ASSERT_TRUE(e) << e.error().text();
    EXPECT_TRUE(e->cambios_de_plano.empty());
}

TEST_F(Frames, SceneReportShapeAndRefusals) {
    std::string img = image("foto.png");
    Project p = seq({clip("c1", img, 0, 2.5)});
    auto r = Scenes(store, ctx, p, 0);
    ASSERT_TRUE(r) << "no video clip: the threshold is never looked at";
    // Lists with nothing in them are written as [] and not as null, so a reader can go through
    // them without checking first.
    EXPECT_EQ(*marshal(*r),
              R"({"cambios_de_plano":[],"cortes":[],"duracion":2.5,"nota":)" + jsonQuote(kNotaEscenas) + "}");

    std::string v = video("dos.mp4", 2);
    Project q = seq({clip("c1", img, 0, 1), clip("c2", v, 0, 2)});
    // Both limits are excluded: 0 and 1 are refused just like a negative number. One video clip
    // among the images is enough for the threshold to matter.
    for (double th : {0.0, 1.0, -0.2}) {
        auto bad = Scenes(store, ctx, q, th);
        ASSERT_FALSE(bad) << th;
        EXPECT_EQ(bad.error().text(), "el umbral va entre 0 y 1 (0.3 suele andar bien)");
    }

    // A hand-edited source outside the work folder never reaches ffmpeg.
    logFFmpeg();
    // The file really is there, so the absolute path is refused for its place and not for being
    // missing.
    ASSERT_TRUE(writeFile(app.dir + "/fuera.mp4", "x"));
    for (std::string src : {std::string("../fuera.mp4"), app.dir + "/fuera.mp4"}) {
        Project far = seq({clip("c1", img, 0, 1), clip("c2", src, 0, 2)});
        auto bad = Scenes(store, ctx, far, 0.3);
        ASSERT_FALSE(bad) << src;
        EXPECT_EQ(bad.error().text(), "la ruta está fuera de la carpeta de trabajo");
    }
    EXPECT_TRUE(readArgLog(log).empty());
}
