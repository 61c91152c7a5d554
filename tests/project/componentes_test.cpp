// The catalogue of component types: its order, its fields and how loose
// names resolve to a type.
#include "project/componentes.h"

#include <gtest/gtest.h>

#include <set>

#include "base/json.h"

using namespace studio;

namespace {

// A failed encoding is recorded and gives an empty string, so the test goes on to a readable
// mismatch instead of reading a missing value.
template <class T>
std::string json(const T& v) {
    auto r = marshal(v);
    EXPECT_TRUE(r);
    return r ? *r : "";
}

}  // namespace

TEST(Componentes, TableOrderAndGroups) {
    const auto& defs = defsComponentes();
    // This has to stop the test on a mismatch: the loop below indexes orden by the table's size
    // and would read past its end if the table grew.
    ASSERT_EQ(defs.size(), 30u);
    // The position in the table is part of what is fixed here: the first five types have no group
    // and all the rest are effects, so a type inserted among the first five fails the group check
    // too.
    const char* orden[] = {"titulo",   "tercio",   "caja",    "cta",        "dato",      "palabra",
                           "lista",    "sello",    "cuenta",  "comentario", "avisos",    "letrero",
                           "progreso", "niveles",  "grafica", "trazo",      "seleccion", "tarjetas",
                           "lluvia",   "onda",     "galeria", "mira",       "resalte",   "portada",
                           "edicion",  "dinamico", "foco",    "sala",       "tunel",     "desenfoque"};
    for (size_t i = 0; i < defs.size(); i++) {
        EXPECT_EQ(defs[i].tipo, orden[i]) << i;
        EXPECT_EQ(defs[i].grupo, i < 5 ? "" : "efecto") << defs[i].tipo;
        EXPECT_FALSE(defs[i].campos.empty()) << defs[i].tipo;
    }
    std::set<std::string> detras;
    for (const auto& d : defs) {
        if (d.detras) detras.insert(d.tipo);
    }
    // These are the types that carry the flag themselves. The check of tiposDetras that follows is
    // separate: it only makes sure that no name in that list has stopped resolving to a type.
    EXPECT_EQ(detras, (std::set<std::string>{"foco", "sala", "tunel", "desenfoque"}));
    for (std::string_view t : tiposDetras) EXPECT_TRUE(componenteDef(t)) << t;
}

TEST(Componentes, ColourFieldLastOnTwentyFourEffects) {
    int conColor = 0;
    for (const auto& d : defsComponentes()) {
        // Thirty types less the five without a group leave 25 effects, and desenfoque is the one
        // effect without a colour, which gives the 24 counted at the end.
        bool debe = d.grupo == "efecto" && d.tipo != "desenfoque";
        int colores = 0;
        // Counting instead of searching also catches a type that has the field twice.
        for (const auto& c : d.campos) colores += c.clave == "color";
        EXPECT_EQ(colores, debe ? 1 : 0) << d.tipo;
        if (debe) {
            // The whole field is compared with the shared definition, so a type cannot carry its
            // own wording or limits for the colour.
            EXPECT_EQ(d.campos.back(), campoColor()) << d.tipo;
            conColor++;
        }
    }
    EXPECT_EQ(conColor, 24);
    EXPECT_EQ(campoColor().nombre, "Color (en lugar del acento del estilo)");
    EXPECT_TRUE(campoColor().color);
}

TEST(Componentes, SharedFieldsAgree) {
    // Copied into a vector because that is what each field's options are compared with below.
    const std::vector<std::string> posiciones(posicionesComponente.begin(), posicionesComponente.end());
    EXPECT_EQ(posiciones, (std::vector<std::string>{"arriba", "centro", "abajo", "izquierda", "derecha"}));
    std::set<std::string> claves;
    for (const auto& d : defsComponentes()) {
        // Keys must be unique within a type but may repeat between types, so the set starts empty
        // for each one.
        claves.clear();
        for (const auto& c : d.campos) {
            EXPECT_TRUE(claves.insert(c.clave).second) << d.tipo << " repite " << c.clave;
            if (c.clave == "posicion") {
                EXPECT_EQ(c.nombre, "Posición") << d.tipo;
                EXPECT_EQ(c.opciones, posiciones) << d.tipo;
            }
            // The equality works both ways: a field called "tiempos" must have the flag, and no
            // field with another key may have it.
            EXPECT_EQ(c.clave == "tiempos", c.tiempos) << d.tipo;
        }
    }
    auto galeria = componenteDef("galeria");
    ASSERT_TRUE(galeria);
    // The reference points into the copy held by galeria, so it is good only while that variable
    // lives.
    const CampoDef& material = galeria->campos[1];
    EXPECT_EQ(material.clave, "material");
    EXPECT_TRUE(material.obligatorio && material.lineas && material.material);
    EXPECT_EQ(material.max, 6000);
    auto dinamico = componenteDef("dinamico");
    ASSERT_TRUE(dinamico);
    EXPECT_EQ(dinamico->campos[1].opciones,
              (std::vector<std::string>{"variada", "abajo", "cascada", "detras", "cara", "apilado", "arco", "anillo"}));
    EXPECT_EQ(dinamico->campos[5].clave, "impactos");
    EXPECT_EQ(dinamico->campos[5].max, 1200);
    // This limit is what lets sixty impact words through the text cleaning and refuses the
    // sixty-first.
    EXPECT_EQ(dinamico->campos[5].maxLineas, 60);
}

TEST(Componentes, AliasesFoldedAndKnown) {
    const auto& alias = aliasComponentes();
    EXPECT_EQ(alias.size(), 60u);
    std::set<std::string_view> vistos;
    for (const auto& [a, tipo] : alias) {
        EXPECT_TRUE(vistos.insert(a).second) << a;
        bool existe = false;
        // The target is looked up by exact key in the table. Asking componenteDef instead would
        // also accept an alias that points to another alias or to a display name.
        for (const auto& d : defsComponentes()) existe = existe || d.tipo == tipo;
        EXPECT_TRUE(existe) << a << " -> " << tipo;
        // Resolving the alias itself catches one that is hidden by another type's key or display
        // name, since those are tried before aliases.
        auto d = componenteDef(a);
        ASSERT_TRUE(d) << a;
        EXPECT_EQ(d->tipo, tipo) << a;
    }
}

TEST(Componentes, ResolvesLooseNames) {
    // A null tipo means that the name must not resolve at all.
    struct Case {
        const char* nombre;
        const char* tipo;  // nullptr: no type
    } cases[] = {
        // The exact key, before any alias ("voz" is an alias of onda).
        {"onda", "onda"},
        {"voz", "onda"},
        // Folded display names, "-" and "_" as spaces.
        {"Tercio inferior", "tercio"},
        {"tercio-inferior", "tercio"},
        {"TERCIO_INFERIOR", "tercio"},
        {"Llamado a la acción", "cta"},
        {"Fondo desenfocado", "desenfoque"},
        {"título", "titulo"},
        {"  Caja   de texto ", "caja"},
        // Aliases.
        {"spotlight", "foco"},
        {"captions", "dinamico"},
        {"Tier-List", "niveles"},
        {"Cuenta atrás", "cuenta"},
        // No trimming in the exact step, but the folded steps trim.
        {" dato ", "dato"},
        // Nothing.
        {"tercios", nullptr},
        {"Títulos", nullptr},
        {"", nullptr},
        {"-", nullptr},
    };
    for (const auto& c : cases) {
        auto d = componenteDef(c.nombre);
        if (!c.tipo) {
            EXPECT_FALSE(d) << c.nombre;
        } else {
            ASSERT_TRUE(d) << c.nombre;
            EXPECT_EQ(d->tipo, c.tipo) << c.nombre;
        }
    }
}

TEST(Componentes, ResolvedIsACopy) {
    // The lookup hands out a copy, so a caller may alter its fields freely. If it gave access to
    // the table, the clear below would empty the title's four fields for everyone.
    auto d = componenteDef("titulo");
    ASSERT_TRUE(d);
    d->campos.clear();
    EXPECT_EQ(defsComponentes()[0].campos.size(), 4u);
}

TEST(Componentes, TypesText) {
    std::string s = tiposComponente();
    EXPECT_TRUE(s.starts_with("titulo, tercio, caja, ")) << s;
    EXPECT_TRUE(s.ends_with(", tunel o desenfoque")) << s;
    for (const auto& d : defsComponentes()) EXPECT_NE(s.find(d.tipo), std::string::npos) << d.tipo;
    // Thirty names need 29 separators, and the last one is " o " instead of a comma, which leaves
    // 28.
    EXPECT_EQ(std::count(s.begin(), s.end(), ','), 28);
}

TEST(Componentes, JsonOmitsEmptyFlags) {
    // The field's "obligatorio" is written even when false, while the other flags, empty options,
    // zero limits and an empty group are left out. The text is compared whole, so the order of the
    // keys is fixed too.
    EXPECT_EQ(json(defsComponentes()[0]), R"j({"tipo":"titulo","nombre":"Título","campos":[)j"
                                          R"j({"clave":"titulo","nombre":"Título","obligatorio":true},)j"
                                          R"j({"clave":"antetitulo","nombre":"Antetítulo","obligatorio":false},)j"
                                          R"j({"clave":"subtitulo","nombre":"Subtítulo","obligatorio":false},)j"
                                          R"j({"clave":"posicion","nombre":"Posición","obligatorio":false,)j"
                                          R"j("opciones":["arriba","centro","abajo","izquierda","derecha"]}]})j");
    auto foco = componenteDef("foco");
    ASSERT_TRUE(foco);
    // With a group and the flag for going behind, this type shows the optional keys of the
    // component itself: the group comes before the fields and "detras" after them.
    EXPECT_EQ(
        json(*foco),
        R"j({"tipo":"foco","nombre":"Foco sobre la persona","grupo":"efecto","campos":[)j"
        R"j({"clave":"variante","nombre":"Variante","obligatorio":false,"opciones":["foco","destellos"]},)j"
        R"j({"clave":"color","nombre":"Color (en lugar del acento del estilo)","obligatorio":false,"color":true}],)j"
        R"j("detras":true})j");
    auto galeria = componenteDef("galeria");
    ASSERT_TRUE(galeria);
    EXPECT_EQ(json(galeria->campos[1]),
              R"j({"clave":"material","nombre":"Material: imágenes o videos del proyecto, o textos (uno por línea)",)j"
              R"j("obligatorio":true,"lineas":true,"material":true,"max":6000})j");
    EXPECT_EQ(json(galeria->campos[3]),
              R"j({"clave":"tiempos","nombre":"Cuándo aparece cada uno (s)","obligatorio":false,"tiempos":true})j");
    // The whole list round-trips through its JSON form.
    std::vector<ComponenteDef> leidas;
    // Reading back must restore what the writer left out as its default value. Otherwise an
    // omitted flag or limit would make the two lists differ.
    ASSERT_TRUE(fromJson(toJson(defsComponentes()), leidas));
    EXPECT_EQ(leidas, defsComponentes());
}
