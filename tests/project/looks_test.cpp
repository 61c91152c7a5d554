/*
 * Follows a colour look from a typed word to an ffmpeg filter string. A word is matched to a
 * preset key, normLook turns a decoded look into the form that is stored, and lookChain writes
 * that form as filters beginning with a comma. The text tests pin exact strings, so a changed
 * coefficient, key order or rounding shows there; the last test runs the preset chains in ffmpeg
 * and measures the black and white pixels.
 */
#include "project/looks.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "support/media.h"
#include "support/tempdir.h"

using namespace studio;

namespace {

// Bad JSON marks the test as failed but still returns an empty Look, so the caller goes on without
// dereferencing an error.
Look look(std::string_view json) {
    auto l = decodeJson<Look>(json);
    EXPECT_TRUE(l) << json;
    return l ? *l : Look{};
}

// Folds the two layers of normLook's answer into one string for the tables: a failed result, a
// good result that holds no look, and a look as JSON.
std::string stored(std::string_view json) {
    auto r = normLook(look(json));
    if (!r) return "error: " + r.error().text();
    if (!*r) return "none";
    return *marshal(**r);
}

}  // namespace

TEST(Looks, PresetWords) {
    struct Case {
        std::string word, key;
        bool known;
    };
    for (const Case& c : std::vector<Case>{
             {"Blanco y negro", "byn", true},
             {"black-and-white", "byn", true},
             {"Teal_Orange", "cinematico", true},
             {"rojo oscuro", "rojo", true},
             {"red", "rojo", true},
             {"Película", "pelicula", true},
             {"  ", "", true},
             {"", "", true},
             {"película roja", "", false},
             {"ease", "", false},
         }) {
        // A blank word is accepted with an empty key; an unrecognised word has the same empty key,
        // so known is what tells the two apart.
        LookKey k = lookPresetKey(c.word);
        EXPECT_EQ(k.key, c.key) << c.word;
        EXPECT_EQ(k.known, c.known) << c.word;
    }
    EXPECT_EQ(lookPresets().size(), 14u);
}

TEST(Looks, NormLook) {
    struct Case {
        std::string in, want;
    };
    // A preset alone is filled with its numbers, but a number given beside it replaces the whole
    // set: drama with contrast 0.2 gains nothing else. Values are rounded to three decimals, so
    // vintage with saturation 0.0004 becomes 0 and leaves nothing to store. The range is tested
    // before rounding, since 1.0004 would round to a valid 1.
    for (const Case& c : std::vector<Case>{
             {R"({"preset":"Blanco y negro"})", R"({"preset":"byn","contrast":0.15,"saturation":-1})"},
             {R"({"preset":"drama","contrast":0.2})", R"({"preset":"drama","contrast":0.2})"},
             {R"({"preset":"natural"})", "none"},
             {R"({"saturation":0.0004})", "none"},
             {R"({"preset":"vintage","saturation":0.0004})", "none"},
             {R"({"preset":"ninguno","saturation":0.3})", R"({"saturation":0.3})"},
             {R"({"preset":"natural","temp":-0.2})", R"({"temp":-0.2})"},
             {R"({"contrast":0.99949})", R"({"contrast":0.999})"},
             {R"({"contrast":1.0004})",
              "error: exposición, contraste, saturación, temperatura y matiz van de -1 a 1 (0 = sin cambio)"},
             {R"({"tint":-1.5})",
              "error: exposición, contraste, saturación, temperatura y matiz van de -1 a 1 (0 = sin cambio)"},
             {R"({"grain":-0.1})", "error: la viñeta, el mate, los tonos divididos y el grano van de 0 a 1"},
             {R"({"fade":1.2,"exposure":3})",
              "error: exposición, contraste, saturación, temperatura y matiz van de -1 a 1 (0 = sin cambio)"},
             {R"({"preset":"película roja"})",
              "error: look desconocido «película roja»: natural, calido, frio, byn, vivido, pelicula, noche, drama, "
              "rojo, cinematico, mate, sepia, vintage o neon"},
         }) {
        EXPECT_EQ(stored(c.in), c.want) << c.in;
    }
    EXPECT_EQ(stored(R"({"preset":"sepia"})"),
              R"({"preset":"sepia","contrast":0.05,"saturation":-1,"temp":1,"fade":0.15})");

    // An absent look stays absent, and the argument is never changed.
    auto none = normLook(std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    std::optional<Look> in = look(R"({"preset":"frio"})");
    ASSERT_TRUE(normLook(in));
    EXPECT_EQ(*marshal(*in), R"({"preset":"frio"})");
}

TEST(Looks, ChainText) {
    auto chainOf = [](std::string_view preset) {
        auto l = normLook(look(std::string(R"({"preset":")") + std::string(preset) + "\"}"));
        EXPECT_TRUE(l && *l) << preset;
        return lookChain(l ? *l : std::nullopt);
    };
    // The three rows are equal, so the output is grey, and they add up to 1.15, which is 1 plus
    // the contrast. The offset keeps mid-grey in place: 127.5 * 1.15 - 19 is about 127.6.
    EXPECT_EQ(chainOf("byn"),
              ",colorchannelmixer=rr=0.2445:rg=0.8225:rb=0.0830:gr=0.2445:gg=0.8225:gb=0.0830:br=0.2445:bg=0.8225:"
              "bb=0.0830,lutrgb=r='clip(val+-19\\,0\\,255)':g='clip(val+-19\\,0\\,255)':b='clip(val+-19\\,0\\,255)'");
    EXPECT_EQ(chainOf("vintage"),
              ",colorchannelmixer=rr=0.7680:rg=0.1710:rb=0.0173:gr=0.0494:gg=0.8624:gb=0.0168:br=0.0473:bg=0.1591:"
              "bb=0.6834,lutrgb=r='clip(val+20\\,0\\,255)':g='clip(val+20\\,0\\,255)':b='clip(val+20\\,0\\,255)',"
              "vignette=angle=0.4700,noise=alls=10:allf=t");
    // Saturation 0.5 scales colour by 1.5 around the luma weights: rr = 1.5 - 0.5 * 0.2126 =
    // 1.3937. The rows sum to 1, so greys keep their level and no offset follows.
    EXPECT_EQ(lookChain(look(R"({"saturation":0.5})")),
              ",colorchannelmixer=rr=1.3937:rg=-0.3576:rb=-0.0361:gr=-0.1063:gg=1.1424:gb=-0.0361:br=-0.1063:"
              "bg=-0.3576:bb=1.4639");
    std::string cine = chainOf("cinematico");
    // The cubes hold one tint to the shadows and the other to the highlights. At val 0 red moves
    // by 255 * 0.8 * -0.1 = -20.4 and blue by +24.5; at 255 the two swap.
    EXPECT_NE(cine.find(",lutrgb=r='clip(val+255*0.8000*(-0.1000*pow(1-val/255\\,3)+0.1200*pow(val/255\\,3))\\,0\\,"
                        "255)':g='clip(val+255*0.8000*(0.0400*pow(1-val/255\\,3)+0.0200*pow(val/255\\,3))\\,0\\,255)'"
                        ":b='clip(val+255*0.8000*(0.1200*pow(1-val/255\\,3)+-0.1000*pow(val/255\\,3))\\,0\\,255)'"),
              std::string::npos)
        << cine;
    EXPECT_EQ(lookChain(std::nullopt), "");
}

// Every named look runs in ffmpeg; black and white really gives grey.
TEST(Looks, ChainsRunInFFmpeg) {
    TempDir dir;
    // One run: the source split into one branch per look.
    std::string graph;
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=s=64x36:r=10:d=0.3"};
    std::vector<std::string> outs;
    int n = 0;
    for (const auto& [key, numbers] : lookPresets()) {
        if (key == "natural") continue;
        // The chain begins with a comma, so the pass-through filter null stands before it to make
        // a valid branch.
        graph += Sprintf("[s%d]null%s[o%d];", n, lookChain(numbers), n);
        outs.insert(outs.end(), {"-map", Sprintf("[o%d]", n), "-f", "null", "-"});
        n++;
    }
    // split needs as many outputs as there are branches, a count known after the loop, so the head
    // of the graph is built last.
    std::string split = Sprintf("[0:v]split=%d", n);
    for (int i = 0; i < n; i++) split += Sprintf("[s%d]", i);
    graph = split + ";" + graph;
    graph.pop_back();
    args.insert(args.end(), {"-filter_complex", graph});
    args.insert(args.end(), outs.begin(), outs.end());
    ASSERT_TRUE(runTestFFmpeg(args));

    auto byn = normLook(look(R"({"preset":"byn"})"));
    ASSERT_TRUE(byn && *byn);
    std::string raw = dir.join("byn.rgb");
    ASSERT_TRUE(
        runTestFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=10:d=0.1", "-vf",
                       "format=rgb24" + lookChain(*byn) + ",format=rgb24", "-frames:v", "1", "-f", "rawvideo", raw}));
    auto data = readFile(raw);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->size(), size_t(64 * 36 * 3));
    int spread = 0;
    for (size_t i = 0; i < data->size(); i += 3) {
        // Through uint8_t first: where char is signed, bytes 127 and 128 would otherwise look 255
        // apart instead of 1.
        int r = uint8_t((*data)[i]), g = uint8_t((*data)[i + 1]), b = uint8_t((*data)[i + 2]);
        spread = std::max({spread, std::abs(r - g), std::abs(g - b), std::abs(r - b)});
    }
    EXPECT_LE(spread, 2);
}
