// New layer folders: a free name of their own, the starter page and its texts.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/strings.h"
#include "project/layers.h"
#include "project/projects.h"
#include "support/tempapp.h"

using namespace studio;
using studio::testing::TempApp;

TEST(NewLayerFolder, FreeNamesStarterPageAndManifest) {
    TempApp t;
    std::string root = layersRoot(*t->Projects);
    EXPECT_EQ(*NewLayerFolder(*t->Projects, "  ", 0), root + "/capa");
    EXPECT_EQ(*NewLayerFolder(*t->Projects, "", 2), root + "/capa-2");
    EXPECT_EQ(*NewLayerFolder(*t->Projects, "capa", 2), root + "/capa-3");
    std::string dir = *NewLayerFolder(*t->Projects, " Título Grande ", 2.5);
    EXPECT_EQ(dir, root + "/titulo-grande");
    EXPECT_TRUE(contains(*readFile(root + "/capa/index.html"), "|| 0.100;"));
    std::string page = *readFile(dir + "/index.html");
    EXPECT_TRUE(contains(page, "<title>Capa animada</title>"));
    EXPECT_TRUE(contains(page, "|| 2.500;"));
    EXPECT_FALSE(contains(page, "{{DUR}}"));
    EXPECT_EQ(*readFile(dir + "/content.json"), "{\n  \"titulo\": \"Título Grande\"\n}");
    auto manifest = parseJson(*readFile(dir + "/brenk.json"));
    ASSERT_TRUE(manifest);
    EXPECT_EQ((*manifest)["type"], "capa");
    EXPECT_EQ((*manifest)["title"], "Título Grande");
    EXPECT_EQ((*manifest)["editable"][0]["file"], "content.json");
    EXPECT_EQ((*manifest)["editable"][0]["kind"], "texts");
    EXPECT_EQ((*manifest)["editable"][0]["label"], "Textos de la animación");
    EXPECT_TRUE(layerDir(*t->Projects, "titulo-grande"));  // the edit operations accept it
}
