// The style engine ships as one file, estilos/motor.js, that the build joins
// from its parts in estilos/motor/ (cmake/Embed.cmake).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/embedded.h"
#include "base/files.h"
#include "base/strings.h"

using namespace studio;

namespace {

// The parts' bytes one after another, in name order.
std::string juntarPartes() {
    std::string dir = std::string(TOLVANE_SOURCE_DIR) + "/estilos/motor";
    auto entries = readDir(dir);
    EXPECT_TRUE(entries) << dir;
    std::vector<std::string> nombres;
    for (const auto& e : entries.value_or(std::vector<DirEntry>{}))
        if (!e.dir && hasSuffix(e.name, ".js")) nombres.push_back(e.name);
    std::sort(nombres.begin(), nombres.end());
    EXPECT_GE(nombres.size(), 9u);
    std::string out;
    for (const auto& n : nombres) {
        auto parte = readFile(dir + "/" + n);
        EXPECT_TRUE(parte) << n;
        out += parte.value_or("");
    }
    return out;
}

}  // namespace

TEST(MotorEstilos, ShipsTheJoinOfItsParts) {
    auto motor = embeddedFile("estilos/motor.js");
    ASSERT_TRUE(motor);
    EXPECT_TRUE(*motor == juntarPartes());
    // The bytes layer folders carry and style fingerprints take in: a change
    // to the engine, or to how its parts are joined, changes this on purpose.
    EXPECT_EQ(sha256Hex(*motor), "3015478c7b80de042adecb019a2bcb866950f21266327ae6fc7fa40b9ce6dc7a");
    // The parts are sources, never served or copied into a layer folder.
    EXPECT_TRUE(embeddedList("estilos/motor/").empty());
}
