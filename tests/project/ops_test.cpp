/*
 * Follows an edit operation written as JSON: ParseOps turns one object or a list into Op values,
 * findOpHandler looks up the handler by exact name, and opDesconocida answers a wrong name with a
 * near one and the full list. Further tests cover the history labels made from operations and the
 * cleaning of keys. opNames ties the parts together, as each listed name must have a handler and a
 * label.
 */
#include "project/ops.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "base/strings.h"
#include "project/history.h"

using namespace studio;

namespace {

// The tail of the unknown-name error, compared in this exact order. A new operation must be added
// here and to the count of 33 below.
const std::string kList =
    " Las que hay: add_track, set_track, remove_track, add_clip, insert_clip_at, remove_clip, move_clip, "
    "trim_clip, split, cut_range, replace_range, set_clip, freeze_frame, set_transition, add_marker, set_marker, "
    "remove_marker, add_overlay, set_overlay, remove_overlay, add_text, set_text, remove_text, add_audio, "
    "set_audio, remove_audio, add_effect, set_effect, remove_effect, add_layer, set_layer, remove_layer, "
    "set_project";

}  // namespace

TEST(Ops, UnknownNamesGetTheNearestName) {
    struct Case {
        std::string name, suggestion;  // "" for none
    };
    // Suggestions ignore case and outer spaces. mover_clip is one letter from move_clip yet gives
    // set_clip, so distance from the typed name does not settle every case. hola is 4 edits from
    // split and gets it; remove is 5 from remove_clip and gets nothing.
    std::vector<Case> cases = {
        {"Add_Clip", "add_clip"},
        {"quitar zona", "remove_effect"},
        {"hola", "split"},
        {"remove", ""},
        {"agregar_capa", "add_layer"},
        {"poner-texto", "add_text"},
        {"mover_clip", "set_clip"},
        {"add_clips", "add_clip"},
        {"  Borrar  Pista ", "remove_track"},
        {"cambiar transicion", "set_transition"},
    };
    for (const auto& c : cases) {
        std::string want = "operación desconocida: \"" + c.name + "\"";
        if (!c.suggestion.empty()) want += "; ¿quisiste «" + c.suggestion + "»?";
        EXPECT_EQ(opDesconocida(c.name).text(), want + kList) << c.name;
    }
    // A quote inside the name is escaped, which the names in the table do not exercise.
    EXPECT_EQ(opDesconocida("a\"b").text(), "operación desconocida: \"a\\\"b\"" + kList);
    EXPECT_EQ(opNames().size(), 33u);
}

TEST(Ops, EditDistanceCountsCharacters) {
    // The l stays in place: three replacements and one insertion.
    EXPECT_EQ(distancia("hola", "split"), 4);
    EXPECT_EQ(distancia("remove", "remove_clip"), 5);
    // An accented letter is two bytes in UTF-8, so counting bytes would give 2 here and for ñ
    // below.
    EXPECT_EQ(distancia("canción", "cancion"), 1);
    EXPECT_EQ(distancia("", "abc"), 3);
    EXPECT_EQ(distancia("ñ", ""), 1);
}

TEST(Ops, ParseOps) {
    auto one = ParseOps("  \n {\"op\":\"split\",\"t\":1.5}");
    ASSERT_TRUE(one) << one.error().text();
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].op, "split");
    EXPECT_EQ((*one)[0].t, 1.5);

    auto two = ParseOps(R"([{"op":"add_track","type":"audio"},{"op":"remove_track","id":"A3"}])");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->size(), 2u);

    // A valid document with no operations in it is an error, not an empty list.
    for (std::string_view empty : {"[]", "null", " null "}) {
        auto r = ParseOps(empty);
        ASSERT_FALSE(r) << empty;
        EXPECT_EQ(r.error().text(), "no hay operaciones");
    }
    auto bad = ParseOps("[{\"op\":");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "unexpected end of JSON input");
    auto wrongType = ParseOps(R"({"op":"split","t":"uno"})");
    ASSERT_FALSE(wrongType);
    EXPECT_TRUE(hasPrefix(wrongType.error().text(), "json: cannot unmarshal")) << wrongType.error().text();
}

TEST(Ops, PresenceAndKeyCase) {
    // Keys match in any case and unknown ones are ignored. Optional fields tell a zero, false or
    // empty value from one that was not sent, so an edit can set the volume to 0 on purpose.
    auto ops = ParseOps(R"({"OP":"set_track","Id":"A2","MUTED":false,"volume":0,"at":0,"duckdb":0,
                            "Text":"","words":[],"unknown":5,"name":""})");
    ASSERT_TRUE(ops) << ops.error().text();
    const Op& o = (*ops)[0];
    EXPECT_EQ(o.op, "set_track");
    EXPECT_EQ(o.id, "A2");
    ASSERT_TRUE(o.muted);
    EXPECT_FALSE(*o.muted);
    ASSERT_TRUE(o.volume);
    EXPECT_EQ(*o.volume, 0);
    ASSERT_TRUE(o.at);
    ASSERT_TRUE(o.duckDB);
    ASSERT_TRUE(o.text);  // present, even empty
    ASSERT_TRUE(o.words);
    EXPECT_TRUE(o.words->empty());
    EXPECT_FALSE(o.hidden);
    EXPECT_FALSE(o.locked);
    EXPECT_FALSE(o.in);
    EXPECT_FALSE(o.estilo);

    // Written back: absent and empty keys are left out, present zeros stay.
    Op w;
    w.op = "set_clip";
    w.id = "c1";
    w.volume = 0;
    w.reverse = false;
    w.transition = Transition{"fundido", 0.5};
    EXPECT_EQ(
        *marshal(w),
        R"({"op":"set_clip","id":"c1","volume":0,"reverse":false,"transition":{"type":"fundido","duration":0.5}})");
}

TEST(Ops, RegisteredNamesAreInTheList) {
    EXPECT_NE(findOpHandler("add_track"), nullptr);
    EXPECT_NE(findOpHandler("set_track"), nullptr);
    EXPECT_NE(findOpHandler("remove_track"), nullptr);
    EXPECT_EQ(findOpHandler("Add_Track"), nullptr);
    EXPECT_EQ(findOpHandler("nada"), nullptr);
    // Runs from the list to the handlers, so a listed name without a handler fails here.
    for (const auto& name : opNames()) EXPECT_NE(findOpHandler(name), nullptr) << name;
    EXPECT_TRUE(isClipOp("split"));
    EXPECT_FALSE(isClipOp("set_transition"));
    EXPECT_FALSE(isClipOp("freeze_frame"));
}

TEST(History, Labels) {
    auto ops = [](std::initializer_list<const char*> names) {
        std::vector<Op> v;
        for (auto n : names) {
            Op o;
            o.op = n;
            v.push_back(o);
        }
        return v;
    };
    // One known operation gives its own label and several give a count; an empty list or an
    // unknown name falls back to «un cambio». Claude is named in brackets, tú is not.
    EXPECT_EQ(opsLabel(ops({"add_text"}), "Claude"), "agregar un texto (Claude)");
    EXPECT_EQ(opsLabel(ops({"add_text", "split", "set_clip"}), "tú"), "3 cambios");
    EXPECT_EQ(opsLabel(ops({}), "tú"), "un cambio");
    EXPECT_EQ(opsLabel(ops({"zzz"}), "claude"), "un cambio");
    EXPECT_EQ(opsLabel(ops({"set_transition"}), "tú"), "cambiar una transición");
    // Every name of the list has its label.
    for (const auto& n : opNames()) EXPECT_FALSE(opLabel(n).empty()) << n;
}

TEST(SafeKey, MapsEveryOtherCodePointToOneUnderscore) {
    EXPECT_EQ(safeKey("p250131-140506-a1b2c3"), "p250131-140506-a1b2c3");
    // ñ is two bytes but gives one underscore. Different inputs can share a result: a.b and a/b
    // both become a_b, so a key cannot be turned back into its name.
    EXPECT_EQ(safeKey("a.b/ñ"), "a_b__");
    EXPECT_EQ(safeKey("mi proyecto é"), "mi_proyecto__");
    EXPECT_EQ(safeKey(std::string("x\xff") + "y"), "x_y");
    EXPECT_EQ(safeKey(""), "");
}
