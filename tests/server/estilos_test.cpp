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
    ASSERT_TRUE(writeFile(app->Estilos->misRoot() + "/mia/.lamina-error", "fallo"));
    LiveServer srv(app.app.get());
    struct Caso {
        const char* path;
        const char* type;
    };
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
        EXPECT_EQ(a.body, *app->Estilos->Archivo(std::string(c.path).substr(9))) << c.path;
    }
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
    estiloMio(*app, "mia", R"({"slug":"mia","nombre":"Mía","z":1,"a":{"y":1,"b":2}})");
    ASSERT_TRUE(writeFile(app->Estilos->misRoot() + "/mia/fuentes/a.woff2", "f"));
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
    EXPECT_EQ(keys, (std::vector<std::string>{"archivos", "estilo", "info"}));
    EXPECT_EQ((*j)["archivos"].dump(), R"(["estilo.json","fuentes/a.woff2"])");
    EXPECT_EQ((*j)["estilo"].dump(), R"({"a":{"b":2,"y":1},"nombre":"Mía","slug":"mia","z":1})");
    EXPECT_EQ((*j)["info"]["origen"], "mio");
    EXPECT_EQ((*j)["info"].begin().key(), "slug");

    EXPECT_EQ(get(srv.port(), "/api/estilos/memphis", token).status, 200);
    EXPECT_EQ(get(srv.port(), "/api/estilos/memphis").status, 401);
    auto nope = get(srv.port(), "/api/estilos/nope", token);
    EXPECT_EQ(nope.status, 404);
    EXPECT_EQ((*parseJson(nope.body))["error"], "no existe el estilo «nope» (míralos con «brenk estilos»)");
    auto rota = get(srv.port(), "/api/estilos/rota", token);
    EXPECT_EQ(rota.status, 400);
    EXPECT_TRUE(hasPrefix((*parseJson(rota.body))["error"].get<std::string>(), "estilo.json no es JSON válido: "));
}
