/*
 * Checks how original scenes and reusable pieces are validated and what they cost. The main tests
 * are tables: a row takes a valid scene or plan, changes it and gives the exact message expected,
 * which pins the limits, the wording and the error that wins when several apply. Changed scenes
 * are wrapped in a plan and go through the plan's validator. Later tests measure objects, path
 * bytes and nesting depth through chains of pieces, and the last one calls the checks for keys,
 * paths, identifiers and colours directly.
 */
#include "acciones/arte.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "acciones/planes.h"
#include "base/gofmt.h"
#include "base/strings.h"

using namespace studio;
using namespace studio::acciones;
using namespace planes;

namespace {

// One row of the scene table. The change is a std::function and not a plain function pointer
// because some rows capture a helper of the test.
struct Caso {
    const char* nombre;
    std::function<void(Escena&)> cambio;
    std::string quiere;  // empty: the scene passes
};

// Starts from a rectangle and swaps only the type, so width and height stay set. A row built on it
// fails for the type or for what that type demands, not for a missing size.
Capa conTipo(std::string tipo) {
    Capa c = rect();
    c.Tipo = std::move(tipo);
    return c;
}

// A box needs depth as well as width and height; with Fondo back at 0 it is refused, as the row
// without depth shows.
Capa caja() {
    Capa c = conTipo("caja");
    c.Fondo = 40;
    return c;
}

// Built from an empty layer, so height is the only size it has. That is enough for a stickman,
// which needs no width.
Capa stickman(size_t gestos = 0) {
    Capa c;
    c.Tipo = "stickman";
    c.Alto = 300;
    // Times are i / 100, so even 65 rows run from 0 to 0.64, increasing and inside 0 to 1. The
    // 65-row case can then fail only for its count. Without the cast the division would be between
    // integers and give 0 for these rows.
    for (size_t i = 0; i < gestos; i++) c.Gestos.push_back({double(i) / 100, -22, -39, 22, -39, 0, 0, 0});
    return c;
}

// "M0 0" followed by " L1 1" repeated and padded with spaces to n bytes.
std::string trazoDe(size_t n) {
    std::string s = "M0 0";
    while (s.size() + 5 <= n) s += " L1 1";
    // For both sizes used here the loop stops at 4 + 999 x 5 = 4999 bytes. Padding adds one space
    // for 5000 and two for 5001, so the two paths draw the same and differ only in length.
    s.resize(n, ' ');
    return s;
}

// Returns a reference into the vector, so edits reach the scene. Replacing or growing the layers
// can leave that reference dangling, so rows assign Capas first and call this afterwards; the
// comma operator fixes that order.
Capa& capa1(Escena& e) {
    return e.Capas[0];
}

// Comparisons such as < and > are false for NaN, so a check written as "below the minimum or above
// the maximum" would let it through. The rows that use it demand a refusal.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Every check of an original scene, through the plan's validator (hence the
// "Escena 1. " in front).
TEST(Arte, ScenesFirstErrorInOrder) {
    // This message has no layer number: the style requirement is reported for the scene as a
    // whole.
    const std::string dim = "Escena 1. Para los materiales, volúmenes 3D y trazos dinámicos elige Brenk Dimensional.";
    const std::string volumen = "Escena 1. Capa 1. Revisa material y ángulos del volumen.";
    const std::string stick = "Escena 1. Capa 1. Revisa el alcance de las manos y la expresión del stickman.";
    const std::string gesto = "Escena 1. Capa 1. Cada gesto usa ocho valores y tiempos crecientes de 0 a 1.";
    const std::string trazo = "Escena 1. Capa 1. Trazo inválido. Usa comandos de ruta M L H V C S Q T Z.";
    const std::string dinamico =
        "Escena 1. Capa 1. El trazo necesita una pieza, tinta, hastaTrazo y dos claves como mínimo.";
    // Rows on volumes and gestures call this so that the style message does not win over the one
    // under test. The lambdas hold it by reference, which works because the table lives and is
    // used inside this function.
    auto dimensional = [](Escena& e) { e.Estilo = "brenk-dimensional"; };
    // Several rows sit in pairs on either side of a limit, such as paths of 5000 and 5001 bytes or
    // text of height 600 and 601. Move both when a limit changes, or an off-by-one error goes
    // unnoticed. Other rows break two rules at once to fix which is reported first, like the
    // negative width together with a thickness of 500.
    const Caso casos[] = {
        {"una escena sencilla", [](Escena&) {}, ""},
        // style and direction
        {"sin estilo", [](Escena& e) { e.Estilo = ""; }, "Escena 1. Indica estilo y dirección visual del plano."},
        {"estilo en mayúsculas", [](Escena& e) { e.Estilo = "Vox"; },
         "Escena 1. Indica estilo y dirección visual del plano."},
        {"sin dirección", [](Escena& e) { e.Direccion = ""; }, "Escena 1. Indica estilo y dirección visual del plano."},
        {"dirección de 381", [](Escena& e) { e.Direccion = repeat("d", 381); },
         "Escena 1. Indica estilo y dirección visual del plano."},
        // camera
        {"cámara de zoom cero",
         [](Escena& e) {
             // Zero lies inside the 0 to 12 range quoted for zoom, so it needs a rule and a
             // message of its own.
             e.Camara = {{0, 0, 0, 0}};
         },
         "Escena 1. Cámara. Clave 1. El zoom es 0 y debe ser mayor que cero."},
        {"cámara de zoom 13",
         [](Escena& e) {
             e.Camara = {{0, 0, 0, 13}};
         },
         "Escena 1. Cámara. Clave 1. El valor de zoom es 13 y debe estar entre 0 y 12."},
        {"cámara con tiempo repetido",
         [](Escena& e) {
             // Times must strictly increase: an equal time is refused just as an earlier one is,
             // and the message quotes both.
             e.Camara = {{0.5, 10, 10}, {0.5, 0, 0}};
         },
         "Escena 1. Cámara. Clave 2. El tiempo 0.5 debe ser posterior a 0.5."},
        {"cámara de siete valores",
         [](Escena& e) {
             // The first six values would pass by themselves; the seventh is what breaks the row.
             e.Camara = {{0, 0, 0, 1, 0, 0, 0}};
         },
         "Escena 1. Cámara. Clave 1. Tiene 7 valores. Se necesitan de 3 a 6."},
        {"cámara de elevación 81",
         [](Escena& e) {
             // Elevation is the sixth value of a camera key, and 81 is one past the end of its
             // range.
             e.Camara = {{0, 0, 0, 1, 0, 81}};
         },
         "Escena 1. Cámara. Clave 1. El valor de elevación es 81 y debe estar entre -80 y 80."},
        {"cámara con tiempo 1.2",
         [](Escena& e) {
             // A lone key has no earlier time to be compared with, so only the 0 to 1 range can
             // refuse it.
             e.Camara = {{1.2, 0, 0}};
         },
         "Escena 1. Cámara. Clave 1. El valor de tiempo es 1.2 y debe estar entre 0 y 1."},
        {"cámara de seis valores",
         [](Escena& e) {
             // The limits themselves still pass: time 1, zoom 12, elevation 80. Rows of one track
             // may also differ in length, here three values and six.
             e.Camara = {{0, 0, 0}, {1, 5, 5, 12, -80, 80}};
         },
         ""},
        // colours
        {"sin fondo con luz válida", [](Escena& e) { e.Fondo = "", e.Luz = "#ffffff"; },
         "Escena 1. Revisa los colores de fondo y luz."},
        {"fondo de 5 cifras", [](Escena& e) { e.Fondo = "#12345"; }, "Escena 1. Revisa los colores de fondo y luz."},
        {"fondo de 7 cifras", [](Escena& e) { e.Fondo = "#1234567"; }, "Escena 1. Revisa los colores de fondo y luz."},
        {"fondo de 8 cifras", [](Escena& e) { e.Fondo = "#12345678"; }, ""},
        {"luz de 3 cifras", [](Escena& e) { e.Luz = "#abc"; }, "Escena 1. Revisa los colores de fondo y luz."},
        {"fondo con salto final", [](Escena& e) { e.Fondo = "#123456\n"; },
         "Escena 1. Revisa los colores de fondo y luz."},
        // the built-in 3D style
        {"caja en otro estilo", [](Escena& e) { e.Capas = {caja()}; }, ""},
        {"esfera en otro estilo", [](Escena& e) { e.Capas = {conTipo("esfera")}; }, dim},
        {"esfera en brenk-dimensional", [&](Escena& e) { dimensional(e), e.Capas = {conTipo("esfera")}; }, ""},
        {"stickman en otro estilo", [](Escena& e) { e.Capas = {stickman()}; }, dim},
        {"inclinación en otro estilo", [](Escena& e) { e.Capas = {caja()}, capa1(e).Inclinacion = 10; }, dim},
        // volumes
        {"material en un rectángulo", [&](Escena& e) { dimensional(e), capa1(e).Material = "metal"; }, volumen},
        {"material desconocido", [&](Escena& e) { dimensional(e), e.Capas = {caja()}, capa1(e).Material = "oro"; },
         volumen},
        {"órbita de 361", [&](Escena& e) { dimensional(e), e.Capas = {caja()}, capa1(e).Orbita = -361; }, volumen},
        {"material y ángulos válidos",
         [&](Escena& e) {
             dimensional(e), e.Capas = {caja()};
             // Both ends of the angle range are accepted, 360 and -360, while the row above fails
             // at -361.
             capa1(e).Material = "azulejo", capa1(e).Orbita = 360, capa1(e).Inclinacion = -360;
         },
         ""},
        {"perfil en un rectángulo",
         [&](Escena& e) {
             // Three points is a legal count, so what fails here is that the profile sits on a
             // rectangle. The same message serves for a wrong type and a wrong count.
             dimensional(e), capa1(e).Perfil = {{0, 0}, {1, 0}, {0, 1}};
         },
         "Escena 1. Capa 1. El perfil de una caja lleva de 3 a 96 puntos."},
        {"perfil de dos puntos",
         [&](Escena& e) {
             dimensional(e), e.Capas = {caja()}, capa1(e).Perfil = {{0, 0}, {1, 0}};
         },
         "Escena 1. Capa 1. El perfil de una caja lleva de 3 a 96 puntos."},
        {"punto de tres valores",
         [&](Escena& e) {
             // Three points clear the count check; the last is refused because it holds three
             // values instead of x and y.
             dimensional(e), e.Capas = {caja()}, capa1(e).Perfil = {{0, 0}, {1, 0}, {0, 1, 0}};
         },
         "Escena 1. Capa 1. Cada punto del perfil usa x e y entre -1 y 1."},
        {"punto fuera",
         [&](Escena& e) {
             dimensional(e), e.Capas = {caja()}, capa1(e).Perfil = {{0, 0}, {1.5, 0}, {0, 1}};
         },
         "Escena 1. Capa 1. Cada punto del perfil usa x e y entre -1 y 1."},
        {"tinta en un rectángulo", [&](Escena& e) { dimensional(e), capa1(e).Tinta = "#ff0000"; }, dinamico},
        {"hastaTrazo sin tinta", [&](Escena& e) { capa1(e).HastaTrazo = 0.5; }, dinamico},
        // the layer's own numbers and keys
        {"x de 12001", [](Escena& e) { capa1(e).X = 12001; },
         "Escena 1. Capa 1. El valor de x es 12001 y debe estar entre -12000 y 12000."},
        {"grosor de 180.5", [](Escena& e) { capa1(e).Grosor = 180.5; },
         "Escena 1. Capa 1. El valor de grosor es 180.5 y debe estar entre 0 y 180."},
        {"escala de -13", [](Escena& e) { capa1(e).Escala = -13; },
         "Escena 1. Capa 1. El valor de escala es -13 y debe estar entre -12 y 12."},
        {"ancho negativo antes que x", [](Escena& e) { capa1(e).Ancho = -1, capa1(e).Grosor = 500; },
         "Escena 1. Capa 1. El valor de ancho es -1 y debe estar entre 0 y 12000."},
        {"giro que no es número", [](Escena& e) { capa1(e).Giro = kNaN; },
         "Escena 1. Capa 1. El valor de giro es NaN y debe estar entre -12000 y 12000."},
        {"clave de dos valores",
         [](Escena& e) {
             // Layer keys take 3 to 8 values, against 3 to 6 for the camera.
             capa1(e).Claves = {{0, 1}};
         },
         "Escena 1. Capa 1. Clave 1. Tiene 2 valores. Se necesitan de 3 a 8."},
        {"clave de nueve valores",
         [](Escena& e) {
             // Key numbers in messages start at 1, so the row at index 1 is reported as "Clave 2".
             capa1(e).Claves = {{0, 0, 0}, {1, 0, 0, 1, 0, 1, 0, 1, 0}};
         },
         "Escena 1. Capa 1. Clave 2. Tiene 9 valores. Se necesitan de 3 a 8."},
        {"opacidad 1.5",
         [](Escena& e) {
             // Opacity is the sixth value of a layer key, the place where a camera key holds its
             // elevation, so the two tracks need separate ranges.
             capa1(e).Claves = {{0, 0, 0, 1, 0, 1.5}};
         },
         "Escena 1. Capa 1. Clave 1. El valor de opacidad es 1.5 y debe estar entre 0 y 1."},
        {"escala 0 en una clave de capa",
         [](Escena& e) {
             // The fourth value is the scale here and may be 0. The same row in a camera track is
             // refused, because there it is the zoom.
             capa1(e).Claves = {{0, 0, 0, 0}};
         },
         ""},
        {"513 claves",
         [](Escena& e) {
             // These rows all have time 0, so they break the rule of increasing times as well. The
             // expected message shows that the count is checked first.
             capa1(e).Claves.assign(513, {0, 0, 0});
         },
         "Escena 1. Capa 1. Hay 513 claves. El máximo es 512."},
        {"512 claves crecientes",
         [](Escena& e) {
             // Dividing by 511.0 spreads the 512 keys from 0 to exactly 1. An integer divisor
             // would give 0 for the first 511 keys, and repeated times are refused.
             for (int i = 0; i < 512; i++) capa1(e).Claves.push_back({i / 511.0, 0, 0});
         },
         ""},
        // colours and content
        {"color con nombre", [](Escena& e) { capa1(e).Borde = "red"; },
         "Escena 1. Capa 1. Usa color hexadecimal de 6 u 8 cifras."},
        {"trazo en un rectángulo", [](Escena& e) { capa1(e).Trazo = "M0 0"; },
         "Escena 1. Capa 1. El contenido no corresponde al tipo."},
        {"fuente en un rectángulo", [](Escena& e) { capa1(e).Fuente = "mono"; },
         "Escena 1. Capa 1. El contenido no corresponde al tipo."},
        {"gestos en un rectángulo",
         [](Escena& e) {
             // One well-formed row of eight values, refused only because the layer is a rectangle.
             capa1(e).Gestos = {{0, 0, 0, 0, 0, 0, 0, 0}};
         },
         "Escena 1. Capa 1. Los gestos y el rasgo son del stickman."},
        // paths
        {"ruta vacía", [](Escena& e) { e.Capas = {ruta("")}; }, trazo},
        {"ruta que empieza con línea", [](Escena& e) { e.Capas = {ruta("L0 0 L10 10")}; }, trazo},
        {"ruta con letra ajena", [](Escena& e) { e.Capas = {ruta("M0 0 A1 1 0 0 0 5 5")}; }, trazo},
        {"ruta de 5000 bytes", [](Escena& e) { e.Capas = {ruta(trazoDe(5000))}; }, ""},
        {"ruta de 5001 bytes", [](Escena& e) { e.Capas = {ruta(trazoDe(5001))}; }, trazo},
        // texts
        {"texto de alto 600",
         [](Escena& e) { e.Capas = {conTipo("texto")}, capa1(e).Texto = "Hola", capa1(e).Alto = 600; }, ""},
        {"texto de alto 601",
         [](Escena& e) { e.Capas = {conTipo("texto")}, capa1(e).Texto = "Hola", capa1(e).Alto = 601; },
         "Escena 1. Capa 1. Revisa el texto y el tamaño."},
        {"texto vacío", [](Escena& e) { e.Capas = {conTipo("texto")}; },
         "Escena 1. Capa 1. Revisa el texto y el tamaño."},
        {"texto con ángulo", [](Escena& e) { e.Capas = {conTipo("texto")}, capa1(e).Texto = "<b>"; },
         "Escena 1. Capa 1. Revisa el texto y el tamaño."},
        {"fuente desconocida",
         [](Escena& e) { e.Capas = {conTipo("texto")}, capa1(e).Texto = "Hola", capa1(e).Fuente = "comic"; },
         "Escena 1. Capa 1. Fuente no disponible."},
        {"fuente impacto",
         [](Escena& e) { e.Capas = {conTipo("texto")}, capa1(e).Texto = "Hola", capa1(e).Fuente = "impacto"; }, ""},
        // stick figures
        {"stickman de 64 gestos", [&](Escena& e) { dimensional(e), e.Capas = {stickman(64)}; }, ""},
        {"stickman de 65 gestos", [&](Escena& e) { dimensional(e), e.Capas = {stickman(65)}; },
         "Escena 1. Capa 1. Indica la altura del stickman y hasta 64 gestos."},
        {"stickman sin alto", [&](Escena& e) { dimensional(e), e.Capas = {stickman()}, capa1(e).Alto = 0; },
         "Escena 1. Capa 1. Indica la altura del stickman y hasta 64 gestos."},
        {"rasgo desconocido", [&](Escena& e) { dimensional(e), e.Capas = {stickman()}, capa1(e).Rasgo = "bigote"; },
         "Escena 1. Capa 1. Rasgo del stickman desconocido."},
        {"mano en 150", [&](Escena& e) { dimensional(e), e.Capas = {stickman(1)}, capa1(e).Gestos[0][3] = -150; }, ""},
        {"mano en 150.5", [&](Escena& e) { dimensional(e), e.Capas = {stickman(1)}, capa1(e).Gestos[0][3] = 150.5; },
         stick},
        {"sonrisa de 1", [&](Escena& e) { dimensional(e), e.Capas = {stickman(1)}, capa1(e).Gestos[0][6] = 1; }, ""},
        {"sonrisa de 1.01", [&](Escena& e) { dimensional(e), e.Capas = {stickman(1)}, capa1(e).Gestos[0][6] = 1.01; },
         stick},
        {"mano que no es número",
         [&](Escena& e) { dimensional(e), e.Capas = {stickman(1)}, capa1(e).Gestos[0][1] = kNaN; }, stick},
        {"gesto de siete valores",
         [&](Escena& e) { dimensional(e), e.Capas = {stickman(1)}, capa1(e).Gestos[0].pop_back(); }, gesto},
        {"gestos con tiempo repetido",
         [&](Escena& e) { dimensional(e), e.Capas = {stickman(2)}, capa1(e).Gestos[1][0] = 0; }, gesto},
        {"forma de gesto antes que alcance",
         [&](Escena& e) {
             // Two rows are needed so that the fault of shape can come after the fault of reach.
             // The result shows that a row is checked in full before the next, not the shapes of
             // all rows first.
             dimensional(e), e.Capas = {stickman(2)};
             capa1(e).Gestos[0][1] = 500;  // a later row has a bad shape, but this row's reach fails first
             capa1(e).Gestos[1].pop_back();
         },
         stick},
        // sizes and kinds
        {"rectángulo sin ancho", [](Escena& e) { capa1(e).Ancho = 0; },
         "Escena 1. Capa 1. Falta ancho, alto o fondo de la caja."},
        {"caja sin fondo", [](Escena& e) { e.Capas = {caja()}, capa1(e).Fondo = 0; },
         "Escena 1. Capa 1. Falta ancho, alto o fondo de la caja."},
        {"tipo desconocido", [](Escena& e) { e.Capas = {conTipo("triangulo")}; },
         "Escena 1. Capa 1. Tipo de capa desconocido."},
        {"segunda capa", [](Escena& e) { e.Capas.push_back(conTipo("")); },
         "Escena 1. Capa 2. Tipo de capa desconocido."},
        {"pieza no definida", [](Escena& e) { e.Capas = {usaPieza("nube")}; },
         "Escena 1. Capa 1. Usa una pieza definida antes."},
        {"sin capas", [](Escena& e) { e.Capas.clear(); }, "Escena 1. Usa entre 1 y 500 capas."},
        {"501 capas", [](Escena& e) { e.Capas.assign(501, rect()); }, "Escena 1. Usa entre 1 y 500 capas."},
        {"500 capas", [](Escena& e) { e.Capas.assign(500, rect()); }, ""},
    };
    for (const auto& c : casos) {
        // A new scene for each row keeps one change from leaking into the next.
        Escena e = escenaOriginal();
        c.cambio(e);
        // EXPECT lets the remaining rows run after a failure, and the printed name tells which row
        // it was.
        EXPECT_EQ(validar(conEscena(e)), c.quiere) << c.nombre;
    }
}

// A piece may use only pieces listed before it, which rules out cycles: a self reference and a
// forward reference get the same message. Bad identifiers are reported by position ("Pieza 1"),
// faults in the layers by the identifier itself ("Pieza a"). An identifier of 61 letters passes
// and one of 62 does not.
TEST(Arte, PiecesFirstErrorInOrder) {
    struct {
        const char* nombre;
        std::vector<Pieza> piezas;
        std::string quiere;
    } casos[] = {
        {"dos piezas encadenadas", {{"a", {rect()}}, {"b", {usaPieza("a"), rect()}}}, ""},
        {"pieza que usa una posterior",
         {{"a", {usaPieza("b")}}, {"b", {rect()}}},
         "Pieza a. Capa 1. Usa una pieza definida antes."},
        {"pieza que se usa a sí misma", {{"a", {usaPieza("a")}}}, "Pieza a. Capa 1. Usa una pieza definida antes."},
        {"id repetido", {{"a", {rect()}}, {"a", {rect()}}}, "Pieza 2. Revisa su identificador único."},
        {"id con mayúscula", {{"Nube", {rect()}}}, "Pieza 1. Revisa su identificador único."},
        {"id de 62", {{repeat("a", 62), {rect()}}}, "Pieza 1. Revisa su identificador único."},
        {"id de 61", {{repeat("a", 61), {rect()}}}, ""},
        {"esfera en una pieza",
         {{"bola", {conTipo("esfera")}}},
         "Pieza bola. Sitúa los personajes, los volúmenes 3D y los trazos dinámicos directamente en la escena."},
        {"caja en una pieza", {{"caja", {caja()}}}, ""},
        {"pieza sin capas", {{"vacia", {}}}, "Pieza vacia. Usa entre 1 y 500 capas."},
        {"capa mala en una pieza",
         {{"a", {rect(), rect(0, 1)}}},
         "Pieza a. Capa 2. Falta ancho, alto o fondo de la caja."},
    };
    for (auto& c : casos) {
        // The scene of the default plan uses none of these pieces, so the table also shows that
        // unused pieces are validated.
        Plan p = plan();
        p.Piezas = c.piezas;
        EXPECT_EQ(validar(p), c.quiere) << c.nombre;
    }

    Plan p = plan();
    // 161 copies of one identifier break uniqueness too; the limit on the number of pieces is
    // reported first.
    p.Piezas.assign(161, Pieza{"a", {rect()}});
    EXPECT_EQ(validar(p), "Máximo 160 piezas.");
    p.Piezas.resize(160);
    // After the resize the 160 pieces still share the identifier "a". They become p0 to p159,
    // since a repeated one would hide whether the count passes.
    for (size_t i = 0; i < 160; i++) p.Piezas[i].ID = Sprintf("p%d", i);
    EXPECT_EQ(validar(p), "");
}

// A coste holds objects, path bytes and nesting depth, in that order.
TEST(Arte, CostsAddUpThroughPieces) {
    Capa perfilada = caja();
    perfilada.Perfil = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    auto base = medir({rect(), ruta("M0 0 L10 10"), perfilada, stickman(3)}, {});
    ASSERT_TRUE(base) << base.error().text();
    // Objects: 1 for the rectangle, 1 for the path, 4 points plus 1 for the box and 29 for the
    // stickman, 36 in total. The bytes come from the path alone, as "M0 0 L10 10" has 11
    // characters. No piece is used, so the depth is 0.
    EXPECT_EQ(*base, (coste{1 + 1 + (4 + 1) + 29, 11, 0}));

    auto mapa = Costes({{"hoja", {ruta("M0 0 L5 5"), rect()}},
                        {"rama", {usaPieza("hoja"), usaPieza("hoja")}},
                        {"arbol", {usaPieza("rama"), rect()}}});
    ASSERT_TRUE(mapa) << mapa.error().text();
    EXPECT_EQ(mapa->at("hoja"), (coste{2, 9, 0}));
    // A use costs the objects of the piece plus one for the layer that places it: 2 x (2 + 1) = 6.
    // The 9 path bytes count twice, and the depth is one more than that of "hoja".
    EXPECT_EQ(mapa->at("rama"), (coste{6, 18, 1}));
    // (6 + 1) + 1 = 8 objects. The rectangle adds no bytes, and going through "rama" brings the
    // depth to 2.
    EXPECT_EQ(mapa->at("arbol"), (coste{8, 18, 2}));
}

// Depth, objects and bytes share one message, so each refused plan is shaped to exceed just one of
// the three limits.
TEST(Arte, SceneLimitsOfDepthObjectsAndBytes) {
    const std::string reduce = "Reduce las repeticiones de piezas o la complejidad del dibujo.";
    // Builds n pieces in which each one after the first uses the one before, and a scene that uses
    // the last.
    auto cadena = [](int n) {
        Plan p = plan(0);
        p.Piezas.push_back({"p1", {rect()}});
        for (int i = 2; i <= n; i++) p.Piezas.push_back({Sprintf("p%d", i), {usaPieza(Sprintf("p%d", i - 1))}});
        p.Escenas.push_back(escenaOriginal({usaPieza(Sprintf("p%d", n))}));
        return p;
    };
    EXPECT_EQ(validar(cadena(8)), "");
    // Using p9 nests nine levels where eight are allowed. The whole chain costs only 10 objects
    // and no path bytes, so depth is what refuses it.
    EXPECT_EQ(validar(cadena(9)), "Escena 1. Capa 1. " + reduce);

    // A use costs 24 rectangles plus 1 for the layer, 25 objects. Even 100 layers stay well under
    // the limit of 500 per scene.
    auto repetida = [](size_t capas) {
        Plan p = plan(0);
        p.Piezas.push_back({"fila", std::vector<Capa>(24, rect())});
        p.Escenas.push_back(escenaOriginal(std::vector<Capa>(capas, usaPieza("fila"))));
        return p;
    };
    EXPECT_EQ(validar(repetida(96)), "");                               // 96 x 25 = 2400 objects
    // The error names the first layer that crosses the limit, not the last of the 100, so the
    // total is compared as layers are added.
    EXPECT_EQ(validar(repetida(100)), "Escena 1. Capa 97. " + reduce);  // 2425 at layer 97

    // A path counts its bytes wherever it is reused: 36 x 5000 fits, 37 does not.
    auto trazos = [](size_t capas) {
        Plan p = plan(0);
        p.Piezas.push_back({"garabato", {ruta(trazoDe(5000))}});
        p.Escenas.push_back(escenaOriginal(std::vector<Capa>(capas, usaPieza("garabato"))));
        return p;
    };
    EXPECT_EQ(validar(trazos(36)), "");
    // These 37 uses come to 74 objects and one level of nesting, so the 185000 bytes alone cause
    // the refusal.
    EXPECT_EQ(validar(trazos(37)), "Escena 1. Capa 37. " + reduce);
}

// Starts from a layer that meets the requirements of a dynamic stroke, then spoils one at a time.
TEST(Arte, DynamicStrokeOnPieceLayer) {
    Plan p = plan(0);
    p.Piezas.push_back({"linea", {ruta("M0 0 L100 0")}});
    Capa c = usaPieza("linea");
    c.Tinta = "#ff8800";
    c.HastaTrazo = 0.75;
    // Two keys are the minimum, so dropping one in the loop below is enough to fail.
    c.Claves = {{0, 0, 0}, {1, 100, 0}};
    Escena e = escenaOriginal({c});
    e.Estilo = "brenk-dimensional";
    p.Escenas.push_back(e);
    EXPECT_EQ(validar(p), "");

    const std::string dinamico =
        "Escena 1. Capa 1. El trazo necesita una pieza, tinta, hastaTrazo y dos claves como mínimo.";
    // Each lambda has its own type; std::function gives them a common one so that they fit in a
    // vector.
    for (auto cambio : std::vector<std::function<void(Capa&)>>{
             [](Capa& c) { c.Claves.pop_back(); }, [](Capa& c) { c.HastaTrazo = 0; },
             [](Capa& c) { c.HastaTrazo = 1.5; }, [](Capa& c) { c.Tinta = "naranja"; }}) {
        // Changes go to a copy, so p stays valid for the next round and for the style check after
        // the loop.
        Plan q = p;
        cambio(q.Escenas[0].Capas[0]);
        EXPECT_EQ(validar(q), dinamico);
    }
    // Outside the 3D style the stroke is refused before its layer is looked at.
    p.Escenas[0].Estilo = "vox-halftone";
    EXPECT_EQ(validar(p), "Escena 1. Para los materiales, volúmenes 3D y trazos dinámicos elige Brenk Dimensional.");
}

TEST(Arte, ValidarMovimientoAndPatterns) {
    Capa c = rect();
    EXPECT_TRUE(c.ValidarMovimiento());
    // A time is compared with the key just before it, 0.25, and not with the first. The middle row
    // uses the full eight values.
    c.Claves = {{0, 0, 0}, {0.25, 1, 1, 1, 1, 1, 1, 1}, {0.2, 0, 0}};
    EXPECT_EQ(texto(c.ValidarMovimiento()), "Clave 3. El tiempo 0.2 debe ser posterior a 0.25.");
    // The flag selects the rules: false for a layer's columns, true for the camera's, which add
    // the check that zoom is above zero.
    EXPECT_EQ(texto(validarClaves({{-0.5, 0, 0}}, false)),
              "Clave 1. El valor de tiempo es -0.5 y debe estar entre 0 y 1.");
    EXPECT_EQ(texto(validarClaves({{0, 0, 0, -1}}, true)), "Clave 1. El zoom es -1 y debe ser mayor que cero.");
    // NaN gets the range message, whereas zero and negative zooms get the one about being greater
    // than zero.
    EXPECT_EQ(texto(validarClaves({{0, 0, 0, kNaN}}, true)),
              "Clave 1. El valor de zoom es NaN y debe estar entre 0 y 12.");
    EXPECT_TRUE(validarClaves({}, true));

    // The constants are sizes of and positions in these tables, so adding or moving a column means
    // updating both. The names are the words that appear in error messages, accents included.
    EXPECT_EQ(columnasCapa().size(), kMaxColumnasCapa);
    EXPECT_EQ(columnasCamara().size(), kMaxColumnasCamara);
    EXPECT_STREQ(columnasCapa()[kCapaEscalaY].nombre, "escalaY");
    EXPECT_STREQ(columnasCamara()[kCamaraOrbita].nombre, "órbita");

    // Lower-case commands and commas between numbers are accepted.
    EXPECT_TRUE(esTrazo("m 1,2 c 3 4 5 6 7 8 z"));
    EXPECT_FALSE(esTrazo("M"));
    // A trailing line break has to be refused explicitly in mind: in some regex engines a pattern
    // ending in "$" still matches before it.
    EXPECT_FALSE(esTrazo("M0 0\n"));
    EXPECT_TRUE(esIdentificador("0-a"));
    // A digit may open an identifier, a hyphen may not.
    EXPECT_FALSE(esIdentificador("-a"));
    EXPECT_FALSE(esColor("#GGGGGG"));
}
