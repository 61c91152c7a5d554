// Clip sequence operations on real media made at test time.
#include "project/clips.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/gofmt.h"
#include "base/strings.h"
#include "project/ritmo.h"
#include "sequence.h"

using namespace studio;
using namespace studio::testing;

namespace {

// Runs clip edits as JSON operations and checks the clips together with the texts, audio, overlays
// and markers lying over them. Some tests edit a Project in memory through run and runErr; those
// that care about stored bytes, history or batches go through store.Create and store.ApplyOps. A
// project from seq has its id counter at 100, so the first clip made gets c101, and the expected
// ids show which step took which number. Sources such as a.mp4 are just names in these tests,
// while video, image and tone supply media for the operations that must measure a file.
struct Clips : SequenceTest {};

}  // namespace

TEST_F(Clips, AddClipKeepsTheCutInsideTheMedia) {
    std::string v = video("diez.mp4", 10);
    auto made = store.Create(ctx, "x", {}, "tú");
    // The text after << is evaluated only when the check fails, so error() is read from a failed
    // result and not from a good one.
    ASSERT_TRUE(made) << made.error().text();
    std::string id = made->id;

    // Both clips go in as one batch. The first asks for 12 s of a 10 s file; the second names the
    // same file by its absolute path and asks for 0.04 s too much.
    auto p = store.ApplyOps(ctx, id,
                            {op(Sprintf(R"({"op":"add_clip","src":%q,"out":12})", v)),
                             op(Sprintf(R"({"op":"add_clip","src":%q,"out":10.04})", abs(v)))},
                            0, "tú");
    ASSERT_TRUE(p) << p.error().text();
    ASSERT_EQ(p->clips.size(), 2u);
    // An end far past the media is pulled back to its length instead of being refused: 12 becomes
    // 10.
    EXPECT_EQ(p->clips[0].out, 10);
    EXPECT_EQ(p->clips[0].in, 0);
    EXPECT_EQ(p->clips[0].volume, 1);
    EXPECT_EQ(p->clips[0].src, v);
    // An absolute path inside the work folder is stored as a workspace path.
    EXPECT_EQ(p->clips[1].src, v);
    // An overrun this small is stored as given, unlike the 12 above.
    EXPECT_EQ(p->clips[1].out, 10.04);
    EXPECT_NE(p->clips[0].id, p->clips[1].id);

    std::string file = store.path(id);
    // The raw bytes are kept so that the failed operation below can be shown to leave the project
    // file exactly as it was.
    std::string before = bytes(file);
    // Without "out" the clip runs to the end of the media, so starting at 9.95 leaves 0.05 s,
    // which is too short for a clip.
    auto bad = store.ApplyOps(ctx, id, {op(Sprintf(R"({"op":"add_clip","src":%q,"in":9.95})", v))}, 0, "tú");
    ASSERT_FALSE(bad);
    // The store puts the position of the failing operation, counted from 1, and its name in front
    // of the message.
    EXPECT_EQ(bad.error().text(), "operación 1 (add_clip): recorte inválido (9.95–10.00 de 10.00 s)");
    EXPECT_EQ(bytes(file), before);
}

TEST_F(Clips, ImageClipLengths) {
    std::string img = image("foto.png");
    // Each case adds fields to the same add_clip. An image has no length of its own: it gets 3 s
    // by default, "duration" sets it, and "in" with "out" counts as their difference, so 1 to 4.5
    // gives 3.5. Lengths are rounded to the millisecond, which turns 2.0004 into 2, and 600 is
    // still accepted where 600.5 is not.
    struct Case {
        std::string extra;
        double out;  // -1: refused
    } cases[] = {
        {"", 3},
        {R"(,"duration":0.1)", -1},
        {R"(,"duration":600)", 600},
        {R"(,"duration":600.5)", -1},
        {R"(,"in":1,"out":4.5)", 3.5},
        {R"(,"duration":2.0004)", 2},
        {R"(,"out":0.05)", -1},
    };
    for (const auto& c : cases) {
        Project p = seq({});
        // extra is pasted in raw by %s, so a case that is not empty must begin with its own comma
        // to keep the JSON valid.
        std::string j = Sprintf(R"({"op":"add_clip","src":%q%s})", img, c.extra);
        auto r = run(p, j);
        if (c.out < 0) {
            ASSERT_FALSE(r) << j;
            EXPECT_EQ(r.error().text(), "la duración de la imagen debe estar entre 0,1 y 600 s");
            continue;
        }
        ASSERT_TRUE(r) << j << ": " << r.error().text();
        // Even with "in":1 the stored clip starts at 0, as only the length matters for a still
        // picture.
        EXPECT_EQ(p.clips[0].in, 0) << j;
        EXPECT_EQ(p.clips[0].out, c.out) << j;
    }
}

TEST_F(Clips, AddClipPlacesWithoutMovingItems) {
    std::string v = video("dos.mp4", 2);
    // The sequence lasts 8 s, with a text at 5 and an audio at 1, both of which would have to
    // shift if add_clip pushed items along as insert_clip_at does.
    Project p = seq({clip("c1", "a.mp4", 0, 4), clip("c2", "b.mp4", 0, 4)});
    p.texts.push_back(text("t1", 5, 6));
    p.audio.push_back(audio("a1", 1));

    // Here "at" is a position in the clip list, not a time. The new clip takes 2 s at the front,
    // yet the text and the audio keep their starts.
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"add_clip","src":%q,"at":0})", v)));
    EXPECT_EQ(ids(p), "c101 c1 c2");
    EXPECT_EQ(p.texts[0].start, 5);
    EXPECT_EQ(p.audio[0].start, 1);
    // A position below zero or beyond the list means the end, so c102 and then c103 are appended.
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"add_clip","src":%q,"at":-1})", v)));
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"add_clip","src":%q,"at":99})", v)));
    // The list holds c101 c1 c2 c102 c103 at this point, so position 3 puts c104 right before
    // c102.
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"add_clip","src":%q,"at":3})", v)));
    EXPECT_EQ(ids(p), "c101 c1 c2 c104 c102 c103");
    EXPECT_EQ(p.seq, 104);
}

TEST_F(Clips, SourcesThatCannotBeClips) {
    std::string snd = tone("voz.wav", 1);
    ASSERT_TRUE(writeFile(abs("Videos importados/notas.txt"), "hola"));
    ASSERT_TRUE(writeFile(abs("Videos importados/roto.mp4"), "esto no es un video"));
    ASSERT_TRUE(mkdirAll(abs("Videos importados/carpeta.mp4")));
    // This file really exists outside the work folder, so its absolute path is refused for where
    // it lies and not because nothing is there.
    ASSERT_TRUE(writeFile(app.dir + "/fuera.mp4", "x"));
    // The cases cover the path, the existence of a regular file, the extension, the kind of media
    // and finally its content. A folder named like a video is reported as a missing file, and
    // plain text with an .mp4 ending passes the extension but cannot be played.
    struct Case {
        std::string src, message;
        bool prefix = false;
    } cases[] = {
        {"", "ruta vacía"},
        {"../fuera.mp4", "la ruta está fuera de la carpeta de trabajo"},
        {app.dir + "/fuera.mp4", "la ruta está fuera de la carpeta de trabajo"},
        {"Videos importados/nada.mp4", "no existe el archivo Videos importados/nada.mp4"},
        {"Videos importados/carpeta.mp4", "no existe el archivo Videos importados/carpeta.mp4"},
        {"Videos importados/notas.txt", "formato no soportado: .txt"},
        {snd, "un audio no puede ser un clip de video; usa add_audio"},
        {"Videos importados/roto.mp4",
         "roto.mp4 no se puede reproducir: está dañado o incompleto, o no es un video, audio o imagen"},
    };
    for (const auto& c : cases) {
        Project p = seq({});
        std::string got = runErr(p, Sprintf(R"({"op":"add_clip","src":%q})", c.src));
        if (c.prefix) {
            EXPECT_TRUE(hasPrefix(got, c.message)) << got;
        } else {
            EXPECT_EQ(got, c.message) << c.src;
        }
        EXPECT_TRUE(p.clips.empty());
        EXPECT_EQ(p.seq, 100) << "the counter rises only for a clip that is made";
    }
}

TEST_F(Clips, InsertClipAtSplitsAndMovesLaterItems) {
    std::string img = image("foto.png");
    Project p = seq({clip("c1", "a.mp4", 0, 4)});
    // The insertion will be at 1: t1 lies across that point, t2 starts exactly on it and t3 comes
    // later.
    p.texts = {text("t1", 0.5, 1.5), text("t2", 1, 2), text("t3", 4, 5)};
    p.audio = {audio("a1", 1), audio("a2", 0.2)};
    p.markers = {marker("m1", 1), marker("m2", 0.9)};
    p.normalize();

    ASSERT_TRUE(run(p, Sprintf(R"({"op":"insert_clip_at","src":%q,"t":1,"duration":2})", img)));
    // The new clip takes c101 and the tail of the split clip c102, so the id of the inserted clip
    // is drawn before the split draws its own.
    EXPECT_EQ(ids(p), "c1 c101 c102");
    EXPECT_EQ(p.clips[0].out, 1);
    EXPECT_EQ(p.clips[2].in, 1);
    EXPECT_EQ(p.clips[2].out, 4);
    EXPECT_EQ(p.texts[0].start, 0.5) << "starts before the insertion";
    // An item that starts exactly at the insertion moves by the inserted 2 s, and its length is
    // kept: 1–2 becomes 3–4.
    EXPECT_EQ(p.texts[1].start, 3);
    EXPECT_EQ(p.texts[1].end, 4);
    EXPECT_EQ(p.texts[2].start, 6);
    // The audio list keeps its order, so index 0 is still a1, although it starts after a2.
    EXPECT_EQ(p.audio[0].start, 3);
    EXPECT_EQ(p.audio[1].start, 0.2);
    // Markers end up in time order, so m2 comes first here although it was listed second.
    EXPECT_EQ(p.markers[0].t, 0.9);
    EXPECT_EQ(p.markers[1].t, 3);

    // Without t it goes at the end, and only what starts exactly there moves.
    Project q = seq({clip("c1", "a.mp4", 0, 4)});
    q.texts = {text("t1", 3.9, 4.2), text("t2", 4, 4.5)};
    ASSERT_TRUE(run(q, Sprintf(R"({"op":"insert_clip_at","src":%q})", img)));
    EXPECT_EQ(ids(q), "c1 c101");
    EXPECT_EQ(q.texts[0].start, 3.9);
    // The end was at 4 and an image without a duration lasts 3 s, so the text at 4 goes to 7. The
    // one at 3.9 had already begun and stays.
    EXPECT_EQ(q.texts[1].start, 7);

    // The sequence now lasts 7 s, and a time only 2 ms beyond its end is already refused rather
    // than pulled back.
    EXPECT_EQ(runErr(q, Sprintf(R"({"op":"insert_clip_at","src":%q,"t":7.002})", img)),
              "t fuera de la secuencia (0–7.00)");
    EXPECT_EQ(runErr(q, Sprintf(R"({"op":"insert_clip_at","src":%q,"t":-0.5})", img)),
              "t fuera de la secuencia (0–7.00)");
}

TEST_F(Clips, SplitRules) {
    Project p = seq({clip("c1", "a.mp4", 0, 4), clip("c2", "b.mp4", 0, 4)});
    // Both ends of the sequence are refused because a cut there would leave an empty half. A
    // missing t gets the same message.
    EXPECT_EQ(runErr(p, R"({"op":"split","t":0})"), "t debe estar dentro de la secuencia (0–8.00)");
    EXPECT_EQ(runErr(p, R"({"op":"split","t":8})"), "t debe estar dentro de la secuencia (0–8.00)");
    EXPECT_EQ(runErr(p, R"({"op":"split"})"), "t debe estar dentro de la secuencia (0–8.00)");
    // Within a millisecond of the cut nothing changes.
    ASSERT_TRUE(run(p, R"({"op":"split","t":4.0009})"));
    ASSERT_TRUE(run(p, R"({"op":"split","t":3.9991})"));
    EXPECT_EQ(ids(p), "c1 c2");
    // A split that changes nothing must not use up an id either, which is why the next real split
    // still makes c101.
    EXPECT_EQ(p.seq, 100);

    // The transition stays with the half that ends where the clip ended.
    p.clips[0].trans = Transition{"fade", 0.5};
    // The first half keeps the id c1, and the new id goes to the second half.
    ASSERT_TRUE(run(p, R"({"op":"split","t":1.5})"));
    EXPECT_EQ(ids(p), "c1 c101 c2");
    EXPECT_FALSE(p.clips[0].trans);
    ASSERT_TRUE(p.clips[1].trans);
    EXPECT_EQ(p.clips[0].out, 1.5);
    EXPECT_EQ(p.clips[1].in, 1.5);

    // A reversed clip: the first half plays the later part of the source.
    Project r = seq({clip("c1", "a.mp4", 2, 6)});
    r.clips[0].reverse = true;
    ASSERT_TRUE(run(r, R"({"op":"split","t":1})"));
    // Played backwards from 6, the first second covers the source from 6 down to 5. The second
    // half then goes on from 5 down to 2.
    EXPECT_EQ(r.clips[0].in, 5);
    EXPECT_EQ(r.clips[0].out, 6);
    EXPECT_EQ(r.clips[1].in, 2);
    EXPECT_EQ(r.clips[1].out, 5);

    // Speed 2: a second of sequence is two of source.
    Project s = seq({clip("c1", "a.mp4", 1, 9)});
    s.clips[0].speed = 2;
    ASSERT_TRUE(run(s, R"({"op":"split","t":1})"));
    // The cut falls at 1 + 1 * 2 = 3 in the source. The 8 s of source last 4 s at this speed, and
    // the two halves must still add up to that.
    EXPECT_EQ(s.clips[0].out, 3);
    EXPECT_EQ(s.clips[1].in, 3);
    EXPECT_DOUBLE_EQ(s.clips[0].Dur() + s.clips[1].Dur(), 4);

    // A hold divides its length; both halves show the same instant.
    Project h = seq({clip("c1", "a.mp4", 0, 3)});
    h.clips[0].hold = true;
    h.clips[0].holdAt = 1.234;
    ASSERT_TRUE(run(h, R"({"op":"split","t":1})"));
    // For a hold, in and out measure only its length, and the instant shown is in holdAt, so the
    // cut at 1 divides 0–3 while holdAt is copied.
    EXPECT_EQ(h.clips[0].out, 1);
    EXPECT_EQ(h.clips[1].in, 1);
    EXPECT_EQ(h.clips[1].out, 3);
    EXPECT_EQ(h.clips[1].holdAt, 1.234);
}

TEST_F(Clips, SplitDividesRampAndSceneLayout) {
    Project p = seq({clip("c1", "a.mp4", 0, 10)});
    p.clips[0].rampa = Rampa{1, 4, true, false};
    p.clips[0].escena = Escena{"marco", 0.5, 9, "", "", "", {}, {}};
    // The full length and the source position at the cut have to be read before the split, since
    // it shortens this clip and changes its ramp.
    double whole = p.clips[0].Dur();
    double x = 2;
    double src = srcAt(p.clips[0], x);
    ASSERT_TRUE(run(p, R"({"op":"split","t":2})"));
    ASSERT_EQ(p.clips.size(), 2u);
    // These references are taken after the split, because adding a clip to the vector can move its
    // elements and leave older references dangling.
    const Clip &a = p.clips[0], &b = p.clips[1];
    // The speed at the cut is found by going from 1 to 4 in proportion to the source played,
    // rounded to three decimals. For example, a src of 2.5 would give 1 + 3 * 0.25 = 1.75. The
    // first half must end and the second begin with this same speed, or playback would jump at the
    // cut.
    double m = std::round((1 + 3 * src / 10) * 1000) / 1000;
    ASSERT_TRUE(a.rampa && b.rampa);
    EXPECT_EQ(a.rampa->de, 1);
    EXPECT_EQ(a.rampa->a, m);
    EXPECT_TRUE(a.rampa->desenfoque);
    EXPECT_EQ(b.rampa->de, m);
    EXPECT_EQ(b.rampa->a, 4);
    EXPECT_FALSE(b.rampa->desenfoque);
    EXPECT_TRUE(b.rampa->mezcla) << "the second half keeps the frame blending of the blur";
    // The speed at the cut is rounded, so the halves need not add up to exactly the old length,
    // and a small tolerance is allowed.
    EXPECT_NEAR(a.Dur() + b.Dur(), whole, 0.01);
    // The layout window stays on each half that keeps more than 0.9 s of it.
    ASSERT_TRUE(a.escena && b.escena);
    // The window 0.5–9 is cut at 2. The first half keeps 0.5–2; in the second, times count from
    // the cut, so the start is held at 0 and the end becomes 9 - 2 = 7.
    EXPECT_EQ(a.escena->desde, 0.5);
    EXPECT_EQ(a.escena->hasta, 2);
    EXPECT_EQ(b.escena->desde, 0);
    EXPECT_EQ(b.escena->hasta, 7);

    Project q = seq({clip("c1", "a.mp4", 0, 10)});
    // This window lasts 1 s and the cut falls in its middle. Each half would keep only 0.5 s, so
    // both lose the layout.
    q.clips[0].escena = Escena{"marco", 1.5, 2.5, "", "", "", {}, {}};
    ASSERT_TRUE(run(q, R"({"op":"split","t":2})"));
    EXPECT_FALSE(q.clips[0].escena);
    EXPECT_FALSE(q.clips[1].escena);
}

TEST_F(Clips, CutRangeOverAWholeClip) {
    // The clips lie at 0–2, 2–5 and 5–7, so the range 2–5 covers c2 exactly and no clip has to be
    // split.
    Project p = seq({clip("c1", "a.mp4", 0, 2), clip("c2", "b.mp4", 0, 3), clip("c3", "c.mp4", 0, 2)});
    // One text for each position: t1 after the range, t2 across all of it, t3 inside and t4
    // before.
    p.texts = {text("t1", 6, 6.5), text("t2", 1, 6), text("t3", 2.5, 4), text("t4", 0, 1.5)};
    p.audio = {audio("a1", 3), audio("a2", 5.5), audio("a3", 1)};
    p.overlays = {overlay("o1", 3), overlay("o2", 5)};
    p.markers = {marker("m1", 4), marker("m2", 6), marker("m3", 2)};
    p.normalize();

    ASSERT_TRUE(run(p, R"({"op":"cut_range","from":2,"to":5})"));
    EXPECT_EQ(ids(p), "c1 c3");
    ASSERT_EQ(p.texts.size(), 3u) << "the text inside the range goes";
    EXPECT_EQ(p.texts[0].id, "t1");
    // What follows the range moves back by its 3 s: 6–6.5 becomes 3–3.5.
    EXPECT_EQ(p.texts[0].start, 3);
    EXPECT_EQ(p.texts[0].end, 3.5);
    EXPECT_EQ(p.texts[1].id, "t2");
    EXPECT_EQ(p.texts[1].start, 1);
    EXPECT_EQ(p.texts[1].end, 3) << "a text over the range shrinks by its length";
    EXPECT_EQ(p.texts[2].id, "t4");
    EXPECT_EQ(p.texts[2].end, 1.5);
    // Audio that starts inside the range stays where it was; later audio follows.
    EXPECT_EQ(p.audio[0].start, 3);
    EXPECT_EQ(p.audio[1].start, 2.5);
    EXPECT_EQ(p.audio[2].start, 1);
    // Unlike audio, an overlay that starts inside the range is pulled to the start of the cut,
    // from 3 to 2. The one at 5 lands on 2 as well, by moving back 3 s.
    EXPECT_EQ(p.overlays[0].start, 2);
    EXPECT_EQ(p.overlays[1].start, 2);
    // No marker is lost: m3 was already at 2, m1 falls back from 4 to the cut at 2, and m2 moves
    // from 6 to 3. Two markers may share a time.
    ASSERT_EQ(p.markers.size(), 3u);
    EXPECT_EQ(p.markers[0].t, 2);
    EXPECT_EQ(p.markers[1].t, 2);
    EXPECT_EQ(p.markers[2].t, 3);

    // A range inside one clip splits it and keeps both ends.
    Project q = seq({clip("c1", "a.mp4", 0, 10)});
    ASSERT_TRUE(run(q, R"({"op":"cut_range","from":2,"to":5})"));
    ASSERT_EQ(q.clips.size(), 2u);
    EXPECT_EQ(q.clips[0].out, 2);
    EXPECT_EQ(q.clips[1].in, 5);
    EXPECT_EQ(q.clips[1].out, 10);

    // The sequence is 10 - 3 = 7 s long now. An empty range, a negative start, an end beyond the
    // sequence and a missing bound all give the same error.
    for (const char* bad : {R"({"op":"cut_range","from":3,"to":3})", R"({"op":"cut_range","from":-1,"to":3})",
                            R"({"op":"cut_range","from":1,"to":7.002})", R"({"op":"cut_range","to":3})",
                            R"({"op":"cut_range","from":1})"}) {
        EXPECT_EQ(runErr(q, bad), "rango inválido (la secuencia dura 7.00 s)") << bad;
    }
}

TEST_F(Clips, RemoveClip) {
    Project p = seq({clip("c1", "a.mp4", 0, 2), clip("c2", "b.mp4", 0, 2)});
    // Removing c2 makes the sequence end at 2: o1 is 0.03 s before that, o2 0.1 s before it and o3
    // past it.
    p.overlays = {overlay("o1", 1.97), overlay("o2", 1.9), overlay("o3", 3)};
    p.texts = {text("t1", 2.5, 3)};
    p.normalize();
    EXPECT_EQ(runErr(p, R"({"op":"remove_clip","id":"c9"})"), "clip no encontrado");
    ASSERT_TRUE(run(p, R"({"op":"remove_clip","id":"c2"})"));
    EXPECT_EQ(ids(p), "c1");
    // Overlays left within 0.05 s of the new end, or past it, go.
    ASSERT_EQ(p.overlays.size(), 1u);
    EXPECT_EQ(p.overlays[0].id, "o2");
    // The text lay wholly over the removed clip, so it goes with it.
    EXPECT_TRUE(p.texts.empty());
}

TEST_F(Clips, MoveClip) {
    Project p = seq({clip("c1", "a.mp4", 0, 2), clip("c2", "b.mp4", 0, 3), clip("c3", "c.mp4", 0, 1)});
    p.texts = {text("t1", 0.5, 1)};
    // "at" is the position the clip has after the move, so 2 is the last place among three clips.
    ASSERT_TRUE(run(p, R"({"op":"move_clip","id":"c1","at":2})"));
    EXPECT_EQ(ids(p), "c2 c3 c1");
    // Only the order of the clips changes. The text stays at its time, even though another clip
    // now plays under it.
    EXPECT_EQ(p.texts[0].start, 0.5);
    ASSERT_TRUE(run(p, R"({"op":"move_clip","id":"c1","at":0})"));
    EXPECT_EQ(ids(p), "c1 c2 c3");
    // Unlike add_clip, a move does not read an outside position as the end: 3 and -1 are refused,
    // and so is leaving "at" out.
    for (const char* bad : {R"({"op":"move_clip","id":"c1","at":3})", R"({"op":"move_clip","id":"c1","at":-1})",
                            R"({"op":"move_clip","id":"c1"})", R"({"op":"move_clip","id":"c7","at":0})"}) {
        EXPECT_EQ(runErr(p, bad), "clip o posición inválidos") << bad;
    }
}

TEST_F(Clips, TrimClip) {
    std::string v = video("cuatro.mp4", 4);
    // c1 needs a real file because trimming checks the new cut against the length of the media, 4
    // s here.
    Project p = seq({clip("c1", v, 0, 4), clip("c2", "b.mp4", 0, 2)});
    p.clips.push_back(clip("c3", v, 1, 1.05));
    p.clips[2].hold = true;
    p.texts = {text("t1", 5, 5.5)};

    ASSERT_TRUE(run(p, R"({"op":"trim_clip","id":"c3","in":1,"out":1.05})"));
    // A hold is stored from 0 with just its length, and a length under 0.1 s is raised to 0.1
    // rather than refused: 1–1.05 becomes 0–0.1.
    EXPECT_EQ(p.clips[2].in, 0);
    EXPECT_EQ(p.clips[2].out, 0.1);

    // An ordinary clip is refused when it ends too far past the file, starts before 0, or keeps
    // too little, as 3.95 to 4 would.
    EXPECT_EQ(runErr(p, R"({"op":"trim_clip","id":"c1","out":4.1})"), "recorte inválido; el archivo dura 4.00 s");
    EXPECT_EQ(runErr(p, R"({"op":"trim_clip","id":"c1","in":-0.5})"), "recorte inválido; el archivo dura 4.00 s");
    EXPECT_EQ(runErr(p, R"({"op":"trim_clip","id":"c1","in":3.95})"), "recorte inválido; el archivo dura 4.00 s");
    EXPECT_EQ(runErr(p, R"({"op":"trim_clip","id":"c0"})"), "clip no encontrado");
    // A slight overrun is tolerated but stored as the real end of the file, so 4.04 becomes 4,
    // while the 4.1 above was refused.
    ASSERT_TRUE(run(p, R"({"op":"trim_clip","id":"c1","out":4.04})"));
    EXPECT_EQ(p.clips[0].out, 4);

    // Without correr nothing else moves.
    ASSERT_TRUE(run(p, R"({"op":"trim_clip","id":"c1","out":3})"));
    // c2 now starts a second earlier, at 3, but the text over it keeps its own time.
    EXPECT_EQ(p.texts[0].start, 5);
}

TEST_F(Clips, HeadTrimWithCorrerPullsItemsBack) {
    std::string v = video("diez.mp4", 10);
    Project p = seq({clip("c1", v, 0, 10), clip("c2", "b.mp4", 0, 2)});
    // The head to be trimmed is 0–2: t2 lies inside it, t1 lies over the part that remains, and t3
    // lies over c2.
    p.texts = {text("t1", 3, 4), text("t2", 0.5, 1.5), text("t3", 11, 11.5)};
    ASSERT_TRUE(run(p, R"({"op":"trim_clip","id":"c1","in":2,"correr":true})"));
    ASSERT_EQ(p.texts.size(), 2u) << "a text that lay over the trimmed head goes";
    EXPECT_EQ(p.texts[0].id, "t1");
    // The frame that played at 3 now plays at 1, so the text stays over the same picture.
    EXPECT_EQ(p.texts[0].start, 1);
    EXPECT_EQ(p.texts[1].start, 9) << "what follows the clip follows its new end";

    // A tail trim moves only what follows.
    ASSERT_TRUE(run(p, R"({"op":"trim_clip","id":"c1","out":8,"correr":true})"));
    EXPECT_EQ(p.texts[0].start, 1);
    EXPECT_EQ(p.texts[1].start, 7);
}

TEST_F(Clips, ReplaceRange) {
    std::string v4 = video("cuatro.mp4", 4), v10 = video("diez.mp4", 10);
    Project p = seq({clip("c1", v4, 0, 4), clip("c2", "b.mp4", 0, 2)});
    p.texts = {text("t1", 3, 4)};
    ASSERT_TRUE(run(p, Sprintf(R"({"op":"replace_range","from":1,"to":3,"src":%q,"in":2})", v10)));
    // The range's second split makes c103; c102 was the middle part it replaced.
    EXPECT_EQ(ids(p), "c1 c101 c103 c2");
    EXPECT_EQ(p.clips[1].src, v10);
    EXPECT_EQ(p.clips[1].in, 2);
    // The length comes from the range and not from the file: starting at 2, the replacement runs
    // for 3 - 1 = 2 s and ends at 4.
    EXPECT_EQ(p.clips[1].out, 4);
    // What is left of the old clip resumes at 3 in its own source, so its picture still matches
    // its place in the sequence.
    EXPECT_EQ(p.clips[2].in, 3);
    EXPECT_EQ(p.texts[0].start, 3) << "items keep their times";
    EXPECT_DOUBLE_EQ(p.seqLength(), 6);

    // From 3 a 4 s file has only 1 s left, which cannot fill the 2 s range. It is refused, since a
    // shorter clip would move everything after it.
    EXPECT_EQ(runErr(p, Sprintf(R"({"op":"replace_range","from":1,"to":3,"src":%q,"in":3})", v4)),
              "el clip de reemplazo dura 1.00 s y el tramo 2.00 s");
    EXPECT_EQ(runErr(p, Sprintf(R"({"op":"replace_range","from":5,"to":7,"src":%q})", v4)),
              "rango inválido (la secuencia dura 6.00 s)");
}

TEST_F(Clips, SetClipFields) {
    Project p = seq({clip("c1", "a.mp4", 0, 2), clip("c2", "b.mp4", 0, 2)});
    EXPECT_EQ(runErr(p, R"({"op":"set_clip","id":"c9","volume":1})"), "clip no encontrado");
    EXPECT_EQ(runErr(p, R"({"op":"set_clip","id":"c1","volume":4.5})"), "volumen entre 0 y 4 (1 = original)");
    // A volume of 0 is a real value and must not be taken for a field that was left out. It is
    // stored separately from muted.
    ASSERT_TRUE(run(p, R"({"op":"set_clip","id":"c1","volume":0,"muted":true})"));
    EXPECT_EQ(p.clips[0].volume, 0);
    EXPECT_TRUE(p.clips[0].muted);
    ASSERT_TRUE(run(p, R"({"op":"set_clip","id":"c1","muted":false,"transition":{"type":"Fundido","duration":0.5}})"));
    EXPECT_FALSE(p.clips[0].muted);
    ASSERT_TRUE(p.clips[0].trans);
    // The kind is given by its Spanish name, capital letter included, and stored under the name
    // used internally.
    EXPECT_EQ(p.clips[0].trans->type, "fade");
    EXPECT_EQ(p.clips[0].trans->duration, 0.5);
    // "corte" means a plain cut, so it is stored as no transition at all.
    ASSERT_TRUE(run(p, R"({"op":"set_clip","id":"c1","transition":{"type":"corte"}})"));
    EXPECT_FALSE(p.clips[0].trans);
}

TEST_F(Clips, SetTransitionAtACut) {
    Project p = seq({clip("c1", "a.mp4", 0, 2), clip("c2", "b.mp4", 0, 2), clip("c3", "c.mp4", 0, 2)});
    // The cuts are at 2 and 4. 3.9 is close enough to the one at 4, and the transition belongs to
    // the clip before that cut, c2.
    ASSERT_TRUE(run(p, R"({"op":"set_transition","t":3.9,"type":"negro"})"));
    ASSERT_TRUE(p.clips[1].trans);
    EXPECT_EQ(p.clips[1].trans->type, "fadeblack");
    // This is the length used when the operation gives none.
    EXPECT_EQ(p.clips[1].trans->duration, 0.6);
    ASSERT_TRUE(
        run(p, R"({"op":"set_transition","id":"c1","transition":{"type":"barrido","duration":0.4},"duration":0.8})"));
    EXPECT_EQ(p.clips[0].trans->type, "wipeleft");
    // When both are given, the duration beside the transition wins over the one inside it.
    EXPECT_EQ(p.clips[0].trans->duration, 0.8);
    // Without a kind the transition goes.
    ASSERT_TRUE(run(p, R"({"op":"set_transition","id":"c1"})"));
    EXPECT_FALSE(p.clips[0].trans);
    // 0.4 is 1.6 s from the nearest cut, too far to tell which one is meant. An unknown id gets
    // the same message.
    EXPECT_EQ(runErr(p, R"({"op":"set_transition","t":0.4,"type":"fundido"})"),
              "indica el clip antes del corte (id) o el tiempo del corte (t)");
    EXPECT_EQ(runErr(p, R"({"op":"set_transition","id":"c9","type":"fundido"})"),
              "indica el clip antes del corte (id) o el tiempo del corte (t)");
}

TEST_F(Clips, BadInputStoresNothing) {
    std::string v = video("cuatro.mp4", 4);
    auto made = store.Create(ctx, "x", {}, "tú");
    ASSERT_TRUE(made);
    auto p = store.ApplyOps(ctx, made->id, {op(Sprintf(R"({"op":"add_clip","src":%q})", v))}, 0, "tú");
    ASSERT_TRUE(p) << p.error().text();
    // The project file and its history are both watched, as a refused batch must leave no trace in
    // either.
    std::string file = store.path(p->id), hist = store.histPath(p->id);
    std::string before = bytes(file), histBefore = bytes(hist);
    std::string c1 = p->clips[0].id;

    struct Case {
        std::string op, message;
    } cases[] = {
        {R"({"op":"remove_clip","id":"c999"})", "clip no encontrado"},
        {R"({"op":"split","t":4.5})", "t debe estar dentro de la secuencia (0–4.00)"},
        {R"({"op":"cut_range","from":1,"to":9})", "rango inválido (la secuencia dura 4.00 s)"},
        {R"({"op":"add_clip","src":"Videos importados/falta.mp4"})",
         "no existe el archivo Videos importados/falta.mp4"},
        {R"({"op":"freeze_frame","t":4})", "t debe estar dentro de la secuencia (0–4.00)"},
        {R"({"op":"add_marker","t":5})", "t del marcador fuera de la secuencia (0–4.00)"},
    };
    for (const auto& c : cases) {
        // A first operation that works, so the batch really is all or nothing.
        auto r = store.ApplyOps(ctx, p->id, {op(R"({"op":"split","t":2})"), op(c.op)}, 0, "tú");
        ASSERT_FALSE(r) << c.op;
        // The name in the message is read from the parsed operation, so the cases need not repeat
        // it.
        std::string name = op(c.op).op;
        EXPECT_EQ(r.error().text(), Sprintf("operación 2 (%s): %s", name, c.message));
        EXPECT_EQ(bytes(file), before) << c.op;
        EXPECT_EQ(bytes(hist), histBefore) << c.op;
    }
    EXPECT_EQ(store.Load(p->id)->clips[0].id, c1);
}

TEST_F(Clips, CreateWithSources) {
    std::string wide = video("ancho.mp4", 2, 160, 90), tall = video("alto.mp4", 2, 90, 160);
    std::string turned = "Videos importados/girado-90.mp4";
    // The copy must end up at the path in turned, which is used as a source below. An empty result
    // means that it was not made.
    ASSERT_FALSE(makeRotatedCopy(abs(wide), app.ws + "/Videos importados", 90).empty());
    std::string snd = tone("voz.wav", 1);

    auto landscape = store.Create(ctx, "ancho", {wide, tall}, "tú");
    ASSERT_TRUE(landscape) << landscape.error().text();
    // The shape of the first source decides the frame: 160x90 gives 1920x1080, and the tall second
    // clip does not change it.
    EXPECT_EQ(landscape->width, 1920);
    EXPECT_EQ(landscape->height, 1080);
    EXPECT_EQ(landscape->rev, 1);
    ASSERT_EQ(landscape->clips.size(), 2u);
    EXPECT_EQ(landscape->clips[1].src, tall);

    // The wide video turned by 90 degrees must count as tall, just like one that was made tall,
    // and the wide clip after it changes nothing.
    for (const std::string& first : {tall, turned}) {
        auto portrait = store.Create(ctx, "alto", {first, wide}, "tú");
        ASSERT_TRUE(portrait) << portrait.error().text();
        EXPECT_EQ(portrait->width, 1080) << first;
        EXPECT_EQ(portrait->height, 1920) << first;
        // Loading the project again shows that the size was written to disk and not merely
        // returned.
        EXPECT_EQ(store.Load(portrait->id)->height, 1920);
    }

    size_t before = store.List().size();
    // The first source is good and the second is not, so this also shows that Create leaves no
    // project holding only the first clip.
    auto bad = store.Create(ctx, "mal", {wide, snd}, "tú");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "clip 2: un audio no puede ser un clip de video; usa add_audio");
    EXPECT_EQ(store.List().size(), before) << "nothing is written";
}
