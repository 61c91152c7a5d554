/*
 * Checks the project document: how long a clip lasts on the timeline, which clip lies under a
 * time, what JSON a project turns into and how ids are numbered. The tests build their clips and
 * projects in memory and share no state. The JSON tests go through decodeJson and marshal, with
 * normalize in between for the hand-written document, and compare text, so key order and left-out
 * fields count as much as values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/json.h"
#include "project/project.h"

using namespace studio;

namespace {

// Takes the range in source seconds. Volume is set to 1 and the other fields keep their defaults,
// so a case shows just what it changes.
Clip clip(double in, double out) {
    Clip c;
    c.in = in;
    c.out = out;
    c.volume = 1;
    return c;
}

}  // namespace

TEST(Document, ClipLengthOnTheTimeline) {
    struct Case {
        const char* what;
        Clip c;
        double want;
    };
    // The clip comes in by value, so a change stays within its own case.
    auto with = [](Clip c, auto change) {
        change(c);
        return c;
    };
    // Speed climbs evenly from 1 to 2 over the source, so 10 s last the integral of 1/(1 + s/10)
    // from 0 to 10, which is 10 ln 2, about 6.93 s.
    Rampa up{1, 2};
    std::vector<Case> cases = {
        {"plain", clip(2, 12), 10},
        {"speed 2", with(clip(0, 10), [](Clip& c) { c.speed = 2; }), 5},
        {"speed 0", with(clip(0, 10), [](Clip& c) { c.speed = 0; }), 10},
        {"negative speed", with(clip(0, 10), [](Clip& c) { c.speed = -3; }), 10},
        {"hold ignores speed", with(clip(0, 10), [](Clip& c) { c.hold = true, c.speed = 2; }), 10},
        {"ramp", with(clip(0, 10), [&](Clip& c) { c.rampa = up; }), 10 * std::log(2.0)},
        {"flat ramp",
         with(clip(0, 10),
              [](Clip& c) {
                  // With equal ends the logarithm formula would be 0/0; the expected length is
                  // that of a steady speed, 10 / 2 = 5.
                  c.rampa = Rampa{2, 2};
              }),
         5},
        {"reversed ramp takes the speed",
         with(clip(0, 10), [&](Clip& c) { c.rampa = up, c.reverse = true, c.speed = 2; }), 5},
        {"hold ramp takes the speed", with(clip(0, 10), [&](Clip& c) { c.rampa = up, c.hold = true, c.speed = 2; }),
         10},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.c.Dur(), c.want, 1e-9) << c.what;
}

TEST(Document, ClipAtBoundaries) {
    Project p;
    // Index -1 stands for a project without clips; otherwise the pair holds the clip's index and
    // its start on the timeline.
    EXPECT_EQ(p.ClipAt(0), (std::pair<int, double>{-1, 0}));
    p.clips = {clip(0, 2), clip(0, 3)};
    EXPECT_EQ(p.ClipAt(0), (std::pair<int, double>{0, 0}));
    EXPECT_EQ(p.ClipAt(1.99999), (std::pair<int, double>{0, 0}));
    // A time just short of a cut belongs to the next clip: 0.0000005 s before 2 gives clip 1,
    // while 0.00001 s before it, as above, still gives clip 0.
    EXPECT_EQ(p.ClipAt(2 - 0.0000005), (std::pair<int, double>{1, 2}));
    EXPECT_EQ(p.ClipAt(2), (std::pair<int, double>{1, 2}));
    EXPECT_EQ(p.ClipAt(5), (std::pair<int, double>{1, 2}));
    // Times at or past the end stay on the last clip, so a caller with clips gets a usable index.
    EXPECT_EQ(p.ClipAt(99), (std::pair<int, double>{1, 2}));
    EXPECT_DOUBLE_EQ(p.seqLength(), 5);
}

TEST(Document, WrittenFormAfterNormalize) {
    // A hand-written document: lists missing, markers out of order, a key
    // nobody knows, a text without a box and a clip with a look.
    auto p = decodeJson<Project>(R"({"id":"p1","name":"Demo","width":1920,"height":1080,"fps":30,
        "clips":[{"id":"c1","src":"Editados/a.mp4","in":0,"out":2.5,"volume":1,"look":{"preset":"byn"}}],
        "texts":[{"id":"t1","text":"hola","start":0,"end":1,"position":"bottom","size":64,"color":"#ffffff","box":false}],
        "markers":[{"id":"m1","t":5},{"id":"m2","t":1,"label":"b"},{"id":"m3","t":1}],
        "rev":3,"seq":3,"desconocida":true})");
    ASSERT_TRUE(p) << p.error().text();
    p->normalize();
    auto text = marshal(*p);
    ASSERT_TRUE(text);
    // m2 and m3 share t = 1 and keep their written order, so the sort by time must be stable. The
    // unknown key is gone, the text has landed on T1, and "box":false is written although it is
    // false.
    EXPECT_EQ(
        *text,
        R"({"id":"p1","name":"Demo","width":1920,"height":1080,"fps":30,)"
        R"("clips":[{"id":"c1","src":"Editados/a.mp4","in":0,"out":2.5,"volume":1,"look":{"preset":"byn"}}],)"
        R"("audio":[],)"
        R"("texts":[{"id":"t1","text":"hola","start":0,"end":1,"position":"bottom","size":64,"color":"#ffffff","box":false,"track":"T1"}],)"
        R"("effects":[],"layers":[],"overlays":[],)"
        R"("markers":[{"id":"m2","t":1,"label":"b"},{"id":"m3","t":1},{"id":"m1","t":5}],)"
        R"("tracks":[{"id":"V1","kind":"video","name":"Video","volume":1},)"
        R"({"id":"A1","kind":"audio","name":"Audio de clips","role":"clips","volume":1},)"
        R"({"id":"A2","kind":"audio","name":"Audio","volume":1},)"
        R"({"id":"T1","kind":"text","name":"Textos","volume":1},)"
        R"({"id":"FX1","kind":"fx","name":"Zonas","volume":1},)"
        R"({"id":"AN1","kind":"anim","name":"Animaciones","volume":1}],)"
        R"("versions":[],"rev":3,"createdAt":"0001-01-01T00:00:00Z","updatedAt":"0001-01-01T00:00:00Z",)"
        R"("updatedBy":"","seq":3})");
}

TEST(Document, OptionalRecordsAndTimesRoundTrip) {
    Project p;
    p.id = "p2";
    p.estilo = "neon";
    Clip c = clip(1, 4);
    c.zoom = Zoom{1, 1.5, 0.5, 0.5, "", {}};
    c.trans = Transition{"fundido", 0.5};
    // An escena writes "desde" even at 0 but leaves out its empty fields, as the find below
    // expects.
    c.escena = Escena{"dividir", 0, 0, "", "", "", {}, {}};
    p.clips.push_back(c);
    Version v;
    v.file = "Editados/x.mp4";
    v.renderedAt = *Time::parseRFC3339("2025-01-31T14:05:06.5Z");
    v.by = "tú";
    v.duration = 3;
    p.versions.push_back(v);
    p.createdAt = *Time::parseRFC3339("2025-01-31T14:05:06Z");
    auto text = marshal(p);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(R"("zoom":{"from":1,"to":1.5,"x":0.5,"y":0.5})"), std::string::npos) << *text;
    EXPECT_NE(text->find(R"("trans":{"type":"fundido","duration":0.5})"), std::string::npos);
    EXPECT_NE(text->find(R"("escena":{"tipo":"dividir","desde":0})"), std::string::npos);
    EXPECT_NE(text->find(R"("renderedAt":"2025-01-31T14:05:06.5Z","by":"tú","duration":3})"), std::string::npos);
    EXPECT_NE(text->find(R"("createdAt":"2025-01-31T14:05:06Z")"), std::string::npos);
    EXPECT_NE(text->find(R"("seq":0,"estilo":"neon"})"), std::string::npos);
    auto back = decodeJson<Project>(*text);
    ASSERT_TRUE(back);
    // Comparing the two texts catches a value that reading drops or alters.
    EXPECT_EQ(*marshal(*back), *text);
}

TEST(Document, NextIDRaisesTheCounter) {
    Project p;
    p.seq = 11;
    // The counter goes up before it is used and is shared by the prefixes, so 11 gives c12 and
    // then t13.
    EXPECT_EQ(p.nextID("c"), "c12");
    EXPECT_EQ(p.nextID("t"), "t13");
    EXPECT_EQ(p.seq, 13);
}
