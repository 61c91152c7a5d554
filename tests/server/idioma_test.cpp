/*
 * Requests /idioma/textos.js from a live server on a temporary app and pins the script it answers:
 * the language code alone for Spanish, the code plus a dictionary for English and Portuguese. The
 * language is set through the app's config store. A test that needs a known dictionary builds a
 * Diccionarios over a lambda and hands it over through Servicios, which keeps only its address, so
 * the dictionary is declared before the LiveServer and outlives it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/idioma.h"
#include "server/server.h"
#include "support/http_test.h"
#include "support/tempapp.h"

using namespace studio;
using testsupport::get;
using testsupport::LiveServer;

namespace {

void setIdioma(App& app, const std::string& code) {
    app.Store->UpdateConfig([&](Config& c) { c.Idioma = code; });
}

TEST(IdiomaRoute, SpanishIsTheCodeAlone) {
    studio::testing::TempApp app;
    setIdioma(*app, "es");
    LiveServer srv(app.app.get());
    auto a = get(srv.port(), "/idioma/textos.js");  // open: no token
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(a.header("Cache-Control"), "no-store");
    EXPECT_EQ(a.body,
              "// El diccionario de la ventana (idioma). Lo usa js/idioma.js.\n"
              "window.BRENK_IDIOMA = {\"idioma\":\"es\"};\n");
}

TEST(IdiomaRoute, OtherLanguagesCarryTheirDictionaryEscapedForAScript) {
    studio::testing::TempApp app;
    setIdioma(*app, "en");
    // The loader knows one path and gives nullopt for others, so the 200 below also shows that
    // "en" was looked up as idiomas/en.json.
    Diccionarios dics([](std::string_view path) -> std::optional<std::string> {
        if (path != "idiomas/en.json") return std::nullopt;
        return std::string(
            R"({"textos":{"b < c":"b </script> c","a & b":"a\u2028b"},"patrones":[["{n} archivos","{n} files"]]})");
    });
    Servicios svc = serviciosDe(*app);
    svc.diccionarios = &dics;
    LiveServer srv(svc);
    auto a = get(srv.port(), "/idioma/textos.js");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body,
              "// El diccionario de la ventana (idioma). Lo usa js/idioma.js.\n"
              "window.BRENK_IDIOMA = {\"idioma\":\"en\",\"patrones\":[[\"{n} archivos\",\"{n} files\"]],"
              "\"textos\":{\"a \\u0026 b\":\"a\\u2028b\",\"b \\u003c c\":\"b \\u003c/script\\u003e c\"}};\n");
}

TEST(IdiomaRoute, ABrokenDictionaryAnswers500WithItsName) {
    studio::testing::TempApp app;
    setIdioma(*app, "en");
    // The JSON stops after its first colon, so it can't be parsed.
    Diccionarios dics([](std::string_view) -> std::optional<std::string> { return std::string("{\"textos\":"); });
    Servicios svc = serviciosDe(*app);
    svc.diccionarios = &dics;
    LiveServer srv(svc);
    auto a = get(srv.port(), "/idioma/textos.js");
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(a.body.starts_with("idiomas/en.json: ")) << a.body;
}

TEST(IdiomaRoute, TheSettingCountsAtTheNextRequest) {
    studio::testing::TempApp app;
    setIdioma(*app, "pt");
    LiveServer srv(app.app.get());
    // One server answers both requests, so a language remembered from the first would fail the
    // second.
    EXPECT_NE(get(srv.port(), "/idioma/textos.js").body.find("{\"idioma\":\"pt\",\"patrones\":"), std::string::npos);
    setIdioma(*app, "es");
    EXPECT_NE(get(srv.port(), "/idioma/textos.js").body.find("{\"idioma\":\"es\"};"), std::string::npos);
}

}  // namespace
