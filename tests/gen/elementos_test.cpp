// Element detection of a reference image: the request sent to Google, the
// boxes read back, the cache and every refusal, against a fake service.
#include <gtest/gtest.h>

#include "base/files.h"
#include "gen_fixture.h"

using namespace studio;
using namespace studio::testing;

namespace {

// A finished interaction whose text is the given answer.
FakeResponse answerText(const std::string& text) {
    // Json::array makes outputs a list with a single object in it, holding the type and the text.
    Json j = {{"id", "i-1"}, {"status", "completed"}, {"outputs", Json::array({{{"type", "text"}, {"text", text}}})}};
    return FakeResponse::json(200, j.dump());
}

// Builds the JSON answer the model would give. Each box is top, left, bottom, right in thousandths
// of the image. Nothing is checked here, so a test can also pass boxes that are out of range or
// have too few numbers.
std::string boxes(const std::vector<std::pair<std::vector<double>, std::string>>& list) {
    Json b = Json::array();
    for (const auto& [box, label] : list) b.push_back({{"box_2d", box}, {"label", label}});
    return Json{{"boxes", b}}.dump();
}

// Each test builds one of these as a local: a manager on the fake service with one picture already
// added as a reference. The constructor uses EXPECT because ASSERT returns from its function,
// which a constructor does not allow; if adding fails, sha stays empty.
struct Detection : GenFixture {
    std::unique_ptr<GenManager> m = manager("gui");
    std::string sha;
    Detection() {
        auto r = m->AddRef(Context::background(), "foto.png", greyPNG(64, 48), false, 0);
        EXPECT_TRUE(r);
        if (r) sha = r->sha;
    }
};

}  // namespace

TEST(Elementos, BoxesFromTheAnswer) {
    struct Caso {
        std::string what, answer;
        std::vector<Elemento> want;
    };
    // In the first case 100, 200, 600, 500 gives x 0.2, y 0.1, width 0.5 - 0.2 = 0.3 and height
    // 0.6 - 0.1 = 0.5. In the second the corners are first clamped to 0 and 1000, so the width is
    // 0.1 and the height 1. A bad box is dropped without spoiling the others, and runs of spaces
    // in a label shrink to one.
    const std::vector<Caso> casos{
        {"thousandths to fractions", boxes({{{100, 200, 600, 500}, "la persona"}}), {{"la persona", 0.2, 0.1, 0.3, 0.5}}},
        {"clamped to the edge", boxes({{{-50, 900, 1200, 1500}, "letrero"}}), {{"letrero", 0.9, 0, 0.1, 1}}},
        {"too narrow, three numbers, no label", boxes({{{0, 0, 500, 19}, "hilo"}, {{0, 0, 500}, "tres"},
                                                       {{0, 0, 500, 500}, "  "}, {{0, 0, 500, 500}, " la  cara "}}),
         {{"la cara", 0, 0, 0.5, 0.5}}},
        {"fenced json", "```json\n" + boxes({{{0, 0, 1000, 1000}, "todo"}}) + "\n```", {{"todo", 0, 0, 1, 1}}},
        {"plain fence", "```\n" + boxes({{{0, 0, 1000, 1000}, "todo"}}) + "```", {{"todo", 0, 0, 1, 1}}},
    };
    for (const auto& c : casos) {
        auto got = elementosDe(c.answer);
        ASSERT_TRUE(got) << c.what << ": " << got.error().text();
        ASSERT_EQ(got->size(), c.want.size()) << c.what;
        for (size_t i = 0; i < c.want.size(); i++) {
            EXPECT_EQ((*got)[i].nombre, c.want[i].nombre) << c.what;
            // The fractions come from divisions and subtractions of doubles, so they are compared
            // with a tolerance.
            EXPECT_NEAR((*got)[i].x, c.want[i].x, 1e-9) << c.what;
            EXPECT_NEAR((*got)[i].y, c.want[i].y, 1e-9) << c.what;
            EXPECT_NEAR((*got)[i].w, c.want[i].w, 1e-9) << c.what;
            EXPECT_NEAR((*got)[i].h, c.want[i].h, 1e-9) << c.what;
        }
    }

    std::vector<std::pair<std::vector<double>, std::string>> fifteen;
    for (int i = 0; i < 15; i++) fifteen.push_back({{0, 0, 500, 500}, "cosa " + std::to_string(i)});
    auto twelve = elementosDe(boxes(fifteen));
    ASSERT_TRUE(twelve);
    // Only the first twelve boxes are kept, in the order of the answer.
    ASSERT_EQ(twelve->size(), 12u);
    EXPECT_EQ(twelve->front().nombre, "cosa 0");
    EXPECT_EQ(twelve->back().nombre, "cosa 11");

    auto largo = elementosDe(boxes({{{0, 0, 500, 500}, std::string(45, 'a')}}));
    ASSERT_TRUE(largo);
    // A label is cut to 40 letters plus an ellipsis.
    EXPECT_EQ(largo->at(0).nombre, std::string(40, 'a') + "…");

    auto roto = elementosDe("no es json " + std::string(100, 'x'));
    ASSERT_FALSE(roto);
    // The error quotes the first 80 letters of the answer, with no ellipsis: 11 of "no es json "
    // and 69 of the rest.
    EXPECT_EQ(roto.error().text(),
              "Google respondió algo que no se pudo leer: no es json " + std::string(69, 'x'));
}

TEST(Elementos, AskedOnceThenFromTheCache) {
    Detection t;
    t.fake.script("POST", "/interactions", answerText(boxes({{{100, 200, 600, 500}, "la persona"}})));
    auto first = t.m->Elementos(Context::background(), t.sha);
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ(first->at(0).nombre, "la persona");

    // One request must have gone out; its body is checked piece by piece, as the shape of the
    // answer depends on the schema it asks for.
    ASSERT_EQ(t.fake.count(), 1u);
    auto sent = parseJson(t.fake.requests().at(0).body);
    ASSERT_TRUE(sent);
    EXPECT_EQ((*sent)["model"], "gemini-4-hydrogen");
    EXPECT_FALSE(sent->contains("background"));
    EXPECT_EQ((*sent)["input"][0]["type"], "text");
    EXPECT_TRUE((*sent)["input"][0]["text"].get<std::string>().starts_with("Detect the prominent items"));
    EXPECT_EQ((*sent)["input"][1]["type"], "image");
    EXPECT_EQ((*sent)["input"][1]["mime_type"], "image/png");
    // The picture travels inside the request itself, as data next to its type.
    EXPECT_FALSE((*sent)["input"][1]["data"].get<std::string>().empty());
    EXPECT_EQ((*sent)["response_format"]["mime_type"], "application/json");
    EXPECT_EQ((*sent)["response_format"]["schema"]["required"], Json::array({"boxes"}));
    EXPECT_EQ((*sent)["generation_config"]["thinking_level"], "low");
    // The cache file is named after the picture's hash, so the same picture finds its answer
    // again.
    EXPECT_TRUE(fileExists(t.app->WS.Hidden("cache") + "/elementos/" + t.sha + ".json"));

    // Without the key and with the service untouched, the cache answers.
    ASSERT_TRUE(t.app->Store->SetGoogleKey(""));
    auto again = t.m->Elementos(Context::background(), t.sha);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->at(0).nombre, "la persona");
    // The count has not moved, so the second answer did not come from the service.
    EXPECT_EQ(t.fake.count(), 1u);
}

TEST(Elementos, Refusals) {
    Detection t;
    // The service's answers, one per call in order.
    t.fake.script("POST", "/interactions", answerText(boxes({{{0, 0, 500, 5}, "hilo"}})));
    t.fake.script("POST", "/interactions",
                  FakeResponse::json(200, R"({"id":"i-2","status":"failed","error":{"code":3,"message":""}})"));
    t.fake.script("POST", "/interactions",
                  FakeResponse::json(401, R"({"error":{"code":401,"message":"API key not valid","status":"UNAUTHENTICATED"}})"));
    // An unknown picture has to be refused before the service is asked; otherwise this call would
    // use up the first scripted answer and shift the ones after it.
    auto unknown = t.m->Elementos(Context::background(), "0123456789abcdef0123456789abcdef");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "esa imagen ya no está; vuelve a agregarla");

    // The only box is 5 thousandths wide and gets dropped. A list left empty is reported as an
    // error and not cached, so the next call asks the service again.
    auto none = t.m->Elementos(Context::background(), t.sha);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "Google no encontró elementos claros en esta imagen; marca la zona a mano");
    EXPECT_FALSE(fileExists(t.app->WS.Hidden("cache") + "/elementos/" + t.sha + ".json"));

    // The HTTP status is 200 here; the failure is in the interaction's own status, and its empty
    // message leads to a general text.
    auto failed = t.m->Elementos(Context::background(), t.sha);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "Google no pudo revisar la imagen");

    EXPECT_FALSE(t.m->Elementos(Context::background(), t.sha));
    // A rejected key is also remembered by the manager, apart from the error of the call.
    EXPECT_FALSE(t.m->authErr().empty());

    ASSERT_TRUE(t.app->Store->SetGoogleKey(""));
    // Nothing was cached for this picture, so unlike in the test above the missing key stops the
    // call.
    auto keyless = t.m->Elementos(Context::background(), t.sha);
    ASSERT_FALSE(keyless);
    EXPECT_EQ(keyless.error().text(), "primero configura tu API key de Google AI Studio en Ajustes");
}
