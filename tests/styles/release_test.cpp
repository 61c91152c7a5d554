// The film engine release of motor/ as the build copies it beside the
// programs (bin/ExplainerVideo), trusted through the digest and revision the
// build took from its index: no test override. Its check, its style list with
// the program's Spanish titles and posters, its direction sheets and
// documents, and its index written again from the folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/app.h"
#include "base/digest.h"
#include "base/files.h"
#include "base/strings.h"
#include "film/direccion.h"
#include "styles/explainer.h"
#include "support/tempapp.h"

using namespace studio;

namespace {

const std::string kMotor = std::string(TOLVANE_BIN_DIR) + "/ExplainerVideo";
const std::string kFuente = std::string(TOLVANE_SOURCE_DIR) + "/motor";

// The order counts: the slugs of EstilosFilm are compared with this list as a whole vector, and
// its size is the number of titles expected.
const std::vector<std::string> kEstilos = {"brenk-dimensional", "swiss-kinetic", "vox-halftone",
                                           "teded-editorial-cutout", "schooloflife-vintage-collage",
                                           "saas-spatial-tour"};

// Google Test builds a new fixture for each TEST_F, so each test has its own app, with
// ExplainerLib pointed at the copy before the body runs.
struct ConLaVersion : ::testing::Test {
    studio::testing::TempApp app;
    ConLaVersion() {
        app->Store->UpdateConfig([](Config& c) { c.ExplainerLib = kMotor; });
    }
};

TEST_F(ConLaVersion, TheCopyBesideTheProgramsIsTheReviewedOne) {
    auto index = readFile(kMotor + "/huellas.json");
    ASSERT_TRUE(index) << index.error().text();
    MotorRevisado r = motorRevisado();
    // Both values come from the same raw bytes of the index, SHA-256 for the digest and SHA-1 for
    // the revision, so changing one byte of huellas.json breaks both.
    EXPECT_EQ(r.huellas, sha256Hex(*index));
    EXPECT_EQ(r.revision, sha1Hex(*index));
    ASSERT_TRUE(verificaExplainer(kMotor)) << verificaExplainer(kMotor).error().text();
    // The copy is the folder of the repository, file for file.
    EXPECT_EQ(*readFile(kFuente + "/huellas.json"), *index);
    auto archivos = indiceExplainer(kMotor);
    ASSERT_TRUE(archivos);
    // The digests come from the copy's index and the bytes from the repository, so a listed file
    // edited in motor/ without a new index fails here by name.
    for (const auto& [rel, digest] : *archivos)
        EXPECT_EQ(sha256Hex(*readFile(kFuente + "/" + rel)), digest) << rel;

    CheckItem fila = app->Explainer->explainerCheck();
    EXPECT_EQ(fila.Status, "ok");
    EXPECT_EQ(fila.Detail, "Versión local · " + r.revision.substr(0, 7));
}

TEST_F(ConLaVersion, SixStylesWithSpanishNamesAndPosters) {
    auto film = app->Explainer->EstilosFilm();
    std::vector<std::string> slugs;
    for (const auto& s : film) slugs.push_back(s.slug);
    EXPECT_EQ(slugs, kEstilos);
    std::set<std::string> nombres;
    for (const auto& s : film) {
        EXPECT_TRUE(s.poster) << s.slug;
        auto titulo = titulosExplainer().find(s.slug);
        ASSERT_NE(titulo, titulosExplainer().end()) << s.slug;
        EXPECT_EQ(s.name, titulo->second);
        // size() counts bytes, and an accented letter takes two in UTF-8, so a title with accents
        // has room for fewer than 58 letters.
        EXPECT_LE(s.name.size(), 58u);
        nombres.insert(s.name);
        // This style is held only to the checks above: its title may equal the original, and its
        // duration and poster bytes are not looked at.
        if (s.slug == "brenk-dimensional") continue;
        EXPECT_NE(s.name, s.original) << s.slug << " shows its Spanish title";
        EXPECT_GT(s.duration, 0);
        auto poster = app->Explainer->StylePoster(s.slug);
        ASSERT_TRUE(poster) << s.slug << ": " << poster.error().text();
        // A WebP file is a RIFF container: bytes 0 to 3 say RIFF, 4 to 7 hold the size and 8 to 11
        // say WEBP.
        EXPECT_EQ(poster->substr(0, 4), "RIFF");
        EXPECT_EQ(poster->substr(8, 4), "WEBP");
    }
    // The set drops repeated names, so the sizes agree only when no two styles share a title.
    EXPECT_EQ(nombres.size(), kEstilos.size());
    // The loop found each slug in the table, so equal sizes also rule out a title left over for a
    // style that is gone.
    EXPECT_EQ(titulosExplainer().size(), kEstilos.size()) << "the table holds the release's styles";
}

TEST_F(ConLaVersion, EverySheetAndTheEightDocuments) {
    for (const auto& id : kEstilos) {
        auto ficha = app->fichaDireccion(id);
        ASSERT_TRUE(ficha) << id << ": " << ficha.error().text();
        EXPECT_FALSE(trimSpace(ficha->ficha).empty()) << id;
        // The version is the digest of the raw STYLE.md, so any edit to that file, even of white
        // space, gives the sheet a new version.
        EXPECT_EQ(ficha->version, sha256Hex(*readFile(kMotor + "/styles/" + id + "/STYLE.md")));
        EXPECT_NE(ficha->metadatos.find("\"ID\": \"" + id + "\""), std::string::npos) << id;
    }
    auto docs = app->direccionExplainer();
    ASSERT_TRUE(docs) << docs.error().text();
    EXPECT_EQ(docs->size(), 8u);
    for (const auto& [rel, texto] : *docs) EXPECT_GT(texto.size(), 400u) << rel;
}

TEST(LaVersion, ItsIndexWrittenAgainFromTheFolderIsTheCommittedOne) {
    std::string tmp = std::filesystem::temp_directory_path() / ("motor-" + randHex(6));
    std::filesystem::copy(kFuente, tmp, std::filesystem::copy_options::recursive);
    // The copied index is blanked first; otherwise a script that wrote nothing would pass with the
    // committed one still in place.
    ASSERT_TRUE(writeFile(tmp + "/huellas.json", "{}", 0644));
    std::string cmd = std::string(TOLVANE_SOURCE_DIR) + "/scripts/huellas-motor.sh '" + tmp + "'";
    int rc = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code, and WEXITSTATUS means something only
    // once WIFEXITED holds.
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << cmd;
    EXPECT_EQ(*readFile(tmp + "/huellas.json"), *readFile(kFuente + "/huellas.json"));
    // The checks after the script are EXPECTs, so the temporary folder is removed even when the
    // script fails or the index differs.
    std::filesystem::remove_all(tmp);
}

}  // namespace
