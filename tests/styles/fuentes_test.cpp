/*
 * Covers the font catalogue, the user's own fonts and putting either into a style. Catalogue
 * records are filtered on loading, searched by name or category, and their files are fetched,
 * compared with a git blob id and cached; a local fake server plays the download host. Fonts of
 * the user are saved or unpacked from a zip into one folder, where a licence file is tied to its
 * fonts by family name, and are copied from there into styles. Each test that touches disk or
 * network makes its own app, whose sandbox holds the environment settings.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include "app/app.h"
#include "base/archivo.h"
#include "base/context.h"
#include "base/digest.h"
#include "base/embedded.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "styles/estilos.h"
#include "styles/fuentes_catalogo.h"
#include "styles/fuentes_mias.h"
#include "styles/revision.h"
#include "support/fake_server.h"
#include "support/tempapp.h"

using namespace studio;

namespace {

// Real fonts from system packages. The tests dereference readFile on these paths without checking,
// so they need the packages installed.
const std::string kHeros = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Packs the data in a single call. The output buffer must therefore be large enough from the
// start, as there is no loop to empty it and go on.
std::string gz(std::string_view data) {
    z_stream zs{};
    // Adding 16 to MAX_WBITS asks zlib for a gzip header and trailer; MAX_WBITS alone would give a
    // zlib stream, which the catalogue reader's gzip input is not.
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size for this stream, so it has to follow deflateInit2.
    // With that much room one Z_FINISH call reaches Z_STREAM_END.
    std::string out(deflateBound(&zs, uLong(data.size())) + 64, '\0');
    // The cast is there because next_in is not a pointer to const by default; deflate only reads
    // from it.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // Cuts off the unused end of the buffer, which would otherwise follow the gzip trailer as
    // stray zero bytes.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Builds a record that the catalogue accepts as it stands; tests then spoil or extend one key. "c"
// is the category code that a search filters by, "l" the licence code, "lic" a file name with its
// 40-character blob id, and "f" the rows of font files.
Json familia(const std::string& n, const std::string& c, Json f, const std::string& l = "ofl") {
    return Json{{"n", n}, {"c", c}, {"l", l}, {"d", claveFuente(n)}, {"a", "Autor de " + n},
                {"x", true}, {"lic", Json::array({"OFL.txt", std::string(40, 'a')})}, {"f", std::move(f)}};
}

// One row: file name, blob id, lowest and highest weight. A static font has the same weight twice;
// a variable one has a range. The outer array keeps it a list of rows, even with one row.
Json estatico(int w) {
    return Json::array({Json::array({"F-" + std::to_string(w) + ".ttf", std::string(40, 'b'), w, w})});
}

// Every curated and similar family in the main list (monospaced ones coded
// "o"), Clarity City in both lists, and the malformed records.
catFuentes fixture() {
    Json main = Json::array();
    for (const auto& n : fuentesCuradas()) {
        // Coded by name, because the curated table holds names only. The category test below uses
        // the same rule to work out what it expects, so both must change together.
        bool mono = contains(n, "Mono") || contains(n, "Code");
        main.push_back(familia(n, mono ? "o" : "s", estatico(400)));
    }
    main.push_back(familia("Gothamish Sans", "s", estatico(400)));
    main.push_back(familia("Variable Uno", "s", Json::array({Json::array({"V[wght].ttf", "x", 100, 900})})));
    // Four records, each spoilt in one way: a licence without its blob id, an empty name, a base
    // address outside the accepted prefix, and a file row with three values instead of four.
    // Loading must drop them without refusing the rest.
    Json malos = Json::array();
    Json unLic = familia("Una Lic", "s", estatico(400));
    unLic["lic"] = Json::array({"OFL.txt"});
    malos.push_back(unLic);
    malos.push_back(familia("", "s", estatico(400)));
    Json otroHost = familia("Otro Host", "s", estatico(400), "extra");
    otroHost["u"] = "https://ejemplo.org/fuentes";
    malos.push_back(otroHost);
    malos.push_back(familia("Sin Archivos", "s", Json::array({Json::array({"a.ttf", "b", 400})})));
    for (auto& m : malos) main.push_back(m);
    Json extra = Json::array();
    Json cc = familia("Clarity City", "s", estatico(400), "extra");
    // The base begins with the accepted prefix, so this record is kept, unlike the one with a
    // foreign host. "ln" gives the licence name to show, since the code "extra" names none.
    cc["u"] = std::string(prefijoBaseFuentes()) + "chillerbyte/clarity-city/abc";
    cc["ln"] = "OFL";
    extra.push_back(cc);
    // With no "u" there is no address to fetch from: such a family counts as carried by the
    // program, and its licence text says so.
    Json llevada = familia("Llevada Sans", "s", estatico(400), "extra");
    extra.push_back(llevada);
    catFuentes cat;
    // The main list goes in first and the extra one second, and sorting waits until both are
    // there. For a name found in both, the lookup by key ends up with the extra record.
    EXPECT_TRUE(cat.agregar(Json{{"commit", std::string(40, 'c')}, {"familias", main}}.dump(), true));
    EXPECT_TRUE(cat.agregar(Json{{"familias", extra}}.dump(), false));
    cat.ordenar();
    return cat;
}

std::vector<std::string> nombres(const std::vector<FamiliaVista>& v) {
    std::vector<std::string> out;
    for (const auto& f : v) out.push_back(f.nombre);
    return out;
}

}  // namespace

TEST(FuentesCatalogo, CuratedTablesAndSearch) {
    ASSERT_EQ(fuentesCuradas().size(), 68u);
    catFuentes cat = fixture();
    auto vacia = cat.Buscar("", "", 0, 200);
    EXPECT_EQ(vacia.total, 68);
    // An empty search returns the curated families in the order of their table. The other valid
    // records of the fixture do not appear, which is why the total stays at 68.
    EXPECT_EQ(nombres(vacia.familias), fuentesCuradas());
    EXPECT_FALSE(vacia.parecida);

    // The readable name and the one-letter code select the same category.
    for (const char* c : {"mono", "o"}) {
        auto mono = cat.Buscar("", c, 0, 200);
        std::vector<std::string> esperadas;
        for (const auto& n : fuentesCuradas()) {
            if (contains(n, "Mono") || contains(n, "Code")) esperadas.push_back(n);
        }
        EXPECT_EQ(nombres(mono.familias), esperadas) << c;
    }

    auto gotham = cat.Buscar("Gotham", "", 0, 200);
    ASSERT_TRUE(gotham.parecida);
    EXPECT_EQ(gotham.parecida->fuente, "Gotham");
    auto g = nombres(gotham.familias);
    // Guards the range and the index below, which would run past the end of a shorter list.
    ASSERT_GE(g.size(), 6u);
    // The suggested families come first, in the order of the suggestion, and ordinary name matches
    // follow. A family that is both is listed once.
    EXPECT_EQ(std::vector<std::string>(g.begin(), g.begin() + 5),
              (std::vector<std::string>{"Montserrat", "Clarity City", "Plus Jakarta Sans", "Figtree", "Raleway"}));
    EXPECT_EQ(g[5], "Gothamish Sans");
    EXPECT_EQ(std::count(g.begin(), g.end(), "Montserrat"), 1);
    // Three letters of a known name are not enough for a suggestion, while further words after the
    // full name, as in the next two lines, still find it.
    EXPECT_FALSE(cat.Buscar("Got", "", 0, 60).parecida);
    EXPECT_EQ(parecidaDe("Helvetica Neue Bold")->fuente, "Helvetica Neue");
    EXPECT_EQ(parecidaDe("Gotham Rounded")->fuente, "Gotham");

    struct Caso {
        int desde, n;
        size_t pagina;
    };
    // A size of 0 or of 500 falls back to a page of 60, but 200 is honoured and shows all 68.
    // Starting at 68 or beyond gives an empty page, and a start of -3 counts as 0. The total is
    // the same in each case, as it does not depend on the page.
    for (const auto& c : {Caso{0, 0, 60}, Caso{0, 500, 60}, Caso{0, 200, 68}, Caso{0, 10, 10}, Caso{68, 60, 0},
                          Caso{500, 60, 0}, Caso{-3, 5, 5}}) {
        auto p = cat.Buscar("", "", c.desde, c.n);
        EXPECT_EQ(p.familias.size(), c.pagina) << c.desde << " " << c.n;
        EXPECT_EQ(p.total, 68);
    }

    auto clarity = cat.Buscar("clarity", "", 0, 60);
    // The list keeps both records of the same name, although the lookup by key can hold only one
    // of them.
    EXPECT_EQ(nombres(clarity.familias), (std::vector<std::string>{"Clarity City", "Clarity City"}));
    EXPECT_EQ(cat.porClave.at("clarity city").Licencia, "extra");
    // Both show the same licence text by different ways: the main record through its code "ofl",
    // the extra one through "ln".
    EXPECT_EQ(clarity.familias[0].licencia, "OFL");
    EXPECT_EQ(clarity.familias[1].licencia, "OFL");

    for (const char* no : {"una lic", "", "otro host", "sin archivos"}) EXPECT_FALSE(cat.porClave.count(no)) << no;
    auto var = Vista(cat.porClave.at("variable uno"));
    // A variable file contributes the two ends of its range, not the steps between them.
    EXPECT_EQ(var.pesos, (std::vector<int>{100, 900}));
    EXPECT_TRUE(var.variable);
    EXPECT_EQ(Vista(cat.porClave.at("llevada sans")).licencia, "OFL (viene con Tolvane)");

    // The text opens with gzip's magic bytes but no complete stream follows, so the failure comes
    // from unpacking. The last case below is sound gzip around broken JSON, which fails one step
    // later.
    auto corrupto = leerCatalogoFuentes("\x1f\x8b\x08\x00no es gzip");
    ASSERT_FALSE(corrupto);
    EXPECT_TRUE(contains(corrupto.error().text(), "gzip")) << corrupto.error().text();
    EXPECT_TRUE(leerCatalogoFuentes(gz(R"({"commit":"x","familias":[]})")));
    EXPECT_FALSE(leerCatalogoFuentes(gz("{no")));
}

TEST(FuentesCatalogo, CarriedFilesMatchTheirBlobIds) {
    auto extras = embeddedFile("fuentes_extra/extras.json");
    ASSERT_TRUE(extras);
    auto doc = parseJson(*extras);
    ASSERT_TRUE(doc);
    // Counts the files compared, so that an empty list cannot let the loops pass without checking
    // anything.
    int archivos = 0;
    for (const auto& f : (*doc)["familias"]) {
        std::string dir = "fuentes_extra/" + f["d"].get<std::string>() + "/";
        auto lic = embeddedFile(dir + f["lic"][0].get<std::string>());
        ASSERT_TRUE(lic) << dir;
        // A git blob id is a hash over a short header with the length and then the bytes, so any
        // change to a carried file without a new id in the list fails here.
        EXPECT_EQ(gitBlobID(*lic), f["lic"][1].get<std::string>()) << dir;
        for (const auto& a : f["f"]) {
            auto data = embeddedFile(dir + a[0].get<std::string>());
            ASSERT_TRUE(data) << a[0];
            EXPECT_EQ(gitBlobID(*data), a[1].get<std::string>()) << a[0];
            archivos++;
        }
    }
    EXPECT_GT(archivos, 0);
    auto cat = catalogoFuentes();
    ASSERT_TRUE(cat);
    for (const char* n : {"Aileron", "TeX Gyre Heros", "TeX Gyre Heros Cn", "Oswald", "Young Serif", "Josefin Slab",
                          "Concert One", "Six Caps", "Rozha One", "Sedgwick Ave Display", "Rye"}) {
        // Keys are folded names, so a lookup has to fold first. The ASSERT keeps at() in the next
        // line from throwing.
        ASSERT_TRUE((*cat)->porClave.count(foldName(n))) << n;
        EXPECT_TRUE(hasSuffix(Vista((*cat)->porClave.at(foldName(n))).licencia, " (viene con Tolvane)")) << n;
    }
    // Who made each family, never its copyright line.
    for (const auto& f : (*cat)->Familias) {
        EXPECT_FALSE(f.Autor.empty()) << f.Nombre;
        EXPECT_FALSE(contains(toLowerASCII(f.Autor), "copyright")) << f.Nombre << ": " << f.Autor;
    }
    EXPECT_EQ((*cat)->porClave.at("inter").Autor, "Rasmus Andersson");
    // The empty search shows every curated family the catalogue holds; the
    // suggestions for well-known fonts name only those.
    auto curadas = (*cat)->Buscar("", "", 0, 200);
    // Fewer than the 68 of the table: a curated name that this catalogue does not hold is left
    // out, not shown as an empty entry.
    EXPECT_EQ(curadas.total, 58);
    for (const auto& p : parecidasFuente()) {
        auto r = (*cat)->Buscar(p.fuente, "", 0, 200);
        ASSERT_TRUE(r.parecida) << p.fuente;
        // Families, hints and weights are three separate lists of names. Each name must exist in
        // the catalogue, or a suggestion would point to a font that cannot be chosen.
        for (const auto& n : r.parecida->familias) EXPECT_TRUE((*cat)->porClave.count(foldName(n))) << p.fuente << ": " << n;
        for (const auto& [n, _] : r.parecida->pistas) EXPECT_TRUE((*cat)->porClave.count(foldName(n))) << n;
        for (const auto& [n, _] : r.parecida->pesos) EXPECT_TRUE((*cat)->porClave.count(foldName(n))) << n;
        EXPECT_FALSE(r.parecida->familias.empty()) << p.fuente;
        // The range assumes at least as many results as suggestions. It checks that the search
        // really begins with the suggested families in their order.
        EXPECT_EQ(nombres({r.familias.begin(), r.familias.begin() + long(r.parecida->familias.size())}),
                  r.parecida->familias);
    }
}

TEST(FuentesCatalogo, FetchingChecksEveryFile) {
    studio::testing::TempApp app;
    studio::testing::FakeServer fake;
    std::string bueno = std::string(100, 'w');
    // The base ends in a slash on purpose; joining it with the folder must not double it, as the
    // request target checked below shows.
    app.sandbox.setEnv("BRENK_FUENTES_URL", fake.url() + "/");
    FamiliaFuente ws;
    ws.Nombre = "Work Sans";
    ws.Licencia = "ofl";
    ws.Dir = "worksans";
    // The expected id is computed from the good bytes, so a reply is right or wrong by content
    // alone.
    ws.Archivos = {{"WorkSans[wght].ttf", gitBlobID(bueno), 100, 900}};
    std::string ruta = "/ofl/worksans/WorkSans[wght].ttf";
    Context ctx = Context::background();
    std::string cache = fuentesCacheDir() + "/worksans/WorkSans[wght].ttf";
    std::string host = "127.0.0.1:" + std::to_string(fake.port());

    // The handler captures this variable by reference. Assigning to it changes the next reply
    // without registering the handler again, so it has to outlive the server's last request.
    studio::testing::FakeResponse actual = studio::testing::FakeResponse::text(200, "otro");
    fake.handle("GET", ruta, [&](const studio::testing::FakeRequest&) { return actual; });
    auto otro = bajarDelCatalogo(ctx, ws, "WorkSans[wght].ttf", gitBlobID(bueno));
    ASSERT_FALSE(otro);
    EXPECT_EQ(otro.error().text(), "el archivo de «Work Sans» que llegó de " + host +
                                       " no es el esperado (huella distinta); no se usó");
    // A reply that fails the comparison is not written to the cache, so a later call starts
    // afresh.
    EXPECT_FALSE(fileExists(cache));
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].target, "/ofl/worksans/WorkSans%5Bwght%5D.ttf");  // escaped, no "//" after the base

    struct Tam {
        int64_t n;
        bool ok;
    };
    // The limit is 12 × 1024 × 1024 = 12582912 bytes. Exactly that much is accepted and one byte
    // more is refused.
    for (const auto& t : {Tam{12582913, false}, Tam{12582912, true}}) {
        std::string x(size_t(t.n), 'x');
        actual = studio::testing::FakeResponse{200, "", "font/ttf", {}, 0, false, t.n};
        // The id is made from a text of the same length, so it matches the body and only the size
        // can decide the outcome.
        auto r = bajarDelCatalogo(ctx, ws, "WorkSans[wght].ttf", gitBlobID(x));
        EXPECT_EQ(bool(r), t.ok) << t.n;
        if (!t.ok) {
            EXPECT_EQ(r.error().text(), "«Work Sans» pesa más de 12 MB");
        }
        // Empties the cache between rounds, or a file stored by one case could answer the next
        // without a request.
        removeTree(fuentesCacheDir());
    }
    actual = studio::testing::FakeResponse::text(404, "no");
    auto falta = bajarDelCatalogo(ctx, ws, "WorkSans[wght].ttf", gitBlobID(bueno));
    ASSERT_FALSE(falta);
    EXPECT_EQ(falta.error().text(), "no pude bajar «Work Sans»: 404 Not Found");

    // A good cached copy is used without asking; a tampered one is fetched again and replaced.
    actual = studio::testing::FakeResponse::text(200, bueno);
    ASSERT_TRUE(bajarDelCatalogo(ctx, ws, "WorkSans[wght].ttf", gitBlobID(bueno)));
    EXPECT_EQ(readFile(cache).value_or(""), bueno);
    fake.clearRequests();
    EXPECT_EQ(bajarDelCatalogo(ctx, ws, "WorkSans[wght].ttf", gitBlobID(bueno)).value_or(""), bueno);
    // No request at all, although the cached file's id was needed to know it is good; it is
    // computed from the local bytes.
    EXPECT_EQ(fake.count(), 0u);
    ASSERT_TRUE(writeFile(cache, "cambiado"));
    EXPECT_EQ(bajarDelCatalogo(ctx, ws, "WorkSans[wght].ttf", gitBlobID(bueno)).value_or(""), bueno);
    EXPECT_EQ(fake.count(), 1u);
    EXPECT_EQ(readFile(cache).value_or(""), bueno);

    removeTree(fuentesCacheDir());
    actual = studio::testing::FakeResponse::text(200, bueno);
    // The reply announces the full body and breaks off early. That gets a message of its own,
    // distinct from the one for a wrong id.
    actual.cut = true;
    auto cortada = bajarDelCatalogo(ctx, ws, "WorkSans[wght].ttf", gitBlobID(bueno));
    ASSERT_FALSE(cortada);
    EXPECT_TRUE(hasPrefix(cortada.error().text(), "la descarga de «Work Sans» se cortó: ")) << cortada.error().text();
    // Restored because the handlers below share the same reply.
    actual.cut = false;

    // A folder name that would climb out of the cache is fetched but never cached.
    FamiliaFuente fuera = ws;
    fuera.Dir = "..";
    removeTree(fuentesCacheDir());
    fake.clearRequests();
    // Three handlers cover the forms in which a client may send "..": as it is, already resolved,
    // or escaped. Whichever is used, the download succeeds, so the missing cache file cannot be
    // put down to a failed request.
    fake.handle("GET", "/ofl/../WorkSans[wght].ttf", [&](const studio::testing::FakeRequest&) { return actual; });
    fake.handle("GET", "/ofl/WorkSans[wght].ttf", [&](const studio::testing::FakeRequest&) { return actual; });
    fake.handle("GET", "/ofl/%2E%2E/WorkSans[wght].ttf", [&](const studio::testing::FakeRequest&) { return actual; });
    (void)bajarDelCatalogo(ctx, fuera, "WorkSans[wght].ttf", gitBlobID(bueno));
    EXPECT_EQ(fake.count(), 1u);
    // This is where the cache path would lead once ".." is resolved: beside the cache folder,
    // outside it.
    EXPECT_FALSE(fileExists(pathDir(fuentesCacheDir()) + "/WorkSans[wght].ttf"));
    EXPECT_FALSE(dirExists(fuentesCacheDir()));

    // No base at all: the transport's failure in the system's words.
    app.sandbox.setEnv("BRENK_FUENTES_URL", "http://127.0.0.1:1");
    removeTree(fuentesCacheDir());
    auto sinRed = bajarDelCatalogo(ctx, ws, "WorkSans[wght].ttf", gitBlobID(bueno));
    ASSERT_FALSE(sinRed);
    EXPECT_TRUE(hasPrefix(sinRed.error().text(), "no pude bajar «Work Sans»: revisa la conexión (")) << sinRed.error().text();

    // A carried family never asks and never writes the cache.
    fake.clearRequests();
    removeTree(fuentesCacheDir());
    // The base still names the dead port, so a carried family that tried to download would fail
    // this call. The fake server's count alone could not show it.
    auto ai = FuenteCatalogo(ctx, "Aileron", 700);
    ASSERT_TRUE(ai) << ai.error().text();
    EXPECT_EQ(ai->archivo.Min, 700);
    EXPECT_EQ(fake.count(), 0u);
    EXPECT_FALSE(dirExists(fuentesCacheDir()));
}

TEST(FuentesCatalogo, NearestWeight) {
    FamiliaFuente f;
    f.Archivos = {{"a-300.ttf", "", 300, 300}, {"a-500.ttf", "", 500, 500}};
    // 400 lies 100 away from both files; on a tie the first, lighter one is taken. Weight 0 means
    // 400 and ends the same way, while 480 is only 20 from 500.
    EXPECT_EQ(archivoMasCercano(f, 400), 0u);
    EXPECT_EQ(archivoMasCercano(f, 0), 0u);
    EXPECT_EQ(archivoMasCercano(f, 480), 1u);
    FamiliaFuente v;
    v.Archivos = {{"a-700.ttf", "", 700, 700}, {"v.ttf", "", 100, 900}};
    // The variable file contains 400, so its distance is zero, against 300 for the static file
    // listed before it.
    EXPECT_EQ(archivoMasCercano(v, 0), 1u);
    // A weight beyond the range is held at its nearest end, 900 here; 0 becomes 400 before the
    // range is applied.
    EXPECT_EQ(pesoEn(v.Archivos[1], 1000), 900);
    EXPECT_EQ(pesoEn(v.Archivos[1], 0), 400);
    // Drops the folder, lowers the case and turns other characters into single hyphens. A stem
    // that leaves nothing becomes "fuente", so the result always has a name before its extension.
    EXPECT_EQ(nombreArchivoFuente("static/Oswald-Bold.TTF"), "oswald-bold.ttf");
    EXPECT_EQ(nombreArchivoFuente("42dotSans[wght].ttf"), "42dotsans-wght.ttf");
    EXPECT_EQ(nombreArchivoFuente("__.otf"), "fuente.otf");
    EXPECT_EQ(atoiDef(" 12 ", 0), 12);
    EXPECT_EQ(atoiDef("-3", 0), -3);
    // Text that is not a whole number gives the default, including "12.9", which is not cut down
    // to 12. Spaces around a number are allowed.
    EXPECT_EQ(atoiDef("abc", 60), 60);
    EXPECT_EQ(atoiDef("12.9", 7), 7);
}

// A save of the style made after the font is fetched and before the role is
// set is kept: the role is read, changed and written under one hold of the lock.
TEST(FuentesEstilo, RoleKeepsASaveMadeMeanwhile) {
    studio::testing::TempApp app;
    auto copia = app->Estilos->Duplicar("brenk", "Mía");
    ASSERT_TRUE(copia) << copia.error().text();
    std::string slug = copia->slug;
    // The other program's service on the same folder.
    Estilos otro(*app);
    // The hook runs after the fetch and before the role is set, the gap in which another save can
    // land. Saving from here makes the order certain, with no threads or waiting.
    app->Estilos->antesDelRol = [&] {
        Json e = *leerEstiloJSON(*otro.fsDe(slug));
        e["nombre"] = "Cambiada por el otro";
        ASSERT_TRUE(otro.Guardar(slug, e));
    };
    Context ctx = Context::background();
    auto r = app->Estilos->FuenteEnRol(ctx, slug, "titulo", "Oswald", 600);
    ASSERT_TRUE(r) << r.error().text();
    Json e = *leerEstiloJSON(*app->Estilos->fsDe(slug));
    // The name comes from the save inside the hook. It would be lost if the role were written over
    // a copy of the style read before the fetch.
    EXPECT_EQ(e["nombre"], "Cambiada por el otro");
    EXPECT_EQ(e["fuentes"]["titulo"]["archivo"], r->archivo);
    EXPECT_EQ(e["fuentes"]["titulo"]["peso"], 600);
    // The font's licence travels into the style beside the font file.
    EXPECT_TRUE(fileExists(app->Estilos->misRoot() + "/" + slug + "/fuentes/OFL-oswald.txt"));

    // The hook would otherwise save the style again during the calls below, which are about
    // refusals.
    app->Estilos->antesDelRol = nullptr;
    auto cuerpo = app->Estilos->FuenteEnRol(ctx, slug, "cuerpo", "Oswald", 600);
    ASSERT_FALSE(cuerpo);
    EXPECT_EQ(cuerpo.error().text(), "rol «cuerpo»: usa titulo, texto, etiqueta, dato, grande, mano, mono");
    auto brenk = app->Estilos->PonerFuenteCatalogo(ctx, "brenk", "Oswald", 600);
    ASSERT_FALSE(brenk);
    EXPECT_EQ(brenk.error().text(), "los estilos de Brenk no se cambian: duplícalo para elegir otra fuente");

    // A user font with weight 0 keeps the role's weight; a save meanwhile stays too.
    ASSERT_TRUE(GuardarMiFuente(*app, "Satoshi-Bold.OTF", *readFile(kHeros)));
    app->Estilos->antesDelRol = [&] {
        Json e2 = *leerEstiloJSON(*otro.fsDe(slug));
        e2["linea"] = "otra";
        ASSERT_TRUE(otro.Guardar(slug, e2));
    };
    // Weight 0 asks for no weight of its own, so the 600 set with the earlier font must still be
    // there at the end.
    auto mia = app->Estilos->MiFuenteEnRol(slug, "titulo", "satoshi-bold.otf", 0);
    ASSERT_TRUE(mia) << mia.error().text();
    e = *leerEstiloJSON(*app->Estilos->fsDe(slug));
    EXPECT_EQ(e["linea"], "otra");
    EXPECT_EQ(e["fuentes"]["titulo"]["archivo"], "fuentes/satoshi-bold.otf");
    EXPECT_EQ(e["fuentes"]["titulo"]["peso"], 600);
}

TEST(MisFuentes, SingleFontsAndNames) {
    studio::testing::TempApp app;
    std::string heros = *readFile(kHeros);
    auto f = GuardarMiFuente(*app, "Satoshi-Bold.OTF", heros);
    ASSERT_TRUE(f) << f.error().text();
    EXPECT_EQ(f->archivo, "satoshi-bold.otf");
    // The family as the style catalogue's font-name reader reads it.
    ASSERT_NE(familiaFuente(heros), "");
    EXPECT_EQ(f->familia, familiaFuente(heros));
    EXPECT_EQ(f->licencia, "");
    // A file of 63 bytes is refused with the size message, while exactly 8 × 1024 × 1024 = 8388608
    // bytes passes. The content is plain letters, so saving does not require bytes that parse as a
    // font.
    EXPECT_EQ(GuardarMiFuente(*app, "x.ttf", std::string(63, 'a')).error().text(),
              "la fuente debe pesar menos de 8 MB");
    EXPECT_TRUE(GuardarMiFuente(*app, "grande.ttf", std::string(8388608, 'a')));
    EXPECT_EQ(GuardarMiFuente(*app, "x.exe", heros).error().text(), "la fuente debe ser .ttf, .otf, .woff2 o .woff");
    // A name must be a plain visible file name with a font extension. Paths, hidden files and the
    // empty name get the same answer, which differs from that for a valid name with no file behind
    // it.
    for (const char* mal : {"../x.ttf", "sub/x.ttf", ".x.ttf", "x.exe", ""}) {
        auto r = LeerMiFuente(*app, mal);
        ASSERT_FALSE(r) << mal;
        EXPECT_EQ(r.error().text(), "fuente inválida") << mal;
    }
    EXPECT_EQ(LeerMiFuente(*app, "nada.ttf").error().text(), "no está «nada.ttf» en tu carpeta Fuentes");
    EXPECT_EQ(LeerMiFuente(*app, "satoshi-bold.otf").value_or(""), heros);
    auto lista = MisFuentes(*app);
    // Just the two accepted files are there; the refused ones left nothing in the folder.
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[0].archivo, "grande.ttf");  // no family read: its name
    EXPECT_EQ(lista[1].familia, familiaFuente(heros));
}

TEST(MisFuentes, ZipImports) {
    studio::testing::TempApp app;
    std::string ttf = *readFile(kDejaVu), otf = *readFile(kHeros);
    auto zip = [](std::vector<ArchivoZip> a) { return *escribirZip(a, Time::now()); };
    std::string carpeta = carpetaMisFuentes(*app);

    // Two formats of the same face share a stem, and only the .ttf is kept, even though the .woff2
    // comes first in the zip.
    auto dos = importarZipFuentes(*app, "inter.zip",
                                  zip({{"Inter/Inter-Regular.woff2", otf}, {"Inter/Inter-Regular.ttf", ttf}}));
    ASSERT_TRUE(dos) << dos.error().text();
    ASSERT_EQ(dos->size(), 1u);
    EXPECT_EQ((*dos)[0].archivo, "inter-regular.ttf");
    EXPECT_FALSE(fileExists(carpeta + "/inter-regular.woff2"));

    // The system folder of a Mac zip, a hidden file and a text file are all passed over. With
    // nothing left, that is an error and not an empty success.
    auto nada = importarZipFuentes(*app, "x.zip",
                                   zip({{"__MACOSX/._a.ttf", ttf}, {"f/.oculta.ttf", ttf}, {"readme.txt", "hola"}}));
    ASSERT_FALSE(nada);
    EXPECT_EQ(nada.error().text(), "«x.zip» no trae fuentes (.ttf, .otf, .woff2)");

    std::vector<ArchivoZip> muchas;
    // One more than the 60 allowed. The missing first file below shows that the count is settled
    // before anything is written, so no partial import remains.
    for (int i = 0; i < 61; i++) muchas.push_back({"Muchas-" + std::to_string(i) + ".ttf", ttf});
    auto mas = importarZipFuentes(*app, "m.zip", zip(muchas));
    ASSERT_FALSE(mas);
    EXPECT_EQ(mas.error().text(), "el .zip trae más de 60 fuentes; agrega solo las que vas a usar");
    EXPECT_FALSE(fileExists(carpeta + "/muchas-0.ttf"));

    // 9 << 20 is 9437184 bytes, more than the 8388608 accepted for a single font above.
    auto enorme = importarZipFuentes(*app, "e.zip", zip({{"Enorme.ttf", std::string(9 << 20, 'a')}}));
    ASSERT_FALSE(enorme);
    EXPECT_EQ(enorme.error().text(), "archivo demasiado grande dentro del .zip");
    EXPECT_FALSE(fileExists(carpeta + "/enorme.ttf"));

    EXPECT_EQ(importarZipFuentes(*app, "r.zip", "no es un zip").error().text(), "el .zip no se pudo abrir");

    // The licence goes with its family's fonts only: inter's is not Interstate's.
    ASSERT_TRUE(writeFile(carpeta + "/inter.licencia.txt", "licencia de inter"));
    auto sat = importarZipFuentes(*app, "Satoshi_Complete.zip",
                                  zip({{"Satoshi/OFL.txt", "licencia de satoshi"},
                                       {"Satoshi/Satoshi-Regular.otf", otf},
                                       {"Satoshi/Satoshi-Bold.otf", otf},
                                       {"Interstate-Bold.ttf", ttf}}));
    ASSERT_TRUE(sat) << sat.error().text();
    // Four entries but three fonts: the licence text is stored separately and does not count as
    // one.
    ASSERT_EQ(sat->size(), 3u);
    EXPECT_EQ(readFile(carpeta + "/satoshi.licencia.txt").value_or(""), "licencia de satoshi");
    for (const auto& f : *sat) {
        if (hasPrefix(f.archivo, "satoshi-")) EXPECT_EQ(f.licencia, "satoshi.licencia.txt") << f.archivo;
    }
    // The font at the root of the zip also gets a copy of the zip's licence, under its own family
    // name.
    EXPECT_EQ(licenciaDeMiFuente(*app, "interstate-bold.ttf"), "interstate.licencia.txt");
    // Without its own licence the lookup has only the one of "inter" left to find. A bare prefix
    // match would take it, as "interstate" begins with those letters.
    ASSERT_EQ(::unlink((carpeta + "/interstate.licencia.txt").c_str()), 0);
    EXPECT_EQ(licenciaDeMiFuente(*app, "interstate-bold.ttf"), "");
    // The family is the part of the stem before the hyphen, or the whole stem when there is none;
    // both forms lead to the same licence file.
    EXPECT_EQ(licenciaDeMiFuente(*app, "inter-regular.ttf"), "inter.licencia.txt");
    EXPECT_EQ(licenciaDeMiFuente(*app, "inter.ttf"), "inter.licencia.txt");

    // Into a style, its licence beside it; an Interstate font takes no licence of inter.
    auto copia = app->Estilos->Duplicar("brenk", "Mía");
    ASSERT_TRUE(copia);
    std::string estilo = app->Estilos->misRoot() + "/" + copia->slug + "/fuentes/";
    ASSERT_TRUE(app->Estilos->copiarMiFuente(copia->slug, "satoshi-bold.otf", otf));
    EXPECT_EQ(readFile(estilo + "LICENCIA-satoshi.txt").value_or(""), "licencia de satoshi");
    ASSERT_TRUE(app->Estilos->copiarMiFuente(copia->slug, "interstate-bold.ttf", ttf));
    // This font has no licence in the folder any more, so copying it into the style works but must
    // not bring along the one of the similar name.
    EXPECT_FALSE(fileExists(estilo + "LICENCIA-inter.txt"));
}
