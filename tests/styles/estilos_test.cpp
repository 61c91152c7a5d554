#include "styles/estilos.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/files.h"
#include "support/tempapp.h"

using namespace studio;

TEST(Estilos, Slugs) {
    for (std::string s : std::vector<std::string>{"a", "brenk", "mi-estilo-2", "0x", std::string(48, 'a')})
        EXPECT_TRUE(slugEstiloValido(s)) << s;
    for (std::string s :
         std::vector<std::string>{"", "-a", "Mayus", "con espacio", "a_b", "../x", "á", std::string(49, 'a')})
        EXPECT_FALSE(slugEstiloValido(s)) << s;
}

TEST(Estilos, OpensTheUserStyles) {
    studio::testing::TempApp app;
    Estilos est(*app);
    EXPECT_EQ(est.misRoot(), app->WS.Folder("claude") + "/estilos");
    std::string dir = est.misRoot() + "/propio";
    ASSERT_TRUE(mkdirAll(dir + "/fuentes"));
    ASSERT_TRUE(writeFile(dir + "/estilo.json", R"({"slug":"propio"})"));
    ASSERT_TRUE(writeFile(dir + "/fuentes/a.txt", "letra"));
    ASSERT_TRUE(mkdirAll(est.misRoot() + "/vacio"));

    auto fs = est.fsDe("propio");
    ASSERT_TRUE(fs) << fs.error().text();
    EXPECT_EQ(fs->origen(), "mio");
    EXPECT_EQ(*fs->leer("estilo.json"), R"({"slug":"propio"})");
    EXPECT_EQ(*fs->leer("fuentes/a.txt"), "letra");
    EXPECT_FALSE(fs->leer("../propio/estilo.json"));
    EXPECT_FALSE(fs->leer("/etc/passwd"));

    auto missing = est.fsDe("vacio");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "no existe el estilo «vacio» (míralos con «brenk estilos»)");
    auto bad = est.fsDe("Mal \"slug\"");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "estilo inválido: \"Mal \\\"slug\\\"\"");
    EXPECT_FALSE(est.fsDe("../propio"));
}
