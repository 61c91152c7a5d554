/*
 * Exercises the style routes over real HTTP against a temporary app, comparing each answer with
 * exact text, JSON or the files on disk. Styles reach the server in two ways: written straight
 * into the user's style folder before the server starts, or created through the routes themselves.
 * The first two tests read prepared styles, while the last two are long sequences in which later
 * requests use the copies, imports and errors left by earlier ones. Steps there cannot be
 * reordered or removed without changing the slugs and pending lists expected further down.
 */
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/strings.h"
#include "server/server.h"
#include "styles/estilos.h"
#include "support/http_test.h"
#include "support/tempapp.h"

using namespace studio;
using testsupport::get;
using testsupport::LiveServer;

namespace {

// Writes the JSON text as given, without parsing it, so a test can also plant a broken style. The
// ASSERT macros return from this helper and not from the calling test, so a failed write is
// reported but the test goes on.
void estiloMio(App& app, const std::string& slug, const std::string& json) {
    std::string dir = app.Estilos->misRoot() + "/" + slug;
    ASSERT_TRUE(mkdirAll(dir + "/fuentes"));
    ASSERT_TRUE(writeFile(dir + "/estilo.json", json));
}

}  // namespace

// The style files go to the layer and style pages without a token and are
// never kept; every refusal is the plain not-found answer.
TEST(EstilosRoute, ServesStyleFilesWithoutAToken) {
    studio::testing::TempApp app;
    estiloMio(*app, "mia", R"({"slug":"mia"})");
    // The file really exists, so the 404 expected for it below comes from a refusal and not from a
    // missing file.
    ASSERT_TRUE(writeFile(app->Estilos->misRoot() + "/mia/.lamina-error", "fallo"));
    LiveServer srv(app.app.get());
    struct Caso {
        const char* path;
        const char* type;
    };
    // The type is matched as a substring: "javascript" accepts any media type containing that
    // word.
    for (const Caso& c : {Caso{"/estilos/memphis/estilo.json", "application/json"},
                          Caso{"/estilos/fondos/cielo-h.jpg", "image/jpeg"},
                          Caso{"/estilos/FORMATO.md", "text/plain; charset=utf-8"},
                          Caso{"/estilos/memphis/GUIA.md", "text/plain; charset=utf-8"},
                          Caso{"/estilos/motor.js", "javascript"}, Caso{"/estilos/componente.html", "text/html"},
                          Caso{"/estilos/memphis/fuentes/subtitulos.ttf", "font/ttf"}}) {
        auto a = get(srv.port(), c.path);
        EXPECT_EQ(a.status, 200) << c.path;
        EXPECT_EQ(a.header("Cache-Control"), "no-store") << c.path;
        EXPECT_TRUE(contains(a.header("Content-Type"), c.type)) << c.path << ": " << a.header("Content-Type");
        // substr(9) drops the leading "/estilos/", which is nine characters, so
        // "/estilos/motor.js" is looked up as "motor.js". The body must equal what the app itself
        // returns for that name.
        EXPECT_EQ(a.body, *app->Estilos->Archivo(std::string(c.path).substr(9))) << c.path;
    }
    // The hidden file planted above and a style that does not exist get the same status and body,
    // so the answer does not tell one case from the other.
    for (const char* no : {"/estilos/index.html", "/estilos/_x.js", "/estilos/memphis/a.html", "/estilos/memphis/x.exe",
                           "/estilos/mia/.lamina-error", "/estilos/nope/estilo.json"}) {
        auto a = get(srv.port(), no);
        EXPECT_EQ(a.status, 404) << no;
        EXPECT_EQ(a.body, "404 page not found\n") << no;
        EXPECT_TRUE(hasPrefix(a.header("Content-Type"), "text/plain")) << no;
    }
}

TEST(EstilosRoute, OneStyle) {
    studio::testing::TempApp app;
    // The keys are out of alphabetical order at both levels, z before a and y before b, so that
    // the sorted output expected below cannot come from echoing the file.
    estiloMio(*app, "mia", R"({"slug":"mia","nombre":"Mía","z":1,"a":{"y":1,"b":2}})");
    ASSERT_TRUE(writeFile(app->Estilos->misRoot() + "/mia/fuentes/a.woff2", "f"));
    // A dot file must be left out of "archivos", although it sits in the style's folder beside the
    // files that are listed.
    ASSERT_TRUE(writeFile(app->Estilos->misRoot() + "/mia/.oculto", "x"));
    estiloMio(*app, "rota", "{");
    LiveServer srv(app.app.get());
    std::vector<std::pair<std::string, std::string>> token{{"X-Token", srv.token()}};

    auto a = get(srv.port(), "/api/estilos/mia", token);
    ASSERT_EQ(a.status, 200) << a.body;
    auto j = parseJson(a.body);
    ASSERT_TRUE(j);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j->items()) keys.push_back(k);
    // Comparing vectors checks the order of the keys as well as their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"archivos", "estilo", "info"}));
    EXPECT_EQ((*j)["archivos"].dump(), R"(["estilo.json","fuentes/a.woff2"])");
    EXPECT_EQ((*j)["estilo"].dump(), R"({"a":{"b":2,"y":1},"nombre":"Mía","slug":"mia","z":1})");
    EXPECT_EQ((*j)["info"]["origen"], "mio");
    // "info" also holds "origen", which sorts before "slug". Finding "slug" first shows that this
    // object keeps its own field order, unlike the sorted "estilo".
    EXPECT_EQ((*j)["info"].begin().key(), "slug");

    EXPECT_EQ(get(srv.port(), "/api/estilos/memphis", token).status, 200);
    // The JSON route needs the token, even for a style whose plain files are served without one.
    EXPECT_EQ(get(srv.port(), "/api/estilos/memphis").status, 401);
    auto nope = get(srv.port(), "/api/estilos/nope", token);
    EXPECT_EQ(nope.status, 404);
    EXPECT_EQ((*parseJson(nope.body))["error"], "no existe el estilo «nope» (míralos con «brenk estilos»)");
    auto rota = get(srv.port(), "/api/estilos/rota", token);
    // A style that exists but cannot be parsed is a 400, which keeps it apart from the 404 for an
    // unknown slug. Just the prefix is compared because the parser's own message follows it.
    EXPECT_EQ(rota.status, 400);
    EXPECT_TRUE(hasPrefix((*parseJson(rota.body))["error"].get<std::string>(), "estilo.json no es JSON válido: "));
}

namespace {

// The app must be declared before the server: members are built in order and srv takes the app's
// pointer. Destruction runs in reverse, so the server goes first.
struct Rutas {
    studio::testing::TempApp app;
    LiveServer srv{app.app.get()};
    testsupport::HttpAnswer pedir(const std::string& method, const std::string& target, const std::string& body = "",
                                  const std::string& type = "application/json") {
        return testsupport::call(srv.port(),
                                 testsupport::Call{method, target, {{"X-Token", srv.token()}, {"Content-Type", type}}, body});
    }
    // A body that does not parse becomes a null Json, so a wrong answer shows up as a failed
    // comparison.
    static Json json(const testsupport::HttpAnswer& a) { return parseJson(a.body).value_or(Json()); }
    // Falls back to the raw body when there is no "error" key, so an unexpected answer appears
    // whole in the failure message.
    static std::string error(const testsupport::HttpAnswer& a) {
        Json j = json(a);
        return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : a.body;
    }
};

}  // namespace

// Follows one copy of a built-in style through its life: duplicated, listed as pending, edited,
// given a font and deleted.
TEST(EstilosRoute, CopySaveFontDelete) {
    Rutas t;
    auto copy = t.pedir("POST", "/api/estilos/duplicar", R"({"slug":"brenk"})");
    ASSERT_EQ(copy.status, 200) << copy.body;
    Json in = Rutas::json(copy);
    EXPECT_EQ(in["slug"], "brenk-mio");
    EXPECT_EQ(in["nombre"], "Brenk (mío)");
    EXPECT_EQ(in["version"], "1.0");
    EXPECT_EQ(in["basado"], "brenk");
    EXPECT_FALSE(in.contains("lamina"));
    // The same request again finds "brenk-mio" taken and gets the suffix "-2" instead of failing
    // or overwriting the first copy.
    auto again = t.pedir("POST", "/api/estilos/duplicar", R"({"slug":"brenk"})");
    EXPECT_EQ(Rutas::json(again)["slug"], "brenk-mio-2");

    auto list = t.pedir("GET", "/api/estilos");
    ASSERT_EQ(list.status, 200);
    Json l = Rutas::json(list);
    EXPECT_EQ(l["pendientes"].dump(), R"(["brenk-mio","brenk-mio-2"])");
    EXPECT_EQ(l["entradas"].size(), 12u);
    EXPECT_EQ(l["salidas"].size(), 10u);
    EXPECT_EQ(l["adornos"].size(), 10u);
    EXPECT_EQ(l["componentes"].size(), 30u);
    // A lower bound, where the four lists above are pinned to exact counts.
    EXPECT_GE(l["estilos"].size(), 14u);
    // The state poll lists the same pending sheets.
    auto state = t.pedir("GET", "/api/state");
    EXPECT_EQ(Rutas::json(state)["laminaJobs"].dump(), R"(["brenk-mio","brenk-mio-2"])");

    auto ver = Rutas::json(t.pedir("GET", "/api/estilos/brenk-mio"));
    // This copy of the served style is sent back twice, first untouched and then with one colour
    // changed, so the two saves differ in nothing else.
    Json estilo = ver["estilo"];
    auto same = t.pedir("PUT", "/api/estilos/brenk-mio", Json{{"estilo", estilo}}.dump());
    ASSERT_EQ(same.status, 200) << same.body;
    // Saving identical content must not raise the version. The changed colour below takes it from
    // 1.0 to 1.1, and the test does not set that number itself.
    EXPECT_EQ(Rutas::json(same)["version"], "1.0");
    estilo["color"]["acento"] = "#010203";
    EXPECT_EQ(Rutas::json(t.pedir("PUT", "/api/estilos/brenk-mio", Json{{"estilo", estilo}}.dump()))["version"], "1.1");
    auto built = t.pedir("PUT", "/api/estilos/brenk", Json{{"estilo", estilo}}.dump());
    EXPECT_EQ(built.status, 400);
    EXPECT_EQ(Rutas::error(built), "los estilos de Brenk no se cambian: duplícalo y edita la copia");
    // A body without "estilo" is refused with its own message, even though the style can be
    // edited.
    EXPECT_EQ(Rutas::error(t.pedir("PUT", "/api/estilos/brenk-mio", "{}")), "estilo vacío");

    // The name arrives percent-encoded as "Mi Fuente Bold.TTF" and is stored in lower case,
    // extension included, with hyphens for the spaces.
    auto font = t.pedir("POST", "/api/estilos/brenk-mio/fuente?nombre=Mi%20Fuente%20Bold.TTF", std::string(100, 'f'),
                        "application/octet-stream");
    ASSERT_EQ(font.status, 200) << font.body;
    EXPECT_EQ(Rutas::json(font).dump(), R"({"archivo":"fuentes/mi-fuente-bold.ttf"})");
    // 63 bytes is too small, and 8388609 is one byte more than 8 MiB (8 × 1024 × 1024 = 8388608).
    // Both ends of the range share one message.
    for (size_t n : {size_t(63), size_t(8388609), size_t(9000000)}) {
        auto big = t.pedir("POST", "/api/estilos/brenk-mio/fuente?nombre=a.ttf", std::string(n, 'f'),
                           "application/octet-stream");
        EXPECT_EQ(big.status, 400) << n;
        EXPECT_EQ(Rutas::error(big), "la fuente debe pesar menos de 8 MB") << n;
    }
    // The size is the 100 bytes accepted above, so the extension is what gets this upload refused.
    EXPECT_EQ(Rutas::error(t.pedir("POST", "/api/estilos/brenk-mio/fuente?nombre=a.png", std::string(100, 'f'))),
              "la fuente debe ser .ttf, .otf, .woff2 o .woff");

    auto del = t.pedir("DELETE", "/api/estilos/brenk-mio");
    ASSERT_EQ(del.status, 200) << del.body;
    EXPECT_EQ(del.body, "{\"ok\":true}\n");
    // Deleting moves the style into the hidden "papelera" folder. The single entry shows that the
    // folder was kept, and its name carries more after the slug, which is not pinned here.
    auto entries = *readDir(t.app->WS.Hidden("papelera"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(hasPrefix(entries[0].name, "estilo-brenk-mio-"));
    auto del2 = t.pedir("DELETE", "/api/estilos/brenk-mio");
    EXPECT_EQ(del2.status, 400);
    EXPECT_EQ(Rutas::error(del2), "no existe el estilo «brenk-mio»");
}

TEST(EstilosRoute, PackagesAndSheets) {
    Rutas t;
    auto zip = t.pedir("GET", "/api/estilos/brenk/exportar");
    ASSERT_EQ(zip.status, 200) << zip.body;
    EXPECT_EQ(zip.header("Content-Type"), "application/zip");
    EXPECT_EQ(zip.header("Content-Disposition"), "attachment; filename=\"brenk.brenkestilo\"");
    EXPECT_EQ(t.pedir("GET", "/api/estilos/nada/exportar").status, 400);

    // The exported bytes go straight back in as an import. The slug is already taken and becomes
    // "brenk-2", while the visible name stays "Brenk".
    auto imp = t.pedir("POST", "/api/estilos/importar", zip.body, "application/octet-stream");
    ASSERT_EQ(imp.status, 200) << imp.body;
    EXPECT_EQ(Rutas::json(imp)["slug"], "brenk-2");
    EXPECT_EQ(Rutas::json(imp)["nombre"], "Brenk");
    auto bad = t.pedir("POST", "/api/estilos/importar", "no", "application/octet-stream");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(Rutas::error(bad), "no es un archivo de estilo (.brenkestilo)");

    // The package brought its sheet along.
    EXPECT_EQ(Rutas::json(t.pedir("GET", "/api/estilos"))["pendientes"].dump(), "[]");
    // With a name given, the slug is derived from it ("Hoja" gives "hoja") instead of from the
    // source style.
    ASSERT_EQ(t.pedir("POST", "/api/estilos/duplicar", R"({"slug":"brenk","nombre":"Hoja"})").status, 200);

    // The bytes carry a PNG signature under an image/jpeg header, so the refusal shows that the
    // content decides and not the declared type. The style stays pending afterwards.
    auto png = t.pedir("PUT", "/api/estilos/hoja/lamina", "\x89PNG\r\n\x1a\nxxxx", "image/jpeg");
    EXPECT_EQ(png.status, 400);
    EXPECT_EQ(Rutas::error(png), "la lámina no es un JPG");
    EXPECT_EQ(Rutas::json(t.pedir("GET", "/api/estilos"))["pendientes"].dump(), R"(["hoja"])");

    std::string largo(700, 'e');
    // An "error" parameter with an empty body records that making the sheet failed. That alone
    // takes the style off the pending list, with no sheet stored.
    auto err = t.pedir("PUT", "/api/estilos/hoja/lamina?error=" + largo, "", "image/jpeg");
    ASSERT_EQ(err.status, 200) << err.body;
    EXPECT_EQ(err.body, "{\"ok\":true}\n");
    // The 700 letters are cut to 600 and an ellipsis is added.
    EXPECT_EQ(*readFile(t.app->Estilos->misRoot() + "/hoja/.lamina-error"), std::string(600, 'e') + "…");
    EXPECT_EQ(Rutas::json(t.pedir("GET", "/api/estilos"))["pendientes"].dump(), "[]");

    // FF D8 FF is how a JPEG starts, which is enough for this text to be accepted as one.
    std::string jpg = "\xFF\xD8\xFF\xE0 una lámina";
    auto ok = t.pedir("POST", "/api/estilos/hoja/lamina", jpg, "image/jpeg");
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(*readFile(t.app->Estilos->misRoot() + "/hoja/lamina.jpg"), jpg);
    // A stored sheet also removes the recorded failure, so the two do not remain side by side.
    EXPECT_FALSE(fileExists(t.app->Estilos->misRoot() + "/hoja/.lamina-error"));
    EXPECT_EQ(Rutas::error(t.pedir("PUT", "/api/estilos/memphis/lamina", jpg)), "los estilos de Brenk ya traen su lámina");
}
