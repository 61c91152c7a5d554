#pragma once
// A desktop App served on loopback, and calls to its JSON routes with the token.
#include <string>

#include "base/json.h"
#include "support/http_test.h"
#include "support/tempapp.h"

namespace testsupport {

struct ProjectApi {
    studio::testing::TempApp app{"gui"};
    LiveServer srv{app.app.get()};

    HttpAnswer api(const std::string& method, const std::string& target, const std::string& body = "") {
        return call(srv.port(), {method, target, {{"X-Token", srv.token()}}, body, ""});
    }
    // A new project made at the window; its id.
    std::string create(const std::string& name = "Prueba") {
        auto a = api("POST", "/api/projects", studio::Json{{"name", name}}.dump());
        return json(a).value("id", "");
    }
    // The answer's JSON (null when it does not parse).
    static studio::Json json(const HttpAnswer& a) { return studio::parseJson(a.body).value_or(studio::Json()); }
};

}  // namespace testsupport
