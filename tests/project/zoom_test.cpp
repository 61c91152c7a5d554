/*
 * Checks a clip's camera zoom from its JSON form to the ffmpeg filter that draws it. normZoom
 * turns raw input into the stored form, and most tests pass through it first because the later
 * steps are tried on stored values. zoomAt and zoomEn give the value at a moment, zoomChain writes
 * the same movement as a filter expression, and partirCamara and partirZoom divide it when a clip
 * is split. A zoom is either a plain from–to over the whole clip or a path of 2 to 16 points timed
 * in seconds, and both forms have to behave alike in all these steps.
 */
#include "project/zoom.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "support/media.h"
#include "support/tempdir.h"

using namespace studio;

namespace {

// Decodes without normalising, so fields left out keep their raw defaults. Bad JSON marks the test
// as failed and returns an empty Zoom, so the caller can go on.
Zoom zoom(std::string_view json) {
    auto z = decodeJson<Zoom>(json);
    EXPECT_TRUE(z) << json;
    return z ? *z : Zoom{};
}

// normZoom answers on two levels: an error, or a success that may hold no zoom at all. Each
// outcome becomes a different text, so one table can check all three.
std::string stored(std::string_view json) {
    auto r = normZoom(zoom(json));
    if (!r) return "error: " + r.error().text();
    if (!*r) return "none";
    return *marshal(**r);
}

// Takes an optional so that it serves both partirZoom, whose halves may be missing, and
// partirCamara, whose plain Zoom values convert on the call.
std::string pts(const std::optional<Zoom>& z) {
    if (!z) return "none";
    return *marshal(*z);
}

}  // namespace

TEST(Zoom, NormZoom) {
    struct Case {
        std::string in, want;
    };
    const std::string badPoint =
        "error: cada punto de la cámara: t (segundos desde que empieza el clip), z de 1 a 4, x e y de 0 a 1";
    // A zoom of 0 counts as not given and becomes 1, in from and to as well as in a point. A
    // missing position becomes the centre, 0.5 and 0.5, but x 0 with y 0.3 is kept. From 1 to 1 is
    // no zoom, while 1.2 to 1.2 is a steady one and stays. With points, from and to are taken from
    // the first and last of them, so the 3 and 3 sent in one row come out as 1 and 1.5.
    for (const Case& c : std::vector<Case>{
             {R"({"from":0,"to":0})", "none"},
             {R"({"from":1,"to":1,"ease":"lineal"})", "none"},
             {R"({"from":1.2,"to":1.2})", R"({"from":1.2,"to":1.2,"x":0.5,"y":0.5,"ease":"suave"})"},
             {R"({"from":1,"to":1.3,"x":0,"y":0.3,"ease":"Smooth"})",
              R"({"from":1,"to":1.3,"x":0,"y":0.3,"ease":"suave"})"},
             {R"({"from":0,"to":2.00049,"ease":"linear"})", R"({"from":1,"to":2,"x":0.5,"y":0.5,"ease":"lineal"})"},
             {R"({"from":1,"to":1.5,"ease":"ease"})", R"({"from":1,"to":1.5,"x":0.5,"y":0.5,"ease":"suave"})"},
             {R"({"from":1,"to":1.5,"ease":"ease-in"})", "error: ease: suave o lineal"},
             {R"({"from":1,"to":4.01})", "error: el acercamiento va de 1 (normal) a 4"},
             {R"({"from":0.5,"to":1})", "error: el acercamiento va de 1 (normal) a 4"},
             {R"({"from":1,"to":2,"x":1.2,"y":0.5})", "error: el punto del acercamiento va de 0 a 1 en x y en y"},
             {R"({"puntos":[{"t":0,"z":1,"x":0,"y":0}]})", "error: la cámara lleva de 2 a 16 puntos"},
             {R"({"puntos":[{"t":0,"z":1},{"t":0,"z":2}]})", "error: los puntos de la cámara van en orden de tiempo"},
             {R"({"puntos":[{"t":0,"z":1},{"t":1.0004,"z":2},{"t":1.0001,"z":2}]})",
              "error: los puntos de la cámara van en orden de tiempo"},
             {R"({"puntos":[{"t":-1,"z":1},{"t":1,"z":2}]})", badPoint},
             {R"({"puntos":[{"t":0,"z":5},{"t":1,"z":2}]})", badPoint},
             {R"({"puntos":[{"t":0,"z":1},{"t":1,"z":1}],"ease":"x"})", "error: ease: suave o lineal"},
             {R"({"from":3,"to":3,"puntos":[{"t":0,"z":0},{"t":2.0004,"z":1.5,"x":0.3,"y":0.4}]})",
              R"({"from":1,"to":1.5,"x":0.5,"y":0.5,"ease":"suave","puntos":[{"t":0,"z":1,"x":0.5,"y":0.5},)"
              R"({"t":2,"z":1.5,"x":0.3,"y":0.4}]})"},
             {R"({"puntos":[{"t":0,"z":1},{"t":1,"z":1}]})",
              R"({"from":1,"to":1,"x":0.5,"y":0.5,"ease":"suave","puntos":[{"t":0,"z":1,"x":0.5,"y":0.5},)"
              R"({"t":1,"z":1,"x":0.5,"y":0.5}]})"},
         }) {
        EXPECT_EQ(stored(c.in), c.want) << c.in;
    }
    // The times rise and each zoom is valid, so the count of 17 is the one thing wrong.
    std::string many = R"({"puntos":[)";
    for (int i = 0; i < 17; i++) many += Sprintf("%s{\"t\":%d,\"z\":1}", i ? "," : "", i);
    EXPECT_EQ(stored(many + "]}"), "error: la cámara lleva de 2 a 16 puntos");
}

TEST(Zoom, ValueAtAMoment) {
    // zoomAt takes the fraction of the movement done and holds the ends outside 0 to 1. With
    // "suave" the fraction p becomes 3p² − 2p³: for 0.25 that is 0.1875 − 0.03125 = 0.15625.
    Zoom simple = zoom(R"({"from":1,"to":2,"x":0.2,"y":0.7,"ease":"suave"})");
    EXPECT_DOUBLE_EQ(zoomAt(simple, -1), 1);
    EXPECT_DOUBLE_EQ(zoomAt(simple, 0.25), 1 + 0.15625);
    EXPECT_DOUBLE_EQ(zoomAt(simple, 2), 2);
    // zoomEn takes seconds and the clip's length, so 1 s of 4 is the fraction 0.25 again.
    ZoomValor v = zoomEn(simple, 1, 4);
    EXPECT_DOUBLE_EQ(v.z, 1.15625);
    EXPECT_DOUBLE_EQ(v.x, 0.2);
    EXPECT_DOUBLE_EQ(v.y, 0.7);

    // The points carry their own times, so the length of 5 s does not stretch them. Before the
    // first point and after the last the camera stays still; at 2 s it is halfway from 1 s to 3 s.
    Zoom path = zoom(R"({"ease":"lineal","puntos":[{"t":1,"z":1,"x":0.5,"y":0.5},{"t":3,"z":2,"x":0.1,"y":0.9}]})");
    EXPECT_DOUBLE_EQ(zoomEn(path, 0, 5).z, 1);
    EXPECT_DOUBLE_EQ(zoomEn(path, 2, 5).z, 1.5);
    EXPECT_DOUBLE_EQ(zoomEn(path, 2, 5).x, 0.3);
    EXPECT_DOUBLE_EQ(zoomEn(path, 9, 5).z, 2);
    EXPECT_DOUBLE_EQ(zoomEn(path, 9, 5).y, 0.9);
    // The easing applies to each stretch between two points, not to the path as a whole: 1.5 s is
    // a quarter of the stretch from 1 to 3, hence 0.15625 once more.
    path.ease = "suave";
    EXPECT_DOUBLE_EQ(zoomEn(path, 1.5, 5).z, 1.15625);
}

TEST(Zoom, ChainText) {
    auto simple = *normZoom(zoom(R"({"from":1,"to":1.3,"ease":"lineal"})"));
    // The fragment begins with a comma because it is appended to a filter chain. The picture is
    // scaled to twice its size and zoompan brings it back to the size asked for; the 0.300 is to
    // minus from.
    EXPECT_EQ(zoomChain(simple, 1920, 1080, 30, 4, 0),
              ",scale=3840:2160,zoompan=z='1.000+(0.300)*clip(it/4.000\\,0\\,1)':x='(iw-iw/zoom)*0.500':"
              "y='(ih-ih/zoom)*0.500':d=1:s=1920x1080:fps=30,setsar=1");
    simple->ease = "suave";
    // The last argument delays the movement: 0.25 s is taken from the time, and clip holds the
    // start value until then.
    EXPECT_EQ(zoomChain(simple, 1920, 1080, 30, 4, 0.25),
              ",scale=3840:2160,zoompan=z='1.000+(0.300)*(clip((it-0.250)/4.000\\,0\\,1)*clip((it-0.250)/4.000\\,0\\,1)"
              "*(3-2*clip((it-0.250)/4.000\\,0\\,1)))':x='(iw-iw/zoom)*0.500':y='(ih-ih/zoom)*0.500':d=1:"
              "s=1920x1080:fps=30,setsar=1");
    // A movement shorter than one frame is given a whole one, 1/25 = 0.040 s, which also keeps the
    // divisor away from zero.
    EXPECT_EQ(zoomChain(simple, 640, 360, 25, 0.01, 0),
              ",scale=1280:720,zoompan=z='1.000+(0.300)*(clip(it/0.040\\,0\\,1)*clip(it/0.040\\,0\\,1)*(3-2*clip(it/"
              "0.040\\,0\\,1)))':x='(iw-iw/zoom)*0.500':y='(ih-ih/zoom)*0.500':d=1:s=640x360:fps=25,setsar=1");

    auto path = *normZoom(
        zoom(R"({"ease":"lineal","puntos":[{"t":0,"z":1,"x":0.5,"y":0.5},{"t":2,"z":1.5,"x":0.3,"y":0.4}]})"));
    // A path becomes an if on the time for zoom, x and y alike, and the last point's value is what
    // remains after its time.
    EXPECT_EQ(zoomChain(path, 1280, 720, 25, 5, 0),
              ",scale=2560:1440,zoompan=z='if(lt(it\\,2.000)\\,1.000+(0.500)*clip((it-0.000)/2.000\\,0\\,1)\\,1.500)':"
              "x='(iw-iw/zoom)*(if(lt(it\\,2.000)\\,0.500+(-0.200)*clip((it-0.000)/2.000\\,0\\,1)\\,0.300))':"
              "y='(ih-ih/zoom)*(if(lt(it\\,2.000)\\,0.500+(-0.100)*clip((it-0.000)/2.000\\,0\\,1)\\,0.400))':"
              "d=1:s=1280x720:fps=25,setsar=1");
    // No zoom gives no text, so the result can be appended without a check.
    EXPECT_EQ(zoomChain(std::nullopt, 1280, 720, 25, 5, 0), "");
}

// The fragments run in ffmpeg and give one output frame per input frame.
TEST(Zoom, ChainsRunInFFmpeg) {
    TempDir dir;
    std::vector<std::optional<Zoom>> zooms = {
        *normZoom(zoom(R"({"from":1,"to":1.5,"x":0.2,"y":0.8})")),
        *normZoom(zoom(R"({"from":2,"to":1,"ease":"lineal"})")),
        *normZoom(zoom(R"({"puntos":[{"t":0,"z":1},{"t":0.4,"z":2,"x":0,"y":1},{"t":0.8,"z":1.2,"x":0.9,"y":0.1}]})")),
        // The second half of a split eased zoom: a path of 16 points.
        partirZoom(zoom(R"({"from":1,"to":3,"x":0.5,"y":0.5,"ease":"suave"})"), 1, 2).second,
    };
    // Makes sure the split really yields the longest path allowed; with fewer points the longest
    // expression would go untried.
    ASSERT_EQ(zooms.back()->puntos.size(), 16u);
    for (size_t i = 0; i < zooms.size(); i++) {
        for (double lead : {0.0, 0.2}) {
            std::string out = dir.join(Sprintf("z%d.rgb", int(i)));
            // The chain needs a filter in front of its leading comma, and null changes nothing.
            ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x54:r=25:d=1", "-vf",
                                       "null" + zoomChain(zooms[i], 96, 54, 25, 1, lead) + ",format=rgb24", "-f",
                                       "rawvideo", out}))
                << i;
            auto data = readFile(out);
            ASSERT_TRUE(data);
            // One second at 25 frames, three bytes a pixel: 25·96·54·3 = 388800 bytes. A repeated
            // or dropped frame, or a wrong size, changes the total.
            EXPECT_EQ(data->size(), size_t(25 * 96 * 54 * 3)) << i;
        }
    }
}

TEST(Zoom, PartirCamara) {
    Zoom path = *(*normZoom(zoom(R"({"ease":"lineal","puntos":[{"t":0,"z":1},{"t":4,"z":2}]})")));
    // At 1 s of 4 the zoom is 1.25. Both halves get a point there, and the second one's times
    // start again from 0, so the point at 4 s moves to 3 s.
    auto [a, b] = partirCamara(path, 1, 4);
    EXPECT_EQ(pts(a), R"({"from":1,"to":1.25,"x":0.5,"y":0.5,"ease":"lineal","puntos":[{"t":0,"z":1,"x":0.5,"y":0.5},)"
                      R"({"t":1,"z":1.25,"x":0.5,"y":0.5}]})");
    EXPECT_EQ(pts(b), R"({"from":1.25,"to":2,"x":0.5,"y":0.5,"ease":"lineal","puntos":[{"t":0,"z":1.25,"x":0.5,)"
                      R"("y":0.5},{"t":3,"z":2,"x":0.5,"y":0.5}]})");
    // Half a millisecond leaves no room for two points, so the first half becomes a steady zoom
    // without a path while the second keeps the whole movement.
    auto [c, d] = partirCamara(path, 0.0005, 4);
    EXPECT_EQ(pts(c), R"({"from":1,"to":1,"x":0.5,"y":0.5,"ease":"lineal"})");
    ASSERT_EQ(d.puntos.size(), 2u);
    EXPECT_EQ(d.puntos[0].t, 0);
    EXPECT_EQ(d.puntos[0].z, 1);
    EXPECT_EQ(d.puntos[1].z, 2);
    // A cut within 1 ms of a point replaces that point.
    Zoom three = *(*normZoom(zoom(R"({"ease":"suave","puntos":[{"t":0,"z":1},{"t":1,"z":2},{"t":2,"z":1}]})")));
    auto [e, f] = partirCamara(three, 1.0004, 2);
    ASSERT_EQ(e.puntos.size(), 2u);
    EXPECT_EQ(e.puntos[1].t, 1);
    EXPECT_EQ(e.puntos[1].z, 2);
    ASSERT_EQ(f.puntos.size(), 2u);
    EXPECT_EQ(f.puntos[1].t, 1);
    EXPECT_EQ(e.ease, "suave");
}

// Splitting a clip divides its zoom. A linear movement divides exactly; an
// eased one that the cut interrupts carries on through the cut, where two
// separately eased halves would slow to a stop.
TEST(Zoom, SplitKeepsOneMovement) {
    // Plays both halves one after the other and compares them with the undivided zoom at about 200
    // moments. Each half is asked in its own time and with its own length, so the second gets t −
    // x out of d − x.
    auto check = [](const Zoom& z, double x, double d, double tolerance) {
        auto [a, b] = partirZoom(z, x, d);
        ASSERT_TRUE(a && b);
        double worst = 0;
        for (double t = 0; t <= d + 1e-9; t += d / 200) {
            ZoomValor want = zoomEn(z, t, d);
            ZoomValor got = t < x ? zoomEn(*a, t, x) : zoomEn(*b, t - x, d - x);
            worst = std::max({worst, std::abs(got.z - want.z), std::abs(got.x - want.x), std::abs(got.y - want.y)});
        }
        EXPECT_LT(worst, tolerance) << *marshal(z) << " at " << x;
        // No pause at the cut: the picture moves just before and just after it.
        double eps = 0.05;
        // For the simple zoom cut at 2 s, the whole moves about 0.0375 in the 0.1 s around the
        // cut. Halves eased separately would move about 0.002 and fail the 15 % margin.
        double before = zoomEn(*a, x, x).z - zoomEn(*a, x - eps, x).z;
        double after = zoomEn(*b, eps, d - x).z - zoomEn(*b, 0, d - x).z;
        double whole = zoomEn(z, x + eps, d).z - zoomEn(z, x - eps, d).z;
        EXPECT_NEAR(before + after, whole, std::abs(whole) * 0.15 + 1e-6) << *marshal(z) << " at " << x;
        // The halves have to keep the rules normZoom sets for a path: no more than 16 points, in
        // strictly rising time.
        for (const auto& half : {*a, *b}) {
            EXPECT_LE(half.puntos.size(), 16u);
            for (size_t i = 1; i < half.puntos.size(); i++) EXPECT_GT(half.puntos[i].t, half.puntos[i - 1].t);
        }
    };
    Zoom simple = *(*normZoom(zoom(R"({"from":1,"to":2,"x":0.3,"y":0.6})")));
    check(simple, 2, 4, 0.005);
    check(simple, 0.3, 4, 0.005);
    Zoom path =
        *(*normZoom(zoom(R"({"puntos":[{"t":0,"z":1},{"t":2,"z":2,"x":0.2,"y":0.2},{"t":3,"z":1.5},{"t":6,"z":3}]})")));
    // A winding eased path is followed within what 16 points allow.
    check(path, 1, 6, 0.03);
    check(path, 4.2, 6, 0.03);

    // What needs no following keeps its plain form.
    Zoom linear = simple;
    // A linear half is again linear, so two plain zooms that meet at 1.25 are exact and need no
    // points.
    linear.ease = "lineal";
    auto [la, lb] = partirZoom(linear, 1, 4);
    EXPECT_EQ(pts(la), R"({"from":1,"to":1.25,"x":0.3,"y":0.6,"ease":"lineal"})");
    EXPECT_EQ(pts(lb), R"({"from":1.25,"to":2,"x":0.3,"y":0.6,"ease":"lineal"})");
    Zoom steady = *(*normZoom(zoom(R"({"from":1.5,"to":1.5})")));
    auto [sa, sb] = partirZoom(steady, 1, 4);
    EXPECT_EQ(pts(sa), pts(steady));
    EXPECT_EQ(pts(sb), pts(steady));
    Zoom out = *(*normZoom(zoom(R"({"from":2,"to":1,"ease":"lineal"})")));
    auto [oa, ob] = partirZoom(out, 4, 4);
    EXPECT_TRUE(oa);
    EXPECT_FALSE(ob);                        // from 1 to 1: no zoom
    // An eased path comes to rest at each of its points, so a cut there interrupts nothing. The
    // four points divide into two and three, with the one at 2 s in both halves.
    auto [pa, pb] = partirZoom(path, 2, 6);  // at a point: divided as it is
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(pa->ease, "suave");
    EXPECT_EQ(pa->puntos.size(), 2u);
    EXPECT_EQ(pb->puntos.size(), 3u);
}
