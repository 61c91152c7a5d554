// Clip timing: speed, reverse, ramps, stills, freeze frames and the filter
// texts the renderer takes, the last checked in the real ffmpeg.
#include "project/ritmo.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/gofmt.h"
#include "base/strings.h"
#include "project/tracks.h"
#include "sequence.h"

using namespace studio;
using namespace studio::testing;

namespace {

// Empty on purpose: it gives the sequence tests a suite name of their own while they inherit the
// App, the in-memory project builders and run/runErr. Tests that need neither an App nor a project
// use plain TEST instead.
struct Ritmo : SequenceTest {};

}  // namespace

// Ties the three timing functions together: Dur gives the length on the sequence, srcAt turns a
// sequence offset into an absolute source second, and seqAt takes an offset into the source
// stretch and gives the sequence offset.
TEST(RitmoMath, RampMapsBothWays) {
    // From 1 to 4 over a 10 s stretch: 10/3 · ln 4 on the sequence.
    Clip c = clip("c1", "a.mp4", 2, 12);
    c.rampa = Rampa{1, 4, false, false};
    // The speed grows linearly along the source, not along the sequence: at source offset s it is
    // 1 + 0.3·s, and the integral of ds / (1 + 0.3·s) from 0 to 10 is ln 4 / 0.3. A speed linear
    // in sequence time would average 2.5 and give 4 s.
    EXPECT_NEAR(c.Dur(), 10.0 / 3 * std::log(4.0), 1e-12);
    EXPECT_NEAR(c.Dur(), 4.621, 0.0005);
    EXPECT_NEAR(srcAt(c, c.Dur()), 12, 1e-9);
    EXPECT_EQ(srcAt(c, 100), 12) << "clamped to the stretch";
    // The round trip ends at 2 + x because seqAt counts x from the clip's in point, while srcAt
    // answers in seconds of the source file.
    for (double x : {0.0, 1.0, 3.5, 9.0}) EXPECT_NEAR(srcAt(c, seqAt(c, x)), 2 + x, 1e-9) << x;
    // Two seconds at a steady speed of 2 cover 4 s of source. Equal ends need a branch of their
    // own, since the ramp formula divides by the difference of the two speeds.
    EXPECT_NEAR(rampaSrc(2, 10, 2, 2), 4, 1e-12) << "equal ends are a constant speed";

    Clip r = clip("c2", "a.mp4", 2, 6);
    r.reverse = true;
    r.speed = 2;
    // Reversed playback starts at the out point and walks back: 6 - 1 · 2 = 4.
    EXPECT_EQ(srcAt(r, 1), 4);
    EXPECT_EQ(seqAt(r, 2), 1);
    Clip h = clip("c3", "a.mp4", 0, 3);
    h.hold = true;
    h.holdAt = 7.5;
    h.speed = 3;
    // A held frame shows holdAt at whatever moment is asked, so neither the offset nor the speed
    // of 3 enters the result.
    EXPECT_EQ(srcAt(h, 2), 7.5);
    EXPECT_EQ(seqAt(h, 2), 2) << "a hold has no speed";
}

TEST_F(Ritmo, SpeedAndRamp) {
    // A stored speed of 0 means normal speed, so 1.0004, which rounds to 1.000, is kept as 0,
    // while 2.34567 becomes 2.346. A ramp with equal or nearly equal ends collapses into a
    // constant speed, and a real ramp leaves speed at 0 even if one was sent along. Blur wins when
    // both desenfoque and mezcla are asked for.
    struct Case {
        std::string fields;
        double speed;  // stored
        std::optional<Rampa> rampa;
        std::string err;
    } cases[] = {
        {R"("speed":1.0004)", 0, {}, ""},
        {R"("speed":2.34567)", 2.346, {}, ""},
        {R"("speed":0.25)", 0.25, {}, ""},
        {R"("speed":0.2)", 0, {}, "velocidad entre 0,25 (cuatro veces más lento) y 4 (cuatro veces más rápido)"},
        {R"("speed":4.01)", 0, {}, "velocidad entre 0,25 (cuatro veces más lento) y 4 (cuatro veces más rápido)"},
        {R"("rampa":{"de":1,"a":1.0005})", 0, {}, ""},
        {R"("rampa":{"de":2,"a":2})", 2, {}, ""},
        {R"("rampa":{"de":1,"a":3.99951,"desenfoque":true,"mezcla":true})", 0, Rampa{1, 4, true, false}, ""},
        {R"("rampa":{"de":0.5,"a":2,"mezcla":true})", 0, Rampa{0.5, 2, false, true}, ""},
        {R"("rampa":{"de":0.1,"a":2})",
         0,
         {},
         "la rampa va de una velocidad a otra, entre 0,25 y 4 (por ejemplo de 1 a 4)"},
        {R"("speed":3,"rampa":{"de":1,"a":2})", 0, Rampa{1, 2, false, false}, ""},
        {R"("rampa":{"de":1,"a":2},"reverse":true)", 0, {}, "una rampa de velocidad no va al revés"},
        {R"("duration":5)",
         0,
         {},
         "la duración se cambia en imágenes y cuadros congelados; en videos usa la velocidad o el recorte"},
    };
    for (const auto& c : cases) {
        // A new project for each case, so that a speed or ramp stored by one cannot colour the
        // next.
        Project p = seq({clip("c1", "a.mp4", 0, 10)});
        auto r = run(p, Sprintf(R"({"op":"set_clip","id":"c1",%s})", c.fields));
        if (!c.err.empty()) {
            ASSERT_FALSE(r) << c.fields;
            EXPECT_EQ(r.error().text(), c.err);
            continue;
        }
        ASSERT_TRUE(r) << c.fields << ": " << r.error().text();
        EXPECT_EQ(p.clips[0].speed, c.speed) << c.fields;
        // Must stop the test on a mismatch, because the block below dereferences both optionals.
        ASSERT_EQ(bool(p.clips[0].rampa), bool(c.rampa)) << c.fields;
        if (c.rampa) {
            EXPECT_EQ(p.clips[0].rampa->de, c.rampa->de) << c.fields;
            EXPECT_EQ(p.clips[0].rampa->a, c.rampa->a) << c.fields;
            EXPECT_EQ(p.clips[0].rampa->desenfoque, c.rampa->desenfoque) << c.fields;
            EXPECT_EQ(p.clips[0].rampa->mezcla, c.rampa->mezcla) << c.fields;
        }
    }

    // Reverse on a ramped clip is refused; with a speed the ramp goes first.
    Project p = seq({clip("c1", "a.mp4", 0, 10)});
    p.clips[0].rampa = Rampa{1, 2, false, false};
    EXPECT_EQ(runErr(p, R"({"op":"set_clip","id":"c1","reverse":true})"), "una rampa de velocidad no va al revés");
    // The new speed removes the ramp before reverse is checked, so the same request that failed
    // alone now passes. 10 s at speed 2 last 5 s.
    ASSERT_TRUE(run(p, R"({"op":"set_clip","id":"c1","reverse":true,"speed":2})"));
    EXPECT_TRUE(p.clips[0].reverse);
    EXPECT_FALSE(p.clips[0].rampa);
    EXPECT_EQ(p.clips[0].Dur(), 5);
}

TEST_F(Ritmo, StillsHaveALengthNotASpeed) {
    std::string img = image("foto.png");
    // c1 is a still because its source is an image, c3 because of hold. On the sequence they lie
    // at 0–3, 3–7 and 7–9.
    Project p = seq({clip("c1", img, 0, 3), clip("c2", "a.mp4", 0, 4)});
    p.clips.push_back(clip("c3", "a.mp4", 0, 2));
    p.clips[2].hold = true;
    p.texts = {text("t1", 3.5, 4), text("t2", 1, 2)};
    p.normalize();
    EXPECT_EQ(runErr(p, R"({"op":"set_clip","id":"c1","speed":2})"),
              "una imagen o un cuadro congelado no tiene velocidad; cambia su duración");
    EXPECT_EQ(runErr(p, R"({"op":"set_clip","id":"c3","reverse":true})"),
              "una imagen o un cuadro congelado no se puede pasar al revés");
    // Asking for reverse:false changes nothing on a still, so it is accepted where true is
    // refused.
    EXPECT_TRUE(run(p, R"({"op":"set_clip","id":"c3","reverse":false})"));
    EXPECT_EQ(runErr(p, R"({"op":"set_clip","id":"c1","rampa":{"de":1,"a":2}})"),
              "una imagen o un cuadro congelado no tiene velocidad");
    EXPECT_EQ(runErr(p, R"({"op":"set_clip","id":"c1","duration":0.05})"), "la duración debe estar entre 0,1 y 600 s");

    ASSERT_TRUE(run(p, R"({"op":"set_clip","id":"c1","duration":5})"));
    EXPECT_EQ(p.clips[0].in, 0);
    EXPECT_EQ(p.clips[0].out, 5);
    // The still's end moves from 3 to 5, so t1, which starts after it at 3.5, moves by 2. t2
    // starts at 1, inside the still, and stays.
    EXPECT_EQ(p.texts[0].start, 5.5) << "what follows moves by the difference";
    EXPECT_EQ(p.texts[1].start, 1);

    ASSERT_TRUE(run(p, R"({"op":"set_clip","id":"c3","duration":1.2})"));
    EXPECT_EQ(p.clips[2].out, 1.2);
}

TEST_F(Ritmo, CorrerFalseMovesNothing) {
    Project p = seq({clip("c1", "a.mp4", 0, 4), clip("c2", "b.mp4", 0, 4)});
    p.texts = {text("t1", 5, 6)};
    p.normalize();
    ASSERT_TRUE(run(p, R"({"op":"set_clip","id":"c1","speed":2,"correr":false})"));
    EXPECT_EQ(p.clips[0].Dur(), 2);
    EXPECT_EQ(p.texts[0].start, 5);
    // 4 s of source at half speed last 8 s. Without "correr":false the text follows the clip's
    // end: 5 + (8 - 2) = 11.
    ASSERT_TRUE(run(p, R"({"op":"set_clip","id":"c1","speed":0.5})"));
    EXPECT_EQ(p.texts[0].start, 11) << "from an end at 2 s to one at 8 s";
    // Slowing down then speeding up again cuts the range back out.
    ASSERT_TRUE(run(p, R"({"op":"set_clip","id":"c1","speed":1})"));
    // Speed 1 is stored as 0. The clip shrinks from 8 s to 4 s, so the text goes from 11 back to
    // 7.
    EXPECT_EQ(p.clips[0].speed, 0);
    EXPECT_EQ(p.texts[0].start, 7);
}

TEST_F(Ritmo, FreezeFrame) {
    std::string img = image("foto.png");
    Project p = seq({clip("c1", "a.mp4", 1, 5), clip("c2", img, 0, 3)});
    p.clips[0].speed = 2;  // 2 s on the sequence
    p.clips[0].look = Look{"byn"};
    p.texts = {text("t1", 1, 1.5), text("t2", 0.5, 3)};
    // a1 starts half a microsecond before the cut, to exercise the tolerance around t. It must
    // land on exactly 2.5, not 2.4999995.
    p.audio = {audio("a1", 1 - 0.0000005), audio("a2", 0.9)};
    p.markers = {marker("m1", 1)};
    p.normalize();
    ASSERT_TRUE(run(p, R"({"op":"freeze_frame","t":1,"duration":1.5})"));
    // The counter starts at 100: the right half of the split c1 takes c101 first and the hold then
    // takes c102, although the hold comes earlier in the sequence.
    EXPECT_EQ(ids(p), "c1 c102 c101 c2");
    // A reference into the clip vector, so read it before the next operation, which may insert
    // clips and move them.
    const Clip& h = p.clips[1];
    EXPECT_TRUE(h.hold);
    EXPECT_TRUE(h.muted);
    EXPECT_EQ(h.src, "a.mp4");
    EXPECT_EQ(h.in, 0);
    EXPECT_EQ(h.out, 1.5);
    EXPECT_EQ(h.volume, 1);
    EXPECT_EQ(h.holdAt, 3) << "one second into a clip at speed 2 from source 1";
    ASSERT_TRUE(h.look);
    EXPECT_EQ(h.look->preset, "byn");
    EXPECT_EQ(h.speed, 0);
    EXPECT_EQ(p.texts[0].start, 2.5);
    EXPECT_EQ(p.texts[1].start, 0.5) << "an item that began before t stays";
    EXPECT_EQ(p.audio[0].start, 2.5) << "audio a hair before t still moves";
    EXPECT_EQ(p.audio[1].start, 0.9);
    EXPECT_EQ(p.markers[0].t, 2.5);

    // The sequence is now c1 at 0–1, the hold at 1–2.5, c101 at 2.5–3.5 and the image at 3.5–6.5.
    // So 1.7 falls in the hold and 4 in the image.
    EXPECT_EQ(runErr(p, R"({"op":"freeze_frame","t":1.7})"),
              "en ese momento hay una imagen fija; alárgala en vez de congelarla");
    EXPECT_EQ(runErr(p, R"({"op":"freeze_frame","t":4})"),
              "en ese momento hay una imagen fija; alárgala en vez de congelarla");
    for (const char* bad :
         {R"({"op":"freeze_frame"})", R"({"op":"freeze_frame","t":-1})", R"({"op":"freeze_frame","t":6.4995})"}) {
        // The length is now 5 + 1.5 = 6.5. A t of 6.4995 is below it but too close to the end to
        // be accepted.
        EXPECT_EQ(runErr(p, bad), "t debe estar dentro de la secuencia (0–6.50)") << bad;
    }
    for (const char* bad :
         {R"({"op":"freeze_frame","t":0.5,"duration":0.1})", R"({"op":"freeze_frame","t":0.5,"duration":31})"}) {
        EXPECT_EQ(runErr(p, bad), "el cuadro congelado dura entre 0,2 y 30 s") << bad;
    }

    // At 0 the hold goes before the first clip and everything moves by its length.
    Project q = seq({clip("c1", "a.mp4", 0, 4)});
    q.texts = {text("t1", 0, 1)};
    q.normalize();
    ASSERT_TRUE(run(q, R"({"op":"freeze_frame","t":0})"));
    // Nothing is split at 0, so the hold gets the first new id. With no duration given it lasts 2
    // s.
    EXPECT_EQ(ids(q), "c101 c1");
    EXPECT_EQ(q.clips[0].out, 2);
    EXPECT_EQ(q.texts[0].start, 2);

    // A locked main track refuses it.
    for (auto& t : q.tracks) {
        if (t.id == kMainVideoTrack) t.locked = true;
    }
    // t = 1 lies inside the hold at 0–2, which would be refused as a still anyway. Getting the
    // lock's message shows that the lock is checked first.
    EXPECT_TRUE(hasPrefix(runErr(q, R"({"op":"freeze_frame","t":1})"), "la pista «Video» (V1) está bloqueada"));
}

TEST(RitmoFilters, AtempoChain) {
    struct Case {
        double f;
        const char* want;
    } cases[] = {
        {1.0009, ""},
        {0.25, ",atempo=0.5,atempo=0.500"},
        {0.3, ",atempo=0.5,atempo=0.600"},
        {1.5, ",atempo=1.500"},
        {4, ",atempo=4.000"},
        {0.125, ",atempo=0.5,atempo=0.5,atempo=0.500"},
    };
    // Chained atempo factors multiply, and one atempo goes no lower than 0.5, so slower factors
    // are peeled off in halves: 0.3 is 0.5 · 0.6 and 0.125 is 0.5 · 0.5 · 0.5. The leading comma
    // lets the chain follow another filter directly.
    for (const auto& c : cases) {
        EXPECT_EQ(atempoChain(c.f), c.want) << c.f;
        // The renderer appends the chain to a clip's audio filter.
        EXPECT_TRUE(runTestFFmpeg(
            {"-f", "lavfi", "-i", "sine=f=440:d=1", "-af", std::string("anull") + c.want, "-f", "null", "-"}))
            << c.f;
    }
}

TEST(RitmoFilters, RampBlur) {
    const std::string want =
        "sendcmd=c='0.00 gblur sigma 24.00\\;0.05 gblur sigma 19.44\\;0.10 gblur sigma 15.36\\;0.15 gblur sigma "
        "11.76\\;0.20 gblur sigma 8.64\\;0.25 gblur sigma 6.00\\;0.30 gblur sigma 3.84\\;0.35 gblur sigma "
        "2.16\\;0.40 gblur sigma 0.96\\;0.45 gblur sigma 0.24\\;0.50 gblur sigma "
        "0.01',gblur=sigma=24.00:enable='lt(t\\,0.500)'";
    // The sigma starts at height / 45 and falls with the square of the time left in the half
    // second: at 0.10 s it is 24 · 0.8² = 15.36. The last step is 0.01 rather than 0, and enable
    // switches the blur off from 0.5 s on. The backslashes keep the semicolons and the comma from
    // ending a filter early.
    EXPECT_EQ(rampaBorrosa(1080), want);
    EXPECT_TRUE(hasPrefix(rampaBorrosa(720), "sendcmd=c='0.00 gblur sigma 16.00\\;"));
    EXPECT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=1", "-vf", want, "-f", "null", "-"}));
}
