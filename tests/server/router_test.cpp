/*
 * Checks which registered pattern a request ends up at, which patterns the router turns down, and
 * how paths are split and cleaned beforehand. The precedence test fills a router through
 * tableRouter, where a pattern is stored as its own handler, so the handler that match returns
 * names the winner. When match finds no handler, its allow list tells a 405 from a 404. The tests
 * of unknown paths and of conflicts build small routers of their own, because there the outcome
 * depends on exactly what was added before. Everything runs in process, without a server.
 */
#include <gtest/gtest.h>

#include "server/router.h"

using namespace studio;

namespace {

// A router over a part of the route table, with the precedence cases it relies on.
Router<std::string> tableRouter() {
    Router<std::string> r;
    for (const char* p : {"GET /",
                          "GET /api/state",
                          "POST /api/ravidor",
                          "POST /api/ravidor/conexion",
                          "GET /api/projects/{id}",
                          "DELETE /api/projects/{id}",
                          "POST /api/projects/{id}/undo",
                          "POST /api/projects/{id}/redo",
                          "POST /api/comunidad/red",
                          "POST /api/comunidad/resultados/{id}/referencia",
                          "GET /api/comunidad",
                          "GET /api/comunidad/{resto...}",
                          "POST /api/comunidad",
                          "POST /api/comunidad/{resto...}",
                          "DELETE /api/comunidad/{resto...}",
                          "POST /api/estilos/duplicar",
                          "GET /api/estilos/{slug}",
                          "GET /api/persona/{key}/mascara/{i}",
                          "PUT /api/persona/{key}/mascara/{i}",
                          "GET /estilos/{rest...}"}) {
        // The second argument is the handler, here the pattern text itself. The error text is read
        // only when add failed, and EXPECT is used because ASSERT cannot return from a function
        // that has a result.
        auto ok = r.add(p, p);
        EXPECT_TRUE(ok) << p << ": " << (ok ? "" : ok.error().text());
    }
    return r;
}

}  // namespace

TEST(Router, PicksTheMostSpecificPattern) {
    auto r = tableRouter();
    struct Case {
        const char* method;
        const char* path;
        const char* want;  // the pattern, or "405:<Allow>", or "404"
        std::map<std::string, std::string> values;
    };
    // "GET /" takes any path no other pattern claims, so no row here ends in 404: POST /nada finds
    // that path under GET only and becomes 405. GET brings HEAD with it in the list, and the
    // methods come in alphabetical order, as in "DELETE, GET, HEAD".
    std::vector<Case> cases = {
        {"GET", "/", "GET /", {}},
        {"GET", "/js/core.js", "GET /", {}},
        {"HEAD", "/api/state", "GET /api/state", {}},
        {"GET", "/api/state", "GET /api/state", {}},
        {"POST", "/api/state", "405:GET, HEAD", {}},
        {"POST", "/nada", "405:GET, HEAD", {}},
        {"POST", "/api/ravidor", "POST /api/ravidor", {}},
        {"POST", "/api/ravidor/conexion", "POST /api/ravidor/conexion", {}},
        {"GET", "/api/projects/p1", "GET /api/projects/{id}", {{"id", "p1"}}},
        {"DELETE", "/api/projects/p1", "DELETE /api/projects/{id}", {{"id", "p1"}}},
        {"PUT", "/api/projects/p1", "405:DELETE, GET, HEAD", {}},
        {"POST", "/api/projects/p1/redo", "POST /api/projects/{id}/redo", {{"id", "p1"}}},
        // An empty segment is no id.
        {"GET", "/api/projects/", "GET /", {}},
        {"POST", "/api/comunidad/red", "POST /api/comunidad/red", {}},
        {"GET", "/api/comunidad/red", "GET /api/comunidad/{resto...}", {{"resto", "red"}}},
        {"GET", "/api/comunidad", "GET /api/comunidad", {}},
        {"DELETE", "/api/comunidad/a/b", "DELETE /api/comunidad/{resto...}", {{"resto", "a/b"}}},
        {"POST", "/api/comunidad/resultados/r9/referencia", "POST /api/comunidad/resultados/{id}/referencia",
         {{"id", "r9"}}},
        {"POST", "/api/comunidad/resultados/r9/otra", "POST /api/comunidad/{resto...}",
         {{"resto", "resultados/r9/otra"}}},
        {"POST", "/api/comunidad/", "POST /api/comunidad/{resto...}", {{"resto", ""}}},
        {"GET", "/api/estilos/duplicar", "GET /api/estilos/{slug}", {{"slug", "duplicar"}}},
        {"POST", "/api/estilos/duplicar", "POST /api/estilos/duplicar", {}},
        {"PUT", "/api/persona/k/mascara/3", "PUT /api/persona/{key}/mascara/{i}", {{"key", "k"}, {"i", "3"}}},
        {"HEAD", "/api/persona/k/mascara/3", "GET /api/persona/{key}/mascara/{i}", {{"key", "k"}, {"i", "3"}}},
        {"GET", "/estilos/neon/fuentes/a.ttf", "GET /estilos/{rest...}", {{"rest", "neon/fuentes/a.ttf"}}},
    };
    for (const auto& c : cases) {
        // A path may fit several patterns. POST /api/comunidad/resultados/r9/referencia fits both
        // the {id} pattern and {resto...}, and the narrower one must win; with "otra" at the end
        // only {resto...} is left, and it takes the three remaining segments as one value.
        auto m = r.match(c.method, c.path);
        std::string got;
        if (m.handler) {
            got = *m.handler;
        } else if (!m.allow.empty()) {
            got = "405:" + m.allow;
        } else {
            got = "404";
        }
        EXPECT_EQ(got, c.want) << c.method << " " << c.path;
        // Captured values mean something only for a match, so the empty maps of the 405 rows are
        // not compared.
        if (m.handler) {
            EXPECT_EQ(m.values, c.values) << c.method << " " << c.path;
        }
    }
}

TEST(Router, WithoutACatchAllAnUnknownPathIsNotFound) {
    Router<int> r;
    // {x} stands for exactly one segment: /a/x fits, while /a/x/y has one too many and is not
    // found. POST /a/x fits the path but not the method, which fills allow.
    ASSERT_TRUE(r.add("GET /a/{x}", 1));
    EXPECT_TRUE(r.match("GET", "/b").allow.empty());
    EXPECT_FALSE(r.match("GET", "/b").handler);
    EXPECT_FALSE(r.match("GET", "/a/x/y").handler);
    EXPECT_EQ(r.match("POST", "/a/x").allow, "GET, HEAD");
    // A pattern without a method takes every method.
    ASSERT_TRUE(r.add("/c", 2));
    EXPECT_EQ(*r.match("PATCH", "/c").handler, 2);
}

// Two patterns may overlap only if one of them is the more specific; otherwise add refuses the
// later one. The order matters, since each refusal below rests on patterns accepted above it.
TEST(Router, RefusesConflictsAndBadPatterns) {
    Router<int> r;
    ASSERT_TRUE(r.add("GET /a/{x}", 1));
    // Accepted although /a/{x} covers it too: its requests are a strict part of that pattern's, so
    // the winner for /a/b is clear.
    ASSERT_TRUE(r.add("GET /a/b", 2));
    ASSERT_TRUE(r.add("GET /b/{y}", 3));  // disjoint from both by its first segment
    EXPECT_FALSE(r.add("GET /a/{z}", 4));         // the same set of requests
    EXPECT_FALSE(r.add("GET /a/b", 5));           // registered twice
    EXPECT_FALSE(r.add("GET /{p}/c", 6));         // /a/c would match it and /a/{x}, neither more specific
    EXPECT_TRUE(r.add("HEAD /a/b", 7));           // HEAD is more specific than GET
    EXPECT_FALSE(r.add("HEAD /a/{q}", 8));        // HEAD /a/b: method more specific, path more general
    // In turn: no path, no leading slash, a lower-case method, an unclosed brace, a catch-all
    // before the end, an empty segment, a name used twice, a wildcard filling part of a segment,
    // and a name starting with a digit.
    for (const char* bad : {"GET", "GET a", "get /a", "GET /a/{x", "GET /{x...}/b", "GET /a//b", "GET /{x}/{x}",
                            "GET /a{b}", "GET /{1x}"}) {
        EXPECT_FALSE(r.add(bad, 0)) << bad;
    }
}

TEST(Router, PathsAreSplitAndCleaned) {
    EXPECT_EQ(splitPath("/"), (std::vector<std::string_view>{""}));
    // The closing slash leaves an empty last segment. That is how /api/comunidad/ reaches
    // {resto...} with an empty value, while {id} refuses /api/projects/.
    EXPECT_EQ(splitPath("/a/b/"), (std::vector<std::string_view>{"a", "b", ""}));
    struct {
        const char* in;
        // A closing slash is kept, but a closing ".." leaves none: /a/b/.. drops b and gives /a.
        // At the root ".." has nothing to drop, so /../../x is /x.
        const char* want;
    } cases[] = {{"", "/"},       {"/", "/"},           {"/a/../b", "/b"}, {"/a/./b/", "/a/b/"},
                 {"//a//b", "/a/b"}, {"/../../x", "/x"}, {"/a/b/..", "/a"}, {"/api/state", "/api/state"}};
    for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}
