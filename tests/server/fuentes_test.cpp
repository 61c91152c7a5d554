/*
 * Exercises the font routes over HTTP: searching the catalogue and fetching its files, putting a
 * catalogue or user font into a style, the user's own font folder and the recommended Fontshare
 * list. The first three tests share a fixture that runs the app and a loopback server inside the
 * test process, so an answer can be compared with what the app object reports directly. The last
 * test starts the program as a process of its own, with the catalogue path set in its environment
 * beforehand.
 */
#include <gtest/gtest.h>

#include "app/app.h"
#include "base/archivo.h"
#include "base/files.h"
#include "base/strings.h"
#include "styles/estilos.h"
#include "styles/fuentes_catalogo.h"
#include "styles/revision.h"
#include "support/fakes.h"
#include "support/http_test.h"
#include "support/programa.h"
#include "support/tempapp.h"

using namespace studio;
using testsupport::LiveServer;

namespace {

// A real font from the system's TeX tree. The upload test needs it installed, since it compares
// the served bytes and the family name read from them.
const std::string kHeros = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf";

// The server is built from the app, so app must stay declared before srv; destruction then runs
// the other way and the server goes first.
struct Rutas {
    studio::testing::TempApp app;
    LiveServer srv{app.app.get()};
    testsupport::HttpAnswer api(const std::string& method, const std::string& target, const std::string& body = "") {
        return testsupport::call(srv.port(), testsupport::Call{method, target, {{"X-Token", srv.token()}}, body});
    }
    Json json(const testsupport::HttpAnswer& a) { return parseJson(a.body).value_or(Json()); }
};

}  // namespace

TEST(FuentesRoutes, CatalogueSearchAndFiles) {
    Rutas t;
    // A page size that is not a number is no error: the search falls back to its normal page,
    // checked below.
    auto todo = t.api("GET", "/api/fuentes/catalogo?n=abc");
    ASSERT_EQ(todo.status, 200) << todo.body;
    Json j = t.json(todo);
    auto cat = catalogoFuentes();
    ASSERT_TRUE(cat);
    EXPECT_EQ(j["commit"], (*cat)->Commit);
    EXPECT_EQ(j["categorias"].size(), 5u);
    EXPECT_EQ(j["categorias"][0], (Json{{"Clave", "sans"}, {"Nombre", "Sin serifa"}, {"Codigo", "s"}}));
    EXPECT_TRUE(j["parecida"].is_null());
    // A page holds 60 families at most: a total of 1500 gives 60, a total of 40 gives 40.
    EXPECT_EQ(j["familias"].size(), std::min<size_t>(60, j["total"].get<size_t>()));

    // The match is reported in parecida without its alias list, and the family standing in for it
    // comes first in the results.
    Json hel = t.json(t.api("GET", "/api/fuentes/catalogo?q=helvetica&desde=0&n=5"));
    EXPECT_EQ(hel["parecida"]["fuente"], "Helvetica Neue");
    EXPECT_FALSE(hel["parecida"].contains("alias"));
    EXPECT_EQ(hel["familias"][0]["nombre"], "TeX Gyre Heros");
    EXPECT_EQ(hel["familias"][0]["licencia"], "GUST (LPPL) (viene con Tolvane)");
    // No match and an offset past the end must still give an empty array, not null.
    Json vacio = t.json(t.api("GET", "/api/fuentes/catalogo?q=zzzz&desde=900"));
    EXPECT_EQ(vacio["familias"], Json::array());

    auto osw = t.api("GET", "/api/fuentes/catalogo/archivo?familia=Oswald&peso=600");
    ASSERT_EQ(osw.status, 200) << osw.body;
    // 86400 seconds lets the client keep the font for one day.
    EXPECT_EQ(osw.header("Cache-Control"), "private, max-age=86400");
    EXPECT_EQ(osw.header("Content-Type"), "font/woff2");
    // A family the catalogue lacks answers 502, not 404, and the message quotes the name asked
    // for.
    auto no = t.api("GET", "/api/fuentes/catalogo/archivo?familia=Nadie");
    EXPECT_EQ(no.status, 502);
    EXPECT_EQ(t.json(no)["error"], "«Nadie» no está en el catálogo de tipografías");
}

TEST(FuentesRoutes, CatalogueFontIntoAStyle) {
    Rutas t;
    // The built-in style refuses changes, as the end of this test shows, so the font goes into a
    // copy.
    auto copia = t.app->Estilos->Duplicar("brenk", "Mía");
    ASSERT_TRUE(copia);
    auto r = t.api("POST", "/api/estilos/" + copia->slug + "/fuente-catalogo", R"({"familia":"Oswald","peso":600})");
    ASSERT_EQ(r.status, 200) << r.body;
    Json j = t.json(r);
    EXPECT_EQ(j["peso"], 600);
    std::string dir = t.app->Estilos->misRoot() + "/" + copia->slug + "/";
    EXPECT_TRUE(fileExists(dir + j["archivo"].get<std::string>())) << j;
    // The licence text is stored beside the font, under a name made from the family in lower case.
    EXPECT_TRUE(fileExists(dir + "fuentes/OFL-oswald.txt"));
    // The body is the one that worked on the copy, so only the style can be the reason for the
    // refusal.
    auto brenk = t.api("POST", "/api/estilos/brenk/fuente-catalogo", R"({"familia":"Oswald","peso":600})");
    EXPECT_EQ(brenk.status, 400);
    EXPECT_EQ(t.json(brenk)["error"], "los estilos de Brenk no se cambian: duplícalo para elegir otra fuente");
}

TEST(FuentesRoutes, UserFontsAndFontshare) {
    Rutas t;
    std::string heros = *readFile(kHeros);
    auto sube = t.api("POST", "/api/fuentes/mias?nombre=Satoshi-Bold.OTF", heros);
    ASSERT_EQ(sube.status, 200) << sube.body;
    // The stored name is in lower case, extension included, while the family is read from the
    // font's bytes and not from the upload name.
    EXPECT_EQ(t.json(sube)["fuentes"][0]["archivo"], "satoshi-bold.otf");
    EXPECT_EQ(t.json(sube)["fuentes"][0]["familia"], familiaFuente(heros));

    // These 9 MiB are no font either, so the message shows that size is judged before content.
    auto grande = t.api("POST", "/api/fuentes/mias?nombre=g.ttf", std::string(9 << 20, 'a'));
    EXPECT_EQ(grande.status, 400);
    EXPECT_EQ(t.json(grande)["error"], "el archivo es demasiado grande");
    // A 50 MB zip is read whole and handed to the import.
    std::string relleno = randBytes(50 << 20);
    // Random bytes do not shrink, so the archive stays near 50 MiB, well over the size refused for
    // a single font; the upper-case extension must still be taken as a zip.
    std::string zip = *escribirZip({{"Relleno.bin", relleno}}, Time::now());
    auto zipGrande = t.api("POST", "/api/fuentes/mias?nombre=fuentes.ZIP", zip);
    EXPECT_EQ(zipGrande.status, 400);
    EXPECT_EQ(t.json(zipGrande)["error"], "«fuentes.ZIP» no trae fuentes (.ttf, .otf, .woff2)");

    Json mias = t.json(t.api("GET", "/api/fuentes/mias"));
    EXPECT_EQ(mias["carpeta"], t.app.ws + "/Fuentes");
    // Still one font: neither refused upload left anything in the folder.
    EXPECT_EQ(mias["fuentes"].size(), 1u);
    auto una = t.api("GET", "/api/fuentes/mias/archivo?archivo=satoshi-bold.otf");
    EXPECT_EQ(una.status, 200);
    EXPECT_EQ(una.body, heros);
    EXPECT_EQ(una.header("Cache-Control"), "no-store");
    // The escaped slash reaches the route inside the query value. Folders, hidden names and other
    // extensions all get the same 404.
    for (const char* mal : {"..%2Fx.ttf", "sub%2Fx.ttf", ".x.ttf", "x.exe"}) {
        auto a = t.api("GET", std::string("/api/fuentes/mias/archivo?archivo=") + mal);
        EXPECT_EQ(a.status, 404) << mal;
        EXPECT_EQ(t.json(a)["error"], "fuente inválida") << mal;
    }

    auto copia = t.app->Estilos->Duplicar("brenk", "Mía");
    ASSERT_TRUE(copia);
    auto enEstilo = t.api("POST", "/api/estilos/" + copia->slug + "/fuente-mia", R"({"archivo":"satoshi-bold.otf"})");
    ASSERT_EQ(enEstilo.status, 200) << enEstilo.body;
    EXPECT_EQ(t.json(enEstilo)["archivo"], "fuentes/satoshi-bold.otf");

    Json fs = t.json(t.api("GET", "/api/fuentes/fontshare"));
    ASSERT_EQ(fs["fuentes"].size(), 14u);
    EXPECT_EQ(fs["fuentes"][0], (Json{{"nombre", "Satoshi"},
                                      {"slug", "satoshi"},
                                      {"categoria", "sans"},
                                      {"nota", "Grotesca geométrica moderna; la más bajada de Fontshare"}}));
    studio::testing::fakesOnPath(t.app.sandbox, {"xdg-open"});
    std::string abiertos = t.app.dir + "/abiertos.txt";
    t.app.sandbox.setEnv("TOLVANE_FAKE_ABRIR", abiertos);
    auto x = t.api("POST", "/api/fuentes/fontshare/abrir", R"({"slug":"x"})");
    EXPECT_EQ(x.status, 400);
    EXPECT_EQ(t.json(x)["error"], "esa fuente no está en las recomendadas");
    EXPECT_FALSE(fileExists(abiertos));
    auto sat = t.api("POST", "/api/fuentes/fontshare/abrir", R"({"slug":"satoshi"})");
    ASSERT_EQ(sat.status, 200) << sat.body;
    EXPECT_TRUE(hasSuffix(trimSpace(readFile(abiertos).value_or("")), "/fonts/satoshi"));
}

// A main list that does not open leaves the catalogue out for the program's
// life: every search answers the same error, and nothing is tried again.
TEST(FuentesRoutes, ABrokenListIsHeld) {
    studio::testing::TempApp t;
    std::string lista = t.dir + "/lista.json.gz";
    // The explicit length keeps the fourth byte, a NUL that would otherwise end the string. The
    // start is a gzip header, so the damage shows only on inflating.
    ASSERT_TRUE(writeFile(lista, std::string("\x1f\x8b\x08\x00", 4) + "no es gzip"));
    t.sandbox.setEnv("BRENK_FUENTES_CATALOGO", lista);
    studio::testing::Programa prog(t);
    ASSERT_TRUE(prog.started()) << prog.proc.errText();
    auto primera = prog.api("GET", "/api/fuentes/catalogo");
    EXPECT_EQ(primera.status, 500) << primera.body;
    EXPECT_TRUE(contains(primera.body, "el catálogo de tipografías está dañado")) << primera.body;
    // The file changes between the two requests; an identical second body shows that the first
    // failure was kept.
    ASSERT_TRUE(writeFile(lista, "{}"));
    auto segunda = prog.api("GET", "/api/fuentes/catalogo?q=oswald");
    EXPECT_EQ(segunda.status, 500);
    EXPECT_EQ(segunda.body, primera.body);
}
