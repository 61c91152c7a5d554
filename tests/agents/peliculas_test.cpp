// The film words of the built console tool on a work folder of the test's own.
#include <gtest/gtest.h>

#include "agents/brenk.h"
#include "base/files.h"

using namespace studio;
using namespace studio::testing;

// The one film is a folder inside the workspace's claude folder: the folder's name comes back as
// its id, and its title is taken from brenk.json.
TEST(PeliculasCLI, ListsAndShowsFilms) {
    TempApp t;
    std::string dir = t->WS.Folder("claude") + "/Ejemplo-uno";
    ASSERT_TRUE(mkdirAll(dir));
    ASSERT_TRUE(writeFile(dir + "/index.html", "<html></html>"));
    ASSERT_TRUE(writeFile(dir + "/brenk.json",
                          R"({"title":"Uno","editable":[{"label":"Rótulos","file":"rotulos.json","kind":"texts"}]})"));
    ASSERT_TRUE(writeFile(dir + "/rotulos.json", R"(["a & <b>"])"));

    Salida list = brenk({"peliculas"});
    ASSERT_EQ(list.code, 0) << list.err;
    ASSERT_EQ(list.json().size(), 1u) << list.out;
    EXPECT_EQ(list.json()[0]["id"], "Ejemplo-uno");
    EXPECT_EQ(list.json()[0]["title"], "Uno");

    Salida ver = brenk({"pelicula", "ver", "Ejemplo-uno"});
    ASSERT_EQ(ver.code, 0) << ver.err;
    EXPECT_EQ(ver.json()["pelicula"]["id"], "Ejemplo-uno");
    ASSERT_EQ(ver.json()["editables"].size(), 1u);
    EXPECT_EQ(ver.json()["editables"][0]["content"][0], "a & <b>");
    EXPECT_NE(ver.out.find("a & <b>"), std::string::npos);  // the console does not escape

    // A name that starts with a dot is refused as invalid, and the refusal still reaches the
    // caller as JSON beside exit code 1.
    Salida nada = brenk({"pelicula", "ver", ".x"});
    EXPECT_EQ(nada.code, 1);
    EXPECT_EQ(nada.json()["error"], "película inválida");
}
