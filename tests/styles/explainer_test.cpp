/*
 * Drives the checks on the explainer engine and the copying of its example films, using an engine
 * built in a sandbox for each test. The index is accepted only when its digest equals the pinned
 * one; its entries then vouch for the other files, which is why tests edit a file, the index or
 * the pin and compare exact error texts. Copies land in the agents' folder, so a failed copy is
 * also judged by what it leaves there. The pin is set by a free function and belongs to neither
 * app nor engine, while the engine's folder comes from the app's configuration and can be
 * redirected halfway through a test.
 */
#include "styles/explainer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <vector>

#include "base/embedded.h"
#include "base/files.h"
#include "base/json.h"
#include "core/manifiesto.h"
#include "support/motor_explainer.h"
#include "support/sandbox.h"
#include "support/tempapp.h"

using namespace studio;
using studio::testing::MotorDePrueba;

namespace {

// One text answers for an index that was altered, one that is gone and a program with no pinned
// release, so tests compare it whole. A relative folder and an index that fails to decode get
// other texts.
constexpr const char* kSinIndice = "no se encontró el índice revisado de Davirazad Adavi";

// The engine is built from the app, so app must stay declared before motor: members are made in
// this order and destroyed in reverse, which keeps the app alive for as long as the engine refers
// to it.
struct ConMotor : ::testing::Test {
    studio::testing::TempApp app;
    MotorDePrueba motor{*app, app.sandbox.sub("ExplainerVideo")};
    Explainer& ex() { return *app->Explainer; }

    // Keeps the order of the list, so comparing the result also checks how the styles are sorted.
    std::vector<std::string> slugs(const std::vector<ExplainerStyle>& list) {
        std::vector<std::string> out;
        for (const auto& s : list) out.push_back(s.slug);
        return out;
    }
    // The entries of the agents' folder, hidden ones included.
    std::vector<std::string> agentes() {
        std::vector<std::string> out;
        // directory_iterator throws when the folder is missing, so this relies on the agents'
        // folder existing even before the first copy.
        for (const auto& e : std::filesystem::directory_iterator(app->WS.Folder("claude")))
            out.push_back(e.path().filename().string());
        // Directory order is unspecified; without the sort the comparisons would depend on the
        // file system.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> archivos(const std::string& dir) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Looks among the film styles, which include the built-in one. On a miss it records a failure
    // and returns an empty style, so the calling test goes on and may report a second, derived
    // error; look at the "no style" line first.
    ExplainerStyle estilo(std::string_view slug) {
        for (const auto& s : ex().EstilosFilm())
            if (s.slug == slug) return s;
        ADD_FAILURE() << "no style " << slug;
        return {};
    }
};

TEST_F(ConMotor, TheIndexIsTrustedOnlyAsReviewed) {
    auto index = indiceExplainer(motor.dir());
    ASSERT_TRUE(index) << index.error().text();
    EXPECT_EQ(index->size(), 39u);
    // The index maps each relative path to the digest of that file's bytes, computed here with the
    // same function the engine check uses.
    EXPECT_EQ(index->at("LICENSE"), huellaMotor(*readFile(motor.path("LICENSE"))));

    auto relative = indiceExplainer("ExplainerVideo");
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().text(), "la carpeta de Davirazad Adavi debe ser absoluta");
    // The same relative path through the configuration: the lists have no way to report an error,
    // so they come back empty.
    app->Store->UpdateConfig([](Config& c) { c.ExplainerLib = "ExplainerVideo"; });
    EXPECT_TRUE(ex().ExplainerStyles().empty());
    EXPECT_TRUE(ex().EstilosFilm().empty());
    app->Store->UpdateConfig([&](Config& c) { c.ExplainerLib = motor.dir(); });

    // One byte more in the index, or no index at all.
    std::string text = *readFile(motor.path("huellas.json"));
    // A trailing space leaves the JSON's meaning as it was. The refusal therefore shows that the
    // index is compared by its bytes and not by its parsed content.
    ASSERT_TRUE(writeFile(motor.path("huellas.json"), text + " "));
    auto changed = indiceExplainer(motor.dir());
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().text(), kSinIndice);
    EXPECT_TRUE(ex().EstilosFilm().empty());
    ::unlink(motor.path("huellas.json").c_str());
    EXPECT_EQ(indiceExplainer(motor.dir()).error().text(), kSinIndice);
    // With the exact bytes back the index is accepted again, so an earlier refusal is not
    // remembered.
    ASSERT_TRUE(writeFile(motor.path("huellas.json"), text));
    EXPECT_TRUE(indiceExplainer(motor.dir()));

    // A reviewed index that is no object of texts answers the decoder's error.
    ASSERT_TRUE(writeFile(motor.path("huellas.json"), R"({"LICENSE": 3})"));
    // Pinning the digest of this odd index gets it past the digest comparison. Without this step
    // the test would stop at the usual text and never reach the decoder, which refuses the number
    // 3 where a text is expected.
    fijarMotorRevisadoParaPruebas({huellaMotor(R"({"LICENSE": 3})"), studio::testing::kRevisionMotorPrueba});
    auto odd = indiceExplainer(motor.dir());
    ASSERT_FALSE(odd);
    EXPECT_NE(odd.error().text(), kSinIndice);
}

TEST(Explainer, NoReleasePinnedAcceptsNoEngine) {
    studio::testing::TempApp app;
    MotorDePrueba motor{*app, app.sandbox.sub("ExplainerVideo")};
    // The engine's files stay as built and only the pin is emptied, so the refusal can come from
    // nothing but the lack of a pinned release.
    fijarMotorRevisadoParaPruebas({});
    EXPECT_EQ(indiceExplainer(motor.dir()).error().text(), kSinIndice);
    EXPECT_TRUE(app->Explainer->EstilosFilm().empty());
}

// The full check, on a fresh copy for each change.
TEST(Explainer, TheWholeFolderIsChecked) {
    // The change receives the engine as const because it edits files on disk through path() and
    // leaves the object alone.
    struct Caso {
        const char* what;
        std::function<void(const MotorDePrueba&)> change;
        const char* want;  // "" when the check passes
    };
    // The check compares files, not folders: an empty extra folder passes, while an extra file
    // inside a known folder is named in the error. Links and pipes are cases of their own because
    // they can stand at a listed path without being regular files.
    const std::vector<Caso> casos{
        {"untouched", [](const MotorDePrueba&) {}, ""},
        {"an extra file", [](const MotorDePrueba& m) { ASSERT_TRUE(writeFile(m.path("styles/a/extra.txt"), "x")); },
         "archivo inesperado en el motor: styles/a/extra.txt"},
        {"an extra folder, empty", [](const MotorDePrueba& m) { ASSERT_TRUE(mkdirAll(m.path("styles/nuevo"))); }, ""},
        {"a changed file",
         [](const MotorDePrueba& m) {
             std::string s = *readFile(m.path("styles/a/style.json"));
             // Flipping the lowest bit of the middle byte keeps the file's length, so a check that
             // compared only sizes would miss it.
             s[s.size() / 2] ^= 1;
             ASSERT_TRUE(writeFile(m.path("styles/a/style.json"), s));
         },
         "reinstala Davirazad Adavi, cambió styles/a/style.json"},
        {"a deleted file", [](const MotorDePrueba& m) { ::unlink(m.path("styles/b/demo/index.html").c_str()); },
         "faltan archivos de Davirazad Adavi"},
        {"a link in place of a file",
         [](const MotorDePrueba& m) {
             std::string p = m.path("styles/b/demo/index.html");
             ::unlink(p.c_str());
             // The target is a regular file of the engine itself, yet the link is refused: what
             // counts is the kind of entry, not where it leads.
             ASSERT_EQ(::symlink(m.path("styles/a/demo/index.html").c_str(), p.c_str()), 0);
         },
         "enlace inesperado en el motor"},
        {"a link to a folder",
         [](const MotorDePrueba& m) { ASSERT_EQ(::symlink("/etc", m.path("styles/z").c_str()), 0); },
         "enlace inesperado en el motor"},
        {"a pipe in place of a file",
         [](const MotorDePrueba& m) {
             std::string p = m.path("styles/b/demo/index.html");
             ::unlink(p.c_str());
             // The old file has to go first, since mkfifo fails on an existing path. A plain open
             // for reading would block here until a writer appeared, so a check that opened
             // whatever it found would hang instead of reporting a changed file.
             ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
         },
         "reinstala Davirazad Adavi, cambió styles/b/demo/index.html"},
        {"a changed index", [](const MotorDePrueba& m) { ASSERT_TRUE(appendFile(m.path("huellas.json"), "\n")); },
         kSinIndice},
    };
    for (const auto& c : casos) {
        studio::testing::TempApp app;
        MotorDePrueba motor{*app, app.sandbox.sub("ExplainerVideo")};
        // An ASSERT that fails inside the lambda returns from the lambda only. The check below
        // still runs, and its result may then describe a change that was never completed.
        c.change(motor);
        auto r = verificaExplainer(motor.dir());
        if (std::string(c.want).empty()) {
            EXPECT_TRUE(r) << c.what << ": " << r.error().text();
        } else {
            // Must be an ASSERT, because the next line reads the error of a result that has to be
            // a failure. It ends the whole test, so later cases are not tried.
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error().text(), c.want) << c.what;
        }
    }
}

TEST_F(ConMotor, TheStyleList) {
    // Stands in for the posters the program carries. Its success or failure sets the poster flag
    // of an engine style: true for the first one below, false for the other two, which stay listed
    // all the same.
    ex().miniaturas = [](std::string_view id) -> Result<std::string> {
        if (id == "swiss-kinetic") return std::string("RIFF");
        return fail("sin archivo");
    };
    auto list = ex().ExplainerStyles();
    // Not offered: no length, another id, no title, a slug of the wrong form,
    // and the built-in style's own folder.
    EXPECT_EQ(slugs(list), (std::vector<std::string>{"swiss-kinetic", "a", "b"}));
    ASSERT_EQ(list.size(), 3u);
    // Compares the encoded text, so key order counts too. Here "name" and "original" differ, as
    // the shown name is a translation; in the third style they are equal and both are still
    // written.
    EXPECT_EQ(*encodeValue(list[0]),
              R"({"slug":"swiss-kinetic","num":1,"name":"Tipografía de cuadrícula suiza","original":"Swiss Kinetic",)"
              R"("category":"Typography","film":"Grid in motion","line":"A Swiss grid that moves.","uses":["Titles"],)"
              R"("duration":12,"fps":25,"poster":true})");
    EXPECT_EQ(list[1].name, "Alpha Lines");
    EXPECT_EQ(list[1].fps, 30) << "FPS 0 is 30";
    EXPECT_FALSE(list[1].poster);
    // A style without a film title has no "film" key at all, whereas an empty list of uses is
    // written as []. The duration may be fractional, as 8.5 shows.
    EXPECT_EQ(*encodeValue(list[2]),
              R"({"slug":"b","num":2,"name":"Beta Board","original":"Beta Board","category":"Data",)"
              R"("line":"A board of numbers.","uses":[],"duration":8.5,"fps":24,"poster":false})");

    auto film = ex().EstilosFilm();
    // The built-in style comes first, before the engine's own in their usual order. Its poster
    // flag is true although the hook above fails for its slug, so that flag does not depend on the
    // hook.
    EXPECT_EQ(slugs(film), (std::vector<std::string>{"brenk-dimensional", "swiss-kinetic", "a", "b"}));
    EXPECT_EQ(*encodeValue(film[0]),
              R"({"slug":"brenk-dimensional","num":0,"name":"Brenk Dimensional","category":"Tolvane",)"
              R"("film":"La naranja · Plaza 3D","line":"Entorno y cámara en 3D, personaje de trazo plano y gráficos )"
              R"(para explicar el mecanismo. Ejemplo vertical con frases editables.",)"
              R"("uses":["Divulgación","Cortes 3D","9:16"],"duration":24,"fps":24,"poster":true})");

    // A style.json that no longer matches its index entry drops out alone.
    ASSERT_TRUE(appendFile(motor.path("styles/a/style.json"), " "));
    // The index itself is untouched and still accepted; only the file whose digest no longer
    // matches costs its style a place in the list.
    EXPECT_EQ(slugs(ex().ExplainerStyles()), (std::vector<std::string>{"swiss-kinetic", "b"}));
}

TEST(Explainer, FolderNames) {
    // Accents are folded, and a run of other characters becomes one hyphen: "Año -- récord" gives
    // "ano-record". Hyphens at the ends are dropped, and a title that leaves nothing, like "¡!",
    // falls back to "estilo", so the name is not empty.
    const std::vector<std::pair<std::string, std::string>> casos{
        {"Red submarina y orbital en 3D", "red-submarina-y-orbital-en-3d"},
        {std::string(60, 'a'), std::string(40, 'a')},
        {"¡!", "estilo"},
        {"", "estilo"},
        {"  Canción Ñandú: pingüino  ", "cancion-nandu-pinguino"},
        {"Tipografía de cuadrícula suiza", "tipografia-de-cuadricula-suiza"},
        {"Año -- récord", "ano-record"},
        // The scan stops at 40 characters, a trailing hyphen then trimmed.
        {std::string(39, 'b') + " c", std::string(39, 'b')},
    };
    for (const auto& [title, want] : casos) EXPECT_EQ(nombreDeCarpeta(title), want) << title;
}

TEST(Explainer, SlugPattern) {
    // Sixty-one characters is the longest slug accepted and 62 is refused. A digit may come first,
    // a hyphen may not. Slugs become parts of paths, so refusing "../a" matters beyond style.
    for (std::string s : {std::string("a"), std::string("3d-globe-network"), std::string(61, 'x')})
        EXPECT_TRUE(slugFilmValido(s)) << s;
    for (std::string s : {std::string(""), std::string("-a"), std::string("Mal"), std::string("a_b"),
                          std::string("../a"), std::string(62, 'x')})
        EXPECT_FALSE(slugFilmValido(s)) << s;
}

TEST(Explainer, TheEngineEnvironment) {
    studio::testing::Sandbox sb;
    std::string python = sb.sub("python");
    // Written with mode 0755 so that the path names an executable file, as a real interpreter
    // would be.
    ASSERT_TRUE(writeFile(python, "#!/bin/sh\n", 0755));
    const Edition& normal = *findEdition("");
    const Edition& dimensional = *findEdition("dimensional");
    const Edition& ravidor = *findEdition("ravidor");
    const std::vector<std::string> base{"PATH=/usr/bin"};
    // Vectors compare in order, so the two variables must follow the entries that were already
    // there.
    const std::vector<std::string> con{"PATH=/usr/bin", "EXPLAINER_PYTHON=" + python, "PYTHONDONTWRITEBYTECODE=1"};
    auto hay = [&] { return python; };
    auto falta = [&] { return sb.sub("no-existe"); };
    EXPECT_EQ(entornoExplainer(base, hay, dimensional), con);
    EXPECT_EQ(entornoExplainer(base, hay, ravidor), con);
    // The plain edition gets nothing even though the interpreter exists; the edition decides first
    // whether the engine's variables apply.
    EXPECT_EQ(entornoExplainer(base, hay, normal), base);
    // A path to no file, no callback at all and an empty path each leave the environment as it
    // came, so the engine is never pointed at an interpreter that is not there.
    EXPECT_EQ(entornoExplainer(base, falta, dimensional), base);
    EXPECT_EQ(entornoExplainer(base, {}, dimensional), base) << "no voice module yet";
    EXPECT_EQ(entornoExplainer(base, [] { return std::string(); }, dimensional), base);
    // A value already set in the program's own environment wins, even though base does not carry
    // it. This stays last because the setting would alter the checks above.
    sb.setEnv("EXPLAINER_PYTHON", "/otro/python");
    EXPECT_EQ(entornoExplainer(base, hay, dimensional), base);
}

TEST_F(ConMotor, TheBuiltInExample) {
    // The tall size selects the built-in film. Other sizes copy the engine's demo, as the next
    // test shows, and the two can be told apart by the suffix: ten hexadecimal digits here, six
    // there.
    auto id = ex().copiarEjemplo("1080x1920", estilo("brenk-dimensional"));
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_TRUE(std::regex_match(*id, std::regex("Ejemplo-brenk-dimensional-[0-9a-f]{10}"))) << *id;
    EXPECT_EQ(agentes(), (std::vector<std::string>{*id})) << "no .plaza- folder is left";
    std::string dir = app->WS.Folder("claude") + "/" + *id;
    // The sort compares bytes, so names with capitals come before the lower-case ones in the
    // expected list.
    EXPECT_EQ(archivos(dir), (std::vector<std::string>{"Inter.woff2", "OFL-Inter.txt", "ambiente.mp3", "brenk.json",
                                                       "frases.json", "index.html", "macro.js", "pelicula.js",
                                                       "plaza.js", "vendedora.js"}));
    struct stat st{};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds, leaving just the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((dir + "/pelicula.js").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(*readFile(dir + "/Inter.woff2"), *embeddedFile("web/fonts/inter-latin-wght-normal.woff2"));
    EXPECT_EQ(*readFile(dir + "/frases.json"), *embeddedFile("brenk_dimensional/frases.json"));

    BrenkManifest m;
    ASSERT_TRUE(decodeJsonInto(*readFile(dir + "/brenk.json"), m));
    EXPECT_EQ(m.engine, "explainer-video");
    EXPECT_EQ(m.title, "La naranja · Plaza 3D");
    EXPECT_EQ(m.size, "1080x1920");
    EXPECT_EQ(m.fps, 24);
    EXPECT_EQ(m.duration, 24);
    EXPECT_EQ(m.previewAudio, "ambiente.mp3");
    EXPECT_EQ(m.style, "Brenk Dimensional");
    EXPECT_EQ(m.output, "out/Brenk-Plaza.mp4");
    EXPECT_EQ(m.notes, "La vendedora se dibuja sobre una plaza 3D. Edita las frases y los tiempos antes de renderizar.");
    ASSERT_EQ(m.editable.size(), 1u);
    EXPECT_EQ(*encodeValue(m.editable[0]),
              R"({"label":"Frases y tiempos","file":"frases.json","kind":"other","note":"Inicio en segundos, frase y énfasis."})");

    // The phrases: start, line and emphasis; the last row an empty end mark.
    Json frases = Json::parse(*readFile(dir + "/frases.json"));
    ASSERT_GE(frases.size(), 2u);
    for (const auto& f : frases) ASSERT_EQ(f.size(), 3u);
    // The end mark's 24 seconds equal the manifest's duration; the two have to change together if
    // the film gets longer.
    EXPECT_EQ(frases.back(), Json::parse(R"([24, "", ""])"));

    // Without a valid engine the built-in style is not made either.
    ::unlink(motor.path("huellas.json").c_str());
    auto none = ex().copiarDimensional();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), kSinIndice);
    // The one entry is the example copied earlier. Hidden names are counted as well, so the failed
    // attempt left no working folder.
    EXPECT_EQ(agentes().size(), 1u);
}

TEST_F(ConMotor, TheBuiltInStyleInOtherSizesIsTheEngineDemo) {
    auto id = ex().copiarEjemplo("1080x1080", estilo("brenk-dimensional"));
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_TRUE(std::regex_match(*id, std::regex("Ejemplo-brenk-dimensional-[0-9a-f]{6}"))) << *id;
    std::string dir = app->WS.Folder("claude") + "/" + *id;
    EXPECT_EQ(archivos(dir), (std::vector<std::string>{"LICENSE", "brenk.json", "index.html"}));
    EXPECT_EQ(*readFile(dir + "/index.html"), *readFile(motor.path("styles/brenk-dimensional/demo/index.html")));
    BrenkManifest m;
    ASSERT_TRUE(decodeJsonInto(*readFile(dir + "/brenk.json"), m));
    // Title and duration come from the demo: 12 seconds, against 24 for the tall film of the same
    // style.
    EXPECT_EQ(m.title, "Al aire");
    EXPECT_EQ(m.duration, 12);
    EXPECT_EQ(m.size, "1080x1080");
}

TEST_F(ConMotor, AnEngineExample) {
    auto id = ex().copiarEjemplo("1920x1080", estilo("a"));
    ASSERT_TRUE(id) << id.error().text();
    // The folder takes its name from the style's name, "Alpha Lines", and not from its slug "a" or
    // from the film's title.
    EXPECT_TRUE(std::regex_match(*id, std::regex("Ejemplo-alpha-lines-[0-9a-f]{6}"))) << *id;
    std::string dir = app->WS.Folder("claude") + "/" + *id;
    EXPECT_EQ(archivos(dir), (std::vector<std::string>{"LICENSE", "brenk.json", "index.html"}));
    EXPECT_EQ(*readFile(dir + "/LICENSE"), *readFile(motor.path("LICENSE")));
    // The whole text is fixed: key order, two-space indent, no final line break, and null instead
    // of [] for a film with nothing marked as editable.
    EXPECT_EQ(*readFile(dir + "/brenk.json"),
              "{\n  \"engine\": \"explainer-video\",\n  \"title\": \"Alpha demo\",\n  \"duration\": 10,\n"
              "  \"size\": \"1920x1080\",\n  \"fps\": 30,\n  \"style\": \"Alpha Lines\",\n"
              "  \"build\": \"explainer-video\",\n  \"output\": \"out/ejemplo.mp4\",\n  \"previewAudio\": \"\",\n"
              "  \"editable\": null,\n  \"notes\": \"Ejemplo visual de Davirazad Adavi sin locución ni música. "
              "Puedes pedir cambios sobre esta copia.\"\n}");
    // A style without a demo film's title is titled by its name.
    auto b = ex().copiarEjemplo("1080x1080", estilo("b"));
    ASSERT_TRUE(b) << b.error().text();
    BrenkManifest m;
    ASSERT_TRUE(decodeJsonInto(*readFile(app->WS.Folder("claude") + "/" + *b + "/brenk.json"), m));
    EXPECT_EQ(m.title, "Beta Board");
    EXPECT_EQ(m.fps, 24);
}

TEST_F(ConMotor, AFailedEngineExampleLeavesNothing) {
    // A demo that differs from the reviewed one.
    ASSERT_TRUE(appendFile(motor.path("styles/a/demo/index.html"), "<!-- otro -->"));
    auto tampered = ex().copiarEjemplo("1920x1080", estilo("a"));
    ASSERT_FALSE(tampered);
    // The index is unchanged here, so the refusal comes from comparing the demo's own digest at
    // the time of copying.
    EXPECT_EQ(tampered.error().text(), "el ejemplo no coincide con la versión revisada");
    EXPECT_TRUE(agentes().empty());

    // The engine's licence gone: the copy's error, and no half folder (a
    // brenk.json without index.html would list as a film).
    ::unlink(motor.path("LICENSE").c_str());
    // Uses the other style because the first one's demo is still altered and would fail before the
    // licence mattered.
    auto noLicense = ex().copiarEjemplo("1920x1080", estilo("b"));
    ASSERT_FALSE(noLicense);
    EXPECT_NE(noLicense.error().text().find("LICENSE"), std::string::npos) << noLicense.error().text();
    EXPECT_TRUE(agentes().empty());
}

TEST_F(ConMotor, Posters) {
    // "Mal" has the wrong form and "no-listado" a good form but no entry; the separate texts show
    // which of the two checks stopped the request.
    EXPECT_EQ(ex().StylePoster("Mal").error().text(), "estilo inválido");
    EXPECT_EQ(ex().StylePoster("no-listado").error().text(), "sin miniatura");
    // Listed, but the program carries no poster of it.
    auto sin = ex().StylePoster("a");
    ASSERT_FALSE(sin);
    EXPECT_EQ(sin.error().text(), "open miniaturas/a.webp: no such file or directory");
    ex().miniaturas = [](std::string_view id) -> Result<std::string> { return "webp de " + std::string(id); };
    EXPECT_EQ(*ex().StylePoster("a"), "webp de a");
    app->Store->UpdateConfig([](Config& c) { c.ExplainerLib = "relativa"; });
    // The hook would still answer for this slug, so the error shows that the engine's folder is
    // judged before a poster is asked for.
    EXPECT_EQ(ex().StylePoster("a").error().text(), "la carpeta de Davirazad Adavi debe ser absoluta");
}

TEST_F(ConMotor, TheFilmResources) {
    std::string dir = app.sandbox.sub("pelicula");
    ASSERT_TRUE(mkdirAll(dir));
    ASSERT_TRUE(recursosDimensional(dir, false));
    // These are the film's scripts and font with its licence. Page, phrases, sound and manifest
    // are not among them, unlike in the finished example.
    EXPECT_EQ(archivos(dir), (std::vector<std::string>{"Inter.woff2", "OFL-Inter.txt", "macro.js", "pelicula.js",
                                                       "plaza.js", "vendedora.js"}));
    EXPECT_EQ(*readFile(dir + "/OFL-Inter.txt"), *embeddedFile("web/fonts/inter-OFL.txt"));
    // The target folder has to exist beforehand; the call fails and does not create it.
    EXPECT_FALSE(recursosDimensional(app.sandbox.sub("no-existe"), true));
}

TEST_F(ConMotor, TheSystemCheckRow) {
    auto rows = SystemCheck(*app, Context::background(), app->CheckSources);
    // Finds the row by its key, so the test does not depend on where it stands among the other
    // checks.
    auto row = std::find_if(rows.begin(), rows.end(), [](const CheckItem& c) { return c.Key == "explainer"; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->Name, "Davirazad Adavi");
    EXPECT_EQ(row->Status, "ok");
    EXPECT_EQ(row->Detail, "Versión local · 87e202f");
    EXPECT_EQ(row->Help, "");

    // The check reads the disk again each time: a single space added to the index turns the row
    // from "ok" to "missing", with a help text that was empty before.
    ASSERT_TRUE(appendFile(motor.path("huellas.json"), " "));
    CheckItem missing = ex().explainerCheck();
    EXPECT_EQ(missing.Status, "missing");
    EXPECT_EQ(missing.Detail, "Motor incompleto");
    EXPECT_EQ(missing.Help, "Comprueba la carpeta ExplainerVideo de esta versión en Ajustes.");
}

}  // namespace
