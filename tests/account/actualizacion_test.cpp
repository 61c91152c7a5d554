// Version numbers of the version notice: the pattern, the parts and the order.
#include <gtest/gtest.h>

#include "account/actualizacion.h"

using namespace studio;

TEST(Versiones, PartsAndOrder) {
    struct Caso {
        std::string a, b;
        int orden;
    };
    const std::vector<Caso> casos{
        {"6.10.0", "6.2.0", 1}, {"6.2.0", "6.2.0", 0}, {"6.2.0", "6.2.1", -1}, {"7.0.0", "6.99.99", 1},
        {"0006.2.0", "6.2.0", 0}, {"6.2", "6.2.0", -1}, {"v6.3.0", "6.2.0", -1}, {"9999.9999.9999", "1.0.0", 1},
    };
    for (const auto& k : casos) EXPECT_EQ(compararVersion(k.a, k.b), k.orden) << k.a << " " << k.b;
    EXPECT_EQ(partesVersion("6.10.3"), (std::array<int, 3>{6, 10, 3}));
    for (const char* mala : {"6.2", "v6.3.0", "6.3.0 ", " 6.3.0", "6.3.0.1", "12345.0.0", "6..0", "6.3.x", "", "6.3.0\n", "٦.3.0"}) {
        EXPECT_FALSE(versionValida(mala)) << mala;
        EXPECT_EQ(partesVersion(mala), (std::array<int, 3>{0, 0, 0})) << mala;
    }
    EXPECT_TRUE(versionValida("0.0.0"));
}
