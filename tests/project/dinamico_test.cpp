// The grouping of spoken words for dynamic subtitles: phrases, the cut into
// groups, impact words, forms, the top stretches and cascade lines.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "base/utf8.h"
#include "project/dinamico.h"

using namespace studio;

namespace {

// Words of one text, 0.3 s each with no pause, from t.
std::vector<Word> habla(const std::string& texto, double t = 0, double paso = 0.3) {
    std::vector<Word> out;
    for (const std::string& w : fields(texto)) {
        out.push_back({t, t + paso - 0.02, w});
        t += paso;
    }
    return out;
}

std::vector<Word> mas(std::vector<Word> a, const std::vector<Word>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The groups as "w w|w w", impact words in capitals.
std::string cortes(const std::vector<grupoDin>& gs) {
    std::string s;
    for (const grupoDin& g : gs) {
        if (!s.empty()) s += "|";
        for (size_t i = 0; i < g.P.size(); i++) {
            if (i) s += " ";
            s += int(i) == g.Impacto ? toUpper(g.P[i].W) : g.P[i].W;
        }
    }
    return s;
}

std::vector<std::string> formas(const std::vector<grupoDin>& gs) {
    std::vector<std::string> out;
    for (const grupoDin& g : gs) out.push_back(g.Entrega);
    return out;
}

opcionesDin con(const Json& j) { return opcionesDinamico(j); }

}  // namespace

TEST(Dinamico, Cuts) {
    opcionesDin o;
    // Four words cut 2 + 2 rather than 3 + 1 or 1 + 3; a group does not end on "de".
    EXPECT_EQ(cortes(agruparDinamico(habla("gatos grises comen pescado"), 0, 60, o)), "gatos GRISES|comen PESCADO");
    EXPECT_EQ(cortes(agruparDinamico(habla("casa de piedra grande"), 0, 60, o)), "casa de PIEDRA|GRANDE");
    o.porGrupo = 2;
    EXPECT_EQ(cortes(agruparDinamico(habla("casa de piedra"), 0, 60, o)), "CASA|de PIEDRA");
    EXPECT_EQ(cortes(agruparDinamico(habla("casa de. piedra"), 0, 60, o)), "CASA de.|PIEDRA");
    o.porGrupo = 3;
    // A pause, a closing mark and 3.5 s of speech each end a phrase.
    auto gs = agruparDinamico(mas(habla("uno dos", 0), habla("tres cuatro", 1.5)), 0, 60, o);
    EXPECT_EQ(gs.size(), 2u);
    EXPECT_EQ(gs[1].Frase, 1);
    gs = agruparDinamico(habla("¡hola! mundo"), 0, 60, o);
    EXPECT_EQ(gs.size(), 2u);
    EXPECT_EQ(gs[0].P[0].W, "¡hola!");
    EXPECT_EQ(agruparDinamico(habla("a b c d e f g h i j k l m n", 0, 0.3), 0, 60, o).back().Frase, 1);

    // Equal weights: the later word; a listed word wins and makes the group strong.
    EXPECT_EQ(cortes(agruparDinamico(habla("sol mar"), 0, 60, o)), "sol MAR");
    o.impactos = {"el"};
    gs = agruparDinamico(habla("el extraordinario"), 0, 60, o);
    EXPECT_EQ(cortes(gs), "EL extraordinario");
    EXPECT_TRUE(gs[0].Fuerte);
    o.impactos.clear();
    EXPECT_EQ(agruparDinamico(habla("tengo 25 años"), 0, 60, o)[0].Impacto, 1);

    // Times are seconds from the layer's start, within the layer.
    gs = agruparDinamico({{0.8, 1.4, "antes"}, {1.5, 2.6, "después"}}, 1, 2.2, o);
    ASSERT_EQ(gs.size(), 1u);
    EXPECT_EQ(gs[0].P[0].T0, 0);
    EXPECT_EQ(gs[0].P[1].T1, 1.2);
    EXPECT_EQ(gs[0].T1, 1.2);
    EXPECT_TRUE(agruparDinamico({{0, 0.5, "  "}}, 0, 10, o).empty());
    // A group goes 0.02 s before the next one comes, and stays at least 0.35 s.
    gs = agruparDinamico({{0, 0.1, "sí."}, {0.3, 0.6, "no."}}, 0, 10, o);
    EXPECT_EQ(gs[0].T1, 0.35);
    gs = agruparDinamico({{0, 0.4, "sí."}, {0.5, 0.8, "no."}}, 0, 10, o);
    EXPECT_EQ(gs[0].T1, 0.48);
}

TEST(Dinamico, Options) {
    for (const char* pg : {"5", "0", "tres", " 9 "}) EXPECT_EQ(con({{"porGrupo", pg}}).porGrupo, 3) << pg;
    EXPECT_EQ(con({{"porGrupo", " 2 "}}).porGrupo, 2);
    EXPECT_EQ(con({{"porGrupo", 2}}).porGrupo, 3);
    EXPECT_EQ(con({{"entrega", "Variada"}}).entrega, "variada");
    EXPECT_EQ(con({{"entrega", "detras"}}).entrega, "detras");
    EXPECT_EQ(con({{"impactos", "¡Increíble!\n\n Ya "}}).impactos, (std::set<std::string>{"increible", "ya"}));
    EXPECT_TRUE(con({{"sin", "abajo"}}).sin.empty());
    EXPECT_EQ(con({{"arriba", "0 a 3"}}).arriba, (std::vector<TramoDin>{{0, 3}}));
    EXPECT_EQ(clavePalabra("  ¡Increíble!  "), "increible");
    EXPECT_EQ(pesoImpacto("¡Ya!"), 2 - 8 + 2);
    EXPECT_EQ(pesoImpacto("..."), -10);
    EXPECT_TRUE(terminaFrase("fin.»)"));
    EXPECT_FALSE(terminaFrase("»"));
    EXPECT_GE(hash01(3), 0);
    EXPECT_LT(hash01(3), 1);
}

TEST(Dinamico, Forms) {
    opcionesDin o;
    std::vector<Word> ws;
    for (int f = 0; f < 8; f++) ws = mas(ws, habla("palabras largas mucho tiempo juntas ahora.", f * 3.0));
    auto gs = agruparDinamico(ws, 0, 60, o);
    EXPECT_EQ(gs[0].Entrega, "apilado");
    // Every phrase but the first is counted: counts 0, 2, 3, 5… are cascades.
    std::vector<std::string> porFrase;
    for (const grupoDin& g : gs) {
        if (g.Frase >= int(porFrase.size())) porFrase.push_back(g.Entrega);
    }
    EXPECT_EQ(porFrase[1], "cascada");
    EXPECT_NE(porFrase[2], "cascada");
    EXPECT_EQ(porFrase[3], "cascada");
    o.sin = {"apilado", "cascada"};
    for (const std::string& f : formas(agruparDinamico(ws, 0, 60, o))) {
        EXPECT_NE(f, "cascada");
        EXPECT_NE(f, "apilado");
    }
    o = {};
    o.entrega = "detras";
    for (const std::string& f : formas(agruparDinamico(ws, 0, 60, o))) EXPECT_EQ(f, "detras");

    // The top stretches: groups that start in them go up, plain below.
    o = {};
    o.arriba = *tramosDinamico("0-4.5, 41-46");
    gs = agruparDinamico(ws, 0, 60, o);
    for (const grupoDin& g : gs) {
        bool arriba = g.T0 < 4.5;
        EXPECT_EQ(g.Zona, arriba ? "arriba" : "") << g.T0;
        if (arriba && g.Entrega != "cascada") EXPECT_EQ(g.Entrega, "abajo");
    }

    // A cascade phrase of six groups: lines 0, 1, 2, 3, 0, 1.
    o = {};
    o.porGrupo = 1;
    std::vector<Word> seis = mas(habla("hola amigos"), habla("uno dos tres cuatro cinco seis", 2));
    gs = agruparDinamico(seis, 0, 60, o);
    std::vector<int> lineas;
    for (const grupoDin& g : gs) {
        if (g.Frase == 1) {
            EXPECT_EQ(g.Entrega, "cascada");
            lineas.push_back(g.Linea);
        }
    }
    EXPECT_EQ(lineas, (std::vector<int>{0, 1, 2, 3, 0, 1}));
    EXPECT_EQ(marshal(gs[0]).value(), R"({"t0":0,"t1":0.35,"p":[{"w":"hola","t0":0,"t1":0.28}],"i":0,"e":"abajo","fr":0})");
}
