/*
 * Checks the validation of a whole plan and its JSON form. A table starts from a valid plan,
 * applies a change and compares the first error, which fixes both the limits and the order of the
 * checks: plan settings come before pieces, and pieces before scenes. The JSON tests then compare
 * exact text, so key order and the rules for leaving out defaults are part of what is pinned, and
 * a decoded plan is passed back to the validator.
 */
#include "acciones/film.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "acciones/planes.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"

using namespace studio;
using namespace studio::acciones;
using namespace planes;

namespace {

// Here the change acts on a whole plan. The anonymous namespace keeps this type apart from the
// Caso of the scene tests, which has the same name and a different member; linked together without
// it, they would break the one-definition rule.
struct Caso {
    const char* nombre;
    std::function<void(Plan&)> cambio;
    std::string quiere;  // empty: the plan passes
};

}  // namespace

// The duration limit is inclusive: 24 x 7.5 = 180 seconds passes and 24 x 8 = 192 does not. The 25
// short scenes last only 50 seconds, so their number is what fails. Limits on titles and voice
// text count letters, which is why accented rows sit at the limit. Frames per second may be 0, and
// the music name is not checked here.
TEST(Plan, ValidarFirstErrorInOrder) {
    const std::string titulo = "Usa un título de hasta 70 caracteres y entre 1 y 24 escenas.";
    const Caso casos[] = {
        {"un plano de catálogo", [](Plan&) {}, ""},
        {"24 escenas de 7.5 s", [](Plan& p) { p = plan(24, 7.5); }, ""},
        {"24 escenas de 8 s", [](Plan& p) { p = plan(24, 8); }, "La duración solicitada supera tres minutos."},
        {"25 escenas", [](Plan& p) { p = plan(25, 2); }, titulo},
        {"sin escenas", [](Plan& p) { p.Escenas.clear(); }, titulo},
        {"título de 70 letras con acentos", [](Plan& p) { p.Titulo = repeat("á", 70); }, ""},
        {"título de 71 letras", [](Plan& p) { p.Titulo = repeat("a", 71); }, titulo},
        {"título vacío", [](Plan& p) { p.Titulo = " \t "; }, titulo},
        {"título con salto de línea", [](Plan& p) { p.Titulo = "Uno\ndos"; }, titulo},
        {"título con ángulo", [](Plan& p) { p.Titulo = "Uno <b>"; }, titulo},
        {"fps 0", [](Plan& p) { p.FPS = 0; }, ""},
        {"fps 60", [](Plan& p) { p.FPS = 60; }, ""},
        {"fps 25", [](Plan& p) { p.FPS = 25; }, "Elige 24, 30 o 60 fps."},
        {"formato 4:3", [](Plan& p) { p.Formato = "4:3"; }, "Elige 9:16, 16:9 o 1:1."},
        {"formato vacío tras fps malo", [](Plan& p) { p.Formato = "", p.FPS = 1; }, "Elige 24, 30 o 60 fps."},
        {"paleta azul", [](Plan& p) { p.Paleta = "azul"; }, "Elige la paleta tinta, coral o selva."},
        {"cualquier música", [](Plan& p) { p.Musica = "otra-cosa"; }, ""},
        {"sonido sin revisar",
         [](Plan& p) {
             // Neither the ambience nor the effect exists, yet the plan passes: sound names are
             // not checked by this validator.
             p.Sonido = {SonidoPlano{"inexistente", {{"nada", 7}}}};
         },
         ""},
        {"piezas antes que escenas",
         [](Plan& p) {
             // The piece and the scene title are both wrong; the piece is reported.
             p.Piezas = {Pieza{"Mala", {rect()}}};
             p.Escenas[0].Titulo = "";
         },
         "Pieza 1. Revisa su identificador único."},
        {"título de escena de 46", [](Plan& p) { p.Escenas[0].Titulo = repeat("x", 46); },
         "Escena 1. El título tiene 46 caracteres. El máximo es 45."},
        {"título de escena de 45 con eñes", [](Plan& p) { p.Escenas[0].Titulo = repeat("ñ", 45); }, ""},
        {"título de escena vacío", [](Plan& p) { p.Escenas[0].Titulo = "  "; }, "Escena 1. El título está vacío."},
        {"título de escena con tabulador", [](Plan& p) { p.Escenas[0].Titulo = "a\tb"; },
         "Escena 1. El título contiene un salto de línea o un carácter de control."},
        {"título de escena con mayor que", [](Plan& p) { p.Escenas[0].Titulo = "a > b"; },
         "Escena 1. El título contiene un signo de menor o mayor que."},
        {"catálogo sin texto", [](Plan& p) { p.Escenas[0].Texto = ""; }, "Escena 1. El texto de voz está vacío."},
        {"texto de 181", [](Plan& p) { p.Escenas[0].Texto = repeat("é", 181); },
         "Escena 1. El texto de voz tiene 181 caracteres. El máximo es 180."},
        {"texto de la segunda escena", [](Plan& p) { p = plan(2), p.Escenas[1].Texto = "\x7f"; },
         "Escena 2. El texto de voz contiene un salto de línea o un carácter de control."},
        {"original sin texto", [](Plan& p) { p = conEscena(escenaOriginal()); }, ""},
        {"original con texto en blanco",
         [](Plan& p) {
             p = conEscena(escenaOriginal());
             // An original scene may leave its voice text empty, but a single space counts as text
             // that was given and is refused as blank.
             p.Escenas[0].Texto = " ";
         },
         "Escena 1. El texto de voz está vacío."},
        {"1.5 s", [](Plan& p) { p.Escenas[0].Segundos = 1.5; },
         "Escena 1. El plano dura 1.5 s. Debe durar entre 2 y 25 s."},
        {"2 s", [](Plan& p) { p.Escenas[0].Segundos = 2; }, ""},
        {"25 s", [](Plan& p) { p.Escenas[0].Segundos = 25; }, ""},
        {"25.001 s", [](Plan& p) { p.Escenas[0].Segundos = 25.001; },
         "Escena 1. El plano dura 25.001 s. Debe durar entre 2 y 25 s."},
        {"segundos que no son número",
         [](Plan& p) { p.Escenas[0].Segundos = std::numeric_limits<double>::quiet_NaN(); },
         "Escena 1. El plano dura NaN s. Debe durar entre 2 y 25 s."},
        {"reloj con fondo", [](Plan& p) { p.Escenas[0].Fondo = "#000000"; },
         "Escena 1. Para dirigir capas usa imagen original."},
        {"reloj con capas", [](Plan& p) { p.Escenas[0].Capas = {rect()}; },
         "Escena 1. Para dirigir capas usa imagen original."},
        {"reloj con cámara",
         [](Plan& p) {
             // The camera key is well formed. It is refused because a catalogue picture accepts no
             // camera, layers or background of its own.
             p.Escenas[0].Camara = {{0, 0, 0}};
         },
         "Escena 1. Para dirigir capas usa imagen original."},
        {"ilustración desconocida", [](Plan& p) { p.Escenas[0].Imagen = "Reloj"; },
         "Escena 1. Elige una ilustración del catálogo."},
        {"ilustración desconocida con plano corto",
         [](Plan& p) {
             p.Escenas[0].Imagen = "dragon";
             // With an unknown picture and a short scene together, the duration is reported first.
             p.Escenas[0].Segundos = 1;
         },
         "Escena 1. El plano dura 1 s. Debe durar entre 2 y 25 s."},
        {"error del dibujo envuelto",
         [](Plan& p) {
             // The default plan already has one scene, so the drawing is the second and its error
             // must carry the number 2.
             p.Escenas.push_back(escenaOriginal());
             p.Escenas[1].Fondo = "";
         },
         "Escena 2. Revisa los colores de fondo y luz."},
    };
    for (const auto& c : casos) {
        // Each row gets a fresh plan; some rows replace it entirely, others touch one field.
        Plan p = plan();
        c.cambio(p);
        EXPECT_EQ(validar(p), c.quiere) << c.nombre;
    }
}

TEST(Plan, AbsentPlanAndEveryCataloguePicture) {
    // A null plan is reported with the message for title and number of scenes, not dereferenced.
    EXPECT_EQ(texto(Validar(nullptr)), "Usa un título de hasta 70 caracteres y entre 1 y 24 escenas.");
    // ASSERT, because the plan below takes one scene per picture and its size depends on this
    // count; 12 stays within the 24 scenes allowed.
    ASSERT_EQ(imagenesCatalogo().size(), 12u);
    Plan p = plan(0);
    for (const auto& img : imagenesCatalogo()) p.Escenas.push_back(escenaCatalogo(10, img));
    EXPECT_EQ(validar(p), "");
    // "original" is a legal picture for a scene but not a catalogue one; it is what allows layers
    // and a camera.
    EXPECT_FALSE(esImagenCatalogo("original"));
}

// A text must have something besides white space, stay within the limit in letters and contain no
// control characters or angle brackets. A no-break space is fine between letters, but a text made
// only of Unicode spaces counts as empty.
TEST(Plan, TextoValido) {
    struct {
        std::string texto;
        size_t limite;
        bool quiere;
    } casos[] = {
        {"hola", 4, true},       {"holas", 4, false}, {"ñandú", 5, true},  // letters, not bytes
        {"ab\xff", 3, true},                                               // an invalid byte counts as one letter
        {"ab\xff", 2, false},    {"", 10, false},     {"\u00a0\u2003", 10, false},  // Unicode white space only
        {"a\u0085b", 10, false},                                                    // C1 control
        {"a\u00a0b", 10, true},  {"a\rb", 10, false}, {"1 < 2", 10, false},        {"a>", 10, false},
    };
    // The text is quoted on failure so that control characters and invalid bytes can be read in
    // the output.
    for (const auto& c : casos) EXPECT_EQ(textoValido(c.texto, c.limite), c.quiere) << quote(c.texto);
}

TEST(Plan, JsonKeyOrderAndOmitRules) {
    Plan p = plan();
    // Unset music, sound, frames per second and pieces leave no key behind, and the scene's unused
    // drawing fields are dropped too.
    EXPECT_EQ(*marshal(p), R"({"titulo":"Una mañana en la plaza","formato":"16:9","paleta":"tinta","escenas":[)"
                           R"({"titulo":"El reloj de la plaza","texto":"Cada mañana el reloj marca la hora de abrir.",)"
                           R"("imagen":"reloj","segundos":7.5}]})");

    p.Musica = "nos-galan-1862";
    // The effect at 0 still writes its "en", while the sound without effects loses the "efectos"
    // key altogether.
    p.Sonido = {SonidoPlano{"lluvia", {EfectoPlano{"golpe", 0}}}, SonidoPlano{"viento", {}}};
    p.SinSubtitulos = true;
    p.FPS = 30;
    // The scene has no voice text, yet "texto" is written as an empty string: unlike the optional
    // keys, it is not dropped.
    Escena e = escenaOriginal({rect()});
    e.Luz = "#ffffff";
    e.Camara = {{0, 0, 0, 1.25}};
    p.Escenas = {e};
    Capa c;
    c.Tipo = "rect";  // only tipo is always written
    // A piece without layers writes "capas" as an empty list. The plan would not validate that
    // way; only the writing is under test.
    p.Piezas = {Pieza{"caja-simple", {c}}, Pieza{"vacia", {}}};
    EXPECT_EQ(*marshal(p),
              R"({"musica":"nos-galan-1862","sonido":[{"ambiente":"lluvia","efectos":[{"tipo":"golpe","en":0}]},)"
              R"({"ambiente":"viento"}],"sinSubtitulos":true,"fps":30,"titulo":"Una mañana en la plaza",)"
              R"("formato":"16:9","paleta":"tinta","escenas":[{"titulo":"Dibujo","texto":"","imagen":"original",)"
              R"("estilo":"vox-halftone","direccion":"Plano medio, la caja entra desde la izquierda.",)"
              R"("fondo":"#101820","luz":"#ffffff","camara":[[0,0,0,1.25]],"capas":[{"tipo":"rect","ancho":100,)"
              R"("alto":60}],"segundos":6}],"piezas":[{"id":"caja-simple","capas":[{"tipo":"rect"}]},)"
              R"({"id":"vacia","capas":[]}]})");
}

// Each field gets a value other than its default, because a default would be left out and its key
// would vanish from the list. The values are not a valid layer and need not be, since writing does
// not check them. A new field has to be set here and added to the expected names.
TEST(Plan, CapaWritesAllTwentySevenFieldsInOrder) {
    Capa c;
    c.Perfil = {{0, 1}};
    c.Rasgo = "r";
    c.Gestos = {{0}};
    c.Material = "m";
    c.Inclinacion = 1;
    c.Orbita = 2;
    c.Tinta = "t";
    c.HastaTrazo = 0.5;
    c.Tipo = "k";
    c.Pieza = "p";
    c.X = 1, c.Y = 2, c.Z = 3, c.Ancho = 4, c.Alto = 5, c.Fondo = 6, c.Radio = 7, c.Giro = 8, c.Escala = 9;
    c.Color = "c", c.Luz = "l", c.Borde = "b";
    c.Grosor = 10;
    c.Texto = "x", c.Fuente = "f", c.Trazo = "M0";
    c.Claves = {{0, 1, 2}};
    Json j = toJson(c);
    std::vector<std::string> claves;
    // Walks the keys in the order they were written, which is not alphabetical, so the JSON object
    // must keep insertion order.
    for (auto it = j.begin(); it != j.end(); ++it) claves.push_back(it.key());
    EXPECT_EQ(join(claves, ","),
              "perfil,rasgo,gestos,material,inclinacion,orbita,tinta,hastaTrazo,tipo,pieza,x,y,z,ancho,alto,fondo,"
              "radio,giro,escala,color,luz,borde,grosor,texto,fuente,trazo,claves");

    // Reading back gives the same record.
    Capa otra = *decodeJson<Capa>(*marshal(c));
    // Comparing the two texts covers the whole record: a field lost or altered on reading would
    // change the second one.
    EXPECT_EQ(*marshal(otra), *marshal(c));
}

// The input leaves out the second scene's voice text and adds an unknown key at the end; the first
// is allowed for an original scene and the second is ignored.
TEST(Plan, DecodesPlanJson) {
    auto p = decodeJson<Plan>(R"({"titulo":"T","formato":"9:16","paleta":"selva","fps":24,
        "escenas":[{"titulo":"A","texto":"B","imagen":"gota","segundos":3},
                   {"titulo":"C","imagen":"original","estilo":"brenk-dimensional","direccion":"D",
                    "fondo":"#000000","camara":[[0,0,0],[1,10,20,2,30,-10]],
                    "capas":[{"tipo":"esfera","ancho":10,"alto":10,"material":"metal","claves":[[0,1,2],[1,3,4,1]]}],
                    "segundos":4}],
        "desconocida":true})");
    // Stops here on failure and prints the decoder's error, since the lines below dereference the
    // result.
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->FPS, 24);
    ASSERT_EQ(p->Escenas.size(), 2u);
    // Key rows keep the length they had in the input: the first camera row has three values and
    // this one six.
    EXPECT_EQ(p->Escenas[1].Camara[1].size(), 6u);
    EXPECT_EQ(p->Escenas[1].Capas[0].Material, "metal");
    // The sphere with a metal material passes because its scene uses the 3D style; in another
    // style the validator would refuse it.
    EXPECT_EQ(validar(*p), "");
}
