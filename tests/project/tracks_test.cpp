/*
 * Checks the rules for a project's tracks: repairing a loaded list, finding or creating the track
 * for an item, the operations that edit tracks, and the order in which items are rendered. Apart
 * from the first two, the tests start from fresh(), whose default tracks are the base for the ids
 * they expect. JSON operations go through op() and on to applyTrackOp, which edits the project in
 * place, so later steps can use ids that earlier ones created. Refusals are compared by their full
 * Spanish text, so rewording a message in the code means changing it here too.
 */
#include "project/tracks.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "project/ops.h"
#include "project/project.h"

using namespace studio;

namespace {

// normalize() supplies the default tracks, in the order V1 A1 A2 T1 FX1 AN1.
Project fresh() {
    Project p;
    p.id = "p1";
    p.normalize();
    return p;
}

// Bad JSON marks the test as failed and gives an empty Op, so the caller never reads a missing
// value.
Op op(std::string_view json) {
    auto o = decodeJson<Op>(json);
    EXPECT_TRUE(o) << json;
    return o ? *o : Op{};
}

// Joins the ids in list order, so one string comparison catches a missing, extra or misplaced
// track.
std::string ids(const Project& p) {
    std::string s;
    for (const auto& t : p.tracks) s += (s.empty() ? "" : " ") + t.id;
    return s;
}

// The result points into p.tracks, so read it before changing the project again. An unknown id
// fails the test and gives a static empty track, as a reference must refer to something.
const Track& track(const Project& p, std::string_view id) {
    for (const auto& t : p.tracks) {
        if (t.id == id) return t;
    }
    static Track none;
    ADD_FAILURE() << "no track " << id;
    return none;
}

// Applies the operations in order and returns the first error text ("" when all pass).
std::string run(Project& p, std::initializer_list<std::string_view> ops) {
    // Stops at the first refusal; the operations before it stay applied to p.
    for (auto j : ops) {
        if (auto r = applyTrackOp(p, op(j)); !r) return r.error().text();
    }
    return "";
}

}  // namespace

TEST(Tracks, FoldNameAndKinds) {
    EXPECT_EQ(foldName("  Música   de  FONDO "), "musica de fondo");
    EXPECT_EQ(foldName("ÁÉÍÓÚÜÑ"), "aeiouun");
    // Folding covers the Spanish accents, ü and ñ; a grave accent or a cedilla comes back
    // unchanged.
    EXPECT_EQ(foldName("à ç"), "à ç");
    EXPECT_EQ(parseTrackKind(" Superposición "), "video");
    EXPECT_EQ(parseTrackKind("Animación"), "anim");
    EXPECT_EQ(parseTrackKind("T"), "text");
    EXPECT_EQ(parseTrackKind("efectos"), "fx");
    EXPECT_EQ(parseTrackKind("voz"), "audio");
    // An unknown word gives an empty kind, which add_track turns into an error.
    EXPECT_EQ(parseTrackKind("pistas"), "");
}

TEST(Tracks, RepairOnLoad) {
    Project p;
    // Each entry breaks some rule: a clips role and a volume of 7 on a text track, a repeated id,
    // an unknown type, an empty id, and V1 typed as audio. The first T1 survives with its name,
    // its role emptied and its volume back to 1.
    p.tracks = {
        {"T1", "text", "Títulos", "clips", false, false, false, 7, "", 0},
        {"T1", "text", "Otra", "", false, false, false, 1, "", 0},
        {"M1", "musica", "Música", "", false, false, false, 1, "", 0},
        {"", "audio", "Sin id", "", false, false, false, 1, "", 0},
        {"V1", "audio", "Mal", "", false, false, false, 1, "", 0},
    };
    p.texts.push_back(TextItem{});
    // No track T9 exists, so the repair must send this text to T1.
    p.texts[0].track = "T9";
    p.audio.push_back(AudioItem{});
    p.audio[0].track = "A1";  // the clips' sound takes no items
    p.normalize();
    EXPECT_EQ(ids(p), "V1 T1 A1 A2 FX1 AN1");
    EXPECT_EQ(track(p, "T1").role, "");
    EXPECT_EQ(track(p, "T1").volume, 1);
    EXPECT_EQ(track(p, "T1").name, "Títulos");
    EXPECT_EQ(track(p, "A1").role, "clips");
    EXPECT_EQ(track(p, "A1").name, "Audio de clips");
    EXPECT_EQ(p.texts[0].track, "T1");
    EXPECT_EQ(p.audio[0].track, "A2");

    // The first overlay brings V2 "Encima", right after V1.
    p.overlays.push_back(Overlay{});
    p.normalize();
    EXPECT_EQ(ids(p), "V1 V2 T1 A1 A2 FX1 AN1");
    EXPECT_EQ(track(p, "V2").name, "Encima");
    EXPECT_EQ(p.overlays[0].track, "V2");

    // Hidden is never kept on V1.
    p.tracks[0].hidden = true;
    p.normalize();
    EXPECT_FALSE(p.tracks[0].hidden);
}

TEST(Tracks, OverlayMovedOnSaveSkipsLockedTracks) {
    Project p = fresh();
    p.overlays.push_back(Overlay{});
    p.normalize();
    // The first overlay has already brought V2, so the added track becomes V3. Locking V2 leaves
    // V3 as the only plain video track open to moved overlays.
    ASSERT_EQ(run(p, {R"({"op":"add_track","type":"video"})", R"({"op":"set_track","id":"V2","locked":true})"}), "");
    // An overlay sent to V1 by id (or left on an unknown track) is moved on
    // save; it goes to V3, the first plain video track that is not locked.
    p.overlays.push_back(Overlay{});
    p.overlays.back().track = "V1";
    p.normalize();
    EXPECT_EQ(p.overlays[0].track, "V2");  // already on a plain track: stays
    EXPECT_EQ(p.overlays[1].track, "V3");
    // With every plain video track locked, a new one takes it.
    ASSERT_EQ(run(p, {R"({"op":"set_track","id":"V3","locked":true})"}), "");
    // V2 and V3 are both locked by now, so the overlay with an unknown track needs a new V4, which
    // starts unlocked.
    p.overlays[1].track = "nada";
    p.normalize();
    EXPECT_EQ(p.overlays[1].track, "V4");
    EXPECT_FALSE(track(p, "V4").locked);
}

TEST(Tracks, NewTrackNamesAndReferences) {
    Project p = fresh();
    EXPECT_EQ(run(p, {R"({"op":"add_track","type":"text"})"}), "");
    EXPECT_EQ(track(p, "T2").name, "Textos 2");
    EXPECT_EQ(run(p, {R"({"op":"add_track","type":"texto","name":"T5"})"}), "");
    // A name may look like an id: the track called T5 still gets the next id, T3.
    EXPECT_EQ(track(p, "T3").name, "T5");
    // New tracks go right after the last one of their type, not at the end of the list.
    EXPECT_EQ(ids(p), "V1 A1 A2 T1 T2 T3 FX1 AN1");

    // A reference that looks like an id never creates a track.
    std::string t;
    // The reference is matched in upper case, so fx9 is read as the id FX9, and the missing track
    // is an error instead of a new track with that name.
    auto r = placeItem(p, t, "fx9", "fx");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "no existe la pista FX9 (las pistas están en «pistas» de brenk proyecto ver)");

    // Títulos: an empty text track that still has its default name takes it.
    Project q = fresh();
    q.texts.push_back(TextItem{});
    // With an empty track the text does not count as sitting on T1, so T1 is still free to be
    // renamed.
    q.texts[0].track = "";
    // The second argument is both input and output: it holds the item's present track, and on
    // success placeItem writes the chosen id to it.
    ASSERT_TRUE(placeItem(q, q.texts[0].track, " Títulos ", "text"));
    EXPECT_EQ(q.texts[0].track, "T1");
    EXPECT_EQ(track(q, "T1").name, "Títulos");
    // An existing track named titulos (folded) is used as it is.
    std::string t2;
    ASSERT_TRUE(placeItem(q, t2, "TITULOS", "text"));
    EXPECT_EQ(t2, "T1");
    // No empty default-named track left: a new one after the last text track.
    std::string t3;
    // T1 now has a name of its own and holds a text, so it cannot be taken over and T2 is created.
    ASSERT_TRUE(placeItem(q, t3, "Créditos", "text"));
    EXPECT_EQ(t3, "T2");
    EXPECT_EQ(ids(q), "V1 A1 A2 T1 T2 FX1 AN1");

    struct Case {
        std::string ref, kind, err;
    };
    // Lower-case ids are understood here, so these fail for other reasons: the clips' sound takes
    // no items, the type does not match, and 41 characters is one over the limit.
    std::vector<Case> refusals = {
        {"a1", "audio", "la pista A1 es el sonido de los clips; pon el audio en otra pista de audio"},
        {"t1", "fx", "la pista T1 es de textos; este elemento va en una pista de zonas"},
        {std::string(41, 'x'), "anim", "el nombre de la pista tiene más de 40 caracteres"},
    };
    for (const auto& c : refusals) {
        std::string tr;
        auto e = placeItem(q, tr, c.ref, c.kind);
        ASSERT_FALSE(e) << c.ref;
        EXPECT_EQ(e.error().text(), c.err);
    }
    // The last argument forbids creating, so an unknown name is an error where placeItem would add
    // a track.
    auto noCreate = resolveTrack(q, "Fondo", "audio", false);
    ASSERT_FALSE(noCreate);
    EXPECT_EQ(noCreate.error().text(), "no hay una pista de audio llamada «Fondo»");
    // An overlay may name V1; the repair on save moves it.
    EXPECT_EQ(*resolveTrack(q, "v1", "video", true), "V1");
}

TEST(Tracks, LockRule) {
    Project p = fresh();
    p.texts.push_back(TextItem{});
    p.texts[0].track = "T1";
    ASSERT_EQ(run(p, {R"({"op":"set_track","id":"T1","locked":true})"}), "");
    const std::string lockMsg = "la pista «Textos» (T1) está bloqueada; el usuario la bloqueó para que no cambie";
    // Changing or moving an item off a locked track is refused.
    auto r = placeItem(p, p.texts[0].track, "", "text");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), lockMsg);
    r = placeItem(p, p.texts[0].track, "Otra", "text");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), lockMsg);
    // A new item with no reference finds no unlocked text track.
    std::string fresh1;
    r = placeItem(p, fresh1, "", "text");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), lockMsg);
    // set_track itself is never refused: the track can be renamed and unlocked.
    EXPECT_EQ(run(p, {R"({"op":"set_track","id":"T1","name":"Subtítulos","locked":false})"}), "");
    EXPECT_TRUE(placeItem(p, p.texts[0].track, "", "text"));
    // An empty or unknown id has no track that could be locked, so the check lets it pass.
    EXPECT_TRUE(unlocked(p, ""));
    EXPECT_TRUE(unlocked(p, "ZZ9"));
}

TEST(Tracks, Operations) {
    struct Case {
        const char* what;
        std::vector<std::string_view> ops;
        std::string err;  // "" when all pass
    };
    // A field counts by being present, not by its value: hidden false on A2 and muted false on T1
    // are refused, yet hidden false passes on V1, where only true is barred. Names must be unique
    // within a type only, so a text and a zone track may both be called Doble, but then that name
    // alone no longer finds one track. The last text track must stay, while the last video track
    // over V1 may go.
    std::vector<Case> cases = {
        {"bad kind",
         {R"({"op":"add_track","type":"pistas"})"},
         "tipo de pista: audio, text, fx, anim o video (video encima)"},
        {"name taken",
         {R"({"op":"add_track","type":"audio","name":" audio "})"},
         "ya hay una pista de audio llamada «Audio» (A2)"},
        {"audio volume",
         {R"({"op":"add_track","type":"audio","volume":4.5})"},
         "volumen de la pista entre 0 y 4 (1 = sin cambio)"},
        {"hidden audio",
         {R"({"op":"set_track","id":"A2","hidden":false})"},
         "las pistas de audio se silencian (muted), no se ocultan"},
        {"hide V1",
         {R"({"op":"set_track","id":"V1","hidden":true})"},
         "la pista principal de video no se puede ocultar"},
        {"show V1", {R"({"op":"set_track","id":"V1","hidden":false})"}, ""},
        {"mute text",
         {R"({"op":"set_track","id":"T1","muted":false})"},
         "solo las pistas de audio se silencian; las visuales se ocultan (hidden)"},
        {"volume text", {R"({"op":"set_track","id":"Textos","volume":1})"}, "el volumen es de las pistas de audio"},
        {"volume range",
         {R"({"op":"set_track","id":"A2","volume":-0.1})"},
         "volumen de la pista entre 0 y 4 (1 = sin cambio)"},
        {"rename clash",
         {R"({"op":"set_track","id":"A2","name":"audio de CLIPS"})"},
         "ya hay otra pista de audio llamada «audio de CLIPS»"},
        {"unknown", {R"({"op":"set_track","id":"Nada"})"}, "no existe la pista Nada"},
        {"no id", {R"({"op":"remove_track","id":"  "})"}, "falta el id de la pista"},
        {"two named",
         {R"({"op":"add_track","type":"text","name":"Doble"})", R"({"op":"add_track","type":"fx","name":"doble"})",
          R"({"op":"set_track","id":"DOBLE"})"},
         "hay varias pistas llamadas «DOBLE»; usa su id"},
        {"duck text",
         {R"({"op":"set_track","id":"T1","duck":"A1"})"},
         "solo una pista de audio puede bajar cuando suena otra"},
        {"duck self", {R"({"op":"set_track","id":"A2","duck":"a2"})"}, "una pista no puede bajar con su propio sonido"},
        {"duck V1",
         {R"({"op":"set_track","id":"A2","duck":"V1"})"},
         "la pista que hace bajar el volumen debe tener sonido: una de audio, «Audio de clips» o una de video encima"},
        {"duck text trigger",
         {R"({"op":"set_track","id":"A2","duck":"Textos"})"},
         "la pista que hace bajar el volumen debe tener sonido: una de audio, «Audio de clips» o una de video encima"},
        {"duck both ways",
         {R"({"op":"set_track","id":"A2","duck":"A1"})", R"({"op":"set_track","id":"A1","duck":"A2"})"},
         "«Audio» ya baja cuando suena «Audio de clips»; no pueden bajar las dos a la vez"},
        {"duckDB range",
         {R"({"op":"set_track","id":"A2","duck":"A1","duckDB":31})"},
         "cuánto baja: entre 3 y 30 dB (6 poco, 12 medio, 18 mucho)"},
        {"duckDB alone", {R"({"op":"set_track","id":"A2","duckDB":6})"}, "primero elige con qué pista baja (duck)"},
        {"move V1", {R"({"op":"set_track","id":"V1","at":0})"}, "esa pista no se puede mover"},
        {"move clips audio", {R"({"op":"set_track","id":"A1","at":0})"}, "esa pista no se puede mover"},
        {"remove V1", {R"({"op":"remove_track","id":"V1"})"}, "esa pista no se puede quitar"},
        {"remove clips audio", {R"({"op":"remove_track","id":"Audio de clips"})"}, "esa pista no se puede quitar"},
        {"remove only text", {R"({"op":"remove_track","id":"T1"})"}, "es la única pista de textos; no se puede quitar"},
        {"remove only video", {R"({"op":"add_track","type":"pip"})", R"({"op":"remove_track","id":"V2"})"}, ""},
        {"remove locked",
         {R"({"op":"add_track","type":"fx"})", R"({"op":"set_track","id":"FX2","locked":true})",
          R"({"op":"remove_track","id":"FX2"})"},
         "la pista «Zonas 2» (FX2) está bloqueada; el usuario la bloqueó para que no cambie"},
        {"other name", {R"({"op":"split_track"})"}, "operación desconocida: \"split_track\""},
    };
    for (const auto& c : cases) {
        // Every case gets its own project, so no case depends on the ones before it.
        Project p = fresh();
        std::string err;
        for (auto j : c.ops) {
            // Only the first error is kept. In cases with several operations the setup steps must
            // pass, or their message would show up in place of the expected one.
            if (auto r = applyTrackOp(p, op(j)); !r) {
                err = r.error().text();
                break;
            }
        }
        EXPECT_EQ(err, c.err) << c.what;
    }
}

TEST(Tracks, Ducking) {
    Project p = fresh();
    // A duck on a track whose duckDB is 0 gives 12; duckDB is rounded to 0.001.
    ASSERT_EQ(run(p, {R"({"op":"set_track","id":"A2","duck":"Audio de clips"})"}), "");
    // The trigger may be given by name, but its id is what gets stored.
    EXPECT_EQ(track(p, "A2").duck, "A1");
    EXPECT_EQ(track(p, "A2").duckDB, 12);
    // duckDB may be sent alone here because A2 already has a trigger; without one it is refused.
    ASSERT_EQ(run(p, {R"({"op":"set_track","id":"A2","duckDB":12.3456})"}), "");
    EXPECT_EQ(track(p, "A2").duckDB, 12.346);
    // "Ninguna" in any case clears it and ignores the duckDB of the same operation.
    ASSERT_EQ(run(p, {R"({"op":"set_track","id":"A2","duck":" NINGUNA ","duckDB":18})"}), "");
    EXPECT_EQ(track(p, "A2").duck, "");
    EXPECT_EQ(track(p, "A2").duckDB, 0);
    // A video track over V1 can make audio duck; removing it clears the duck.
    ASSERT_EQ(
        run(p, {R"({"op":"add_track","type":"video"})", R"({"op":"set_track","id":"A2","duck":"Encima","duckDB":6})"}),
        "");
    // Encima is the default name of the first video track over V1, so the name resolves to V2.
    EXPECT_EQ(track(p, "A2").duck, "V2");
    EXPECT_EQ(track(p, "A2").duckDB, 6);
    ASSERT_EQ(run(p, {R"({"op":"remove_track","id":"V2"})"}), "");
    EXPECT_EQ(track(p, "A2").duck, "");
    EXPECT_EQ(track(p, "A2").duckDB, 0);
}

TEST(Tracks, MovingAndRemoving) {
    Project p = fresh();
    ASSERT_EQ(run(p, {R"({"op":"add_track","type":"text"})", R"({"op":"add_track","type":"text"})",
                      R"({"op":"add_track","type":"audio","name":"Música","volume":0.5})"}),
              "");
    EXPECT_EQ(ids(p), "V1 A1 A2 A3 T1 T2 T3 FX1 AN1");
    EXPECT_EQ(track(p, "A3").volume, 0.5);
    // The position counts within the track's own type: 0 puts T3 before T1, not at the head of the
    // whole list.
    ASSERT_EQ(run(p, {R"({"op":"set_track","id":"T3","at":0})"}), "");
    EXPECT_EQ(ids(p), "V1 A1 A2 A3 T3 T1 T2 FX1 AN1");
    // Three text tracks give positions 0 to 2, so 3 is the first value out of range.
    EXPECT_EQ(run(p, {R"({"op":"set_track","id":"T3","at":3})"}), "posición entre 0 y 2");
    // The audio positions count plain tracks only: A1 keeps its slot.
    ASSERT_EQ(run(p, {R"({"op":"set_track","id":"Música","at":0})"}), "");
    // Música is A3. The plain audio tracks are A2 and A3, so position 0 puts it before A2 but
    // still after A1.
    EXPECT_EQ(ids(p), "V1 A1 A3 A2 T3 T1 T2 FX1 AN1");

    p.texts.push_back(TextItem{});
    p.texts[0].track = "T1";
    p.overlays.push_back(Overlay{});
    // An overlay on a text track, so that the count below has to look at items of different kinds:
    // one text and one overlay make 2.
    p.overlays[0].track = "T1";
    EXPECT_EQ(run(p, {R"({"op":"remove_track","id":"T1"})"}),
              "la pista «Textos» tiene 2 elementos; muévelos a otra pista o quítalos primero");
    p.overlays.clear();
    EXPECT_EQ(run(p, {R"({"op":"remove_track","id":"T1"})"}),
              "la pista «Textos» tiene 1 elemento; muévelos a otra pista o quítalos primero");
    // T2 is empty, so it can go, and the lower-case id finds it. T1 stays because of its text.
    EXPECT_EQ(run(p, {R"({"op":"remove_track","id":"t2"})"}), "");
    EXPECT_EQ(ids(p), "V1 A1 A3 A2 T3 T1 FX1 AN1");
}

TEST(Tracks, RenderOrder) {
    Project p = fresh();
    ASSERT_EQ(run(p, {R"({"op":"add_track","type":"audio"})", R"({"op":"set_track","id":"A2","muted":true})",
                      R"({"op":"add_track","type":"video"})", R"({"op":"set_track","id":"V2","hidden":true})"}),
              "");
    // The items are listed out of track order, one of them on the muted A2 and one on A9, which
    // does not exist.
    std::vector<AudioItem> audio(4);
    audio[0].id = "on-A3", audio[0].track = "A3";
    audio[1].id = "muted", audio[1].track = "A2";
    audio[2].id = "unknown", audio[2].track = "A9";
    audio[3].id = "on-A1", audio[3].track = "A1";
    auto out = byTrack(p, audio, [](const AudioItem& a) { return a.track; });
    ASSERT_EQ(out.size(), 3u);
    // An item on an unknown track is kept and comes first; the rest follow the track list, A1
    // before A3, and the muted one is dropped.
    EXPECT_EQ(out[0].id, "unknown");
    EXPECT_EQ(out[1].id, "on-A1");
    EXPECT_EQ(out[2].id, "on-A3");
    std::vector<Overlay> ov(1);
    ov[0].track = "V2";
    // A hidden visual track drops its items just as a muted audio track does.
    EXPECT_TRUE(byTrack(p, ov, [](const Overlay& o) { return o.track; }).empty());
}
