// The local voice engine's install, run for real against a fake nvidia-smi,
// a uv archive the test builds (its uv notes every call and its environment;
// "venv" links the environment's Python to Debian's python3), the stand-in
// engine modules of tests/fakes/chatterbox for the card test, and a loopback
// model hub serving small files whose digests the test's table carries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "base/descarga.h"
#include "base/digest.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "support/archivos.h"
#include "support/fake_server.h"
#include "support/fakes.h"
#include "support/procs.h"
#include "support/tempapp.h"
#include "voices/chatterbox.h"

using namespace studio;
using studio::testing::archiveOf;
using studio::testing::FakeResponse;
using studio::testing::FakeServer;

namespace {

const std::string kRev = std::string(40, 'a');
const std::string kRevLatam = std::string(40, 'b');
// Its digits differ so that a shortened form can be recognised: the downloaded source is named
// after the first twelve, chatterbox-tts-0123456789ab.tar.gz, while listo.txt carries all forty.
const std::string kRevMotor = "0123456789abcdef0123456789abcdef01234567";

// The fake uv: each call's arguments one per line, then the variables uv
// steps set, then "=="; "venv" makes the environment's Python a link to
// Debian's; a direct reference to a local file notes whether it is there.
constexpr const char* kUv = R"(#!/bin/sh
for a in "$@"; do
  echo "$a" >> "$FAKE_UV_LOG"
  case "$a" in *" @ file://"*) f="${a#* @ file://}"; [ -f "$f" ] && echo "EXISTE $f" >> "$FAKE_UV_LOG";; esac
done
echo "ENV UV_PYTHON_INSTALL_DIR=$UV_PYTHON_INSTALL_DIR UV_CACHE_DIR=$UV_CACHE_DIR UV_NO_CONFIG=$UV_NO_CONFIG UV_PYTHON_PREFERENCE=$UV_PYTHON_PREFERENCE PYTHONUTF8=$PYTHONUTF8" >> "$FAKE_UV_LOG"
echo "==" >> "$FAKE_UV_LOG"
if [ "$1" = venv ]; then mkdir -p "$4/bin" && ln -sf /usr/bin/python3 "$4/bin/python"; fi
echo "uv $1: hecho"
)";

struct Llamada {
    std::vector<std::string> args;
    std::string env;
};

// Serves what an install downloads from loopback. The constructor fills fijado with the digests of
// the very bodies it gives to hub, so a plain instalar() succeeds, and a test provokes a failure
// by changing an entry of fijado, a variable or an answer of the hub.
struct Instalacion {
    studio::testing::TempApp app;
    studio::testing::Sandbox& sb = app.sandbox;
    FakeServer hub;
    std::string dir = app.dir + "/chatterbox";
    std::string uvLog = app.dir + "/uv.log";
    FijadoChatterbox fijado;
    std::map<std::string, std::string> contenidos;  // by hub path

    Instalacion() {
        sb.setEnv("BRENK_CHATTERBOX_DIR", dir);
        // The closing slash matters to the full install's test, which checks that the paths asked
        // of the hub have no doubled one.
        sb.setEnv("BRENK_CHATTERBOX_HF", hub.url() + "/");
        sb.setEnv("BRENK_UVWIN_URL", std::nullopt);
        sb.setEnv("BRENK_UVWIN_SHA256", std::nullopt);
        sb.setEnv("FAKE_UV_LOG", uvLog);
        sb.setEnv("TOLVANE_FAKE_GPU", "NVIDIA GeForce RTX 4070\nNVIDIA otra");
        sb.setEnv("FAKE_TORCH_DISPOSITIVO", "cuda");
        sb.setEnv("PYTHONPATH", std::string(TOLVANE_SOURCE_DIR) + "/tests/fakes/chatterbox");
        studio::testing::fakesOnPath(sb, {"nvidia-smi"});

        // uv sits inside a folder and LEEME beside it, so the unpacking has to strip that folder
        // and leave LEEME out.
        std::string uv = archiveOf({{"uv-x86_64-unknown-linux-gnu/", ""},
                                    {"uv-x86_64-unknown-linux-gnu/uv", kUv},
                                    {"uv-x86_64-unknown-linux-gnu/uvx", "#!/bin/sh\n"},
                                    {"LEEME", "no"}},
                                   false);
        servir("/uv.tar.gz", uv);
        std::string motor = archiveOf({{"chatterbox/pyproject.toml", "[project]\n"}}, false);
        std::string marca = archiveOf({{"perth/pyproject.toml", "[project]\n"}}, false);
        servir("/fuentes/chatterbox.tar.gz", motor);
        servir("/fuentes/perth.tar.gz", marca);
        // The doubled backslash is a single one in the text, the form in which pip continues a
        // requirement on the next line. The hash is never compared, since the fake uv does not
        // open the file.
        fijado.requisitos = "numpy==1.26.4 \\\n    --hash=sha256:" + std::string(64, '1') + "\n";
        fijado.uvURL = hub.url() + "/uv.tar.gz";
        fijado.uvSHA256 = sha256Hex(uv);
        fijado.indice = "https://pypi.org/simple";
        fijado.indiceTorch = "https://download.pytorch.org/whl/cu128";
        fijado.motor = {"chatterbox-tts", hub.url() + "/fuentes/chatterbox.tar.gz", sha256Hex(motor), kRevMotor};
        fijado.marca = {"resemble-perth", hub.url() + "/fuentes/perth.tar.gz", sha256Hex(marca),
                        std::string(40, 'c')};
        // Builds a model of five files in a set order that the tests rely on: index 3 is s3gen and
        // index 4 the t3 weights. The sizes add up to 1000 + 500 + 700 + 4000 + 3800 = 10000,
        // which the progress checks use.
        auto modelo = [&](std::string nombre, std::vector<std::string> idiomas, std::string repo4, std::string rev4,
                          std::string f4, std::string l4, std::string f5) {
            cbModelo m{std::move(nombre), std::move(idiomas), {}};
            m.Archivos.push_back(archivo("ResembleAI/chatterbox", kRev, "ve.pt", "ve.pt", 1000, false));
            m.Archivos.push_back(archivo("ResembleAI/chatterbox", kRev, "conds.pt", "conds.pt", 500, false));
            m.Archivos.push_back(archivo("ResembleAI/chatterbox", kRev, "grapheme_mtl_merged_expanded_v1.json",
                                         "grapheme_mtl_merged_expanded_v1.json", 700, true));
            // The name on the hub and the name on disk can differ: es-latam asks for s3gen_v3.pt
            // and keeps it as s3gen.pt.
            m.Archivos.push_back(archivo(repo4, rev4, f4, l4, 4000, false));
            m.Archivos.push_back(archivo(repo4, rev4, f5, f5, 3800, false));
            return m;
        };
        fijado.modelos["es-latam"] =
            modelo("Español latino", {"es"}, "ResembleAI/Chatterbox-Multilingual-es-mx-latam", kRevLatam,
                   "s3gen_v3.pt", "s3gen.pt", "t3_es_mx_latam.safetensors");
        fijado.modelos["v3"] = modelo("Multilingüe (V3)", {"en", "pt", "es", "fr", "it", "de"},
                                      "ResembleAI/chatterbox", kRev, "s3gen.pt", "s3gen.pt",
                                      "t3_mtl23ls_v3.safetensors");
    }
    // Also keeps the body under its path, so a test can compare an installed file with what the
    // hub sent.
    void servir(const std::string& path, const std::string& body) {
        contenidos[path] = body;
        hub.script("GET", path, FakeResponse{200, body, "application/octet-stream"});
    }
    hfArchivo archivo(std::string repo, std::string rev, std::string nombre, std::string local, int64_t tam,
                      bool blob) {
        std::string body;
        // The body depends on the size alone: for tam = 500 it begins "gn", since 500 % 26 = 6 and
        // 507 % 26 = 13. The three files that both models share are therefore served twice with
        // the same bytes.
        for (int64_t i = 0; i < tam; i++) body.push_back(char('a' + (i * 7 + tam) % 26));
        servir("/" + repo + "/resolve/" + rev + "/" + nombre, body);
        // Carries one digest and leaves the other empty: git's blob id when blob is true, SHA-256
        // otherwise.
        hfArchivo f{repo, rev, nombre, local, tam, blob ? "" : sha256Hex(body), blob ? gitBlobID(body) : ""};
        return f;
    }

    Result<void> instalar(const std::string& modelo, std::vector<double>* avances = nullptr) {
        // The mutex belongs to this one call. It covers progress reported from several threads of
        // one install, but two installs running at once must not be given the same vector.
        std::mutex mu;
        return instalarChatterbox(*app, Context::background(), fijado, modelo, [&](double p) {
            std::lock_guard lk(mu);
            if (avances) avances->push_back(p);
        });
    }
    // The log is cut at the "==" lines, so a run that stopped before writing its own is not
    // returned. Nothing here empties the log, so the count grows over the installs of one fixture.
    std::vector<Llamada> llamadas() const {
        std::vector<Llamada> out;
        Llamada cur;
        for (const auto& l : split(readFile(uvLog).value_or(""), "\n")) {
            if (l == "==") {
                out.push_back(cur);
                cur = {};
            } else if (hasPrefix(l, "ENV ")) {
                cur.env = l.substr(4);
            } else if (!l.empty()) {
                cur.args.push_back(l);
            }
        }
        return out;
    }
    std::vector<std::string> pedidosAlHub() const {
        std::vector<std::string> out;
        for (const auto& r : hub.requests()) out.push_back(r.path);
        return out;
    }
    std::string log() const { return readFile(cbLog(*app)).value_or(""); }
};

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

TEST(Chatterbox, AFullInstallStepByStep) {
    Instalacion t;
    std::vector<double> avances;
    ASSERT_TRUE(t.instalar("es-latam", &avances)) << t.log();

    auto calls = t.llamadas();
    ASSERT_EQ(calls.size(), 4u);
    const std::string py = t.dir + "/venv/bin/python";
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"python", "install", "3.11"}));
    // The fake uv makes its Python link under the fourth argument, so the folder has to come in
    // that place for the later steps to find an interpreter.
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"venv", "--python", "3.11", t.dir + "/venv"}));
    EXPECT_EQ(calls[2].args,
              (std::vector<std::string>{"pip", "install", "--python", py, "--require-hashes", "-r",
                                        t.dir + "/requisitos.txt", "--index-url", "https://pypi.org/simple",
                                        "--extra-index-url", "https://download.pytorch.org/whl/cu128",
                                        "--index-strategy", "unsafe-best-match"}));
    // The engine and the watermark are installed from the checked local files.
    std::string motor = t.dir + "/fuentes/chatterbox-tts-0123456789ab.tar.gz";
    std::string marca = t.dir + "/fuentes/resemble-perth-cccccccccccc.tar.gz";
    // The EXISTE lines prove that both archives were on disk while uv ran; the checks further down
    // show that the engine's is gone afterwards. Deleting it before this call would leave uv
    // nothing to install.
    EXPECT_EQ(calls[3].args, (std::vector<std::string>{"pip", "install", "--python", py, "--no-deps",
                                                       "chatterbox-tts @ file://" + motor, "EXISTE " + motor,
                                                       "resemble-perth @ file://" + marca, "EXISTE " + marca}));
    for (const auto& c : calls)
        EXPECT_EQ(c.env, "UV_PYTHON_INSTALL_DIR=" + t.dir + "/python UV_CACHE_DIR=" + t.dir +
                             "/cache UV_NO_CONFIG=1 UV_PYTHON_PREFERENCE=only-managed PYTHONUTF8=1");
    EXPECT_FALSE(fileExists(motor));
    EXPECT_FALSE(fileExists(t.dir + "/uv/uv.tar.gz"));
    EXPECT_TRUE(fileExists(t.dir + "/uv/uvx"));
    EXPECT_FALSE(fileExists(t.dir + "/uv/LEEME"));

    EXPECT_EQ(readFile(t.dir + "/requisitos.txt").value_or(""), t.fijado.requisitos);
    EXPECT_EQ(readFile(t.dir + "/servidor.py").value_or(""), std::string(servidorPy()));
    EXPECT_FALSE(servidorPy().empty());
    // Two markers with different contents: the engine's carries the revision of its source, the
    // model's its own id. They are judged apart, so the engine can be ready while v3 is not.
    EXPECT_EQ(readFile(t.dir + "/listo.txt").value_or(""), kRevMotor + "\n");
    EXPECT_EQ(readFile(t.dir + "/modelos/es-latam/listo.txt").value_or(""), "es-latam\n");
    EXPECT_TRUE(fileExists(t.dir + "/modelos/es-latam/s3gen.pt"));
    EXPECT_TRUE(cbListo());
    EXPECT_TRUE(cbModeloListo("es-latam"));
    EXPECT_FALSE(cbModeloListo("v3"));

    // The hub is asked by revision, once per file, without a doubled slash.
    auto pedidos = t.pedidosAlHub();
    EXPECT_TRUE(contains(pedidos, "/ResembleAI/chatterbox/resolve/" + kRev + "/ve.pt"));
    EXPECT_TRUE(contains(pedidos, "/ResembleAI/Chatterbox-Multilingual-es-mx-latam/resolve/" + kRevLatam +
                                      "/s3gen_v3.pt"));
    // The five files of es-latam; uv and the two sources come from the same hub under other paths.
    EXPECT_EQ(std::count_if(pedidos.begin(), pedidos.end(), [](auto& p) { return hasPrefix(p, "/ResembleAI/"); }), 5);

    std::string log = t.log();
    EXPECT_TRUE(hasPrefix(log, "Tolvane · instalación de Chatterbox · ")) << log;
    std::string stamp = split(log, "\n")[0].substr(std::string("Tolvane · instalación de Chatterbox · ").size());
    EXPECT_TRUE(Time::parseRFC3339(stamp).has_value()) << stamp;
    EXPECT_TRUE(contains(log, "\n== Paquetes (torch y los demás; varios GB, tarda)\nuv pip: hecho\n")) << log;
    EXPECT_TRUE(contains(log, "\n== Probando\ncuda\n")) << log;
    EXPECT_TRUE(hasSuffix(log, "✓ Chatterbox quedó listo.\n")) << log;

    ASSERT_FALSE(avances.empty());
    EXPECT_TRUE(std::is_sorted(avances.begin(), avances.end()));
    EXPECT_EQ(avances.back(), 1);
    EXPECT_NEAR(avances.front(), 0.02, 1e-9);  // uv's archive fills 5 % of the engine's 40 %
    // find compares exactly, unlike the EXPECT_NEAR above, so the install has to report the very
    // double that 0.06 * 0.4 gives. Working out the same share in another way could differ in the
    // last bit.
    EXPECT_TRUE(std::find(avances.begin(), avances.end(), 0.06 * 0.4) != avances.end());

    // A second model skips the engine: uv is not called again, and the
    // progress runs over the model alone.
    avances.clear();
    ASSERT_TRUE(t.instalar("v3", &avances)) << t.log();
    EXPECT_EQ(t.llamadas().size(), 4u);
    ASSERT_FALSE(avances.empty());
    // ve.pt comes first and is 1000 of v3's 10000 bytes; the engine's 40 % is no longer set aside.
    EXPECT_NEAR(avances.front(), 1000.0 / 10000, 1e-9);
    EXPECT_EQ(avances.back(), 1);
    EXPECT_TRUE(cbModeloListo("v3"));
    // The log starts anew with this install, so the Python step of the first one is no longer in
    // it.
    EXPECT_FALSE(contains(t.log(), "== Python 3.11"));
    // The pinned uv archive, and the variables that name another, are asked once.
    auto todos = t.pedidosAlHub();
    EXPECT_EQ(std::count(todos.begin(), todos.end(), "/uv.tar.gz"), 1);
}

TEST(Chatterbox, RefusedBeforeAnythingIsMade) {
    Instalacion t;
    // No card: without nvidia-smi, or when it names none.
    t.sb.setEnv("TOLVANE_FAKE_GPU", "");
    auto none = t.instalar("es-latam");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "Necesita una tarjeta gráfica NVIDIA. En el procesador una frase tarda minutos.");
    EXPECT_EQ(cbApto().texto, std::string(kSinNvidia));
    // With PATH reduced to a folder without nvidia-smi the program cannot even be started, which
    // must have the same result as an empty list of cards.
    t.sb.setEnv("PATH", t.app.dir);
    EXPECT_FALSE(cbApto().apto);
    EXPECT_EQ(nvidiaNombre(), "");
    EXPECT_FALSE(t.instalar("es-latam"));
    // The refusal comes before the log is opened, so not even a heading is left behind.
    EXPECT_FALSE(fileExists(cbLog(*t.app)));

    studio::testing::fakesOnPath(t.sb, {"nvidia-smi"});
    t.sb.setEnv("TOLVANE_FAKE_GPU", "  NVIDIA GeForce RTX 4070  \nNVIDIA otra");
    EXPECT_EQ(nvidiaNombre(), "NVIDIA GeForce RTX 4070");
    EXPECT_TRUE(cbApto().apto);

    auto xx = t.instalar("xx");
    ASSERT_FALSE(xx);
    EXPECT_EQ(xx.error().text(), "modelo de voz desconocido: xx");
    EXPECT_FALSE(dirExists(t.dir));

    // This build pins nothing for this system: the install stops there.
    auto builtin = instalarChatterbox(*t.app, Context::background(), fijadoChatterbox(), "es-latam");
    ASSERT_FALSE(builtin);
    EXPECT_EQ(builtin.error().text(), "no hay un Chatterbox fijado para este equipo (linux/amd64)");
    // One source without a digest is enough for the whole table to count as not pinned, though its
    // address and revision are still there.
    t.fijado.motor.sha256.clear();
    EXPECT_EQ(t.instalar("v3").error().text(), "no hay un Chatterbox fijado para este equipo (linux/amd64)");
    EXPECT_FALSE(dirExists(t.dir));
    EXPECT_FALSE(fileExists(cbLog(*t.app)));
    // The hub saw no request, so none of the refusals above began a download.
    EXPECT_EQ(t.hub.count(), 0u);
}

TEST(Chatterbox, TheBuiltInModelTable) {
    const auto& m = modelosChatterbox();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.at("es-latam").Nombre, "Español latino");
    EXPECT_EQ(m.at("es-latam").bytes(), 3206769963);
    EXPECT_EQ(m.at("v3").Nombre, "Multilingüe (V3)");
    EXPECT_EQ(m.at("v3").Idiomas, (std::vector<std::string>{"en", "pt", "es", "fr", "it", "de"}));
    ASSERT_EQ(m.at("v3").Archivos.size(), 5u);
    EXPECT_EQ(m.at("v3").Archivos[3].local, "s3gen.pt");
    EXPECT_EQ(m.at("es-latam").Archivos[3].nombre, "s3gen_v3.pt");
    EXPECT_EQ(m.at("es-latam").Archivos[3].local, "s3gen.pt");
    // git's own id of a known text.
    EXPECT_EQ(gitBlobID("hola\n"), "5c1b14949828006ed75a3e8858957f86a2f7e2eb");
    EXPECT_EQ(gitBlobID(""), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
}

TEST(Chatterbox, TheSelfTestThatFindsNoCard) {
    Instalacion t;
    t.sb.setEnv("FAKE_TORCH_DISPOSITIVO", "cpu");
    auto r = t.instalar("es-latam");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "Chatterbox quedó instalado pero no encuentra la tarjeta gráfica. Actualiza el controlador de NVIDIA y "
              "vuelve a intentarlo");
    // The marker waits for the self-test to pass, so an engine that cannot use the card stays not
    // installed although its packages are on disk.
    EXPECT_FALSE(fileExists(t.dir + "/listo.txt"));
    EXPECT_FALSE(cbListo());
    EXPECT_TRUE(hasSuffix(t.log(), "\n== Probando\ncpu\n✗ " + r.error().text() + "\n")) << t.log();
    // The next attempt runs the engine's steps again, but makes no second environment.
    t.sb.setEnv("FAKE_TORCH_DISPOSITIVO", "cuda");
    ASSERT_TRUE(t.instalar("es-latam")) << t.log();
    auto calls = t.llamadas();
    // 4 + 3: the second attempt repeats the Python step and the two pip steps, and leaves out venv
    // because the environment exists.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[4].args[0], "python");
    EXPECT_EQ(calls[5].args[0], "pip");
}

TEST(Chatterbox, ModelFilesAreCheckedOneByOne) {
    Instalacion t;
    // Brings the engine in first, so the later installs of v3 deal with model files alone.
    ASSERT_TRUE(t.instalar("es-latam"));
    const auto& archivos = t.fijado.modelos.at("v3").Archivos;
    std::string carpeta = t.dir + "/modelos/v3";
    ASSERT_TRUE(mkdirAll(carpeta, 0755));
    auto url = [&](const hfArchivo& a) { return "/" + a.repo + "/resolve/" + a.rev + "/" + a.nombre; };
    // Right and kept; right size but another digest; another size; another blob id.
    ASSERT_TRUE(writeFile(carpeta + "/ve.pt", t.contenidos[url(archivos[0])], 0644));
    // The table gives conds.pt 500 bytes, so this one passes a check by size and fails by its
    // digest.
    ASSERT_TRUE(writeFile(carpeta + "/conds.pt", std::string(500, 'z'), 0644));
    ASSERT_TRUE(writeFile(carpeta + "/s3gen.pt", "corto", 0644));
    ASSERT_TRUE(writeFile(carpeta + "/grapheme_mtl_merged_expanded_v1.json", std::string(700, 'z'), 0644));
    // Without this the list compared below would still begin with the requests of the first
    // install.
    t.hub.clearRequests();
    ASSERT_TRUE(t.instalar("v3")) << t.log();
    auto pedidos = t.pedidosAlHub();
    // ve.pt is kept and not asked for. The fifth file was absent from the folder, so four requests
    // remain, in the order of the table.
    EXPECT_EQ(pedidos, (std::vector<std::string>{url(archivos[1]), url(archivos[2]), url(archivos[3]),
                                                 url(archivos[4])}));
    for (const auto& a : archivos)
        EXPECT_EQ(readFile(carpeta + "/" + a.local).value_or(""), t.contenidos[url(a)]) << a.local;

    // A file that arrives different is dropped and named.
    hfArchivo otro = archivos[1];
    otro.sha256 = std::string(64, '0');
    ASSERT_TRUE(writeFile(t.app.dir + "/x.pt", "x", 0644));
    // The message takes its name from the table entry, conds.pt, and not from the file checked,
    // x.pt.
    EXPECT_EQ(cbArchivoBueno(t.app.dir + "/x.pt", otro).error().text(),
              "conds.pt llegó distinto (huella distinta); no se instaló");
    otro = archivos[2];
    otro.blob = std::string(40, '0');
    EXPECT_EQ(cbArchivoBueno(t.app.dir + "/x.pt", otro).error().text(),
              "grapheme_mtl_merged_expanded_v1.json llegó distinto (id de blob distinto); no se instaló");

    std::filesystem::remove_all(t.dir + "/modelos/v3");
    // The folder is gone and the spoiled file is the last in the table, so the failure comes after
    // good files have already arrived.
    t.hub.handle("GET", url(archivos[4]),
                 [](const auto&) { return FakeResponse{200, "otra cosa", "application/octet-stream"}; });
    auto r = t.instalar("v3");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "t3_mtl23ls_v3.safetensors llegó distinto (huella distinta); no se instaló");
    EXPECT_FALSE(fileExists(carpeta + "/t3_mtl23ls_v3.safetensors"));
    // The partial download has to go as well as the final name, or wrong bytes would stay in the
    // model's folder.
    EXPECT_FALSE(fileExists(carpeta + "/t3_mtl23ls_v3.safetensors.bajando"));
    EXPECT_FALSE(fileExists(carpeta + "/listo.txt"));
    EXPECT_TRUE(fileExists(carpeta + "/s3gen.pt"));  // what was verified stays
    EXPECT_TRUE(hasSuffix(t.log(), "✗ " + r.error().text() + "\n"));

    t.hub.handle("GET", url(archivos[4]), [](const auto&) { return FakeResponse::text(404, "no"); });
    EXPECT_EQ(t.instalar("v3").error().text(),
              "no se pudo bajar t3_mtl23ls_v3.safetensors: no pude descargar: 404 Not Found");
}

TEST(Chatterbox, TheUvArchiveAndItsVariables) {
    Instalacion t;
    // The variables keep their names: they name the archive and its digest.
    std::string otro = archiveOf({{"uv", kUv}}, false);
    t.servir("/otro-uv.tar.gz", otro);
    t.sb.setEnv("BRENK_UVWIN_URL", t.hub.url() + "/otro-uv.tar.gz");
    t.sb.setEnv("BRENK_UVWIN_SHA256", sha256Hex(otro));
    // The install succeeds only if the variables win over this pinned address, which leads to
    // nothing the test serves.
    t.fijado.uvURL = "http://127.0.0.1:9/nada";
    ASSERT_TRUE(t.instalar("es-latam")) << t.log();
    EXPECT_TRUE(contains(t.pedidosAlHub(), "/otro-uv.tar.gz"));

    // Its constructor clears both variables again, so the pinned address counts from here on.
    Instalacion sinUv;
    std::string vacio = archiveOf({{"uv-x86_64-unknown-linux-gnu/uvx", "#!/bin/sh\n"}}, false);
    sinUv.servir("/vacio.tar.gz", vacio);
    sinUv.fijado.uvURL = sinUv.hub.url() + "/vacio.tar.gz";
    sinUv.fijado.uvSHA256 = sha256Hex(vacio);
    auto r = sinUv.instalar("es-latam");
    ASSERT_FALSE(r);
    // The digest is right, so the failure comes from the contents, and the archive is deleted in
    // this case too.
    EXPECT_EQ(r.error().text(), "el archivo de uv no trae uv");
    EXPECT_FALSE(fileExists(sinUv.dir + "/uv/uv.tar.gz"));

    Instalacion otraHuella;
    otraHuella.fijado.uvSHA256 = std::string(64, 'f');
    EXPECT_EQ(otraHuella.instalar("es-latam").error().text(),
              "el archivo que llegó de 127.0.0.1:" + std::to_string(otraHuella.hub.port()) +
                  " no es el esperado (huella distinta); no se instaló (uv 0.13.14)");

    Instalacion otraFuente;
    // The engine's digest is right and the watermark's is wrong. Both would go to uv in one call,
    // the fourth, so neither is installed and three calls remain: Python, the environment and the
    // packages.
    otraFuente.fijado.marca.sha256 = std::string(64, 'f');
    auto f = otraFuente.instalar("es-latam");
    ASSERT_FALSE(f);
    EXPECT_TRUE(hasSuffix(f.error().text(), "no es el esperado (huella distinta); no se instaló (fuente de resemble-perth)"))
        << f.error().text();
    EXPECT_EQ(otraFuente.llamadas().size(), 3u);  // nothing unchecked reached uv
}

TEST(Chatterbox, TwoRepairsAtOnceInstallTheEngineOnce) {
    Instalacion t;
    std::atomic<int> ok{0};
    std::thread a([&] { ok += t.instalar("es-latam").has_value(); });
    std::thread b([&] { ok += t.instalar("v3").has_value(); });
    a.join();
    b.join();
    EXPECT_EQ(ok.load(), 2) << t.log();
    auto calls = t.llamadas();
    // Whichever install comes second finds the engine ready and goes on to its model, so uv runs
    // four times and not eight.
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.args[0] == "venv"; }), 1);
    EXPECT_TRUE(cbModeloListo("es-latam"));
    EXPECT_TRUE(cbModeloListo("v3"));
    // The log is the last install's, whole.
    std::string log = t.log();
    // Two lines are what an install writes when the engine is already there; more would mean that
    // the two installs had mixed their output.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;

    // The repairs of the App run the same install under their ids.
    EXPECT_EQ(t.app->Fixes->hooks.descargas.count("chatterbox"), 1u);
    EXPECT_EQ(t.app->Fixes->hooks.descargas.count("chatterbox-v3"), 1u);
}

TEST(Chatterbox, TheStateReport) {
    Instalacion t;
    Json e = ChatterboxEstado(*t.app, t.app->Fixes.get());
    EXPECT_EQ(e["apto"], true);
    EXPECT_EQ(e["equipo"], "NVIDIA GeForce RTX 4070");
    EXPECT_EQ(e["instalado"], false);
    // Comes from the built-in table, since the models in fijado add up to 10000 bytes: 3206769963
    // / 10^9 is 3.207, given with one decimal. Counted in powers of 1024 it would be 3.0.
    EXPECT_EQ(e["modelos"]["es-latam"]["gb"].get<double>(), 3.2);
    EXPECT_EQ(e["modelos"]["es-latam"]["nombre"], "Español latino");
    EXPECT_EQ(e["modelos"]["v3"]["listo"], false);
    EXPECT_EQ(e["instalando"], Json::object());
    EXPECT_EQ(e["voces"], Json::array());
    EXPECT_EQ(e["elegida"], "");
    EXPECT_EQ(e["carpeta"], "Voces");

    // A repair that ended badly shows with its error.
    ASSERT_TRUE(t.app->Fixes->RunFix("chatterbox"));
    ASSERT_TRUE(waitUntil([&] {
        auto st = t.app->Fixes->state("chatterbox");
        return st && !st->Running;
    }));
    e = ChatterboxEstado(*t.app, t.app->Fixes.get());
    ASSERT_TRUE(e["instalando"].contains("chatterbox")) << e.dump();
    EXPECT_EQ(e["instalando"]["chatterbox"]["corriendo"], false);
    // The repair uses the built-in table and not t.fijado, so it stops with the error of a system
    // that has nothing pinned.
    EXPECT_EQ(e["instalando"]["chatterbox"]["error"], "no hay un Chatterbox fijado para este equipo (linux/amd64)");
    EXPECT_FALSE(e["instalando"].contains("chatterbox-v3"));
}
