// Direction sheets over a copy of the fixture engine: the verified texts of a
// style and the engine's general documents, and every refusal of a changed,
// missing or unknown file.
#include <gtest/gtest.h>

#include <functional>

#include "base/files.h"
#include "film/direccion.h"
#include "support/motor_explainer.h"
#include "acciones/planes.h"
#include "support/tempapp.h"

namespace {

using namespace studio;

// The tests here change engine files through motor.path and then ask the app, so what they see is
// the result of its own checks on disk. The member order matters: motor is built from app and from
// app.dir, so app has to be declared first, and it is destroyed last.
struct Direccion : ::testing::Test {
    studio::testing::TempApp app{"gui"};
    studio::testing::MotorDePrueba motor{*app, app.dir + "/motor"};

    // A success gives the empty string, so comparing with an expected message also fails when a
    // sheet is wrongly accepted.
    std::string error(const Result<FichaDireccion>& r) { return r ? std::string() : r.error().text(); }
};

TEST_F(Direccion, ASheetHoldsTheVerifiedTextsOfItsStyle) {
    auto f = app->fichaDireccion("a");
    ASSERT_TRUE(f) << f.error().text();
    EXPECT_EQ(f->id, "a");
    EXPECT_EQ(f->nombre, "a");  // no Spanish title: the id
    EXPECT_EQ(f->ficha, *readFile(motor.path("styles/a/STYLE.md")));
    EXPECT_EQ(f->metadatos, *readFile(motor.path("styles/a/style.json")));
    EXPECT_EQ(f->version, huellaMotor(f->ficha));
    EXPECT_EQ(f->tecnica, "Interpretación por capas");
    // Counts the top-level entries of the JSON form, so a field added to or dropped from toJson
    // has to be matched here.
    EXPECT_EQ(Json(toJson(*f)).size(), 7u);

    auto d = app->fichaDireccion("brenk-dimensional");
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_EQ(d->nombre, "Brenk Dimensional");
    EXPECT_EQ(d->tecnica, "Espacio 3D y personajes 2D");
    std::string propia = *readFile(motor.path("styles/brenk-dimensional/STYLE.md"));
    // The built-in text is joined straight after the style's own sheet, while the version below is
    // taken from that sheet alone. Editing the built-in text therefore leaves the version as it
    // was.
    EXPECT_EQ(d->ficha, propia + std::string(direccionDimensional()));
    EXPECT_EQ(d->version, huellaMotor(propia));
    // With no separator in the join, the leading newline is what keeps this heading from running
    // on from the sheet's last line.
    EXPECT_TRUE(direccionDimensional().starts_with("\n## "));
    EXPECT_GT(direccionDimensional().size(), 2500u);
}

TEST_F(Direccion, TheTechniqueTableNamesEveryStyle) {
    struct Caso {
        const char* id;
        const char* tecnica;
    } casos[] = {{"vox-halftone", "Trama editorial"},
                 {"brenk-dimensional", "Espacio 3D y personajes 2D"},
                 {"saas-spatial-tour", "Paneles en perspectiva"},
                 {"teded-editorial-cutout", "Recortes de papel"},
                 {"schooloflife-vintage-collage", "Collage y grano"},
                 {"swiss-kinetic", "Interpretación por capas"}};
    for (const Caso& c : casos) EXPECT_EQ(tecnicaDe(c.id).tecnica, c.tecnica) << c.id;
    // Two styles with different technique names can still share one scope text.
    EXPECT_EQ(tecnicaDe("teded-editorial-cutout").alcance, tecnicaDe("vox-halftone").alcance);
}

TEST_F(Direccion, RefusalsNameWhatIsWrong) {
    struct Caso {
        const char* nombre;
        // Runs just before the request. All the cases share one engine copy and nothing is
        // restored, so the three that damage files each pick a different style: b, otro-id and a.
        std::function<void()> cambio;
        const char* id;
        std::string error;
    } casos[] = {
        {"a capital", [] {}, "Vox", "Identificador de estilo inválido."},
        {"a leading hyphen", [] {}, "-x", "Identificador de estilo inválido."},
        {"an absent style", [] {}, "vox-halftone", "El estilo no está en el catálogo instalado."},
        {"an edited sheet", [&] { ASSERT_TRUE(appendFile(motor.path("styles/b/STYLE.md"), "más\n")); }, "b",
         "La ficha no coincide con el motor verificado."},
        {"a removed sheet", [&] { removeTree(motor.path("styles/otro-id/STYLE.md")); }, "otro-id",
         "La ficha no coincide con el motor verificado."},
        {"an edited style.json", [&] { ASSERT_TRUE(appendFile(motor.path("styles/a/style.json"), " ")); }, "a",
         "Revisa la instalación de Davirazad Adavi. Falta o cambió styles/a/style.json"},
    };
    for (Caso& c : casos) {
        c.cambio();
        EXPECT_EQ(error(app->fichaDireccion(c.id)), c.error) << c.nombre;
    }
    // An invalid id is refused before the engine folder is looked at.
    app->Store->UpdateConfig([](Config& c) { c.ExplainerLib = "relativa"; });
    EXPECT_EQ(error(app->fichaDireccion("Vox")), "Identificador de estilo inválido.");
    // Style a still has its edited style.json from the loop, yet the message is about the folder:
    // the path is checked before the files in it.
    EXPECT_EQ(error(app->fichaDireccion("a")), "la carpeta de Davirazad Adavi debe ser absoluta");
}

TEST_F(Direccion, ARepairedEngineIsSeenByTheNextCall) {
    std::string hoja = motor.path("styles/b/STYLE.md");
    std::string antes = *readFile(hoja);
    ASSERT_TRUE(writeFile(hoja, "otra cosa"));
    EXPECT_FALSE(app->fichaDireccion("b"));
    // The same bytes are put back and the same app is asked again. A refusal that was remembered,
    // or a check tied to the file's modification time, would make the last expectation fail.
    ASSERT_TRUE(writeFile(hoja, antes));
    EXPECT_TRUE(app->fichaDireccion("b"));
}

TEST_F(Direccion, APlanNamesTheVersionOfEachOfItsStyles) {
    acciones::Plan p = planes::plan(8);
    // The comma joins both assignments into the loop's single statement. The style has to be set
    // second, because the first assignment replaces the whole scene.
    for (int i : {1, 4}) p.Escenas[i] = planes::escenaOriginal(), p.Escenas[i].Estilo = "a";
    p.Escenas[2] = planes::escenaOriginal(), p.Escenas[2].Estilo = "b";
    p.Escenas[3].Estilo = "no-instalado";  // not original: skipped
    auto v = app->estilosPlan(p);
    ASSERT_TRUE(v) << v.error().text();
    // Scenes 1 and 4 both use style a and give one entry, so the map has two keys for three
    // original scenes.
    EXPECT_EQ(*v, (std::map<std::string, std::string>{{"a", app->fichaDireccion("a")->version},
                                                      {"b", app->fichaDireccion("b")->version}}));
    // Index 6 is reported as scene 7, since messages count from one. One unknown style fails the
    // whole call instead of giving a partial map.
    p.Escenas[6] = planes::escenaOriginal(), p.Escenas[6].Estilo = "no-instalado";
    auto e = app->estilosPlan(p);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().text(), "Escena 7. El estilo no está en el catálogo instalado.");
}

TEST_F(Direccion, TheGeneralDocumentsComeInTheirOrder) {
    auto docs = app->direccionExplainer();
    ASSERT_TRUE(docs) << docs.error().text();
    // The equal size, together with the lookup of each listed path below, shows that the result
    // holds the listed documents and no others.
    ASSERT_EQ(docs->size(), kDocumentosDireccion.size());
    for (std::string_view rel : kDocumentosDireccion)
        EXPECT_EQ(docs->at(std::string(rel)), *readFile(motor.path(std::string(rel)))) << rel;
    // The first missing one in the list is named, the later ones are not read.
    removeTree(motor.path("docs/ARCHITECTURE.md"));
    ASSERT_TRUE(appendFile(motor.path("skills/explainer-video/references/audio-tts-guide.md"), "x"));
    auto roto = app->direccionExplainer();
    ASSERT_FALSE(roto);
    EXPECT_EQ(roto.error().text(), "Revisa la instalación de Davirazad Adavi. Falta o cambió docs/ARCHITECTURE.md");
}

}  // namespace
