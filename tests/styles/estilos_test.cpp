/*
 * Checks how styles are read: which slugs count, how user and built-in styles are found, listed
 * and summarised, and which of their files are served. Tests that need a disk make a TempApp with
 * an Estilos of their own, plant folders under misRoot() and then ask through fsDe, Info, List or
 * Archivo. The files are written past Estilos, so each answer has to follow the disk, even where a
 * summary or fingerprint is remembered. The remaining tests call the plain readers of slugs,
 * colours, subtitles and JSON directly.
 */
#include "styles/estilos.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "support/tempapp.h"

using namespace studio;

namespace {

// A user style folder with an estilo.json of the given text.
std::string estiloMio(Estilos& est, const std::string& slug, const std::string& json) {
    // Neither the slug nor the JSON is checked, so tests can plant folders that Estilos should
    // pass over or report as broken. The fuentes folder is made even when empty, so fonts can be
    // written into it later.
    std::string dir = est.misRoot() + "/" + slug;
    EXPECT_TRUE(mkdirAll(dir + "/fuentes"));
    EXPECT_TRUE(writeFile(dir + "/estilo.json", json));
    return dir;
}

std::vector<std::string> slugsDe(const std::vector<EstiloInfo>& list) {
    std::vector<std::string> out;
    for (const auto& in : list) out.push_back(in.slug);
    return out;
}

}  // namespace

TEST(Estilos, Slugs) {
    // A slug has 1 to 48 characters, all of them small unaccented letters, digits or hyphens, and
    // does not start with a hyphen. The 48 and 49 letter strings test the upper end.
    for (std::string s : std::vector<std::string>{"a", "9", "brenk", "mi-estilo-2", "0x", std::string(48, 'a')})
        EXPECT_TRUE(slugEstiloValido(s)) << s;
    for (std::string s : std::vector<std::string>{"", "-a", "Mal", "a.b", "con espacio", "a_b", "../x", "a/b", "á",
                                                  std::string(49, 'a')})
        EXPECT_FALSE(slugEstiloValido(s)) << s;
}

TEST(Estilos, OpensTheUserStyles) {
    studio::testing::TempApp app;
    Estilos est(*app);
    EXPECT_EQ(est.misRoot(), app->WS.Folder("claude") + "/estilos");
    std::string dir = estiloMio(est, "propio", R"({"slug":"propio"})");
    ASSERT_TRUE(writeFile(dir + "/fuentes/a.txt", "letra"));
    // A folder without estilo.json is not a style, so asking for it below gives the same error as
    // a name that does not exist.
    ASSERT_TRUE(mkdirAll(est.misRoot() + "/vacio"));

    auto fs = est.fsDe("propio");
    ASSERT_TRUE(fs) << fs.error().text();
    EXPECT_EQ(fs->origen(), "mio");
    EXPECT_EQ(*fs->leer("estilo.json"), R"({"slug":"propio"})");
    EXPECT_EQ(*fs->leer("fuentes/a.txt"), "letra");
    // Refused although the path leads back into this same style: a path that climbs out is not
    // followed, wherever it ends.
    EXPECT_FALSE(fs->leer("../propio/estilo.json"));
    EXPECT_FALSE(fs->leer("/etc/passwd"));

    auto missing = est.fsDe("vacio");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "no existe el estilo «vacio» (míralos con «brenk estilos»)");
    // An invalid slug is quoted and escaped in its message, so its own quotation marks cannot be
    // mixed up with those around it.
    auto bad = est.fsDe("Mal \"slug\"");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "estilo inválido: \"Mal \\\"slug\\\"\"");
    EXPECT_FALSE(est.fsDe("../propio"));
}

// A file a link leads to is no file of the style: the style file route
// answers without a token, so a link planted in a style folder must not
// hand out what lies outside it.
TEST(Estilos, ReadsNoFileThroughALink) {
    studio::testing::TempApp app;
    Estilos est(*app);
    std::string dir = estiloMio(est, "enlace", R"({"slug":"enlace"})");
    std::string fuera = app->WS.Root + "/secreto.txt";
    ASSERT_TRUE(writeFile(fuera, "clave"));
    // Two kinds of link are tried: one that is itself the file asked for, and one to a folder that
    // the path passes through. Both must fail through fsDe and through the route.
    ASSERT_EQ(::symlink(fuera.c_str(), (dir + "/fuentes/OFL-x.txt").c_str()), 0);
    ASSERT_EQ(::symlink(app->WS.Root.c_str(), (dir + "/todo").c_str()), 0);
    auto fs = est.fsDe("enlace");
    ASSERT_TRUE(fs);
    EXPECT_FALSE(fs->leer("fuentes/OFL-x.txt"));
    EXPECT_FALSE(fs->leer("todo/secreto.txt"));
    EXPECT_FALSE(est.Archivo("enlace/fuentes/OFL-x.txt"));
    EXPECT_FALSE(est.Archivo("enlace/todo/secreto.txt"));
    // The walk lists the link once and never enters it.
    std::vector<std::string> paths;
    for (const auto& e : fs->recorrer()) paths.push_back(e.path + (e.carpeta ? "/" : ""));
    EXPECT_EQ(paths, (std::vector<std::string>{"estilo.json", "fuentes/", "fuentes/OFL-x.txt", "todo"}));
}

TEST(Estilos, ListsUserStylesByNameThenTheBuiltIns) {
    studio::testing::TempApp app;
    Estilos est(*app);
    estiloMio(est, "beta", R"({"slug":"beta","nombre":"beta"})");
    estiloMio(est, "alfa", R"({"slug":"alfa","nombre":"Alfa"})");
    estiloMio(est, "memphis", R"({"slug":"memphis","nombre":"Mío"})");
    // These folders do hold an estilo.json, so only their invalid names can keep them off the
    // list.
    for (std::string s : {std::string("Mal"), std::string("-a"), std::string("a.b"), std::string(49, 'x')})
        estiloMio(est, s, R"({"nombre":"no"})");
    estiloMio(est, "a", R"({"nombre":"a"})");
    estiloMio(est, "9", R"({"nombre":"nueve"})");
    estiloMio(est, std::string(48, 'z'), R"({"nombre":"zeta"})");
    ASSERT_TRUE(mkdirAll(est.misRoot() + "/sin-json"));

    // The first list holds the built-in slugs and the second the user's, sorted by slug. The
    // user's memphis is missing from it because a built-in style has that slug.
    auto [brenk, mios] = est.slugs();
    EXPECT_EQ(mios, (std::vector<std::string>{"9", "a", "alfa", "beta", std::string(48, 'z')}));
    // Adding or removing a built-in style changes this count and the list of names below.
    EXPECT_EQ(brenk.size(), 12u);

    auto list = est.List();
    std::vector<std::string> nombres;
    for (const auto& in : list) nombres.push_back(in.nombre);
    // The user's styles come first, sorted by name without regard to case, so Alfa stands between
    // a and beta, and slug 9 sorts as "nueve". Among the built-ins Brenk leads and the others
    // follow by name.
    EXPECT_EQ(nombres, (std::vector<std::string>{"a", "Alfa", "beta", "nueve", "zeta", "Brenk", "Bauhaus", "Concurso",
                                                 "Holograma", "Keynote", "Memphis", "Noticiero", "Pop", "Riso", "Suave",
                                                 "Suizo", "Vidrio"}));
    // The built-in memphis wins over the user's folder of that name.
    auto memphis = est.fsDe("memphis");
    ASSERT_TRUE(memphis);
    EXPECT_EQ(memphis->origen(), "brenk");
    EXPECT_EQ(est.Info("memphis")->nombre, "Memphis");
    EXPECT_FALSE(est.fsDe("sin-json"));
}

TEST(Estilos, SummaryOfAUserStyle) {
    studio::testing::TempApp app;
    Estilos est(*app);
    // The values are odd on purpose: a name of spaces, a colour that is a number, a fractional
    // size, a colour given by its palette name and a path with a backslash.
    estiloMio(est, "mia", R"({"formato":1,"slug":"mia","nombre":"  ","version":"2","basado":"brenk",
        "color":{"acento":"#ff0000","sobreAcento":"#ffffff","nota":3},
        "subtitulos":{"archivo":"fuentes\\sub.ttf","tamano":52.9,"color":"acento","caja":"#000000","contorno":2}})");
    auto in = est.Info("mia");
    ASSERT_TRUE(in) << in.error().text();
    EXPECT_EQ(in->nombre, "mia");  // a name of spaces reads as none
    EXPECT_EQ(in->version, "2");
    EXPECT_EQ(in->origen, "mio");
    EXPECT_EQ(in->carpeta, "Proyectos Claude/estilos/mia");
    EXPECT_EQ(in->huella.size(), 16u);
    auto j = toJson(*in);
    // Pins the order of the keys as well as their names. The style has no sheet, so no key for one
    // appears.
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"slug", "nombre", "version", "origen", "basado", "huella", "carpeta",
                                              "colores", "subtitulos", "errores", "avisos"}));
    // "nota" is dropped because its value is the number 3 and not text.
    EXPECT_EQ(j["colores"].dump(), R"({"acento":"#ff0000","sobreAcento":"#ffffff"})");
    // The size 52.9 is cut to 52 and "acento" becomes the colour it names. The file path is
    // returned as written, while the url turns its backslash into a slash.
    EXPECT_EQ(encodeJson(j["subtitulos"]).value(),
              R"({"archivo":"fuentes\\sub.ttf","tamano":52,"color":"#ff0000","caja":"#000000","contorno":2,"url":"/estilos/mia/fuentes/sub.ttf"})");

    // Without version, "1.0".
    estiloMio(est, "sin-version", R"({"slug":"sin-version","nombre":"S"})");
    EXPECT_EQ(est.Info("sin-version")->version, "1.0");
}

TEST(Estilos, ABrokenStyleIsListedWithItsOneError) {
    studio::testing::TempApp app;
    Estilos est(*app);
    estiloMio(est, "rota", R"({"slug":"rota",)");
    auto in = est.Info("rota");
    // Broken JSON does not make Info fail. The style comes back under its slug as name, without a
    // version, and the trouble is told in errores, so it can still be listed.
    ASSERT_TRUE(in);
    EXPECT_EQ(in->nombre, "rota");
    EXPECT_EQ(in->version, "");
    EXPECT_EQ(in->origen, "mio");
    ASSERT_EQ(in->errores.size(), 1u);
    EXPECT_TRUE(hasPrefix(in->errores[0], "estilo.json no es JSON válido: ")) << in->errores[0];
    EXPECT_TRUE(in->avisos.empty());
    EXPECT_EQ(slugsDe(est.List())[0], "rota");
}

TEST(Estilos, SubtitleLook) {
    // Wraps the given text as the subtitulos of a style with slug "s". The text has to be valid
    // JSON, since the parse result is used unchecked.
    auto sub = [](const std::string& s) { return subEstilo(*parseJson(R"({"subtitulos":)" + s + "}"), "s"); };
    EXPECT_EQ(sub(R"({"archivo":"fuentes\\sub.ttf"})")->url, "/estilos/s/fuentes/sub.ttf");
    // The path is cleaned before the url is built, so ".." cannot lead out of the style's own
    // prefix.
    EXPECT_EQ(sub(R"({"archivo":"../x.ttf"})")->url, "/estilos/s/x.ttf");
    EXPECT_EQ(sub(R"({"tamano":52.9})")->tamano, 52);
    // A size given as text is not converted; it counts as 0.
    EXPECT_EQ(sub(R"({"tamano":"52"})")->tamano, 0);
    EXPECT_EQ(sub(R"({"tamano":1e300})")->tamano, int64_t(1e15));  // no overflow, a size all the same
    // A colour that is neither a value nor a palette name stays as it was written. The j in the
    // raw string is needed because the text itself contains a bracket followed by a quotation
    // mark, which would end a plain one.
    EXPECT_EQ(sub(R"j({"color":"nada","caja":"rgba(0,0,0,0.5)"})j")->color, "nada");
    EXPECT_EQ(sub(R"j({"caja":"rgba(0,0,0,0.5)"})j")->caja, "rgba(0,0,0,0.5)");
    // Only an object counts as a subtitle look; a list or a missing entry gives none. An empty
    // object is a look, and its JSON leaves out the fields that are not set.
    EXPECT_FALSE(sub("[]"));
    EXPECT_FALSE(subEstilo(*parseJson("{}"), "s"));
    EXPECT_EQ(encodeJson(toJson(*sub("{}"))).value(), "{}");
}

TEST(Estilos, TextAndColourReaders) {
    Json e = *parseJson(R"({"a":" x ","n":1,"f":1.5,"g":1e21,"b":true,"color":{"acento":"#123456","vacio":""}})");
    // Text is trimmed and numbers are written out in full, without an exponent. Other kinds,
    // missing keys and a value that is not an object give an empty string.
    EXPECT_EQ(jstr(e, "a"), "x");
    EXPECT_EQ(jstr(e, "n"), "1");
    EXPECT_EQ(jstr(e, "f"), "1.5");
    EXPECT_EQ(jstr(e, "g"), "1000000000000000000000");
    EXPECT_EQ(jstr(e, "b"), "");
    EXPECT_EQ(jstr(e, "falta"), "");
    EXPECT_EQ(jstr(Json::array(), "a"), "");
    // A palette name gives its colour. Everything else is returned as given, including "vacio",
    // whose entry exists but is empty.
    EXPECT_EQ(colorDe(e, "acento"), "#123456");
    EXPECT_EQ(colorDe(e, "#1f1a4d"), "#1f1a4d");
    EXPECT_EQ(colorDe(e, "rgba(1,2,3,0.5)"), "rgba(1,2,3,0.5)");
    EXPECT_EQ(colorDe(e, "vacio"), "vacio");
    EXPECT_EQ(colorDe(e, "otro"), "otro");
    EXPECT_EQ(colorDe(e, ""), "");
}

TEST(Estilos, FingerprintFollowsWhatTheEngineDraws) {
    studio::testing::TempApp app;
    Estilos est(*app);
    std::string dir = estiloMio(est, "h", R"({"slug":"h","version":"1.0","color":{"acento":"#ff0000","b":"#000000"}})");
    ASSERT_TRUE(writeFile(dir + "/fuentes/a.woff2", "fuente"));
    // Opens the style afresh on every call, so each fingerprint is taken from the folder as it is
    // now.
    auto huella = [&] { return huellaEstilo(*est.fsDe("h")); };
    std::string h0 = huella();
    ASSERT_EQ(h0.size(), 16u);
    EXPECT_EQ(h0.find_first_not_of("0123456789abcdef"), std::string::npos);

    // None of these writes may change the fingerprint: the guide, the sheet, a licence text (its
    // extension in capitals counts too), the failure note, and an estilo.json with other spacing,
    // key order and version.
    ASSERT_TRUE(writeFile(dir + "/GUIA.md", "# H"));
    ASSERT_TRUE(writeFile(dir + "/lamina.jpg", "jpg"));
    ASSERT_TRUE(writeFile(dir + "/fuentes/OFL-x.TXT", "licencia"));
    ASSERT_TRUE(writeFile(dir + "/.lamina-error", "fallo"));
    ASSERT_TRUE(writeFile(dir + "/estilo.json", "{\n  \"color\": {\"b\": \"#000000\", \"acento\": \"#ff0000\"},\n"
                                                "  \"version\": \"1.7\",\n  \"slug\": \"h\"\n}\n"));
    EXPECT_EQ(huella(), h0);
    EXPECT_EQ(huella(), h0);  // and again, now remembered

    // The version is gone as well, but that does not count; the one changed digit of the accent
    // colour is what gives a new fingerprint.
    ASSERT_TRUE(writeFile(dir + "/estilo.json", R"({"slug":"h","color":{"acento":"#ff0001","b":"#000000"}})"));
    std::string h1 = huella();
    EXPECT_NE(h1, h0);
    // The same size, changed in place at once: never taken for the file it was.
    ASSERT_TRUE(writeFile(dir + "/fuentes/a.woff2", "fuenta"));
    std::string h2 = huella();
    EXPECT_NE(h2, h1);
    // Even an empty font changes the fingerprint, so the presence of a font file counts and not
    // just its bytes.
    ASSERT_TRUE(writeFile(dir + "/fuentes/b.ttf", ""));
    EXPECT_NE(huella(), h2);

    // A built-in style's fingerprint is steady too.
    auto brenk = est.fsDe("brenk");
    EXPECT_EQ(huellaEstilo(*brenk), huellaEstilo(*brenk));
    EXPECT_NE(huellaEstilo(*brenk), huellaEstilo(*est.fsDe("memphis")));
}

TEST(Estilos, NormalisedJSON) {
    // Keys are sorted, the top version is left out, 1.50 shrinks to 1.5, and the characters <, &
    // and > are written as escapes. Text that does not parse comes back unchanged.
    EXPECT_EQ(normalizarJSON(R"({ "b": 1.50, "version": "3", "a": "<&>" })"), R"({"a":"\u003c\u0026\u003e","b":1.5})");
    EXPECT_EQ(normalizarJSON("[1, 2]"), "[1,2]");
    EXPECT_EQ(normalizarJSON("{roto"), "{roto");
}

TEST(Estilos, SheetOlderThanTheFiles) {
    studio::testing::TempApp app;
    Estilos est(*app);
    std::string dir = estiloMio(est, "l", R"({"slug":"l","nombre":"L"})");
    ASSERT_TRUE(writeFile(dir + "/lamina.jpg", "jpg"));
    // Takes the style file's own modification time as the time of the sheet, so the checks below
    // do not depend on how fast the test runs.
    auto st = pathStamp(dir + "/estilo.json");
    ASSERT_TRUE(st);
    Time t = Time::fromUnixNano(st->mtimeSec * 1000000000LL + st->mtimeNsec);
    // Equal times do not make a sheet old, but being 1.5 seconds behind does. A folder that does
    // not exist has nothing newer than the sheet, so the answer is no.
    EXPECT_FALSE(laminaVieja(dir, t));
    EXPECT_TRUE(laminaVieja(dir, t.add(-1.5)));
    EXPECT_FALSE(laminaVieja(dir + "/nada", t.add(-10)));

    auto in = est.Info("l");
    ASSERT_TRUE(in);
    EXPECT_TRUE(hasPrefix(in->lamina, "/estilos/l/lamina.jpg?v=")) << in->lamina;
    // 24 is the length of "/estilos/l/lamina.jpg?v=", so the search covers only the mark after it,
    // made of digits and small letters. A longer slug would move that position.
    EXPECT_EQ(in->lamina.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", 24), std::string::npos);
    EXPECT_FALSE(in->laminaVieja);
}

TEST(Estilos, StyleFileRoute) {
    studio::testing::TempApp app;
    Estilos est(*app);
    std::string dir = estiloMio(est, "mia", R"({"slug":"mia"})");
    ASSERT_TRUE(writeFile(dir + "/.lamina-error", "fallo"));
    ASSERT_TRUE(writeFile(dir + "/fuentes/a.woff2", "fuente"));
    // Files shared by all styles are served from the top level, the others under their slug.
    // Backslashes and a leading slash are accepted, and ".." is resolved first, so
    // /mia/../mia/estilo.json is served.
    for (const char* ok : {"memphis/estilo.json", "fondos/cielo-h.jpg", "motor.js", "componente.html", "FORMATO.md",
                           "CREDITOS.md", "memphis/GUIA.md", "mia/fuentes/a.woff2", "mia\\fuentes\\a.woff2",
                           "/mia/../mia/estilo.json"})
        EXPECT_TRUE(est.Archivo(ok)) << ok;
    EXPECT_EQ(*est.Archivo("mia/fuentes/a.woff2"), "fuente");
    // The type and the place both count: componente.html is served at the top level, but a.html
    // inside a style is not. Hidden files, folders and invalid slugs are refused too.
    for (const char* no : {"", "index.html", "_x.js", "memphis/a.html", "memphis/x.exe", "mia/.lamina-error",
                           "mia/fuentes", "nope/estilo.json", "memphis/nada.json", "fondos/nada.jpg", "Mal/estilo.json"}) {
        auto r = est.Archivo(no);
        ASSERT_FALSE(r) << no;
        // Refused and missing files give the same error, so the answer does not tell whether the
        // file exists.
        EXPECT_TRUE(r.error().is(kNotExist)) << no;
    }
}

// A summary and a fingerprint are remembered under the stamps of the style's
// entries; once those are past the moment that stamps are not trusted for,
// every change is still seen, in place or by a new entry.
TEST(Estilos, RememberedSummariesFollowEveryChange) {
    studio::testing::TempApp app;
    Estilos est(*app);
    std::string dir = estiloMio(est, "r", R"({"slug":"r","nombre":"Uno","color":{"a":"#000000"}})");
    ASSERT_TRUE(writeFile(dir + "/fuentes/a.woff2", "fuente"));
    auto pasado = [] { ::usleep(300000); };  // past the margin of fresh stamps
    pasado();
    auto a = est.Info("r");
    EXPECT_EQ(est.Info("r")->huella, a->huella);
    EXPECT_EQ(est.Info("r")->nombre, "Uno");

    // "Dos" is as long as "Uno", so the size of the file gives no hint. The font below changes
    // from "fuente" to "fuenta" for the same reason.
    ASSERT_TRUE(writeFile(dir + "/estilo.json", R"({"slug":"r","nombre":"Dos","color":{"a":"#000000"}})"));
    EXPECT_EQ(est.Info("r")->nombre, "Dos");  // fresh: read again
    pasado();
    EXPECT_EQ(est.Info("r")->nombre, "Dos");
    ASSERT_TRUE(writeFile(dir + "/fuentes/a.woff2", "fuenta"));
    pasado();
    auto b = est.Info("r");
    EXPECT_NE(b->huella, a->huella);
    // A new sheet has to show up in the summary but must leave the fingerprint as it was in b.
    ASSERT_TRUE(writeFile(dir + "/lamina.jpg", "jpg"));
    pasado();
    EXPECT_FALSE(est.Info("r")->lamina.empty());
    EXPECT_EQ(est.Info("r")->huella, b->huella);
    // The licence goes into a folder below fuentes, so the change lies deeper than the style's own
    // folder and must still be noticed.
    ASSERT_TRUE(mkdirAll(dir + "/fuentes/mas"));
    ASSERT_TRUE(writeFile(dir + "/fuentes/mas/OFL-a.txt", "licencia"));
    pasado();
    auto c = est.Info("r");
    EXPECT_EQ(std::count(c->avisos.begin(), c->avisos.end(),
                         "las fuentes no traen su licencia (por ejemplo OFL-Nombre.txt): confirma que permite usarlas "
                         "en videos"),
              0);
    ::unlink((dir + "/fuentes/mas/OFL-a.txt").c_str());
    // With the licence gone again, the warnings must equal those in b, which were taken before it
    // was added.
    pasado();
    EXPECT_EQ(est.Info("r")->avisos, b->avisos);
}

// A byte copy of a built-in style has the built-in style's fingerprint: the
// two trees are read alike, and a user style's fonts, read in pieces, give
// what reading them whole gives.
TEST(Estilos, ACopyHasTheFingerprintOfItsOriginal) {
    studio::testing::TempApp app;
    Estilos est(*app);
    auto brenk = est.fsDe("brenk");  // its subtitle font is read in two pieces
    ASSERT_TRUE(brenk);
    std::string dir = est.misRoot() + "/copia";
    for (const auto& e : brenk->recorrer()) {
        if (e.carpeta) {
            ASSERT_TRUE(mkdirAll(dir + "/" + e.path));
        } else {
            // Makes the style's root in case a file is listed before any folder. Other folders are
            // made only from their own entries, so the walk has to list a folder before the files
            // in it.
            ASSERT_TRUE(mkdirAll(dir));
            ASSERT_TRUE(writeFile(dir + "/" + e.path, *brenk->leer(e.path)));
        }
    }
    // An extra font of 200,000 bytes first makes the copy differ from its original. Once it is
    // removed the fingerprints must match again, which also shows that the earlier value is not
    // kept.
    ASSERT_TRUE(writeFile(dir + "/fuentes/grande.woff2", std::string(200000, 'x')));
    auto copia = est.fsDe("copia");
    ASSERT_TRUE(copia);
    EXPECT_EQ(copia->origen(), "mio");
    EXPECT_NE(huellaEstilo(*copia), huellaEstilo(*brenk));
    ::unlink((dir + "/fuentes/grande.woff2").c_str());
    EXPECT_EQ(huellaEstilo(*copia), huellaEstilo(*brenk));
}
