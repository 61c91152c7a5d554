// The style commands through the built console tool and its stdio tool server.
#include <gtest/gtest.h>

#include "agents/brenk.h"
#include "base/files.h"
#include "base/strings.h"
#include "platform/process.h"
#include "project/componentes.h"
#include "styles/estilos.h"

using namespace studio;
using namespace studio::testing;

// Compares the user's own style with a built-in one in the console tool's list, then asks the tool
// server for the same list.
TEST(EstilosCLI, ListsTheStylesWithTheComponents) {
    TempApp t;
    std::string dir = t->Estilos->misRoot() + "/mia";
    ASSERT_TRUE(mkdirAll(dir));
    // A sparse style file with "x" as its colour. The style is still listed, and its entry gains
    // the errores key checked below.
    ASSERT_TRUE(writeFile(dir + "/estilo.json", R"({"slug":"mia","nombre":"Mía","color":{"acento":"x"}})"));
    Salida s = brenk({"estilos"});
    ASSERT_EQ(s.code, 0) << s.err;
    Json j = s.json();
    ASSERT_TRUE(j.is_object()) << s.out;
    EXPECT_EQ(j["nota"], "«brenk estilo ver <slug>» trae su estilo.json y su GUIA.md. Los de origen «mio» están en "
                         "Proyectos Claude/estilos/<slug>/.");
    // The expected count comes from the component definitions themselves, so adding a component
    // does not break this line.
    EXPECT_EQ(j["componentes"].size(), defsComponentes().size());
    EXPECT_EQ(j["componentes"][0]["tipo"], "titulo");
    // Thirteen is mia plus twelve others. ASSERT guards the indexing that follows: the user's
    // style comes first and brenk second.
    ASSERT_EQ(j["estilos"].size(), 13u);
    Json mia = j["estilos"][0];
    std::vector<std::string> keys;
    for (const auto& [k, v] : mia.items()) keys.push_back(k);
    // The keys are compared in order, and that order is not alphabetical, so the tool's JSON must
    // keep the order in which keys were written. Only mia has carpeta and errores; only the brenk
    // entry has lenguaje and linea.
    EXPECT_EQ(keys, (std::vector<std::string>{"slug", "nombre", "origen", "version", "carpeta", "errores"}));
    EXPECT_EQ(mia["carpeta"], "Proyectos Claude/estilos/mia");
    Json brenkEstilo = j["estilos"][1];
    keys.clear();
    for (const auto& [k, v] : brenkEstilo.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"slug", "nombre", "lenguaje", "linea", "origen", "version"}));
    EXPECT_EQ(brenkEstilo["slug"], "brenk");

    // The agents' tool answers the same list.
    std::string in = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"estilos\",\"arguments\":{}}}\n";
    // The input holds a single request and then ends, and the server must take that end as a
    // normal exit with code 0.
    Salida m = brenk({"mcp"}, in);
    ASSERT_EQ(m.code, 0) << m.err;
    // The whole standard output is parsed as one JSON value, so any stray line printed there by
    // the server would fail the test.
    auto answer = parseJson(trimSpace(m.out));
    ASSERT_TRUE(answer) << m.out;
    // The tool's answer is JSON inside a string inside the JSON-RPC reply, hence the second parse.
    auto text = parseJson((*answer)["result"]["content"][0]["text"].get<std::string>());
    ASSERT_TRUE(text);
    EXPECT_EQ((*text)["estilos"], j["estilos"]);
}

TEST(EstilosCLI, OneStyleItsFormatAndItsReview) {
    TempApp t;
    Salida ver = brenk({"estilo", "ver", "memphis"});
    ASSERT_EQ(ver.code, 0) << ver.err;
    Json v = ver.json();
    EXPECT_EQ(v["estilo"], "memphis");
    EXPECT_EQ(v["origen"], "brenk");
    EXPECT_EQ(v["version"], "1.0");
    // "estilo.json" is one literal key with a dot in it, holding the parsed style file, not a path
    // into nested objects.
    EXPECT_EQ(v["estilo.json"]["slug"], "memphis");
    EXPECT_TRUE(hasPrefix(v["guia"].get<std::string>(), "# Memphis · Maximalista"));
    // Indexing a non-const Json with a missing key gives null, so these two checks pass whether
    // the key is absent or null. The carpeta check uses contains and demands real absence.
    EXPECT_TRUE(v["errores"].is_null());
    EXPECT_TRUE(v["avisos"].is_null());
    EXPECT_FALSE(v.contains("carpeta"));
    EXPECT_EQ(v["nota"], "Es un estilo de Brenk (viene dentro del programa, solo lectura). Para cambiarlo: «brenk "
                         "estilo nuevo --base memphis --nombre …» y edita la copia.");
    EXPECT_NE(std::find(v["archivos"].begin(), v["archivos"].end(), "fuentes/subtitulos.ttf"), v["archivos"].end());

    std::string dir = t->Estilos->misRoot() + "/rota";
    ASSERT_TRUE(mkdirAll(dir));
    // A lone brace is cut-off JSON. Both ver and revisar still exit with 0 for it: ver gives a
    // null estilo.json and one error, revisar gives ok false. A caller must therefore read the
    // fields and not rely on the exit code.
    ASSERT_TRUE(writeFile(dir + "/estilo.json", "{"));
    Salida rota = brenk({"estilo", "ver", "rota"});
    ASSERT_EQ(rota.code, 0) << rota.err;
    EXPECT_TRUE(rota.json()["estilo.json"].is_null());
    EXPECT_EQ(rota.json()["carpeta"], dir);
    EXPECT_EQ(rota.json()["errores"].size(), 1u);
    Salida rev = brenk({"estilo", "revisar", "rota"});
    ASSERT_EQ(rev.code, 0) << rev.err;
    EXPECT_EQ(rev.json()["ok"], false);
    // Comparing with an empty array is stricter than a size check: revisar must print [] here, not
    // null.
    EXPECT_EQ(rev.json()["avisos"], Json::array());
    Salida bien = brenk({"estilo", "revisar", "brenk"});
    EXPECT_EQ(bien.json()["ok"], true);
    EXPECT_EQ(bien.json()["errores"], Json::array());

    Salida formato = brenk({"estilo", "formato"});
    ASSERT_EQ(formato.code, 0);
    EXPECT_TRUE(hasPrefix(formato.json()["formato"].get<std::string>(), "# Estilos y componentes de Brenk"));

    Salida nope = brenk({"estilo", "ver", "nope"});
    EXPECT_NE(nope.code, 0);
    EXPECT_EQ(nope.json()["error"], "no existe el estilo «nope» (míralos con «brenk estilos»)");
    // Without --nombre there is nothing to build a slug from, and an unknown subcommand, on the
    // next line, gets the usage text.
    EXPECT_EQ(brenk({"estilo", "nuevo"}).json()["error"], "falta el nombre del estilo");
    EXPECT_EQ(brenk({"estilo", "otro"}).json()["error"], "uso: brenk estilo ver|formato|nuevo|revisar|lamina …");
}

TEST(EstilosCLI, NewStyleAndItsSheet) {
    TempApp t;
    Salida nuevo = brenk({"estilo", "nuevo", "--nombre", "Mi marca", "--base", "memphis"});
    ASSERT_EQ(nuevo.code, 0) << nuevo.err;
    Json j = nuevo.json();
    // The slug comes from the name: "Mi marca" is lowercased and its space becomes a hyphen,
    // giving mi-marca. The folder takes the same name.
    EXPECT_EQ(j["estilo"], "mi-marca");
    EXPECT_EQ(j["basado"], "memphis");
    EXPECT_EQ(j["nombre"], "Mi marca");
    std::string carpeta = t->Estilos->misRoot() + "/mi-marca";
    EXPECT_EQ(j["carpeta"], carpeta);
    EXPECT_EQ(j["archivo"], carpeta + "/estilo.json");
    EXPECT_TRUE(fileExists(carpeta + "/estilo.json"));
    EXPECT_TRUE(contains(j["siguiente"].get<std::string>(), "«brenk estilo lamina mi-marca»"));

    Salida brenkLamina = brenk({"estilo", "lamina", "memphis"});
    ASSERT_EQ(brenkLamina.code, 0) << brenkLamina.err;
    // The full dump is compared, so the note must be the only key. A built-in style ends at once
    // with code 0 and never waits for a window.
    EXPECT_EQ(brenkLamina.json().dump(), R"({"nota":"Los estilos de Brenk traen su lámina dentro del programa."})");

    // No window paints it: the wait ends at its limit.
    Salida espera = brenk({"estilo", "lamina", "mi-marca", "--esperar", "2"});
    // Running out of time is a failure with code 1 and a JSON error, unlike the built-in case
    // above.
    EXPECT_EQ(espera.code, 1);
    EXPECT_EQ(espera.json()["error"], "la lámina todavía no está: Tolvane la dibuja si está abierto");
    // A sheet painted meanwhile (here, before the wait) would be asked for
    // anew: the old one is removed first.
    ASSERT_TRUE(writeFile(carpeta + "/lamina.jpg", "\xFF\xD8vieja"));
    // "x" is not a number, yet the command ends with the same timeout error and not a usage
    // message.
    Salida otra = brenk({"estilo", "lamina", "mi-marca", "--esperar", "x"});
    EXPECT_EQ(otra.json()["error"], "la lámina todavía no está: Tolvane la dibuja si está abierto");
    // The file written above is gone, so a leftover sheet cannot be taken for the newly painted
    // one.
    EXPECT_FALSE(fileExists(carpeta + "/lamina.jpg"));
    EXPECT_TRUE(hasPrefix(brenk({"estilo", "lamina", "nada"}).json()["error"].get<std::string>(),
                          "no existe el estilo «nada»"));
}

TEST(EstilosCLI, FontsSearchAndRoles) {
    TempApp t;
    Salida s = brenk({"fuentes", "--desde", "12.9"});
    ASSERT_EQ(s.code, 0) << s.err;
    Json j = s.json();
    // The fraction is dropped, not rounded: 12.9 becomes 12 and not 13.
    EXPECT_EQ(j["desde"], 12);
    EXPECT_EQ(j["categorias"][0], "sans (Sin serifa)");
    EXPECT_EQ(j["categorias"].size(), 5u);
    EXPECT_TRUE(j["familias"].is_array());
    // With no search text there is no name to match, so the parecida key must be absent
    // altogether.
    EXPECT_FALSE(j.contains("parecida"));
    EXPECT_TRUE(hasPrefix(j["nota"].get<std::string>(), "Sin texto se ve solo la selección curada"));
    EXPECT_TRUE(hasSuffix(j["nota"].get<std::string>(), "Roles: titulo, texto, etiqueta, dato, grande, mano, mono."));
    // This build carries no main list: the note says what the catalogue holds.
    EXPECT_TRUE(contains(j["nota"].get<std::string>(),
                         "Esta versión trae solo las 66 familias que vienen con Tolvane, no la lista de Google Fonts: "
                         "busca por nombre entre ellas."))
        << j["nota"];
    EXPECT_FALSE(contains(j["nota"].get<std::string>(), "todo Google Fonts"));

    Json h = brenk({"fuentes", "Helvetica"}).json();
    // The search text "Helvetica" is matched to the commercial "Helvetica Neue", which the
    // catalogue lacks, while familias opens with a free family that it does hold.
    EXPECT_EQ(h["parecida"]["fuente"], "Helvetica Neue");
    EXPECT_TRUE(hasPrefix(h["parecida"]["nota"].get<std::string>(),
                          "«Helvetica Neue» no está en el catálogo: es comercial (Linotype). Si el usuario"));
    EXPECT_EQ(h["familias"][0]["nombre"], "TeX Gyre Heros");
    EXPECT_TRUE(hasPrefix(h["nota"].get<std::string>(), "Tipografías libres que vienen con Tolvane (66 familias)"));
    // Suggestions name only families the catalogue holds (Gotham's Clarity City is not carried).
    Json g = brenk({"fuentes", "Gotham"}).json();
    // Json with a brace list of plain strings builds an array, so both the names and their order
    // must match.
    EXPECT_EQ(g["parecida"]["familias"], (Json{"Montserrat", "Plus Jakarta Sans", "Figtree", "Raleway"}));
    // contains looks up a key, so this asks whether pistas has a hint filed under that family
    // name.
    EXPECT_FALSE(g["parecida"]["pistas"].contains("Clarity City")) << g["parecida"];
    Json hum = brenk({"fuentes", "Humane"}).json();
    EXPECT_EQ(hum["parecida"]["familias"],
              (Json{"Anton", "Bebas Neue", "Oswald", "Antonio", "League Gothic", "Six Caps", "Big Shoulders Display"}));

    // With the public repository's list as the main list, the note keeps its words.
    std::string lista = t.dir + "/principal.json";
    // Forty hex digits, the length of a SHA-1 in hexadecimal, used for the commit and for both
    // file entries of the list.
    const std::string h40(40, 'a');
    ASSERT_TRUE(writeFile(lista, R"({"commit":")" + h40 + R"(","familias":[{"n":"Abel","c":"s","l":"ofl","d":"abel",)"
                                     R"("a":"MADType","x":false,"lic":["OFL.txt",")" + h40 +
                                     R"("],"f":[["Abel-Regular.ttf",")" + h40 + R"(",400,400]]}]})"));
    ProcessSpec gz;
    gz.path = "gzip";
    // gzip -k keeps the plain file and writes principal.json.gz beside it, which is the path the
    // variable below receives.
    gz.args = {"-k", lista};
    ASSERT_TRUE(runProcess(Context::background(), std::move(gz)).ok());
    t.sandbox.setEnv("BRENK_FUENTES_CATALOGO", lista + ".gz");
    Json conLista = brenk({"fuentes"}).json();
    EXPECT_TRUE(contains(conLista["nota"].get<std::string>(), "Busca por nombre para ver todo Google Fonts.")) << conLista;
    EXPECT_TRUE(hasPrefix(brenk({"fuentes", "Abel"}).json()["nota"].get<std::string>(),
                          "Tipografías libres de Google Fonts"));
    // Unset again so that the commands below go back to the catalogue that comes with the program.
    t.sandbox.setEnv("BRENK_FUENTES_CATALOGO", std::nullopt);

    Json fs = brenk({"fuentes", "--fontshare"}).json();
    ASSERT_EQ(fs["fuentes"].size(), 14u);
    EXPECT_EQ(fs["fuentes"][0]["pagina"], "https://www.fontshare.com/fonts/satoshi");
    // Each font is given by its page address, and the slug must not appear in the output.
    EXPECT_FALSE(fs["fuentes"][0].contains("slug"));
    Json mias = brenk({"fuentes", "--mias"}).json();
    // With no fonts of the user's own, the list is an empty array and the folder is still named,
    // so the reader learns where to put them. The test places a font there further down.
    EXPECT_EQ(mias["fuentes"], Json::array());
    EXPECT_EQ(mias["carpeta"], t.ws + "/Fuentes");

    // The family is missing, and mi-estilo was never created in this test either. The usage text
    // comes back, so the argument count is checked before the style is looked up.
    Salida uso = brenk({"estilo", "fuente", "mi-estilo", "titulo"});
    EXPECT_NE(uso.code, 0);
    EXPECT_EQ(uso.json()["error"], "uso: brenk estilo fuente <estilo> <rol> \"<familia>\" [--peso 600]; roles: "
                                   "titulo, texto, etiqueta, dato, grande, mano, mono");

    // Built-in styles are read-only, so the font commands need a copy. Its slug is read from the
    // result and not spelled out, since it is derived from an accented name.
    auto copia = t->Estilos->Duplicar("brenk", "Mía");
    ASSERT_TRUE(copia);
    Salida puesta = brenk({"estilo", "fuente", copia->slug, "grande", "Oswald", "--peso", "650"});
    ASSERT_EQ(puesta.code, 0) << puesta.out << puesta.err;
    Json p = puesta.json();
    // 650 lies between the usual hundreds and comes back unchanged, not rounded to 600 or 700.
    EXPECT_EQ(p["peso"], 650);
    EXPECT_EQ(p["familia"], "Oswald");
    EXPECT_EQ(p["siguiente"], "Revisa la lámina con «brenk estilo lamina " + copia->slug + "».");
    // Reads the style back from the store instead of trusting the printed answer: the grande role
    // must point to the same file the command reported.
    Json e = *leerEstiloJSON(*t->Estilos->fsDe(copia->slug));
    EXPECT_EQ(e["fuentes"]["grande"]["archivo"], p["archivo"]);

    ASSERT_TRUE(mkdirAll(t.ws + "/Fuentes"));
    // Needs DejaVu Sans installed at this path on the machine that runs the test; without it the
    // test stops here.
    ASSERT_TRUE(copyFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", t.ws + "/Fuentes/dejavu.ttf"));
    // With --mia the last argument is a file name inside the user's Fuentes folder, not a
    // catalogue family.
    Salida mia = brenk({"estilo", "fuente", copia->slug, "texto", "dejavu.ttf", "--mia"});
    ASSERT_EQ(mia.code, 0) << mia.out << mia.err;
    // The reported path is relative and lies under fuentes/, not in the user's Fuentes folder the
    // font came from.
    EXPECT_EQ(mia.json()["archivo"], "fuentes/dejavu.ttf");
    EXPECT_TRUE(hasPrefix(mia.json()["nota"].get<std::string>(), "Es una fuente de licencia propia"));
}
