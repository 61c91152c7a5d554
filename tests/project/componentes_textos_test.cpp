// The gate every component text passes before it is stored: each field read
// by its kind, the checks of single types, stray keys; and the readers it
// leans on (moments, numbers, the dynamic-subtitle options, object marks).
#include <gtest/gtest.h>

#include "project/componentes.h"
#include "project/dinamico.h"
#include "project/objeto.h"

using namespace studio;

namespace {

// An unknown type marks the test as failed and gives an empty definition, so the caller never
// reads through a missing value.
ComponenteDef def(const char* tipo) {
    auto d = componenteDef(tipo);
    EXPECT_TRUE(d) << tipo;
    return d ? *d : ComponenteDef{};
}

// The cleaned texts as "k=v;k=v", or "error: <text>".
std::string limpio(const char* tipo, const Textos& t) {
    auto r = limpiarTextos(t, def(tipo));
    if (!r) return "error: " + r.error().text();
    std::string s;
    for (const auto& [k, v] : *r) s += (s.empty() ? "" : ";") + k + "=" + v;
    return s;
}

}  // namespace

// Lengths are counted in characters, not bytes: 398 letters and two "ñ" make 400 characters in 402
// bytes and pass, while 401 plain letters do not.
TEST(ComponenteTextos, Fields) {
    // The field quiere holds either the cleaned texts or the error in the form limpio gives them,
    // so accepted and refused inputs share one table.
    struct caso {
        const char* tipo;
        Textos textos;
        std::string quiere;
    };
    // A blank optional text is dropped, but moments or lists made only of separators stay as an
    // empty value. Moments are rounded to hundredths, so 0.125 becomes 0.13, and equal ones in a
    // row are allowed. In the list of thirteen numbers and an "x", the unreadable piece is
    // reported before the count. In lists, bars and line breaks both separate and empty pieces
    // vanish, so "uno | dos ||\n tres " gives three items.
    const caso casos[] = {
        // Required fields, trimming, options lowered.
        {"titulo", {{"titulo", "  Hola  "}, {"posicion", " Arriba "}}, "posicion=arriba;titulo=Hola"},
        {"titulo", {{"titulo", "   "}}, "error: falta «Título»"},
        {"titulo", {{"titulo", "Hola"}, {"subtitulo", "   "}}, "titulo=Hola"},
        {"titulo", {{"titulo", "Hola"}, {"posicion", "encima"}},
         "error: «Posición» no puede ser \"encima\": arriba, centro, abajo, izquierda, derecha"},
        {"titulo", {{"titulo", std::string(401, 'a')}}, "error: «Título» es demasiado largo"},
        {"titulo", {{"titulo", std::string(398, 'a') + "ññ"}}, "titulo=" + std::string(398, 'a') + "ññ"},
        // Colours.
        {"sello", {{"texto", "Ok"}, {"color", "#FF3B30"}}, "color=#ff3b30;texto=Ok"},
        {"sello", {{"texto", "Ok"}, {"color", "#abc"}},
         "error: «Color (en lugar del acento del estilo)»: usa un color como #ff3b30"},
        {"sello", {{"texto", "Ok"}, {"color", "red"}},
         "error: «Color (en lugar del acento del estilo)»: usa un color como #ff3b30"},
        // Moments.
        {"cta", {{"texto", "Sígueme"}, {"tiempos", "2.5, 1"}},
         "error: «Cuándo se presiona (s)»: los tiempos van en orden, de menor a mayor"},
        {"cta", {{"texto", "Sígueme"}, {"tiempos", "1, 1; 2"}}, "texto=Sígueme;tiempos=1, 1, 2"},
        {"cta", {{"texto", "Sígueme"}, {"tiempos", "0.125"}}, "texto=Sígueme;tiempos=0.13"},
        {"cta", {{"texto", "Sígueme"}, {"tiempos", ", ;"}}, "texto=Sígueme;tiempos="},
        {"cta", {{"texto", "Sígueme"}, {"tiempos", "601"}},
         "error: «Cuándo se presiona (s)»: \"601\" no es un segundo (escribe por ejemplo «1.2, 2.5, 3.8»)"},
        {"cta", {{"texto", "Sígueme"}, {"tiempos", "1 2 3 4 5 6 7 8 9 10 11 12 13"}},
         "error: «Cuándo se presiona (s)»: hasta 12 tiempos"},
        {"cta", {{"texto", "Sígueme"}, {"tiempos", "1 2 3 4 5 6 7 8 9 10 11 12 13 x"}},
         "error: «Cuándo se presiona (s)»: \"x\" no es un segundo (escribe por ejemplo «1.2, 2.5, 3.8»)"},
        {"cta", {{"texto", "Sígueme"}, {"tiempos", "inf"}},
         "error: «Cuándo se presiona (s)»: \"inf\" no es un segundo (escribe por ejemplo «1.2, 2.5, 3.8»)"},
        // Lists.
        {"tarjetas", {{"tarjetas", "uno | dos ||\n tres "}}, "tarjetas=uno\ndos\ntres"},
        {"tarjetas", {{"tarjetas", "1|2|3|4|5|6|7|8|9|10|11"}},
         "error: «Tarjetas (una por línea)» admite hasta 10 elementos"},
        {"tarjetas", {{"tarjetas", " | "}}, "tarjetas="},
        // Stray keys: blank ones are ignored, others named with the fields.
        {"titulo", {{"titulo", "Hola"}, {"foo", "  "}}, "titulo=Hola"},
        {"titulo", {{"titulo", "Hola"}, {"foo", "x"}},
         "error: el componente «titulo» no tiene el campo «foo» (tiene: titulo, antetitulo, subtitulo, posicion)"},
    };
    for (const caso& c : casos) EXPECT_EQ(limpio(c.tipo, c.textos), c.quiere) << c.tipo;

    // Material takes 24 lines, the impact words of a dynamic layer 60.
    std::string veinticuatro, sesenta;
    // Each item ends in a line break, and the cleaned text joins the lines without a final one.
    // That is why the expected size is one less than the input's.
    for (int i = 0; i < 24; i++) veinticuatro += "t" + std::to_string(i) + "\n";
    for (int i = 0; i < 60; i++) sesenta += "p" + std::to_string(i) + "\n";
    EXPECT_EQ(limpiarTextos({{"material", veinticuatro}}, def("galeria")).value().at("material").size(),
              veinticuatro.size() - 1);
    EXPECT_TRUE(limpiarTextos({{"impactos", sesenta}}, def("dinamico")));
    // The sixty words already end in a line break, so the added "x" forms line sixty-one and goes
    // over the limit.
    EXPECT_EQ(limpio("dinamico", {{"impactos", sesenta + "x"}}),
              "error: «Palabras de impacto (una por línea; vacío: las elige Tolvane)» admite hasta 60 elementos");

    // The input is left as it was.
    Textos entrada{{"titulo", "  Hola "}};
    ASSERT_TRUE(limpiarTextos(entrada, def("titulo")));
    EXPECT_EQ(entrada.at("titulo"), "  Hola ");
}

// These rules belong to single component types and come on top of reading each field by its kind.
// Some of them look at two fields together, such as a level against its table or an object against
// the variant.
TEST(ComponenteTextos, TypeChecks) {
    struct caso {
        const char* tipo;
        Textos textos;
        std::string quiere;
    };
    // The messages for points and zones are shared by several cases, so that different mistakes
    // are held to the same text.
    const std::string punto = "error: el punto es «x, y» en porcentaje del cuadro, de 0 a 100 (por ejemplo «62, 40»)";
    const std::string zona =
        "error: la zona es «x, y, ancho, alto» en porcentaje del cuadro (por ejemplo «55, 30, 25, 40»)";
    // Valid numbers stay as typed, so "+007" passes as 7 without being rewritten, and a level
    // matches its table whatever its case. A zone may pass the edge by half a percent: 0 + 100.5
    // is accepted, 10 + 95 = 105 is not. An impact without a moment gets 0.6, but a given one is
    // kept. Spans are put in order of start, so "41–46; 0 a 4.5" becomes "0-4.5, 41-46", and a
    // span of no length is refused.
    const caso casos[] = {
        {"trazo", {{"punto", "62, 40"}}, "punto=62, 40"},
        {"trazo", {{"punto", "62"}}, punto},
        {"trazo", {{"punto", "62, 140"}}, punto},
        {"trazo", {{"punto", "1, 2, 3"}}, punto},
        {"cuenta", {{"numero", "10"}}, "numero=10"},
        {"cuenta", {{"numero", "+007"}}, "numero=+007"},
        {"cuenta", {{"numero", "0"}}, "error: la cuenta empieza en un número del 1 al 10"},
        {"cuenta", {{"numero", "11"}}, "error: la cuenta empieza en un número del 1 al 10"},
        {"cuenta", {{"numero", "tres"}}, "error: la cuenta empieza en un número del 1 al 10"},
        {"portada", {{"cabecera", "Mía"}, {"titulares", "a\nb\nc\nd\ne\nf"}},
         "error: la portada lleva hasta 5 titulares (con 3 o más, el último va en un sello redondo)"},
        {"grafica", {{"numero", "9"}, {"serie", "2, 3, 5, 9"}}, "numero=9;serie=2, 3, 5, 9"},
        {"grafica", {{"numero", "9"}, {"serie", "2"}}, "error: la serie son al menos dos números separados por comas"},
        {"grafica", {{"numero", "9"}, {"serie", "2 tres"}},
         "error: la serie son al menos dos números separados por comas: \"tres\" no es un número"},
        {"grafica", {{"numero", "9"}, {"serie", "0x10, 2"}},
         "error: la serie son al menos dos números separados por comas: \"0x10\" no es un número"},
        {"niveles", {{"elemento", "Pizza"}, {"nivel", "a"}}, "elemento=Pizza;nivel=a"},
        {"niveles", {{"elemento", "Pizza"}, {"nivel", "Z"}}, "error: el nivel «Z» no está en la tabla (S, A, B, C)"},
        {"niveles", {{"elemento", "Pizza"}, {"niveles", "Top\nMeh"}, {"nivel", "meh"}},
         "elemento=Pizza;nivel=meh;niveles=Top\nMeh"},
        {"progreso", {{"texto", "Carga"}, {"porcentaje", "80%"}}, "porcentaje=80%;texto=Carga"},
        {"progreso", {{"texto", "Carga"}, {"porcentaje", "120"}}, "error: el porcentaje va de 0 a 100"},
        // Highlights: zones with half a percent of slack, marks in their canonical form.
        {"resalte", {{"zona", "0, 0, 100, 100.5"}}, "zona=0, 0, 100, 100.5"},
        {"resalte", {{"zona", "10, 10, 95, 20"}}, zona},
        {"resalte", {{"zona", "10, 10, 0, 20"}}, zona},
        {"resalte", {{"variante", "persona"}, {"objeto", "55, 40"}}, "error: «objeto» es para la variante objeto"},
        {"resalte", {{"variante", "objeto"}, {"objeto", "1,5 s: 55, 40 60, 42"}},
         "objeto=1.5: 55,40 60,42;variante=objeto"},
        {"resalte", {{"variante", "objeto"}},
         "error: para resaltar un objeto hace falta marcarlo (objeto: un toque sobre él, «55, 40») o una zona "
         "(«x, y, ancho, alto» en porcentaje del cuadro)"},
        {"resalte", {{"variante", "objeto"}, {"zona", "1, 1, 10, 10"}}, "variante=objeto;zona=1, 1, 10, 10"},
        {"resalte", {{"destello", "impacto"}}, "destello=impacto;tiempos=0.6"},
        {"resalte", {{"destello", "impacto"}, {"tiempos", "2"}}, "destello=impacto;tiempos=2"},
        // Dynamic subtitles: options rewritten in their order, emptied ones dropped.
        {"dinamico", {{"sin", "Cascada, apilado"}}, "sin=apilado, cascada"},
        {"dinamico", {{"sin", "abajo"}},
         "error: «sin»: \"abajo\" no es una forma que se pueda quitar (apilado, detras, anillo, arco, cara, cascada)"},
        {"dinamico", {{"arriba", "41–46; 0 a 4.5"}}, "arriba=0-4.5, 41-46"},
        {"dinamico", {{"arriba", "5-5"}},
         "error: «arriba»: \"5-5\" no es un tramo; escribe desde-hasta en segundos del video (por ejemplo 0-4.5, "
         "41-46)"},
        {"dinamico", {{"arriba", " | "}}, ""},
    };
    for (const caso& c : casos) EXPECT_EQ(limpio(c.tipo, c.textos), c.quiere) << c.tipo;
}

TEST(ComponenteTextos, Readers) {
    // Commas, semicolons and spaces all separate, and the second argument is the greatest number
    // of values allowed, not the number required.
    EXPECT_EQ(nums("1, 2;3 -4.5", 4).value(), (std::vector<double>{1, 2, 3, -4.5}));
    EXPECT_EQ(nums("1 2 3", 2).error().text(), "hasta 2 valores");
    // A tab does not separate, so the whole piece is refused, and the message shows the tab in its
    // escaped form.
    EXPECT_EQ(nums("1\t2", 2).error().text(), "\"1\\t2\" no es un número");
    // Number parsers commonly read "nan" as a value, so its refusal is checked on its own.
    EXPECT_EQ(nums("nan", 2).error().text(), "\"nan\" no es un número");
    // Order is checked on the values as typed, before rounding. Both 3.0 and 2.999 would round to
    // 3, yet the pair is refused, while 3.0 and 3.004 pass and come out as two equal moments.
    EXPECT_EQ(limpiarTiempos("0.07 3.0\n2.999").error().text(), "los tiempos van en orden, de menor a mayor");
    EXPECT_EQ(limpiarTiempos("0.07 3.0\n3.004").value(), "0.07, 3, 3");

    std::string cuarenta;
    // Builds "0-0.5,1-1.5," and so on up to 39. The trailing comma adds no empty span, so the
    // count is exactly 40, and "50-51" can be appended as the one too many.
    for (int i = 0; i < 40; i++) cuarenta += std::to_string(i) + "-" + std::to_string(i) + ".5,";
    EXPECT_EQ(tramosDinamico(cuarenta).value().size(), 40u);
    EXPECT_EQ(tramosDinamico(cuarenta + "50-51").error().text(), "«arriba»: hasta 40 tramos");
    // The ends of a span are rounded, so 1.00049 comes back as exactly 1.
    EXPECT_EQ(tramosDinamico("1.00049-2").value()[0].desde, 1.0);
    // Both ends are plain numbers in the right order, so what gets this span refused is how far it
    // reaches.
    EXPECT_FALSE(tramosDinamico("35999-36001"));
    // A repeated form is kept once, and the result follows the fixed order of the forms instead of
    // the order typed, so "detras" comes before "cara".
    EXPECT_EQ(formasSinDinamico("cara cara;detras").value(), (std::vector<std::string>{"detras", "cara"}));
}

TEST(ComponenteTextos, ObjectMarks) {
    // The part before the colon is the moment, with a decimal comma and a unit allowed. The two
    // points after it have nothing but a space between them, so they belong to one stroke.
    auto m = leerObjeto("1,5 s: 55, 40 60, 42");
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(m->tiempo, 1.5);
    ASSERT_EQ(m->trazos.size(), 1u);
    EXPECT_EQ(m->trazos[0].puntos.size(), 2u);
    EXPECT_EQ(m->String(), "1.5: 55,40 60,42");
    // The canonical form must read back as the same marks. Otherwise a stored mark would change
    // each time it was cleaned again.
    EXPECT_EQ(leerObjeto(m->String()).value(), *m);

    // Semicolons and bars each start a new stroke. A leading minus marks what is not the object,
    // and both the typographic sign and a hyphen followed by a space are understood. Coordinates
    // keep one decimal, so 33.333 is written as 33.3.
    auto dos = leerObjeto("55,40; −10,10 | - 33.333, 7");
    ASSERT_TRUE(dos);
    EXPECT_EQ(dos->String(), "55,40; -10,10; -33.3,7");

    struct caso {
        std::string texto, error;
    };
    std::string muchos, puntos;
    // This gives 25 strokes of one point, one over the stroke limit, while the other string puts
    // 401 points in a single stroke. Each breaks just one of the two limits, and both give the
    // same message.
    for (int i = 0; i < 25; i++) muchos += "1,1;";
    for (int i = 0; i < 401; i++) puntos += "1,1 ";
    // Strokes that only say what the object is not are refused, as is a moment with no strokes
    // after it. A piece without points is quoted in its error, cut after 30 characters, so that a
    // long text does not fill the message.
    const caso casos[] = {
        {"-10,10", "falta un toque sobre el objeto: los que llevan «-» solo dicen lo que no es"},
        {"101, 50", "«101, 50»: x e y van de 0 a 100 (porcentaje del cuadro)"},
        {"2.25:", "marca el objeto con al menos un toque: «x, y» en porcentaje del cuadro (por ejemplo «55, 40»)"},
        {"55,40; aquí no hay nada que se pueda leer",
         "«aquí no hay nada que se pueda …» no tiene puntos: cada toque es «x, y» en porcentaje del cuadro"},
        {muchos, "demasiados toques: hasta 24 trazos y 400 puntos"},
        {puntos, "demasiados toques: hasta 24 trazos y 400 puntos"},
    };
    for (const caso& c : casos) {
        auto r = leerObjeto(c.texto);
        // The test has to stop here if the text was accepted, because the next line reads the
        // error.
        ASSERT_FALSE(r) << c.texto;
        EXPECT_EQ(r.error().text(), c.error) << c.texto;
    }
}
