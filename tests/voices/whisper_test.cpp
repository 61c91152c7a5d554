// The speech recogniser's row, its lookups and its installer, against a fake
// download host on loopback serving an archive and a model the test builds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <filesystem>

#include "app/app.h"
#include "base/archivo.h"
#include "base/digest.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "support/archivos.h"
#include "support/fake_server.h"
#include "support/procs.h"
#include "support/sandbox.h"
#include "support/tempapp.h"
#include "voices/whisper.h"

using namespace studio;
using studio::testing::archiveOf;
using studio::testing::FakeResponse;
using studio::testing::FakeServer;

namespace {

// The help of a missing row with a reviewed download to offer.
const std::string kHelp =
    "Pasa la voz a subtítulos en tu PC, sin internet y sin costo. Son unos 195 MB: el programa y el modelo de voz "
    "«small», que entiende bien el español.";
// The help with nothing to download: how the recogniser is found instead.
std::string sinDescarga(const std::string& dir) {
    return "Para este equipo no hay una descarga revisada de whisper.cpp. Tolvane usa el programa whisper-cli que esté "
           "en el camino de búsqueda (PATH) y un modelo de voz ggml-*.bin (por ejemplo ggml-small-q5_1.bin, que "
           "entiende bien el español) en la carpeta " +
           dir + ".";
}

// A recogniser folder of its own and a search path holding only path.
struct Whisper {
    studio::testing::Sandbox sb;
    std::string dir = sb.sub("whisper");
    std::string path = sb.sub("path");
    Whisper() {
        EXPECT_TRUE(mkdirAll(path, 0755));
        sb.setEnv("BRENK_WHISPER_DIR", dir);
        sb.setEnv("PATH", path);
        for (const char* v : {"BRENK_WHISPER", "BRENK_WHISPER_MODEL", "BRENK_WHISPER_ZIP_URL", "BRENK_WHISPER_ZIP_SHA256",
                              "BRENK_WHISPER_MODEL_URL", "BRENK_WHISPER_MODEL_SHA256"})
            sb.setEnv(v, std::nullopt);
    }
    void file(const std::string& rel, const std::string& content = "x") {
        std::string p = dir + "/" + rel;
        EXPECT_TRUE(mkdirAll(pathDir(p), 0755));
        EXPECT_TRUE(writeFile(p, content, 0755));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
            out.push_back(std::filesystem::relative(e.path(), dir).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

using Row = std::pair<std::string, std::string>;

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

Row row(const CheckItem& it) { return {it.Status, it.Detail}; }

}  // namespace

TEST(Whisper, TheRowByWhatIsThere) {
    Whisper w;
    CheckItem none = whisperCheck(Context::background());
    EXPECT_EQ(none.Key, "whisper");
    EXPECT_EQ(none.Name, "whisper.cpp (subtítulos automáticos)");
    EXPECT_EQ(row(none), Row("missing", "No está instalado."));
    EXPECT_EQ(none.Help, sinDescarga(w.dir));
    EXPECT_FALSE(whisperInstalable());
    // With both pieces named to download, the row tells what the download brings.
    w.sb.setEnv("BRENK_WHISPER_ZIP_URL", "https://w.example/w.zip");
    w.sb.setEnv("BRENK_WHISPER_ZIP_SHA256", std::string(64, 'a'));
    EXPECT_FALSE(whisperInstalable());
    w.sb.setEnv("BRENK_WHISPER_MODEL_URL", "https://w.example/m.bin");
    w.sb.setEnv("BRENK_WHISPER_MODEL_SHA256", std::string(64, 'b'));
    EXPECT_TRUE(whisperInstalable());
    EXPECT_EQ(whisperCheck(Context::background()).Help, kHelp);
    for (const char* v : {"BRENK_WHISPER_ZIP_URL", "BRENK_WHISPER_ZIP_SHA256"}) w.sb.setEnv(v, std::nullopt);

    // Known models go by the table, not by name.
    w.file("ggml-base-q5_1.bin");
    CheckItem model = whisperCheck(Context::background());
    EXPECT_EQ(row(model), Row("missing", "Está el modelo, falta el programa."));
    // The model is there: only the program would be fetched, and nothing names it.
    EXPECT_EQ(model.Help, sinDescarga(w.dir));
    for (const char* v : {"BRENK_WHISPER_MODEL_URL", "BRENK_WHISPER_MODEL_SHA256"}) w.sb.setEnv(v, std::nullopt);
    w.file("ggml-small-q5_1.bin");
    EXPECT_EQ(WhisperModel(), w.dir + "/ggml-small-q5_1.bin");

    // The program is the first whisper-cli of the folder in name order; a
    // folder of that name, or another letter case, is not it.
    w.file("bin/0/whisper-cli/leeme.txt");
    w.file("bin/1/Whisper-CLI");
    w.file("bin/b/whisper-cli");
    w.file("bin/a/whisper-cli");
    EXPECT_EQ(WhisperBin(), w.dir + "/bin/a/whisper-cli");
    CheckItem ok = whisperCheck(Context::background());
    EXPECT_EQ(row(ok), Row("ok", "Modelo small-q5_1 · " + w.dir + "/bin/a/whisper-cli"));
    EXPECT_EQ(ok.Help, "");

    // An unlisted model is taken when no known one is there.
    std::remove((w.dir + "/ggml-base-q5_1.bin").c_str());
    std::remove((w.dir + "/ggml-small-q5_1.bin").c_str());
    EXPECT_EQ(row(whisperCheck(Context::background())),
              Row("missing", "Está el programa, falta el modelo de voz."));
    w.file("ggml-medium.bin");
    EXPECT_EQ(whisperCheck(Context::background()).Detail, "Modelo medium · " + w.dir + "/bin/a/whisper-cli");

    // Without one in the folder, whisper-cli on the search path.
    std::filesystem::remove_all(w.dir + "/bin");
    EXPECT_EQ(WhisperBin(), "");
    ASSERT_TRUE(writeFile(w.path + "/whisper-cli", "#!/bin/sh\n", 0755));
    EXPECT_EQ(WhisperBin(), w.path + "/whisper-cli");

    // The variables are taken as they are, there or not.
    w.sb.setEnv("BRENK_WHISPER", "/no/existe/whisper-cli");
    w.sb.setEnv("BRENK_WHISPER_MODEL", "/tampoco/ggml-tiny.bin");
    EXPECT_EQ(row(whisperCheck(Context::background())),
              Row("ok", "Modelo tiny · /no/existe/whisper-cli"));

    // The folder's own place: the user's cache.
    w.sb.setEnv("BRENK_WHISPER_DIR", std::nullopt);
    EXPECT_EQ(WhisperDir(), w.sb.cacheHome() + "/Dravik/whisper");
}

TEST(Whisper, InstallsOnlyVerifiedPiecesAndOnlyWhatIsMissing) {
    Whisper w;
    FakeServer host;
    std::string zip = archiveOf({{"whisper-bin/", ""},
                                 {"whisper-bin/whisper-cli", "#!/bin/sh\necho whisper\n"},
                                 {"whisper-bin/libwhisper.so.1", "ELF"},
                                 {"../fuera.txt", "no"},
                                 {"whisper-bin/../../tampoco.txt", "no"}});
    std::string model(300000, 'm');
    host.script("GET", "/whisper-bin.zip", FakeResponse{200, zip, "application/zip"});
    host.script("GET", "/ggml-small-q5_1.bin", FakeResponse{200, model, "application/octet-stream"});
    auto install = [] {
        std::vector<double> seen;
        auto r = installWhisper(Context::background(), [&](double p) { seen.push_back(p); });
        return std::pair{r, seen};
    };

    // Nothing is pinned for this system: the variables name the pieces.
    EXPECT_EQ(install().first.error().text(), "no hay un whisper.cpp fijado para este equipo (linux/amd64)");
    w.sb.setEnv("BRENK_WHISPER_ZIP_URL", host.url() + "/whisper-bin.zip");
    w.sb.setEnv("BRENK_WHISPER_ZIP_SHA256", " ");
    EXPECT_EQ(install().first.error().text(), "no hay un whisper.cpp fijado para este equipo (linux/amd64)");
    EXPECT_EQ(host.count(), 0u);

    // An archive that is not the expected one leaves nothing behind.
    w.sb.setEnv("BRENK_WHISPER_ZIP_SHA256", std::string(64, 'a'));
    EXPECT_EQ(install().first.error().text(),
              "el archivo que llegó de 127.0.0.1:" + std::to_string(host.port()) +
                  " no es el esperado (huella distinta); no se instaló (whisper.cpp v1.8.7)");
    EXPECT_EQ(w.names(), std::vector<std::string>{});

    // The program arrives whole; entries that climb out are skipped and the
    // archive goes. The model still has no address.
    w.sb.setEnv("BRENK_WHISPER_ZIP_SHA256", upper(sha256Hex(zip)));
    w.sb.setEnv("BRENK_WHISPER_MODEL_SHA256", sha256Hex(model));  // alone it names nothing
    auto [noModel, seen1] = install();
    EXPECT_EQ(noModel.error().text(), "no hay un modelo de voz «small» fijado para este equipo");
    EXPECT_EQ(w.names(), (std::vector<std::string>{"bin", "bin/whisper-bin", "bin/whisper-bin/libwhisper.so.1",
                                                   "bin/whisper-bin/whisper-cli"}));
    EXPECT_FALSE(fileExists(w.dir + "/fuera.txt"));
    EXPECT_FALSE(fileExists(w.dir + "/tampoco.txt"));
    EXPECT_EQ(WhisperBin(), w.dir + "/bin/whisper-bin/whisper-cli");
    EXPECT_EQ(::access(WhisperBin().c_str(), X_OK), 0);
    ASSERT_FALSE(seen1.empty());
    for (double p : seen1) EXPECT_LE(p, 0.05);

    // Then the model, without fetching the program again.
    w.sb.setEnv("BRENK_WHISPER_MODEL_URL", host.url() + "/ggml-small-q5_1.bin");
    w.sb.setEnv("BRENK_WHISPER_MODEL_SHA256", std::string(64, 'b'));
    auto wrongModel = install().first;
    EXPECT_EQ(wrongModel.error().text(), "el archivo que llegó de 127.0.0.1:" + std::to_string(host.port()) +
                                             " no es el esperado (huella distinta); no se instaló");
    EXPECT_EQ(WhisperModel(), "");
    w.sb.setEnv("BRENK_WHISPER_MODEL_SHA256", sha256Hex(model));
    host.clearRequests();
    auto [done, seen2] = install();
    ASSERT_TRUE(done) << done.error().text();
    ASSERT_EQ(host.count(), 1u);
    EXPECT_EQ(host.requests()[0].path, "/ggml-small-q5_1.bin");
    EXPECT_EQ(readFile(w.dir + "/ggml-small-q5_1.bin").value_or(""), model);
    ASSERT_FALSE(seen2.empty());
    for (double p : seen2) EXPECT_TRUE(p >= 0 && p <= 1) << p;
    EXPECT_DOUBLE_EQ(seen2.back(), 1.0);
    EXPECT_EQ(row(whisperCheck(Context::background())),
              Row("ok", "Modelo small-q5_1 · " + w.dir + "/bin/whisper-bin/whisper-cli"));

    // Both there: nothing is fetched.
    host.clearRequests();
    EXPECT_TRUE(install().first);
    EXPECT_EQ(host.count(), 0u);
}

TEST(Whisper, AnArchiveEntryIsCutAtItsLimit) {
    studio::testing::Sandbox sb;
    std::string path = sb.sub("a.zip");
    ASSERT_TRUE(writeFile(path, archiveOf({{"grande.bin", std::string(5000, 'g')}})));
    auto r = recorrerArchivo(path, [&](const EntradaArchivo& e, ContenidoArchivo& c) {
        return c.copiarA(sb.sub(e.nombre), 0644, 1000);
    });
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(readFile(sb.sub("grande.bin")).value_or(""), std::string(1000, 'g'));

    ASSERT_TRUE(writeFile(path, "no es un zip"));
    auto bad = unzipAll(path, sb.sub("dest"));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(hasPrefix(bad.error().text(), "el archivo descargado no es un zip válido: ")) << bad.error().text();
}

TEST(Whisper, TheRepairFromTheSystemCheck) {
    studio::testing::TempApp app{"gui"};
    FakeServer host;
    std::string zip = archiveOf({{"whisper-cli", "#!/bin/sh\n"}});
    std::string model(200000, 'm');
    host.script("GET", "/w.zip", FakeResponse{200, zip, "application/zip"});
    host.script("GET", "/m.bin", FakeResponse{200, model, "application/octet-stream"});
    app.sandbox.setEnv("BRENK_WHISPER_DIR", app.sandbox.sub("whisper"));
    app.sandbox.setEnv("PATH", "/usr/bin:/bin");
    Reparaciones& fixes = *app->Fixes;
    auto whisperRow = [&] { return SystemCheck(*app.app, Context::background(), app->CheckSources, &fixes)[10]; };
    auto finished = [&] {
        EXPECT_TRUE(waitUntil([&] { return fixes.state("whisper") && !fixes.state("whisper")->Running; }, 10));
        return *fixes.state("whisper");
    };

    // Nothing reviewed to download: no offer that can only fail, and the
    // row says how the recogniser is found.
    CheckItem sinNada = whisperRow();
    EXPECT_EQ(row(sinNada), Row("missing", "No está instalado."));
    EXPECT_FALSE(sinNada.Fix);
    EXPECT_EQ(sinNada.Help, sinDescarga(app.sandbox.sub("whisper")));
    // Asked for all the same (the console tool), the repair says why it cannot.
    EXPECT_EQ(fixes.RunFix("whisper").value_or(""), "download");
    EXPECT_EQ(finished().Error, "no hay un whisper.cpp fijado para este equipo (linux/amd64)");

    app.sandbox.setEnv("BRENK_WHISPER_ZIP_URL", "https://github.com/w.zip");
    app.sandbox.setEnv("BRENK_WHISPER_ZIP_SHA256", std::string(64, 'a'));
    app.sandbox.setEnv("BRENK_WHISPER_MODEL_URL", "https://huggingface.co/m.bin");
    app.sandbox.setEnv("BRENK_WHISPER_MODEL_SHA256", std::string(64, 'b'));
    CheckItem before = whisperRow();
    EXPECT_EQ(row(before), Row("missing", "No está instalado."));
    ASSERT_TRUE(before.Fix);
    EXPECT_EQ(before.Fix->ID, "whisper");
    EXPECT_EQ(before.Fix->Label, "Descargar whisper.cpp");
    EXPECT_EQ(before.Fix->Kind, "download");
    EXPECT_EQ(before.Fix->Confirm,
              "Brenk descargará whisper.cpp v1.8.7 (de github.com, unos 4 MB) y su modelo de voz «small» (de "
              "huggingface.co, unos 190 MB), comprobará que sean las versiones revisadas y los guardará en " +
                  app.sandbox.sub("whisper") + ". Los dos son libres (licencia MIT) y trabajan en tu PC, sin internet.");
    // The last run's error stands on the row until the next run.
    EXPECT_EQ(before.FixError, "no hay un whisper.cpp fijado para este equipo (linux/amd64)");

    app.sandbox.setEnv("BRENK_WHISPER_ZIP_URL", host.url() + "/w.zip");
    app.sandbox.setEnv("BRENK_WHISPER_ZIP_SHA256", sha256Hex(zip));
    app.sandbox.setEnv("BRENK_WHISPER_MODEL_URL", host.url() + "/m.bin");
    app.sandbox.setEnv("BRENK_WHISPER_MODEL_SHA256", sha256Hex(model));
    EXPECT_TRUE(hasPrefix(whisperRow().Fix->Confirm, "Brenk descargará whisper.cpp v1.8.7 (de 127.0.0.1, unos 4 MB) y su "
                                                     "modelo de voz «small» (de 127.0.0.1, unos 190 MB)"));
    int64_t rev = app->Rev();
    EXPECT_EQ(fixes.RunFix("whisper").value_or(""), "download");
    fixState st = finished();
    EXPECT_EQ(st.Error, "");
    EXPECT_DOUBLE_EQ(st.Progress, 1.0);
    // The start, each piece's progress and the end each raised the counter.
    EXPECT_GE(app->Rev(), rev + 4);
    CheckItem after = whisperRow();
    EXPECT_EQ(after.Status, "ok");
    EXPECT_FALSE(after.Fix);
}
