// The command engine in process: the parser, the option readers, paths,
// export options and the project view.
#include "agents/cli.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "agents/vista.h"
#include "base/filepath.h"
#include "base/files.h"
#include "project/projects.h"
#include "support/media.h"
#include "support/tempapp.h"

using namespace studio;
using studio::testing::TempApp;

namespace {

// Both results of parseCLI as plain containers, so a case can compare each of them whole. An
// option keeps a list of values because the same name may be given more than once.
struct Parsed {
    std::vector<std::string> words;
    std::map<std::string, std::vector<std::string>> opts;
};

Parsed parse(std::vector<std::string> argv) {
    Parsed p;
    cliArgs o;
    parseCLI(argv, p.words, o);
    p.opts = o.values;
    return p;
}

// Runs fn with the current folder moved to dir.
template <class F>
auto inFolder(const std::string& dir, F fn) {
    // The current folder belongs to the whole process, so the old one is saved before the move and
    // restored before returning, or later tests would look up relative paths in the wrong place.
    // fn must return a value, since r has to hold it across the second move.
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    auto r = fn();
    std::filesystem::current_path(old);
    return r;
}

}  // namespace

TEST(ParseCLI, SplitsWordsAndOptionsByItsRules) {
    using V = std::vector<std::string>;
    // One row per parsing rule: the arguments, then the words and options they must split into.
    // The text in what is printed on failure, as the line number is the same for every row.
    struct Case {
        const char* what;
        V argv;
        V words;
        std::map<std::string, V> opts;
    } cases[] = {
        {"equals with an empty value and with spaces",
         {"x", "--nota=", "--t=a b=c"},
         {"x"},
         {{"nota", {""}}, {"t", {"a b=c"}}}},
        {"an option as the last argument", {"exportar", "--calidad"}, {"exportar"}, {{"calidad", {"true"}}}},
        {"-- alone and -5% are words", {"--", "-5%", "--velocidad", "-5%"}, {"--", "-5%"}, {{"velocidad", {"-5%"}}}},
        {"a repeated option keeps every value", {"--ref", "a", "--ref", "b"}, {}, {{"ref", {"a", "b"}}}},
        {"tamano and tamaño are two names",
         {"--tamano", "10", "--tamaño", "20"},
         {},
         {{"tamano", {"10"}}, {"tamaño", {"20"}}}},
        {"a switch takes no value",
         {"--original", "proyecto:p1", "--help"},
         {"proyecto:p1"},
         {{"original", {"true"}}, {"help", {"true"}}}},
        {"an option without value swallows the next one",
         {"imagen", "--transparente", "--cantidad", "2"},
         {"imagen", "2"},
         {{"transparente", {"--cantidad"}}}},
    };
    // In the last row --transparente is not a switch, so it takes the next argument even though
    // that starts with two dashes; --cantidad becomes its value and 2 is left over as a word. A
    // single dash marks no option: -5% is a value right after --velocidad and a word elsewhere.
    for (const auto& c : cases) {
        Parsed p = parse(c.argv);
        EXPECT_EQ(p.words, c.words) << c.what;
        EXPECT_EQ(p.opts, c.opts) << c.what;
    }
}

TEST(ParseCLI, NumbersReadWithACommaAndRefuseLetters) {
    cliArgs o;
    o.add("desde", "1,5");
    o.add("hasta", "abc");
    // "true" is what the parser stores for an option with nothing after it, so this stands for a
    // number that was forgotten.
    o.add("solo", "true");
    EXPECT_EQ(*o.num("desde", 0), 1.5);
    // "falta" was never added, so the second argument comes back as the default.
    EXPECT_EQ(*o.num("falta", 7), 7);
    // A value that is present but unreadable is an error naming the option; the default 0 must not
    // hide it.
    EXPECT_EQ(o.num("hasta", 0).error().text(), "--hasta debe ser un número");
    EXPECT_EQ(o.num("solo", 0).error().text(), "--solo debe ser un número");
}

TEST(CliExportOpts, SizeMakesTwoPassesAndHeightIsCut) {
    cliArgs o;
    o.add("calidad", "alta");
    // A target size beats the quality: "alta" was asked for above, yet Quality ends up as
    // "tamano".
    o.add("tamano", "20");
    // The fraction is dropped, not rounded: 720.9 gives 720 where rounding would give 721.
    o.add("alto", "720.9");
    o.add("formato", "webm");
    auto e = cliExportOpts({}, o);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Quality, "tamano");
    EXPECT_EQ(e->TargetMB, 20);
    EXPECT_EQ(e->Height, 720);
    EXPECT_EQ(e->Format, "webm");
    // Now o holds both spellings, 20 under one and 30 under the other, because they are stored as
    // separate names and the reader has to choose.
    o.add("tamaño", "30");
    EXPECT_EQ(cliExportOpts({}, o)->TargetMB, 30);  // the second name wins
    cliArgs bad;
    bad.add("alto", "mucho");
    EXPECT_EQ(cliExportOpts({}, bad).error().text(), "--alto debe ser un número");
}

TEST(Resolve, FindsPathsOfTheWorkFolderOnly) {
    TempApp t;
    ASSERT_TRUE(writeFile(t.ws + "/Audios/a.wav", "x"));
    // b.wav exists only outside the work folder and a.wav in both places, so the result tells
    // which folder was searched.
    std::string afuera = t.dir + "/afuera";
    ASSERT_TRUE(mkdirAll(afuera + "/Audios"));
    ASSERT_TRUE(writeFile(afuera + "/Audios/b.wav", "x"));
    ASSERT_TRUE(writeFile(afuera + "/Audios/a.wav", "x"));

    EXPECT_EQ(*resolve(*t, "Audios/a.wav"), t.ws + "/Audios/a.wav");
    // Blanks around the path are trimmed before it is judged, which is also why a path of blanks
    // alone counts as missing.
    EXPECT_EQ(*resolve(*t, "  " + t.ws + "/Audios/a.wav "), t.ws + "/Audios/a.wav");
    EXPECT_EQ(resolve(*t, "  ").error().text(), "falta la ruta");
    EXPECT_EQ(resolve(*t, "/etc/passwd").error().text(), "la ruta está fuera de la carpeta de trabajo");
    // From a folder outside the work folder, a relative path is looked up in the work folder.
    EXPECT_EQ(inFolder(afuera, [&] { return *resolve(*t, "Audios/a.wav"); }), t.ws + "/Audios/a.wav");
    // The file does exist in the current folder, but that folder is outside the work folder and so
    // is not searched. The lambda hands back the whole result here because its error is what gets
    // read.
    EXPECT_EQ(inFolder(afuera, [&] { return resolve(*t, "Audios/b.wav"); }).error().text(), "no existe: Audios/b.wav");
    // From inside the work folder, the current folder comes first.
    EXPECT_EQ(inFolder(t.ws + "/Audios", [&] { return *resolve(*t, "a.wav"); }), t.ws + "/Audios/a.wav");
}

TEST(ProjectView, ClipsCarryTheirPlaceAndTheLengthIsRounded) {
    TempApp t;
    std::string v = makeTestVideo(t.ws + "/Videos importados", 6, 160, 120);
    ASSERT_FALSE(v.empty());
    auto [ctx, cancel] = withCancel(Context::background());
    auto p = t->Projects->Create(ctx, "Dos", {"Videos importados/" + pathBase(v), "Videos importados/" + pathBase(v)},
                                 "Claude");
    ASSERT_TRUE(p) << p.error().text();
    // The fields are set on the project in memory and not through ApplyOps; projectView works from
    // the object it is given.
    p->clips[0].in = 0;
    p->clips[0].out = 2.5;
    p->clips[1].in = 1;
    // This clip lasts 4.3333 - 1 = 3.3333 and starts where the first ends, at 2.5, so it ends at
    // 5.8333, which the view shows as 5.833.
    p->clips[1].out = 4.3333;
    p->markers.push_back(Marker{"m1", 1.5, "uno"});
    Json view = projectView(*p);
    // Fixes the number of top-level keys: a key added to the view has to be counted here.
    EXPECT_EQ(view.size(), 15u);
    EXPECT_EQ(view["clips"][0]["start"], 0);
    EXPECT_EQ(view["clips"][0]["end"], 2.5);
    EXPECT_EQ(view["clips"][1]["start"], 2.5);
    EXPECT_EQ(view["clips"][1]["end"], 5.833);
    EXPECT_EQ(view["duracion"], 5.833);
    // The project has a frame size of its own; the source video is 160x120.
    EXPECT_EQ(view["tamano"], "1920x1080");
    EXPECT_EQ(view["marcadores"][0].dump(), R"({"n":1,"id":"m1","t":1.5,"label":"uno"})");
    // The keys of the view are sorted; the clip keeps its own order with start and end last.
    EXPECT_EQ(view.begin().key(), "audio");
    // end() points past the last field, so it is stepped back once before reading the key.
    auto last = view["clips"][0].end();
    --last;
    EXPECT_EQ(last.key(), "end");

    p->clips.clear();
    // Without clips the view gives null and not an empty list, so a reader must accept both.
    EXPECT_TRUE(projectView(*p)["clips"].is_null());
}

TEST(RecortarVista, KeepsWhatMeetsTheStretch) {
    Json vista = aGenerico(parseJson(R"({
      "id":"p1","nombre":"N","duracion":30,"tamano":"1920x1080","fps":30,"rev":4,
      "clips":[{"id":"c1","start":0,"end":18},{"id":"c2","start":18,"end":25}],
      "audio":[{"id":"a1","start":5,"in":0,"out":6},{"id":"a2","start":21,"in":2,"out":3}],
      "textos":[{"id":"t1","start":21,"end":24},{"id":"t2","start":12,"end":13}],
      "marcadores":[{"n":1,"id":"m1","t":9.5},{"n":2,"id":"m2","t":20}],
      "efectos":[{"id":"e1"}], "pistas":[{"id":"V1"}], "versiones":[{"file":"x"}]
    })")
                               .value());
    // An empty section text selects all the sections; 10 and 20 are the limits of the stretch.
    Json r = recortarVista(vista, "", 10, 20);
    auto ids = [&](const char* s) {
        std::vector<std::string> out;
        // Versions have no id, so their file name is used instead.
        for (const auto& i : r[s]) out.push_back(i.value("id", i.value("file", "")));
        return out;
    };
    EXPECT_EQ(ids("clips"), (std::vector<std::string>{"c1", "c2"}));
    // Audio carries no end; it follows from start + out - in. a1 runs from 5 to 5 + 6 - 0 = 11 and
    // meets the stretch, while a2 starts at 21, past it.
    EXPECT_EQ(ids("audio"), (std::vector<std::string>{"a1"}));
    EXPECT_EQ(ids("textos"), (std::vector<std::string>{"t2"}));
    // m2 sits exactly on the limit 20 and is kept, so the end of the stretch is included.
    EXPECT_EQ(ids("marcadores"), (std::vector<std::string>{"m2"}));
    EXPECT_EQ(ids("efectos"), (std::vector<std::string>{"e1"}));  // no span: kept
    EXPECT_EQ(ids("versiones"), (std::vector<std::string>{"x"}));
    EXPECT_TRUE(r["capas"].is_array() && r["capas"].empty());

    // Section names are matched despite capitals, accents and singular forms: "Subtítulos" selects
    // textos and "capa" selects capas. The infinite limits leave time out of it.
    Json solo = recortarVista(vista, "Subtítulos, capa", -INFINITY, INFINITY);
    std::vector<std::string> keys;
    for (auto it = solo.begin(); it != solo.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"capas", "duracion", "fps", "id", "nombre", "rev", "tamano", "textos"}));
    EXPECT_EQ(solo["textos"].size(), 2u);
    // An unknown section is no error: just the six general fields remain.
    EXPECT_EQ(recortarVista(vista, "nada", -INFINITY, INFINITY).size(), 6u);
}

TEST(ResumenCambios, ReportsOnlyWhatChanged) {
    auto view = [](const char* t) { return aGenerico(parseJson(t).value()); };
    Json antes = view(R"({"id":"p","rev":3,"duracion":10,"nombre":"N","tamano":"1x1","fps":30,
      "clips":[{"id":"c1","out":5,"start":0,"end":5},{"id":"c2","out":5,"start":5,"end":10}],
      "marcadores":[{"n":1,"id":"m1","t":1}],"textos":[]})");
    Json despues = view(R"({"id":"p","rev":4,"duracion":9,"nombre":"N","tamano":"1x1","fps":30,
      "clips":[{"id":"c1","out":4,"start":0,"end":4},{"id":"c2","out":5,"start":4,"end":9}],
      "marcadores":[],"textos":[{"id":"t1","start":1,"end":2}]})");
    Json r = resumenCambios(antes, despues);
    EXPECT_EQ(r["duracion"], 9);
    EXPECT_EQ(r["duracion_antes"], 10);
    // c2 moved from 5-10 to 4-9 only because c1 got shorter. Its own fields are the same, so the
    // shift is not reported as a change.
    EXPECT_EQ(r["cambiados"]["clips"].size(), 1u);
    EXPECT_EQ(r["cambiados"]["clips"][0]["id"], "c1");
    EXPECT_EQ(r["nuevos"]["textos"][0]["id"], "t1");
    // A removed item is given by its id alone.
    EXPECT_EQ(r["quitados"]["marcadores"], Json::array({"m1"}));
    EXPECT_FALSE(r.contains("nombre"));
    EXPECT_FALSE(r.contains("nota"));

    Json igual = resumenCambios(antes, antes);
    EXPECT_EQ(igual["nota"], "Las operaciones se aplicaron y el proyecto quedó igual.");
    EXPECT_EQ(igual.size(), 4u);  // id, rev, duracion, nota
}

