/*
 * Checks how the timed words of a text are spread over a span, matched to an edited text, carried
 * along when the item moves or is trimmed, and cleaned up. Word times are seconds from the item's
 * own start. Results are turned back into JSON and compared as strings, so the rounding to three
 * decimals is tested too.
 */
#include "project/palabras.h"

#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "base/json.h"

using namespace studio;

namespace {

std::vector<Word> words(std::string_view json) {
    auto w = decodeJson<std::vector<Word>>(json);
    // A bad literal fails the test here but still yields an empty list, because ASSERT cannot
    // leave a function that returns a value.
    EXPECT_TRUE(w) << json;
    return w ? *w : std::vector<Word>{};
}

std::string text(const std::vector<Word>& w) {
    return *marshal(w);
}

}  // namespace

TEST(Palabras, Spread) {
    // Each word weighs its letters plus one: 5, 2 and 6 of 13, so "hola" ends at 2 × 5/13 = 0.769.
    EXPECT_EQ(text(repartirPalabras({"hola", "a", "todos"}, 0, 2)),
              R"([{"s":0,"e":0.769,"w":"hola"},{"s":0.769,"e":1.077,"w":"a"},{"s":1.077,"e":2,"w":"todos"}])");
    // Letters, not bytes, weigh.
    EXPECT_EQ(text(repartirPalabras({"año", "sí"}, 1, 8)), R"([{"s":1,"e":5,"w":"año"},{"s":5,"e":8,"w":"sí"}])");
    EXPECT_TRUE(repartirPalabras({}, 0, 2).empty());
}

TEST(Palabras, Realign) {
    auto old = words(R"([{"s":0.5,"e":1,"w":"uno"},{"s":1,"e":1.5,"w":"dos"},{"s":1.6,"e":3,"w":"tres"}])");
    // The word count is unchanged, so each word keeps its times, even the gap after 1.5, and takes
    // the new spelling.
    EXPECT_EQ(text(realignWords(old, "UNO  Dos TRES")),
              R"([{"s":0.5,"e":1,"w":"UNO"},{"s":1,"e":1.5,"w":"Dos"},{"s":1.6,"e":3,"w":"TRES"}])");
    // Two words for three old ones: they are spread over 0.5..3 with weights 5 and 6, and the
    // first ends at 0.5 + 2.5 × 5/11 = 1.636.
    EXPECT_EQ(text(realignWords(old, "hola mundo")),
              R"([{"s":0.5,"e":1.636,"w":"hola"},{"s":1.636,"e":3,"w":"mundo"}])");
    EXPECT_TRUE(realignWords(old, "   ").empty());
    EXPECT_TRUE(realignWords({}, "hola").empty());
}

TEST(Palabras, FollowTheItem) {
    auto w = words(R"([{"s":1.5,"e":2,"w":"a"},{"s":2,"e":4.5,"w":"b"}])");
    // Moved without changing length: untouched.
    EXPECT_EQ(text(palabrasAlTramo(w, 10, 15, 12, 17)), text(w));
    // A length change of half a millisecond counts as none.
    EXPECT_EQ(text(palabrasAlTramo(w, 10, 15, 12, 17.0005)), text(w));
    // One second trimmed from the head: the words keep their place on the sequence.
    EXPECT_EQ(text(palabrasAlTramo(w, 0, 5, 1, 5)), R"([{"s":0.5,"e":1,"w":"a"},{"s":1,"e":3.5,"w":"b"}])");
    // A word that would end before the new start: everything is rescaled into 0..4.
    auto early = words(R"([{"s":0.2,"e":0.9,"w":"a"},{"s":1,"e":4.2,"w":"b"}])");
    EXPECT_EQ(text(palabrasAlTramo(early, 0, 5, 1, 5)), R"([{"s":0,"e":0.7,"w":"a"},{"s":0.8,"e":4,"w":"b"}])");
    // Words with no span are spread anew.
    auto flat = words(R"([{"s":1,"e":1,"w":"x"},{"s":1,"e":1,"w":"y"}])");
    EXPECT_EQ(text(palabrasAlTramo(flat, 0, 5, 3, 5)), R"([{"s":0,"e":1,"w":"x"},{"s":1,"e":2,"w":"y"}])");
    // No usable new length: unchanged.
    EXPECT_EQ(text(palabrasAlTramo(w, 0, 5, 5, 5)), text(w));
}

TEST(Palabras, Normalise) {
    TextItem t;
    t.start = 10;
    t.end = 15;
    t.highlight = true;
    t.words = words(R"([{"s":4.99,"e":4.99,"w":"fin"},{"s":5,"e":5.5,"w":"fuera"},{"s":-0.5,"e":0.01,"w":" cero "},)"
                    R"({"s":1,"e":2,"w":"  "},{"s":2.00049,"e":2.5,"w":"dos"},{"s":1.2,"e":1.1,"w":"uno"}])");
    ASSERT_TRUE(normWords(t));
    // An end not after its start becomes start + 0.05, capped at the item's length of 5: "uno"
    // ends at 1.25, "fin" at 5.
    EXPECT_EQ(text(t.words), R"([{"s":0,"e":0.01,"w":"cero"},{"s":1.2,"e":1.25,"w":"uno"},)"
                             R"({"s":2,"e":2.5,"w":"dos"},{"s":4.99,"e":5,"w":"fin"}])");
    EXPECT_TRUE(t.highlight);

    t.words = words(R"([{"s":6,"e":7,"w":"fuera"}])");
    ASSERT_TRUE(normWords(t));
    EXPECT_TRUE(t.words.empty());
    EXPECT_FALSE(t.highlight);

    t.highlight = true;
    t.words.clear();
    for (int i = 0; i < 401; i++) t.words.push_back(Word{0, 0.01, "x"});
    auto r = normWords(t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "demasiadas palabras en un solo texto");
    t.words.resize(400);
    EXPECT_TRUE(normWords(t));
}
