/*
 * Pins the catalogue of actions, the validation of an action and its JSON form. An action has a
 * tool name and three optional values, and the tests rest on the difference between a value that
 * is absent and one that is present but zero or empty. Small builders set one optional at a time,
 * so a row shows exactly what was given.
 */
#include "acciones/catalogo.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/strings.h"

using namespace studio;
using namespace studio::acciones;

namespace {

// Leaves number, second and query without a value, which is not the same as 0 or an empty string.
Accion accion(std::string h) {
    Accion a;
    a.Herramienta = std::move(h);
    return a;
}
// Assigning marks the number as present even when n is 0; the row "ir_a_frase 0" depends on that.
Accion conNumero(std::string h, int n) {
    Accion a = accion(std::move(h));
    a.Numero = n;
    return a;
}
Accion conSegundo(std::string h, double s) {
    Accion a = accion(std::move(h));
    a.Segundo = s;
    return a;
}
Accion conConsulta(std::string h, std::string c) {
    Accion a = accion(std::move(h));
    a.Consulta = std::move(c);
    return a;
}

}  // namespace

// The name is checked first, then number, second and query. An action that takes no query refuses
// even an empty one, because presence is what counts. Seconds run from 0 up to but not including
// 24. The query limit is 64 letters, not bytes: 64 "ñ" take 128 bytes in UTF-8 and pass.
TEST(Catalogo, ValidarFirstErrorInOrder) {
    const std::string catalogo = "Consulta herramientas_brenk para elegir una acción disponible.";
    const std::string frase = "Número de frase inválido para esta acción.";
    const std::string segundo = "Revisa el segundo de la vista previa.";
    const std::string consulta = "La consulta solo sirve para buscar estilos.";
    // Both values are wrong for "pausa", so the expected message shows that the number is reported
    // before the second.
    Accion ambos = conNumero("pausa", 3);
    ambos.Segundo = 99;
    struct {
        const char* nombre;
        Accion a;
        std::string quiere;
    } casos[] = {
        {"ir_a_frase 12", conNumero("ir_a_frase", 12), ""},
        {"ir_a_frase 1", conNumero("ir_a_frase", 1), ""},
        {"ir_a_frase 0", conNumero("ir_a_frase", 0), frase},
        {"ir_a_frase 13", conNumero("ir_a_frase", 13), frase},
        {"ir_a_frase sin número", accion("ir_a_frase"), frase},
        {"narrar sin número", accion("narrar"), ""},
        {"narrar 3", conNumero("narrar", 3), ""},
        {"pausa 3", conNumero("pausa", 3), frase},
        {"pausa", accion("pausa"), ""},
        {"Pausa", accion("Pausa"), catalogo},
        {"vacía", accion(""), catalogo},
        {"ir_a_segundo 0", conSegundo("ir_a_segundo", 0), ""},
        {"ir_a_segundo 23.99", conSegundo("ir_a_segundo", 23.99), ""},
        {"ir_a_segundo 24", conSegundo("ir_a_segundo", 24), segundo},
        {"ir_a_segundo -0.1", conSegundo("ir_a_segundo", -0.1), segundo},
        {"ir_a_segundo sin segundo", accion("ir_a_segundo"), segundo},
        {"ir_a_segundo NaN", conSegundo("ir_a_segundo", std::nan("")), segundo},
        {"reproducir 1", conSegundo("reproducir", 1), segundo},
        {"buscar_estilos", accion("buscar_estilos"), ""},
        {"buscar_estilos vacía", conConsulta("buscar_estilos", ""), ""},
        {"buscar_estilos 64 letras", conConsulta("buscar_estilos", repeat("ñ", 64)), ""},
        {"buscar_estilos 65 letras", conConsulta("buscar_estilos", repeat("a", 65)), consulta},
        {"buscar_estilos tabulador", conConsulta("buscar_estilos", "tinta\tpapel"), consulta},
        {"buscar_estilos C1", conConsulta("buscar_estilos", "a\u0090"), consulta},
        {"efectos con consulta", conConsulta("efectos", "x"), consulta},
        {"efectos con consulta vacía", conConsulta("efectos", ""), consulta},
        {"número y segundo malos", ambos, frase},
    };
    for (const auto& c : casos) {
        auto r = c.a.Validar();
        // The error is read only on failure; success is turned into an empty string so that both
        // outcomes compare with one column.
        EXPECT_EQ(r ? std::string() : r.error().text(), c.quiere) << c.nombre;
    }
}

TEST(Catalogo, ThirteenActionsWithTheirDescriptions) {
    const auto& c = Catalogo();
    std::vector<std::string> nombres;
    for (const auto& [nombre, desc] : c) {
        nombres.push_back(nombre);
        EXPECT_FALSE(desc.empty()) << nombre;
        // A bare name is a valid action except for the two that cannot work without a value: a
        // phrase number or a second.
        EXPECT_TRUE(accion(nombre).Validar() || nombre == "ir_a_frase" || nombre == "ir_a_segundo") << nombre;
    }
    // Comparing the joined names catches an action added, removed or renamed, and also a change in
    // the alphabetical order.
    EXPECT_EQ(join(nombres, ","),
              "buscar_estilos,buscar_sonidos,efectos,extraer,ir_a_frase,ir_a_segundo,narrar,pantalla,pausa,"
              "preparar_exportacion,reproducir,ritmo,volver");
    EXPECT_EQ(c.at("ir_a_frase"), "Sitúa la vista previa al inicio de la frase. Requiere numero del 1 al 12.");
    EXPECT_EQ(c.at("narrar"),
              "Biblioteca › Narrar con voz. Prepara el texto guardado en orden o solo una frase con numero. Falta "
              "elegir voz, generar el audio y montarlo.");
    EXPECT_TRUE(enCatalogo("buscar_sonidos"));
    // Names are matched with their exact case.
    EXPECT_FALSE(enCatalogo("Buscar_sonidos"));
    // The listing handed to the assistant: one object from name to description.
    Json j = toJson(c);
    EXPECT_EQ(j.size(), 13u);
    EXPECT_EQ(j["volver"], "Muestra la película autorizada.");
}

TEST(Catalogo, AccionJsonKeepsPresenceApartFromZero) {
    Accion a = conNumero("ir_a_frase", 0);
    // The number 0 is written although validation would refuse it: serialising does not validate,
    // and only absent values are left out.
    EXPECT_EQ(*marshal(a), R"({"herramienta":"ir_a_frase","numero":0})");
    EXPECT_EQ(*marshal(accion("pausa")), R"({"herramienta":"pausa"})");
    Accion b = conConsulta("buscar_estilos", "");
    b.Segundo = 0;
    // Zero and the empty string are present, so both keys are written.
    EXPECT_EQ(*marshal(b), R"({"herramienta":"buscar_estilos","segundo":0,"consulta":""})");

    // A null leaves the number absent, while 0 leaves the second present; the action is therefore
    // valid as a jump to the start.
    auto d = decodeJson<Accion>(R"({"herramienta":"ir_a_segundo","segundo":0,"numero":null})");
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->Numero.has_value());
    ASSERT_TRUE(d->Segundo.has_value());
    EXPECT_EQ(*d->Segundo, 0);
    EXPECT_FALSE(d->Consulta.has_value());
    EXPECT_TRUE(d->Validar());
    // A fraction makes decoding fail instead of being cut down to 2.
    EXPECT_FALSE(decodeJson<Accion>(R"({"herramienta":"narrar","numero":2.5})"));
}
