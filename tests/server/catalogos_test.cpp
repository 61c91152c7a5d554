#include <gtest/gtest.h>

#include "base/strings.h"
#include "project/catalogos.h"
#include "server/server.h"
#include "support/http_test.h"
#include "support/tempapp.h"

using namespace studio;
using testsupport::get;
using testsupport::LiveServer;

namespace {

// The page loads its catalogue before its modules, without a token, and
// gets the script the tables make: here the first look, transition and
// operation stand for the rest (web_catalogos compares them all).
TEST(CatalogosRoute, ServesTheTablesAsAScript) {
    studio::testing::TempApp app;
    LiveServer srv(app.app.get());
    auto a = get(srv.port(), "/catalogos.js");  // open: no token
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(a.header("Cache-Control"), "no-cache");
    auto script = catalogosScript();
    ASSERT_TRUE(script);
    EXPECT_EQ(a.body, *script);
    EXPECT_TRUE(hasPrefix(a.body, "// Los catálogos de la ventana"));
    for (const char* part : {"window.BRENK_CATALOGOS = {\"looks\":[{\"key\":\"natural\",\"label\":\"Natural\",\"look\":{}},",
                             "\"transitions\":[{\"kind\":\"fade\",\"label\":\"Fundido\"},",
                             "\"ops\":[{\"name\":\"add_track\",\"label\":\"agregar una pista\",\"clip\":false},",
                             "{\"name\":\"add_clip\",\"label\":\"agregar un clip\",\"clip\":true}"}) {
        EXPECT_NE(a.body.find(part), std::string::npos) << part;
    }
}

}  // namespace
