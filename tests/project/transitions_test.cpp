// Transitions between clips and the markers of the sequence.
#include "project/transitions.h"

#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "base/strings.h"
#include "sequence.h"

using namespace studio;
using namespace studio::testing;

namespace {

struct Transitions : SequenceTest {};

// Builds a sequence in one line: the clips take the ids c1, c2 and so on in order, each with the
// length given. The operations below name clips by these ids while the direct calls use the index,
// so c1 is index 0.
std::vector<Clip> clipsOf(std::initializer_list<double> lengths) {
    std::vector<Clip> out;
    int n = 1;
    for (double d : lengths) out.push_back(clip(Sprintf("c%d", n++), "a.mp4", 0, d));
    return out;
}

// Writes the markers in their stored order, not sorted here, so one comparison checks ids, times
// and order together. No markers gives an empty string.
std::string markerTimes(const Project& p) {
    std::string s;
    for (const auto& m : p.markers) s += (s.empty() ? "" : " ") + m.id + "@" + formatFloat(m.t, 'g', -1);
    return s;
}

}  // namespace

// The answer has three forms: a kind, an empty string for a plain cut, which is how a transition
// gets removed, and no value for a name nobody knows. Case, accents and extra blanks make no
// difference.
TEST(TransitionNames, EveryNameFolded) {
    struct Case {
        const char* name;
        const char* kind;  // nullptr: unknown
    } cases[] = {
        {"Fundido  a   Negro", "fadeblack"},
        {"Círculo", "circleopen"},
        {"DISOLVER", "fade"},
        {"crossfade", "fade"},
        {"a blanco", "fadewhite"},
        {"wipe", "wipeleft"},
        {"Deslizar", "slideleft"},
        {"acercar", "zoomin"},
        {"Puntos de luz", "puntos"},
        {"dots", "puntos"},
        {"corte", ""},
        {" Ninguna ", ""},
        {"none", ""},
        {"", ""},
        {"espiral", nullptr},
    };
    for (const auto& c : cases) {
        auto k = transitionKind(c.name);
        // The null case has to be split off first, since comparing a string with a null pointer is
        // undefined.
        if (!c.kind) {
            EXPECT_FALSE(k) << c.name;
        } else {
            ASSERT_TRUE(k) << c.name;
            EXPECT_EQ(*k, c.kind) << c.name;
        }
    }
}

TEST_F(Transitions, LengthFitsBothClips) {
    Project p = seq(clipsOf({1, 1}));
    // Half of a transition comes from each side of the cut, so the shorter clip decides: 2·(0.9·1)
    // = 1.8 s.
    EXPECT_DOUBLE_EQ(maxTransition(p, 0), 1.8);
    // A length that was asked for and does not fit is refused with the limit in the message; it is
    // not shortened. The limit itself is accepted.
    EXPECT_EQ(runErr(p, R"({"op":"set_transition","id":"c1","type":"fundido","duration":2})"),
              "con esos clips la transición puede durar hasta 1.800 s");
    ASSERT_TRUE(run(p, R"({"op":"set_transition","id":"c1","type":"fundido","duration":1.8})"));
    EXPECT_EQ(p.clips[0].trans->duration, 1.8);

    // A clip lends at most 90 % of its length to both of its ends together.
    Project q = seq(clipsOf({1, 1, 1}));
    // c1's transition already takes 0.5 s from c2, which leaves 2·(0.9 − 0.5) = 0.8 s for the next
    // cut.
    q.clips[0].trans = Transition{"fade", 1};
    EXPECT_NEAR(maxTransition(q, 1), 0.8, 1e-9);
    EXPECT_EQ(runErr(q, R"({"op":"set_transition","id":"c2","type":"fade","duration":1})"),
              "con esos clips la transición puede durar hasta 0.800 s");

    Project s = seq(clipsOf({0.1, 5}));
    EXPECT_NEAR(maxTransition(s, 0), 0.18, 1e-9);
    // 2·0.045 = 0.09 s is below the shortest transition allowed, 0.1 s, so no length would do and
    // the message names no limit.
    Project t = seq(clipsOf({0.05, 5}));
    EXPECT_NEAR(maxTransition(t, 0), 0.09, 1e-9);
    EXPECT_EQ(runErr(t, R"({"op":"set_transition","id":"c1","type":"fade","duration":0.5})"),
              "los clips de ese corte son demasiado cortos para una transición");

    // The clips would lend 2·9 = 18 s, but the general maximum of 3 s comes first.
    Project l = seq(clipsOf({10, 10}));
    EXPECT_EQ(maxTransition(l, 0), 3);
}

TEST_F(Transitions, SettingRules) {
    Project p = seq(clipsOf({4, 4}));
    EXPECT_EQ(runErr(p, R"({"op":"set_transition","id":"c1","type":"espiral"})"),
              "transición: fundido, a negro, a blanco, barrido, deslizar, círculo o zoom");
    // The transition is kept on the clip before the cut, so the last clip cannot hold one.
    EXPECT_EQ(runErr(p, R"({"op":"set_transition","id":"c2","type":"fade"})"),
              "el último clip no tiene un clip siguiente con el que unirse");
    EXPECT_TRUE(run(p, R"({"op":"set_transition","id":"c2","type":"corte"})")) << "removing is fine anywhere";
    // Two clips of 4 s have room for 7.2 s, so 3.5 fails on the general range and not on the fit.
    for (const char* d : {"0.05", "3.5", "-1"}) {
        EXPECT_EQ(runErr(p, Sprintf(R"({"op":"set_transition","id":"c1","type":"fade","duration":%s})", d)),
                  "la transición dura entre 0,1 y 3 s")
            << d;
    }
    // Lengths are stored rounded to the millisecond.
    ASSERT_TRUE(run(p, R"({"op":"set_transition","id":"c1","type":"fade","duration":1.23456})"));
    EXPECT_EQ(p.clips[0].trans->duration, 1.235);
    // A later change of kind keeps the length.
    ASSERT_TRUE(run(p, R"({"op":"set_transition","id":"c1","type":"blanco"})"));
    EXPECT_EQ(p.clips[0].trans->type, "fadewhite");
    EXPECT_EQ(p.clips[0].trans->duration, 1.235);
    EXPECT_TRUE(p.clips[0].trans);
}

TEST_F(Transitions, RefitAfterTheClipsChange) {
    Project p = seq(clipsOf({2, 2, 2}));
    // Written straight into the project, past the checks of set_transition. Both fit at first: c2
    // lends 0.75 + 0.75 = 1.5 s of its 1.8 s.
    p.clips[0].trans = Transition{"fade", 1.5};
    p.clips[1].trans = Transition{"zoomin", 1.5};
    // Speeding the first clip up to 0.5 s leaves room for 2·0.45 s.
    ASSERT_TRUE(run(p, R"({"op":"set_clip","id":"c1","speed":4})"));
    ASSERT_TRUE(p.clips[0].trans);
    EXPECT_EQ(p.clips[0].trans->duration, 0.9);
    EXPECT_EQ(p.clips[0].trans->type, "fade");
    // The shrunk transition already counts for the next cut: 2·(1.8 − 0.45) = 2.7 ≥ 1.5.
    EXPECT_EQ(p.clips[1].trans->duration, 1.5);

    // At speed 4 the first clip lasts 0.05 s and the cut has room for 0.09 s, too little for any
    // transition, so it is removed rather than shrunk.
    Project q = seq(clipsOf({0.2, 2}));
    q.clips[0].trans = Transition{"fade", 0.3};
    ASSERT_TRUE(run(q, R"({"op":"set_clip","id":"c1","speed":4,"correr":false})"));
    EXPECT_FALSE(q.clips[0].trans) << "under 0.1 s it goes";

    // The renderer's view shrinks without touching what is stored.
    Project r = seq(clipsOf({1, 1, 1}));
    // c3's own transition must not count here. If it did, it would take 0.5 s from c3 and leave
    // 0.8 s instead of 1.8 s.
    r.clips[1].trans = Transition{"fade", 2.5};
    r.clips[2].trans = Transition{"fade", 1};
    auto t = transAt(r, 1);
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->duration, 1.8, 1e-9);
    EXPECT_EQ(r.clips[1].trans->duration, 2.5);
    EXPECT_FALSE(transAt(r, 2)) << "the last clip joins nothing, and its stored transition takes nothing from c2";
    EXPECT_FALSE(transAt(r, 0));
    // An index of -1, which cutNear gives when it finds nothing, is accepted and yields no
    // transition.
    EXPECT_FALSE(transAt(r, -1));
}

TEST_F(Transitions, NearestCut) {
    // The cuts lie at 2 s and 4 s, and the answer is the index of the clip before the cut. The
    // reach is 1.5 s, limit included: 5.5 still finds the cut at 4, 5.6 does not.
    Project p = seq(clipsOf({2, 2, 2}));
    EXPECT_EQ(cutNear(p, 2.9), 0);
    EXPECT_EQ(cutNear(p, 3), 0) << "a tie goes to the first";
    EXPECT_EQ(cutNear(p, 3.1), 1);
    EXPECT_EQ(cutNear(p, 5.5), 1);
    EXPECT_EQ(cutNear(p, 5.6), -1);
    EXPECT_EQ(cutNear(p, 0.4), -1);
    // The end of the last clip is not a cut.
    EXPECT_EQ(cutNear(seq(clipsOf({2})), 2), -1);
}

TEST_F(Transitions, Markers) {
    Project p = seq(clipsOf({10}));
    // When both are given, t wins over start. The next call shows start and name standing in for a
    // missing t and text.
    ASSERT_TRUE(run(p, R"({"op":"add_marker","start":2,"t":5,"text":"  golpe "})"));
    ASSERT_TRUE(run(p, R"({"op":"add_marker","start":8,"name":"fin"})"));
    ASSERT_TRUE(run(p, R"({"op":"add_marker","t":1.23456})"));
    // Ids follow the order of creation, while the list is kept in time order.
    EXPECT_EQ(markerTimes(p), "m103@1.235 m101@5 m102@8");
    EXPECT_EQ(p.markers[1].label, "golpe");
    EXPECT_EQ(p.markers[2].label, "fin");

    // Numbers follow time order, unless a marker bears that id.
    ASSERT_TRUE(run(p, R"({"op":"set_marker","id":"2","t":9})"));
    EXPECT_EQ(markerTimes(p), "m103@1.235 m102@8 m101@9");
    // An empty text clears the note, whereas leaving text out, as in the call above, is a change
    // of time alone.
    ASSERT_TRUE(run(p, R"({"op":"set_marker","id":"m101","text":""})"));
    EXPECT_EQ(p.markers[2].label, "");
    ASSERT_TRUE(run(p, R"({"op":"set_marker","id":"m102","start":0.5})"));
    EXPECT_EQ(p.markers[1].t, 8) << "set_marker does not read start";
    ASSERT_TRUE(run(p, R"({"op":"remove_marker","id":" 1 "})"));
    EXPECT_EQ(markerTimes(p), "m102@8 m101@9");

    EXPECT_EQ(runErr(p, R"({"op":"set_marker","id":"7"})"), "marcador no encontrado");
    EXPECT_EQ(runErr(p, R"({"op":"remove_marker","id":"m999"})"), "marcador no encontrado");
    // A missing time is an error and does not count as 0.
    EXPECT_EQ(runErr(p, R"({"op":"add_marker"})"), "t del marcador fuera de la secuencia (0–10.00)");
    // The end of the sequence has a tolerance of 1 ms: 10.001 passes, 10.002 does not.
    EXPECT_EQ(runErr(p, R"({"op":"add_marker","t":10.002})"), "t del marcador fuera de la secuencia (0–10.00)");
    EXPECT_TRUE(run(p, R"({"op":"add_marker","t":10.001})"));
    EXPECT_EQ(runErr(p, R"({"op":"set_marker","id":"1","t":-0.1})"), "t del marcador fuera de la secuencia (0–10.00)");
    // The length of the note is checked even for remove_marker, which has no use for it.
    std::string long81(81, 'a');
    EXPECT_EQ(runErr(p, Sprintf(R"({"op":"remove_marker","id":"1","text":%q})", long81)),
              "la nota del marcador tiene más de 80 caracteres");
    // In UTF-8 each ñ takes two bytes, so these 80 letters are 160 bytes.
    std::string ñ80;
    for (int i = 0; i < 80; i++) ñ80 += "ñ";
    EXPECT_TRUE(run(p, Sprintf(R"({"op":"add_marker","t":1,"text":%q})", ñ80))) << "letters, not bytes";

    Project full = seq(clipsOf({10}));
    for (int i = 0; i < 200; i++) full.markers.push_back(marker(Sprintf("m%d", i + 1), 1));
    EXPECT_EQ(runErr(full, R"({"op":"add_marker","t":2})"), "ya hay 200 marcadores");
}
