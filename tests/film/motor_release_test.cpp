// Films made end to end with the film engine release as the build copies it
// beside the programs (bin/ExplainerVideo, trusted through the build's own
// digest): a produced film with its voice rendered to an MP4 in each format,
// looked at frame by frame, a rehearsal's three stills, and the example of
// every style the release carries rendered as "Probar ejemplo" makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "acciones/planes.h"
#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "film/cine.h"
#include "film/ensayo_cine.h"
#include "film/films.h"
#include "platform/process.h"
#include "styles/explainer.h"
#include "support/media.h"
#include "support/procs.h"
#include "support/tempapp.h"
#include "support/tempdir.h"

namespace {

using namespace studio;
using acciones::Capa;
using acciones::Escena;
using acciones::Plan;

const std::string kMotor = std::string(TOLVANE_BIN_DIR) + "/ExplainerVideo";

struct ConElMotor : ::testing::Test {
    studio::testing::TempApp app{"gui"};
    ConElMotor() {
        app->Store->UpdateConfig([](Config& c) { c.ExplainerLib = kMotor; });
        app.sandbox.setEnv("BRENK_VOICEBOX_URL", "http://127.0.0.1:1");
        app.sandbox.setEnv("BRENK_CHATTERBOX_DIR", app.dir + "/chatterbox");
    }
};

// One drawn scene of the built-in 3D style: a wooden box on the left, a
// figure in the middle and a white disc alone in the upper right (discX from
// the centre, in the page's units).
Escena escena(double discX = 560) {
    Capa caja;
    caja.Tipo = "caja";
    caja.X = -520;
    caja.Ancho = 320;
    caja.Alto = 260;
    caja.Fondo = 260;
    caja.Material = "madera";
    caja.Color = "#c98a4b";
    Capa disco;
    disco.Tipo = "elipse";
    disco.X = discX;
    disco.Y = -250;
    disco.Ancho = 300;
    disco.Alto = 300;
    disco.Color = "#ffffff";
    Capa figura = planes::figura();
    figura.X = -60;
    Escena e = planes::escenaOriginal({caja, figura, disco});
    e.Estilo = "brenk-dimensional";
    e.Fondo = "#101820";
    e.Texto = "Una caja de madera.";
    e.Segundos = 2;
    return e;
}

std::string sondear(const std::vector<std::string>& args) {
    ProcessSpec spec;
    spec.path = testFFprobe();
    spec.args = args;
    ProcessResult r = runProcess(Context::background(), spec);
    EXPECT_TRUE(r.ok()) << r.err;
    return std::string(trimSpace(r.out));
}

// One frame at second t as grey bytes, w × h.
std::string gris(const std::string& mp4, double t, int w, int h) {
    ProcessSpec spec;
    spec.path = testFFmpeg();
    spec.args = {"-v", "error", "-ss", Sprintf("%.3f", t), "-i", mp4, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                 "gray", "-"};
    ProcessResult r = runProcess(Context::background(), spec);
    EXPECT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(r.out.size(), size_t(w) * h);
    return r.out;
}

// The spread of a grey frame's brightness (0 for a flat frame).
double desvio(const std::string& g) {
    double suma = 0, cuad = 0;
    for (unsigned char c : g) {
        suma += c;
        cuad += double(c) * c;
    }
    double n = double(g.size());
    return std::sqrt(std::max(0.0, cuad / n - (suma / n) * (suma / n)));
}

// The share of pixels that differ by more than 24 between two grey frames.
double cambio(const std::string& a, const std::string& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i]))) > 24) n++;
    return a.empty() ? 0 : double(n) / double(a.size());
}

// The bounding box of the bright pixels (above 200) right of x0 in the upper
// six tenths: width and height.
std::pair<int, int> brillante(const std::string& g, int w, int h, int x0) {
    int minx = w, maxx = -1, miny = h, maxy = -1;
    for (int y = 0; y < h * 6 / 10; y++)
        for (int x = x0; x < w; x++)
            if (static_cast<unsigned char>(g[size_t(y) * w + x]) > 200) {
                minx = std::min(minx, x);
                maxx = std::max(maxx, x);
                miny = std::min(miny, y);
                maxy = std::max(maxy, y);
            }
    return {maxx - minx + 1, maxy - miny + 1};
}

TEST_F(ConElMotor, AProducedFilmRendersWithItsVoiceInEachFormat) {
    struct Caso {
        std::string formato;
        int w, h;
        double discX;
    };
    for (const Caso& c : {Caso{"16:9", 1920, 1080, 560}, Caso{"9:16", 1080, 1920, 330}, Caso{"1:1", 1080, 1080, 560}}) {
        SCOPED_TRACE(c.formato);
        Plan p = planes::plan(0);
        p.Formato = c.formato;
        p.SinSubtitulos = true;
        p.Escenas = {escena(c.discX)};
        auto r = app->crearCine(Context::background(), p, "local-es", {});
        ASSERT_TRUE(r) << r.error().text();
        Films& films = *app->Films;
        ASSERT_TRUE(films.Render(*r));
        ASSERT_TRUE(waitUntil([&] { return !films.renderState(*r)->running; }, 900));
        FilmRender st = *films.renderState(*r);
        ASSERT_EQ(st.error, "") << join(st.log, "\n");
        std::string mp4 = app->WS.Root + "/" + st.output;
        ASSERT_TRUE(fileExists(mp4));

        BrenkManifest m;
        ASSERT_TRUE(decodeJsonInto(*readFile(app->WS.Folder("claude") + "/" + *r + "/brenk.json"), m));
        int fps = m.fps ? m.fps : 24;
        EXPECT_EQ(sondear({"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                           "stream=width,height,nb_read_frames", "-of", "csv=p=0", mp4}),
                  Sprintf("%d,%d,%d", c.w, c.h, int(std::lround(m.duration * fps))));
        EXPECT_EQ(sondear({"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name,sample_rate",
                           "-of", "csv=p=0", mp4}),
                  "aac,48000");
        EXPECT_TRUE(app->verificarVozCine(Context::background(), mp4, *r));

        // The disc stays round whatever the format.
        std::string g = gris(mp4, m.duration / 2, c.w, c.h);
        auto [dw, dh] = brillante(g, c.w, c.h, c.w * 6 / 10);
        EXPECT_GT(dw, 40);
        EXPECT_NEAR(double(dw) / dh, 1.0, 0.06) << dw << "×" << dh;
        if (c.formato == "16:9") {
            // The lit box: the 3D area is drawn, not left as the background.
            int claros = 0, total = 0;
            for (int y = c.h / 4; y < c.h * 3 / 4; y++)
                for (int x = c.w / 20; x < c.w * 7 / 20; x++, total++)
                    if (static_cast<unsigned char>(g[size_t(y) * c.w + x]) > 70) claros++;
            EXPECT_GT(claros, total / 20) << claros << " of " << total;
        }
    }
}

TEST_F(ConElMotor, ARehearsalWritesItsStillsWithinItsLimit) {
    Plan p = planes::plan(0);
    p.Formato = "9:16";
    p.Escenas = {escena()};
    // Past its limit the rehearsal fails.
    auto r = ensayarPlano(*app, *app->Explainer, Context::background(), p, 1);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->size(), 4u);
    for (size_t i = 1; i < 4; i++) {
        EXPECT_EQ(r->at(i)["mimeType"], "image/jpeg");
        EXPECT_TRUE(hasPrefix(r->at(i)["data"].get<std::string>(), "/9j/"));
    }
}

// Each style's example ("Probar ejemplo") at the size it is asked in: the
// built-in style's own vertical sample film, and the engine styles' demos in
// the three formats. One test a style, so the six renders run side by side.
struct EjemploDeEstilo {
    const char* slug;
    int w, h;
};

void PrintTo(const EjemploDeEstilo& e, std::ostream* os) {
    *os << e.slug << " " << e.w << "x" << e.h;
}

class ElEjemplo : public ConElMotor, public ::testing::WithParamInterface<EjemploDeEstilo> {};

TEST_P(ElEjemplo, RendersToAVerifiedMP4) {
    const auto [slug, w, h] = GetParam();
    auto estilos = app->Explainer->EstilosFilm();
    auto e = std::find_if(estilos.begin(), estilos.end(), [&](const ExplainerStyle& s) { return s.slug == slug; });
    ASSERT_NE(e, estilos.end()) << slug << " is not among the release's styles";
    auto carpeta = app->Explainer->copiarEjemplo(Sprintf("%dx%d", w, h), *e);
    ASSERT_TRUE(carpeta) << carpeta.error().text();
    Films& films = *app->Films;
    ASSERT_TRUE(films.Render(*carpeta));
    ASSERT_TRUE(waitUntil([&] { return !films.renderState(*carpeta)->running; }, 900));
    FilmRender st = *films.renderState(*carpeta);
    ASSERT_EQ(st.error, "") << join(st.log, "\n");
    std::string mp4 = app->WS.Root + "/" + st.output;
    ASSERT_TRUE(fileExists(mp4));

    BrenkManifest m;
    ASSERT_TRUE(decodeJsonInto(*readFile(app->WS.Folder("claude") + "/" + *carpeta + "/brenk.json"), m));
    int fps = m.fps ? m.fps : 30;
    ASSERT_GT(m.duration, 0);
    EXPECT_EQ(sondear({"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                       "stream=width,height,nb_read_frames", "-of", "csv=p=0", mp4}),
              Sprintf("%d,%d,%d", w, h, int(std::lround(m.duration * fps))));
    // Frames through the film have a picture, and the picture moves.
    std::vector<std::string> cuadros;
    for (double f : {0.2, 0.5, 0.8}) {
        cuadros.push_back(gris(mp4, m.duration * f, w, h));
        EXPECT_GT(desvio(cuadros.back()), 6) << "a flat frame at " << m.duration * f << " s";
    }
    EXPECT_GT(std::max(cambio(cuadros[0], cuadros[1]), cambio(cuadros[1], cuadros[2])), 0.01)
        << "the example does not move";
}

INSTANTIATE_TEST_SUITE_P(CadaEstilo, ElEjemplo,
                         ::testing::Values(EjemploDeEstilo{"brenk-dimensional", 1080, 1920},
                                           EjemploDeEstilo{"swiss-kinetic", 1920, 1080},
                                           EjemploDeEstilo{"vox-halftone", 1080, 1080},
                                           EjemploDeEstilo{"teded-editorial-cutout", 1920, 1080},
                                           EjemploDeEstilo{"schooloflife-vintage-collage", 1080, 1920},
                                           EjemploDeEstilo{"saas-spatial-tour", 1920, 1080}),
                         [](const auto& info) {
                             std::string n = info.param.slug;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// A canvas film's frames leave the page through the browser's own H.264
// encoder, and through raw pixels where the browser has none (the page hides
// it here): both give every frame, in place, joined from two pages.
TEST(MotorCuadros, ACanvasFilmRendersAlikeWithAndWithoutTheBrowsersEncoder) {
    TempDir dir;
    auto pagina = readFile(std::string(TOLVANE_SOURCE_DIR) + "/tests/film/pelicula_lienzo.html");
    ASSERT_TRUE(pagina);
    std::map<std::string, std::string> mp4;
    for (const char* via : {"codificador", "crudos"}) {
        std::string film = dir.join(via);
        ASSERT_TRUE(mkdirAll(film));
        std::string html = *pagina;
        if (std::string(via) == "crudos") html.replace(html.find("<canvas"), 0, "<script>window.VideoEncoder = undefined;</script>");
        ASSERT_TRUE(writeFile(film + "/index.html", html));
        ASSERT_TRUE(writeFile(film + "/brenk.json", R"({"size":"320x240","fps":24,"duration":4,"output":"out/f.mp4"})"));
        ProcessSpec spec;
        spec.path = "node";
        spec.args = {kMotor + "/render.mjs"};
        spec.dir = film;
        spec.env = {{"LIB", kMotor}, {"MOTOR_PAGINAS", "2"}};
        ProcessResult r = runProcess(Context::background(), spec);
        ASSERT_TRUE(r.ok()) << via << ": " << r.out << r.err;
        EXPECT_NE(r.out.find("2 páginas"), std::string::npos) << r.out;
        mp4[via] = film + "/out/f.mp4";
        EXPECT_EQ(sondear({"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                           "stream=width,height,nb_read_frames", "-of", "csv=p=0", mp4[via]}),
                  "320,240,96")
            << via;
        // The square at 1 s and 3 s (either page's stretch) stands where
        // the page drew it.
        for (double t : {1.0, 3.0}) {
            std::string g = gris(mp4[via], t, 320, 240);
            auto [ancho, alto] = brillante(g, 320, 240, 0);
            EXPECT_NEAR(ancho, 40, 2) << via << " at " << t;
            int x = 0;
            while (x < 320 && static_cast<unsigned char>(g[size_t(120) * 320 + x]) <= 200) x++;
            EXPECT_NEAR(x, 40 + 50 * t, 2) << via << " at " << t;
        }
    }
    for (double t : {0.5, 2.5})
        EXPECT_LT(cambio(gris(mp4["codificador"], t, 320, 240), gris(mp4["crudos"], t, 320, 240)), 0.005) << t;
}

// The release carries exactly the styles above.
TEST_F(ConElMotor, TheReleaseCarriesTheSixStylesWithExamples) {
    std::vector<std::string> slugs;
    for (const ExplainerStyle& e : app->Explainer->EstilosFilm()) slugs.push_back(e.slug);
    std::sort(slugs.begin(), slugs.end());
    EXPECT_EQ(slugs, (std::vector<std::string>{"brenk-dimensional", "saas-spatial-tour", "schooloflife-vintage-collage",
                                               "swiss-kinetic", "teded-editorial-cutout", "vox-halftone"}));
}

}  // namespace
