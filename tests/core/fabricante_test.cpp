// The maker's values: empty in this build, replaced whole by a test's file.
#include <gtest/gtest.h>

#include "base/files.h"
#include "core/fabricante.h"
#include "support/tempdir.h"

namespace studio {
namespace {

TEST(Fabricante, EmptyInThisBuild) {
    EXPECT_EQ(encodeValue(fabricanteDeLaCompilacion()).value(),
              R"({"cuenta":"","versiones":"","descargas":"","feedback":"","breb":"","titular":"","paypal":"","proyecto":"","sitio":""})");
    EXPECT_EQ(leerFabricante("").cuenta, "");
}

TEST(Fabricante, ATestsFileReplacesTheValuesWhole) {
    TempDir tmp;
    std::string path = tmp.join("fabricante.json");
    ASSERT_TRUE(writeFile(path, R"({"cuenta":"http://127.0.0.1:4100","sitio":"https://maker.example","otra":1})"));
    auto f = leerFabricante(path);
    EXPECT_EQ(f.cuenta, "http://127.0.0.1:4100");
    EXPECT_EQ(f.sitio, "https://maker.example");
    EXPECT_EQ(f.versiones, "");
    // A file that is missing or broken leaves the build's values.
    ASSERT_TRUE(writeFile(path, R"({"cuenta":)"));
    EXPECT_EQ(leerFabricante(path).cuenta, "");
    EXPECT_EQ(leerFabricante(tmp.join("no-esta.json")).cuenta, "");
}

}  // namespace
}  // namespace studio
