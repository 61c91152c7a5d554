/*
 * Exercises the settings store against real files in a sandboxed home: defaults, older keys,
 * editions, API keys, reference maps, concurrent saves and the takeover of earlier folders. The
 * usual path is to write JSON into the data folder, open a Store, change it through its setters or
 * update callbacks, Save, and read the files back. Save merges with what is on disk, so two stores
 * open on one folder can stand in for two programs. Environment variables choose the folders and
 * are therefore set before the store that depends on them is opened.
 */
#include "core/config.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "base/files.h"
#include "core/jsonfile.h"
#include "core/secrets.h"
#include "base/edition.h"
#include "core/workspace.h"
#include "platform/userdirs.h"
#include "support/sandbox.h"
#include "support/tempdir.h"

using namespace studio;
namespace fs = std::filesystem;

namespace {

// googletest builds a new fixture for each test, so none sees another's files. box comes before
// data because data is a path inside it.
struct StoreTest : ::testing::Test {
    studio::testing::Sandbox box;
    std::string data = box.sub("datos");
    void SetUp() override {
        box.setEnv("BRENK_HOME", data);
        ASSERT_TRUE(mkdirAll(data, 0700));
    }
    // The final true tells the store that its folder was set through BRENK_HOME, which turns off
    // the takeover of earlier settings. EXPECT is used because ASSERT needs a function returning
    // void; a failed opening gives nullptr, which callers dereference.
    std::shared_ptr<Store> open(std::string_view edition = "") {
        auto s = openStoreFor(data, *findEdition(edition), true);
        EXPECT_TRUE(s) << s.error().text();
        return s ? *s : nullptr;
    }
    // Both results are dereferenced, so the file must exist and hold valid JSON.
    Json file(const std::string& name) { return *parseJson(*readFile(data + "/" + name)); }
};

}  // namespace

TEST_F(StoreTest, AFreshDataFolderGetsTheDefaults) {
    auto s = *OpenStore(data);
    Config c = s->Config();
    EXPECT_EQ(c.SandModel, "magi-2");
    EXPECT_EQ(c.SandPrice, 0.08);
    EXPECT_TRUE(c.AutoDownload);
    EXPECT_EQ(c.ClaudePermission, "auto");
    EXPECT_EQ(c.ExplainerLib, *executableDir() + "/ExplainerVideo");
    EXPECT_EQ(c.Workspace, DefaultWorkspace());
    EXPECT_FALSE(fileExists(data + "/config.json"));  // opening writes nothing
    // The refs folder is the exception: opening creates it, with access for its owner only.
    EXPECT_EQ(modeOf(data + "/refs"), 0700);

    EXPECT_TRUE(s->Save());
    std::string text = *readFile(data + "/config.json");
    // Comparing the whole text pins the key order, the two-space indent and the missing final
    // newline. It also shows that empty settings, such as the language and the stored keys, are
    // left out, while unset times are written as year 1.
    EXPECT_EQ(text, "{\n  \"workspace\": " + jsonQuote(c.Workspace) +
                        ",\n  \"sandModel\": \"magi-2\",\n  \"sandPricePerSecond\": 0.08,\n"
                        "  \"autoDownload\": true,\n  \"explainerLib\": " +
                        jsonQuote(c.ExplainerLib) +
                        ",\n  \"claudePermission\": \"auto\",\n"
                        "  \"apoyo\": {\n    \"ultimaVez\": \"0001-01-01T00:00:00Z\",\n"
                        "    \"silencioHasta\": \"0001-01-01T00:00:00Z\"\n  },\n"
                        "  \"avisoVersion\": {\n    \"hasta\": \"0001-01-01T00:00:00Z\"\n  }\n}");
    EXPECT_EQ(modeOf(data + "/config.json"), 0600);
    // Empty maps are saved as an empty object, not as null.
    EXPECT_EQ(*readFile(data + "/assets.json"), "{}");
    EXPECT_EQ(*readFile(data + "/refs.json"), "{}");
}

TEST_F(StoreTest, OlderKeysAreMovedAndNeverWrittenAgain) {
    // A real encrypted value, so that SandKey() can decrypt it after the move to the new field.
    std::string enc = *encryptKey("clave-sand");
    ASSERT_TRUE(
        writeFile(data + "/config.json", R"({"apiKeyEnc": ")" + enc + R"(", "model": "magi-1", "pricePerSecond": 0.1,
                              "outputDir": "/viejo", "legacyLib": "/lib"})"));
    auto s = open();
    Config c = s->Config();
    EXPECT_EQ(c.SandKeyEnc, enc);
    EXPECT_EQ(c.SandModel, "magi-1");
    EXPECT_EQ(c.SandPrice, 0.1);
    EXPECT_EQ(s->SandKey(), "clave-sand");
    // The old fields are emptied once their values have moved, which is what keeps them out of the
    // next save.
    EXPECT_TRUE(c.APIKeyEnc.empty() && c.Model.empty() && c.PricePerSecond == 0);
    EXPECT_TRUE(s->Save());
    Json j = file("config.json");
    for (const char* gone : {"apiKeyEnc", "model", "pricePerSecond"}) EXPECT_FALSE(j.contains(gone)) << gone;
    EXPECT_EQ(j["sandKeyEnc"], enc);
    // These two keys have no newer name here, so they must survive the save unchanged.
    EXPECT_EQ(j["outputDir"], "/viejo");
    EXPECT_EQ(j["legacyLib"], "/lib");
}

// An empty or unusable value falls back first to the older key, then to the default. In the second
// row the price -1 is refused and pricePerSecond gives 0.2, not 0.08. In the third, a model made
// of spaces counts as empty and the result is magi-2. In the fourth, sandModel is filled, so the
// older model is ignored.
TEST_F(StoreTest, DefaultsFillOnlyWhatIsEmpty) {
    struct Case {
        std::string json;
        bool autoDownload;
        std::string permission;
        double price;
        std::string model;
    } cases[] = {
        {R"({"autoDownload": false, "claudePermission": ""})", false, "auto", 0.08, "magi-2"},
        {R"({"claudePermission": "bypassPermissions", "sandPricePerSecond": -1, "pricePerSecond": 0.2})", true,
         "bypassPermissions", 0.2, "magi-2"},
        {R"({"sandPricePerSecond": 0.5, "sandModel": "", "model": "   "})", true, "auto", 0.5, "magi-2"},
        {R"({"sandModel": "magi-3", "model": "viejo"})", true, "auto", 0.08, "magi-3"},
        {R"({"autoDownload": "sí", "sandModel": "m"})", true, "auto", 0.08, "m"},  // wrong type keeps the rest
        {"{roto", true, "auto", 0.08, "magi-2"},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(writeFile(data + "/config.json", k.json));
        // Each pass overwrites config.json and opens a new store, so no row inherits values from
        // the one before.
        Config c = open()->Config();
        EXPECT_EQ(c.AutoDownload, k.autoDownload) << k.json;
        EXPECT_EQ(c.ClaudePermission, k.permission) << k.json;
        EXPECT_EQ(c.SandPrice, k.price) << k.json;
        EXPECT_EQ(c.SandModel, k.model) << k.json;
    }
    // The broken file is replaced by the next save.
    auto s = open();
    // The last row left "{roto" on disk, so this store was opened from text that does not parse.
    // Moving that row would change what is tested here.
    EXPECT_TRUE(s->Save());
    EXPECT_TRUE(file("config.json").is_object());
}

TEST_F(StoreTest, EditionsAndTheExplainerFolder) {
    ASSERT_TRUE(writeFile(data + "/config.json", R"({"explainerLib": "/mi/motor"})"));
    EXPECT_EQ(open("")->Config().ExplainerLib, "/mi/motor");
    // Same file as above, but this edition ignores the saved folder and uses the one beside the
    // executable.
    EXPECT_EQ(open("dimensional")->Config().ExplainerLib, *executableDir() + "/ExplainerVideo");
    EXPECT_EQ(open("ravidor")->Config().Workspace, *executableDir() + "/Taller");

    // BRENK_HOME is still set at this point, yet these two editions keep their data beside the
    // executable.
    EXPECT_EQ(appDataDirFor(*findEdition("dimensional")), *executableDir() + "/Datos");
    EXPECT_EQ(appDataDirFor(*findEdition("ravidor")), *executableDir() + "/Datos");
    EXPECT_EQ(appDataDirFor(kDefaultEdition), data);  // BRENK_HOME unchanged, no suffix
    EXPECT_EQ(appDataDirFor(*findEdition("piloto")), data);
    // Set but empty counts as not set, so the folder now comes from the user's configuration
    // directory, with a separate name for the pilot.
    box.setEnv("BRENK_HOME", "");
    EXPECT_EQ(appDataDirFor(kDefaultEdition), box.configHome() + "/Dravik");
    EXPECT_EQ(appDataDirFor(*findEdition("piloto")), box.configHome() + "/Dravik Piloto");
    // Without XDG_CONFIG_HOME the XDG default applies, which is .config under the home folder.
    box.setEnv("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(appDataDirFor(kDefaultEdition), box.home() + "/.config/Dravik");
}

TEST_F(StoreTest, KeysFromTheEnvironmentStayInMemory) {
    box.setEnv("GEMINI_API_KEY", "clave-del-entorno");
    auto s = open();
    EXPECT_EQ(s->GoogleKey(), "clave-del-entorno");
    EXPECT_TRUE(s->Save());
    // The key is usable while the program runs, but a save must not copy it from the environment
    // into the file.
    EXPECT_FALSE(file("config.json").contains("googleKeyEnc"));

    // Spaces around a pasted key are trimmed before it is encrypted.
    ASSERT_TRUE(s->SetGoogleKey("  guardada  "));
    EXPECT_EQ(s->GoogleKey(), "guardada");
    EXPECT_EQ(decryptKey(s->Config().GoogleKeyEnc), "guardada");
    EXPECT_TRUE(s->Save());
    EXPECT_EQ(open()->GoogleKey(), "guardada");  // the stored key wins at the next start

    ASSERT_TRUE(s->SetSandKey("abc"));
    // A key of spaces alone trims to nothing, and that removes the stored one.
    ASSERT_TRUE(s->SetSandKey("   "));
    EXPECT_EQ(s->SandKey(), "");
    EXPECT_EQ(s->Config().SandKeyEnc, "");

    // A key stored under another user's master key counts as none.
    ASSERT_TRUE(s->SetORKey("mia"));
    EXPECT_TRUE(s->Save());
    // Only the user's data directory changes. config.json is the same file and still holds the
    // encrypted key, so the empty result means it could not be decrypted.
    box.setEnv("XDG_DATA_HOME", box.sub("otro"));
    EXPECT_EQ(open()->ORKey(), "");
}

TEST_F(StoreTest, ReferencesAndAssets) {
    auto s = open();
    s->UpdateMaps([](AssetMap& assets, RefMap& refs) {
        refs["0123456789abcdef0123456789abcdef"] =
            RefFile{"0123456789abcdef0123456789abcdef", "gato", "image", ".png", 1234, 0};
        assets["0123456789abcdef0123456789abcdef"] = "asset-1";
    });
    // The path is put together as the refs folder, the id and the extension recorded in the entry.
    auto [path, ref, ok] = s->RefPath("0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(ok);
    EXPECT_EQ(path, data + "/refs/0123456789abcdef0123456789abcdef.png");
    EXPECT_EQ(ref.Name, "gato");
    // An unknown id gives false and an empty path, not the path of a file that does not exist.
    auto [p2, r2, ok2] = s->RefPath("nada");
    EXPECT_FALSE(ok2);
    EXPECT_EQ(p2, "");
    EXPECT_TRUE(s->Save());
    // The last member of RefFile was 0 and has no key in the text: a zero there is omitted.
    EXPECT_EQ(*readFile(data + "/refs.json"),
              "{\n  \"0123456789abcdef0123456789abcdef\": {\n    \"sha\": \"0123456789abcdef0123456789abcdef\",\n"
              "    \"name\": \"gato\",\n    \"kind\": \"image\",\n    \"ext\": \".png\",\n    \"size\": 1234\n  }\n}");
    auto again = open();
    EXPECT_EQ(again->Assets().at("0123456789abcdef0123456789abcdef"), "asset-1");
    // A file holding null is valid JSON but no object; it must load as an empty map.
    ASSERT_TRUE(writeFile(data + "/assets.json", "null"));
    EXPECT_TRUE(open()->Assets().empty());
}

// The desktop program's save at shutdown must not wipe what the console tool
// saved meanwhile, and the other way round.
TEST_F(StoreTest, SaveKeepsWhatTheOtherProgramSaved) {
    // Both stores are opened before either saves, so each holds its own view of the folder. A save
    // has to write what its own store changed and take the rest from disk. Below, cli saves the
    // language pt, then gui changes only the model; the file must end with both magi-9 and pt.
    auto gui = open();
    auto cli = open();
    EXPECT_TRUE(gui->Save());

    ASSERT_TRUE(cli->SetGoogleKey("de-la-consola"));
    cli->UpdateConfig([](Config& c) { c.Idioma = "pt"; });
    cli->UpdateMaps([](AssetMap& assets, RefMap& refs) {
        refs["r-cli"] = RefFile{"r-cli", "consola", "video", ".mp4", 10, 2.5};
        assets["r-cli"] = "a-cli";
    });
    EXPECT_TRUE(cli->Save());

    gui->UpdateConfig([](Config& c) { c.SandModel = "magi-9"; });
    gui->UpdateMaps([](AssetMap& assets, RefMap&) { assets["r-gui"] = "a-gui"; });
    EXPECT_TRUE(gui->Save());

    Json cfg = file("config.json");
    EXPECT_EQ(cfg["sandModel"], "magi-9");
    EXPECT_EQ(cfg["idioma"], "pt");
    EXPECT_TRUE(cfg.contains("googleKeyEnc"));
    // One entry from each store: the maps are merged entry by entry, not replaced whole.
    EXPECT_EQ(file("assets.json"), (Json{{"r-cli", "a-cli"}, {"r-gui", "a-gui"}}));
    EXPECT_TRUE(file("refs.json").contains("r-cli"));
    // The saving program now sees what it kept, keys included.
    EXPECT_EQ(gui->GoogleKey(), "de-la-consola");
    EXPECT_EQ(gui->Config().Idioma, "pt");

    // A removal by the other program stays removed; a value both changed goes
    // to the last one that saved it.
    cli->UpdateMaps([](AssetMap& assets, RefMap&) { assets.erase("r-cli"); });
    cli->UpdateConfig([](Config& c) { c.Idioma = "en"; });
    EXPECT_TRUE(cli->Save());
    // Both now differ from the pt they shared: cli saved en, gui saves es afterwards, and es
    // stays.
    gui->UpdateConfig([](Config& c) { c.Idioma = "es"; });
    EXPECT_TRUE(gui->Save());
    EXPECT_EQ(file("assets.json"), (Json{{"r-gui", "a-gui"}}));
    EXPECT_EQ(file("config.json")["idioma"], "es");
    EXPECT_TRUE(cli->Save());
    EXPECT_EQ(file("config.json")["idioma"], "es");  // nothing new in cli: it takes gui's value
    EXPECT_EQ(cli->Config().Idioma, "es");
}

TEST_F(StoreTest, TwoProcessesSavingTogetherLoseNothing) {
    auto s = open();
    EXPECT_TRUE(s->Save());
    std::vector<pid_t> kids;
    for (int w = 0; w < 2; w++) {
        // Real processes are needed because a lock held within one process would not show that
        // saves are kept apart between two.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each child opens its own store after the fork and does not use the parent's copy.
            auto mine = openStoreFor(data, kDefaultEdition, true);
            if (!mine) _exit(2);
            for (int i = 0; i < 25; i++) {
                // The keys run from w0-0 to w1-24 and never collide, so 2 x 25 saves must leave 50
                // entries. If one save could slip between another's read and write, some would be
                // lost.
                std::string key = "w" + std::to_string(w) + "-" + std::to_string(i);
                (*mine)->UpdateMaps([&](AssetMap& assets, RefMap&) { assets[key] = "x"; });
                EXPECT_TRUE((*mine)->Save());
            }
            // _exit skips the destructors and exit handlers inherited from the parent, so the
            // child does not tear down the shared sandbox.
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t k : kids) {
        int st = 0;
        // Both children must have ended before the entries are counted.
        ASSERT_EQ(::waitpid(k, &st, 0), k);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    EXPECT_EQ(file("assets.json").size(), 50u);
}

TEST_F(StoreTest, AFailedSaveKeepsThePreviousFilesAndTheChange) {
    auto s = open();
    EXPECT_TRUE(s->Save());
    std::string before = *readFile(data + "/config.json");
    s->UpdateConfig([](Config& c) { c.Idioma = "en"; });
    // A full disk, as far as this process can tell: every file write past 16 bytes fails.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Passing the file size limit raises SIGXFSZ, which kills the process by default. With the
    // signal ignored, the write returns an error that Save can report.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard one stays as it was, so the process may raise the
    // limit again without privileges.
    struct rlimit tiny = old;
    tiny.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    EXPECT_FALSE(s->Save());
    // The limit covers the whole process, so it is lifted before anything else has to write a
    // file.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(*readFile(data + "/config.json"), before);
    // Counts the entries directly inside the data folder; a temporary file left behind would make
    // six.
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 5);  // no temporary left
    EXPECT_TRUE(s->Save());  // the change still counts as this process's own and reaches the disk now
    EXPECT_EQ(file("config.json")["idioma"], "en");
}

TEST(StoreTakeOver, AnEarlierProductsSettingsAreCopiedOnce) {
    studio::testing::Sandbox box;
    std::string pellor = box.configHome() + "/Pellor";
    ASSERT_TRUE(mkdirAll(pellor + "/refs"));
    ASSERT_TRUE(writeFile(pellor + "/config.json", R"({"sandModel": "de-pellor", "idioma": "en"})"));
    ASSERT_TRUE(writeFile(pellor + "/history.json", "[]"));
    ASSERT_TRUE(writeFile(pellor + "/refs/abc.png", "png"));
    std::string data = box.configHome() + "/Dravik";

    // With BRENK_HOME set nothing is taken over.
    auto skipped = *openStoreFor(data, kDefaultEdition, true);
    // This store is never saved, so no config.json appears in the data folder. If one did, the
    // takeover below would not happen.
    EXPECT_EQ(skipped->Config().SandModel, "magi-2");
    EXPECT_FALSE(fileExists(data + "/history.json"));

    auto s = *openStoreFor(data, kDefaultEdition, false);
    EXPECT_EQ(s->Config().SandModel, "de-pellor");
    EXPECT_EQ(*readFile(data + "/refs/abc.png"), "png");
    // The copies get mode 0600 whatever mode the source files had.
    EXPECT_EQ(modeOf(data + "/history.json"), 0600);
    EXPECT_EQ(modeOf(data + "/refs/abc.png"), 0600);
    EXPECT_TRUE(dirExists(pellor));  // left untouched

    // Once the data folder has its own config.json, the earlier one is not read again.
    ASSERT_TRUE(writeFile(pellor + "/config.json", R"({"sandModel": "otra"})"));
    // The earlier file now says "otra"; still seeing de-pellor shows that the copy in the data
    // folder is the one read.
    EXPECT_EQ((*openStoreFor(data, kDefaultEdition, false))->Config().SandModel, "de-pellor");
}

TEST(StoreTakeOver, ThePilotStartsFromTheDefaultEditionsSettings) {
    studio::testing::Sandbox box;
    std::string official = box.configHome() + "/Dravik";
    ASSERT_TRUE(mkdirAll(official));
    ASSERT_TRUE(writeFile(official + "/config.json",
                          R"({"workspace": "/trabajo", "bienvenida": "2024-05-01", "idioma": "pt",
                              "autoDownload": false})"));
    std::string pilot = box.configHome() + "/Dravik Piloto";
    auto s = *openStoreFor(pilot, *findEdition("piloto"), false);
    Config c = s->Config();
    EXPECT_EQ(c.Idioma, "pt");
    EXPECT_FALSE(c.AutoDownload);
    // The welcome date and the work folder belong to the installation they came from, so the pilot
    // starts with its own while keeping the language and the download choice.
    EXPECT_EQ(c.Bienvenida, "");
    EXPECT_EQ(c.Workspace, defaultWorkspaceFor(*findEdition("piloto")));
    // Here opening alone writes config.json, unlike opening a fresh folder with nothing to take
    // over.
    EXPECT_EQ(modeOf(pilot + "/config.json"), 0600);

    std::string other = box.configHome() + "/otro piloto";
    // The official settings are still there to copy, so the empty language comes from the final
    // true.
    EXPECT_EQ((*openStoreFor(other, *findEdition("piloto"), true))->Config().Idioma, "");  // not with BRENK_HOME
}

TEST(StoreWorkFolder, AnOlderWorkFolderIsTakenThenMoved) {
    if (!kEdition.principal) GTEST_SKIP() << "older work folders belong to the default edition";
    studio::testing::Sandbox box;
    std::string videos = box.home() + "/Videos";
    ASSERT_TRUE(mkdirAll(videos + "/Quillane/Editados"));
    ASSERT_TRUE(writeFile(videos + "/Quillane/Editados/a.mp4", "v"));
    std::string data = box.sub("datos");

    auto s = *openStoreFor(data, kDefaultEdition, true);
    // With no saved setting, an older folder that exists is preferred to the default place, so
    // earlier work stays in view.
    EXPECT_EQ(s->Config().Workspace, videos + "/Quillane");
    // The second part is a result, not an error code: it tests true when the move succeeded, and
    // carries the error otherwise.
    auto [ws, err] = s->MigrarCarpetaTrabajo();
    ASSERT_TRUE(err) << err.error().text();
    EXPECT_EQ(ws, videos + "/Tolvane");
    EXPECT_EQ(s->Config().Workspace, videos + "/Tolvane");
    EXPECT_TRUE(fileExists(videos + "/Tolvane/Editados/a.mp4"));
    // The folder is moved, not copied, so the old place must be gone.
    EXPECT_FALSE(dirExists(videos + "/Quillane"));

    // Nothing to move: a folder that is not an older one, or a default place already taken.
    auto [same, none] = s->MigrarCarpetaTrabajo();
    // Having nothing to do is a success that returns the current folder.
    EXPECT_TRUE(none);
    EXPECT_EQ(same, videos + "/Tolvane");
    // The Tolvane folder from the first move is still there, so the default place is taken. The
    // work folder must stay where it is, without merging or overwriting.
    ASSERT_TRUE(mkdirAll(videos + "/Dravik"));
    s->UpdateConfig([&](Config& c) { c.Workspace = videos + "/Dravik"; });
    auto [kept, ok] = s->MigrarCarpetaTrabajo();
    EXPECT_TRUE(ok);
    EXPECT_EQ(kept, videos + "/Dravik");
    EXPECT_TRUE(dirExists(videos + "/Dravik"));
}
