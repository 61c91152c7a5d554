/*
 * Builds the App on throwaway folders and checks which work folder it takes, what it lays out
 * there and whether settings reach the disk. The fixture names one work folder in the environment
 * and store() puts another in the settings, so the folder that appears shows which source won. The
 * owner word, "cli" or "gui", decides between them.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/files.h"

using namespace studio;

namespace {

struct AppTest : ::testing::Test {
    // Has to stay declared before the paths below, whose initialisers read it. The random suffix
    // keeps simultaneous runs apart.
    std::string dir = (std::filesystem::temp_directory_path() / ("tolvane-apptest-" + randHex(6))).string();
    std::string home = dir + "/datos", settingsWS = dir + "/desde-ajustes", envWS = dir + "/desde-entorno";

    void SetUp() override {
        ::setenv("BRENK_HOME", home.c_str(), 1);
        ::setenv("BRENK_WORKSPACE", envWS.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Call it after SetUp, which points the data folder at home. The change to the settings stays
    // in memory until the app saves it, so config.json can serve as proof of a save.
    std::shared_ptr<Store> store() {
        auto s = OpenStore(AppDataDir());
        EXPECT_TRUE(s) << (s ? "" : s.error().text());
        (*s)->UpdateConfig([&](Config& c) { c.Workspace = settingsWS; });
        return *s;
    }
};

}  // namespace

TEST_F(AppTest, ConsoleToolTakesTheWorkFolderFromTheEnvironmentAndSavesNothing) {
    auto app = NewAppWithStore(store(), "cli");
    ASSERT_TRUE(app) << app.error().text();
    EXPECT_EQ((*app)->Owner, "cli");
    EXPECT_EQ((*app)->WS.Root, envWS);
    EXPECT_TRUE(dirExists(envWS + "/.brenk/proyectos"));
    EXPECT_TRUE(dirExists(envWS + "/Editados"));
    EXPECT_FALSE(dirExists(settingsWS));
    EXPECT_FALSE(fileExists(home + "/config.json"));
    ASSERT_NE((*app)->Projects, nullptr);
    // Compares addresses: Projects must work on this very app's Core, not on a copy.
    EXPECT_EQ(&(*app)->Projects->core(), static_cast<Core*>(app->get()));
}

TEST_F(AppTest, DesktopProgramIgnoresTheVariableAndSavesTheSettings) {
    auto app = NewAppWithStore(store(), "gui");
    ASSERT_TRUE(app) << app.error().text();
    EXPECT_EQ((*app)->WS.Root, settingsWS);
    EXPECT_TRUE(dirExists(settingsWS + "/.brenk/papelera"));
    EXPECT_FALSE(dirExists(envWS));
    EXPECT_TRUE(fileExists(home + "/config.json"));
}

TEST_F(AppTest, RevStartsAtOneAndBumpAddsOne) {
    auto app = NewAppWithStore(store(), "cli");
    ASSERT_TRUE(app);
    EXPECT_EQ((*app)->Rev(), 1);
    (*app)->Bump();
    (*app)->Bump();
    EXPECT_EQ((*app)->Rev(), 3);
}

TEST_F(AppTest, AWorkFolderThatCannotBeLaidOutFails) {
    // Nothing has created the parent folder yet. A plain file then takes the work folder's place,
    // so no folder can be made beneath it.
    ASSERT_TRUE(mkdirAll(dir, 0755));
    ASSERT_TRUE(writeFile(envWS, "no es una carpeta"));
    auto app = NewAppWithStore(store(), "cli");
    ASSERT_FALSE(app);
    EXPECT_FALSE(app.error().text().empty());
}
