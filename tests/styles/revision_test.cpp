/*
 * Checks the review of a style: colour and contrast arithmetic, paths that must stay inside the
 * style, font family names, and the errors and warnings a whole estilo.json produces. Small styles
 * are written to disk by EstiloDePrueba, read back and reviewed, and their two message lists are
 * compared as full texts, so wording and order are both pinned. The built-in styles then go
 * through the same review by way of Info, and their subtitle fonts are read a second time by
 * fontconfig. The tests need DejaVu Sans and fc-scan at fixed system paths.
 */
#include "styles/revision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "platform/process.h"
#include "support/tempapp.h"

using namespace studio;

namespace {

// A user style made of estilo.json and the files given (path, content).
struct EstiloDePrueba {
    studio::testing::TempApp app;
    // Built from app, so it must stay declared after it: members are constructed in this order and
    // destroyed in reverse.
    Estilos est{*app};
    std::string dir;

    // The folder is always called p, which is why the styles below use that slug. Creating fuentes
    // also creates p itself, so it has to come before the writes.
    explicit EstiloDePrueba(const std::string& json, std::vector<std::pair<std::string, std::string>> files = {}) {
        dir = est.misRoot() + "/p";
        EXPECT_TRUE(mkdirAll(dir + "/fuentes"));
        EXPECT_TRUE(writeFile(dir + "/estilo.json", json));
        for (const auto& [p, c] : files) EXPECT_TRUE(writeFile(dir + "/" + p, c));
    }
    // Reads estilo.json back from the folder instead of using the string given, so the text must
    // at least parse. Fields of the wrong type get through to revisarEstilo, which reports them.
    RevisionEstilo revisar() {
        auto fs = est.fsDe("p");
        EXPECT_TRUE(fs);
        auto j = leerEstiloJSON(*fs);
        EXPECT_TRUE(j) << j.error().text();
        return revisarEstilo(*fs, *j, "p");
    }
};

// The head of a style that passes the first checks; the rest follows.
std::string estilo(const std::string& resto) {
    // The head ends in a comma, so resto must hold at least one member and must not start with a
    // comma of its own. Naming a family without a file keeps both fonts free of errors and
    // warnings.
    return R"({"formato":1,"slug":"p","nombre":"P","fuentes":{"titulo":{"familia":"Inter"},"texto":{"familia":"Inter"}},)" +
           resto + "}";
}

// An independent reading of the family name, to compare with familiaFuente. The format has no line
// break, so the output can be compared as it is.
std::string fcFamily(const std::string& path) {
    ProcessSpec spec;
    spec.path = "/usr/bin/fc-scan";
    spec.args = {"--format", "%{family}", path};
    spec.out = Output::collect();
    auto r = runProcess(Context::background(), std::move(spec));
    return r.out;
}

}  // namespace

TEST(Revision, Colours) {
    auto c = parseColor("#abc");
    ASSERT_TRUE(c);
    // Each short digit is doubled: #abc reads as #aabbcc, so red is 0xaa = 170, and 170 / 255 =
    // 0.667. Without an alpha part the colour is opaque.
    EXPECT_NEAR(c->r, 0.667, 0.001);
    EXPECT_NEAR(c->g, 0.733, 0.001);
    EXPECT_NEAR(c->b, 0.8, 0.001);
    EXPECT_EQ(c->a, 1);
    // Eight digits carry alpha in the last pair: 0x80 = 128, so 128 / 255. Spaces around the
    // colour are dropped.
    EXPECT_NEAR(parseColor(" #11223380 ")->a, 128.0 / 255, 1e-9);
    auto rgba = parseColor(" RGBA( 255 , 0 , 0 , 0.5 )");
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->r, 1);
    EXPECT_EQ(rgba->a, 0.5);
    EXPECT_NEAR(parseColor("rgb(100%,0,0)")->r, 100.0 / 255, 1e-9);  // a percentage on the 0-255 scale
    // The closing parenthesis is optional, but three readable numbers are not, as the refused list
    // shows.
    EXPECT_TRUE(parseColor("rgb(1,2,3"));
    for (const char* no : {"#abcd", "red", "rgb(1,2)", "hsl(0,0%,0%)", "rgb(a,2,3)", "#ggg", "", "acento"})
        EXPECT_FALSE(parseColor(no)) << no;

    // The ratio is (lighter + 0.05) / (darker + 0.05): for white on black 1.05 / 0.05 = 21, the
    // highest possible, and for equal colours 1, the lowest.
    EXPECT_NEAR(Contraste("#000000", "#ffffff"), 21, 1e-9);
    EXPECT_NEAR(Contraste("#777", "#777"), 1, 1e-9);
    // A colour that cannot be read gives 0, which no real pair can reach, so it stands apart from
    // poor contrast.
    EXPECT_EQ(Contraste("acento", "#ffffff"), 0);
    EXPECT_NEAR(luminancia(1, 1, 1), 1, 1e-9);
}

TEST(Revision, PathsInsideTheStyle) {
    EstiloDePrueba p(estilo(R"("color":{})"), {{"fuentes/a.ttf", "x"}});
    auto fs = *p.est.fsDe("p");
    EXPECT_TRUE(archivoDentro(fs, "fuentes/a.ttf"));
    // Spaces are trimmed and backslashes turned into slashes before the path is looked up.
    EXPECT_TRUE(archivoDentro(fs, " fuentes\\a.ttf "));
    EXPECT_TRUE(archivoDentro(fs, "fuentes"));
    EXPECT_TRUE(archivoDentro(fs, "./fuentes/../fuentes/a.ttf"));
    // Going up is judged on the resolved path: fuentes/../fuentes/a.ttf stays inside, while
    // fuentes/../../x ends above the style. The style's own folder, an empty path and a drive
    // letter are refused too.
    for (const char* fuera : {"", "  ", "/etc/passwd", ".", "..", "../x.ttf", "C:x.ttf", "fuentes/../../x"}) {
        auto r = archivoDentro(fs, fuera);
        ASSERT_FALSE(r) << fuera;
        // A refusal quotes the path exactly as given, spaces included, whereas a missing file is
        // named by its cleaned path, as the last check shows.
        EXPECT_EQ(r.error().text(), Sprintf("%q debe ser una ruta dentro del estilo", fuera));
    }
    EXPECT_EQ(archivoDentro(fs, "fuentes\\b.ttf").error().text(), "no encuentro fuentes/b.ttf");
}

TEST(Revision, FontFamilyNames) {
    auto dejavu = readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(dejavu);
    EXPECT_EQ(familiaFuente(*dejavu), "DejaVu Sans");
    auto woff2 = readFile(std::string(TOLVANE_SOURCE_DIR) + "/web/fonts/inter-latin-wght-normal.woff2");
    ASSERT_TRUE(woff2);
    // WOFF2 keeps its tables compressed, so the reader answers an empty name, as it does for bytes
    // that are no font.
    EXPECT_EQ(familiaFuente(*woff2), "");
    EXPECT_EQ(familiaFuente(""), "");
    // Eleven bytes, one short of the 12-byte header that starts a font file.
    EXPECT_EQ(familiaFuente("0123456789a"), "");
    // The table directory says where the name table is; the file ends before it.
    std::string cortada = dejavu->substr(0, 12 + 16 * size_t((uint8_t((*dejavu)[4]) << 8) | uint8_t((*dejavu)[5])));
    // The cut keeps the 12-byte header and one 16-byte record per table, the count being the
    // big-endian number in bytes 4 and 5. With 20 tables that would be 12 + 320 = 332 bytes.
    EXPECT_EQ(familiaFuente(cortada), "");
    // Every cut of the head of the file reads as nothing or as the name.
    for (size_t n = 0; n < 4096; n += 7) {
        std::string f = familiaFuente(dejavu->substr(0, n));
        EXPECT_TRUE(f.empty() || f == "DejaVu Sans") << n;
    }
}

TEST(Revision, ContrastOfThePlates) {
    struct Caso {
        const char* tinta;
        size_t errores, avisos;
        const char* texto;
    };
    // Grays on either side of the two limits: under 3 is an error, from 3 up to 4.5 a warning, and
    // above that nothing. The limit is applied before rounding: #777777 on white is about 4.48,
    // which prints as 4.5 and still warns, while #767676 is about 4.54 and passes.
    for (const Caso& c : {Caso{"#979797", 1, 0, "placa principal: el texto casi no se lee (contraste 2.9; necesita 3 o más, mejor 4,5)"},
                          Caso{"#949494", 0, 1, "placa principal: contraste 3.0; alcanza en pantalla grande, pero en el celular conviene 4,5 o más"},
                          Caso{"#777777", 0, 1, "placa principal: contraste 4.5; alcanza en pantalla grande, pero en el celular conviene 4,5 o más"},
                          Caso{"#767676", 0, 0, ""}}) {
        EstiloDePrueba p(estilo(Sprintf(R"("color":{"superficie":"#ffffff","sobreSuperficie":"%s"},"subtitulos":{})", c.tinta)));
        auto r = p.revisar();
        SCOPED_TRACE(c.tinta);
        std::vector<std::string> avisos;
        // The empty subtitulos section avoids the warning for a missing one but brings its own,
        // which is left out so that the count covers contrast alone.
        for (const auto& a : r.avisos)
            if (!hasPrefix(a, "los subtítulos no traen")) avisos.push_back(a);
        EXPECT_EQ(r.errores.size(), c.errores);
        EXPECT_EQ(avisos.size(), c.avisos);
        if (*c.texto) {
            EXPECT_EQ(c.errores ? r.errores[0] : avisos[0], c.texto);
        }
    }
}

TEST(Revision, EveryMessageInOrder) {
    // One style that breaks many rules at once, to show that the review goes on after an error.
    // The format is a string instead of a number, and colour b is a number, which is reported as
    // an empty text.
    EstiloDePrueba p(R"({"formato":"1","slug":"otro","color":{"acento":"acento","b":5},
        "fuentes":{"titulo":{"archivo":"../x.ttf"},"texto":"no","mano":{"archivo":"fuentes/a.svg"}},
        "subtitulos":{"color":"#777777","caja":"#ffffff","archivo":"fuentes/sub.woff2"},
        "movimiento":{"entrada":"volar","entradaPlaca":"suave","salida":"caer","salidaPlaca":"tecla"},
        "adornos":[{"tipo":"nube"},3,{"tipo":"orbe"}]})",
                     {{"fuentes/a.svg", "<svg/>"}, {"fuentes/sub.woff2", "w"}});
    auto r = p.revisar();
    // Errors follow the sections: format, slug, name, colours, fonts, subtitles. The 4.48 that
    // only warns on a plate is an error for subtitles over their box.
    EXPECT_EQ(r.errores, (std::vector<std::string>{
                             "«formato» debe ser 1",
                             "«slug» debe ser «p», como su carpeta",
                             "falta «nombre»",
                             "color «acento»: \"acento\" no es un color (#rrggbb)",
                             "color «b»: \"\" no es un color (#rrggbb)",
                             "faltan las fuentes «titulo» y «texto»",
                             "fuente «titulo»: \"../x.ttf\" debe ser una ruta dentro del estilo",
                             "fuente «mano»: usa .woff2, .ttf u .otf",
                             "subtítulos: el texto sobre su caja tiene contraste 4.5; necesita 4,5 o más",
                             "subtítulos: la fuente debe ser .ttf u .otf (el video exportado no lee woff2)",
                         }));
    // Unknown movements are warnings because the engine has a replacement for each. The known
    // names, the adornment orbe and the entry 3, which is not an object, bring no message.
    EXPECT_EQ(r.avisos, (std::vector<std::string>{
                            "la fuente «texto» no trae archivo: se usará la del sistema",
                            "las fuentes no traen su licencia (por ejemplo OFL-Nombre.txt): confirma que permite "
                            "usarlas en videos",
                            "movimiento.entrada: «volar» no existe; el motor usará «suave»",
                            "movimiento.salida: «caer» no existe; el motor usará «desvanecer»",
                            "adorno «nube»: no existe en el motor",
                        }));
}

TEST(Revision, SubtitlesAndLicences) {
    auto dejavu = *readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    {
        // No section: one warning, no error.
        EstiloDePrueba p(estilo(R"("color":{})"));
        auto r = p.revisar();
        EXPECT_TRUE(r.errores.empty());
        EXPECT_EQ(r.avisos, (std::vector<std::string>{"sin sección «subtitulos»: los subtítulos no tomarán este estilo"}));
    }
    {
        // The licence is found although its extension is in capitals, so the only warning left is
        // the family name that differs from the one inside the font.
        EstiloDePrueba p(estilo(R"("color":{},"subtitulos":{"archivo":"fuentes/s.ttf","familia":"Otra"},
            "fuentes":{"titulo":{"archivo":"fuentes/s.ttf"},"texto":{"archivo":"fuentes/s.ttf"}})"),
                         {{"fuentes/s.ttf", dejavu}, {"fuentes/OFL-DejaVu.TXT", "licencia"}});
        auto r = p.revisar();
        EXPECT_TRUE(r.errores.empty()) << r.errores[0];
        EXPECT_EQ(r.avisos, (std::vector<std::string>{"subtítulos: la fuente se llama «DejaVu Sans», no «Otra»"}));
    }
    {
        // A subtitle font whose name cannot be read is an error, whereas a name that merely
        // differs is a warning.
        EstiloDePrueba p(estilo(R"("color":{},"subtitulos":{"archivo":"fuentes/s.otf","familia":"dejavu sans"})"),
                         {{"fuentes/s.otf", "no es una fuente"}});
        EXPECT_EQ(p.revisar().errores,
                  (std::vector<std::string>{"subtítulos: no pude leer el nombre de la fuente fuentes/s.otf"}));
    }
    {
        // For the subtitle font, a path that leaves the style is reported as not found, unlike the
        // other fonts, whose message says that it must be inside.
        EstiloDePrueba p(estilo(R"("color":{},"subtitulos":{"archivo":"C:x.ttf"})"));
        EXPECT_EQ(p.revisar().errores, (std::vector<std::string>{"subtítulos: no encuentro C:x.ttf"}));
    }
    {
        EstiloDePrueba p(estilo(R"("color":{},"subtitulos":{"archivo":"../x.ttf"})"));
        EXPECT_EQ(p.revisar().errores, (std::vector<std::string>{"subtítulos: no encuentro ../x.ttf"}));
    }
}

// The built-in styles pass their own review, and each carries the subtitle
// font the exported video reads, under the family name libass will see.
TEST(Revision, EveryBuiltInStyle) {
    studio::testing::TempApp app;
    Estilos est(*app);
    auto [brenk, mios] = est.slugs();
    ASSERT_EQ(brenk.size(), 12u);
    // fc-scan needs a file on disk, so each style's font is written over this one in turn.
    std::string tmp = app->WS.Root + "/sub.ttf";
    for (const auto& slug : brenk) {
        SCOPED_TRACE(slug);
        auto in = est.Info(slug);
        ASSERT_TRUE(in) << in.error().text();
        EXPECT_TRUE(in->errores.empty()) << in->errores[0];
        for (const auto& a : in->avisos) {
            // Other warnings, such as plate contrast between 3 and 4.5, are allowed in a built-in
            // style.
            EXPECT_FALSE(contains(a, "fuente") || contains(a, "licencia") || contains(a, "subtítulos")) << a;
        }
        EXPECT_EQ(in->version, "1.0");
        EXPECT_FALSE(in->lenguaje.empty());
        EXPECT_FALSE(in->linea.empty());
        ASSERT_TRUE(in->subtitulos);
        EXPECT_EQ(in->subtitulos->archivo, "fuentes/subtitulos.ttf");
        EXPECT_EQ(in->subtitulos->tamano, slug == "memphis" ? 54 : slug == "holograma" ? 46 : 52);
        auto fs = est.fsDe(slug);
        auto ttf = fs->leer("fuentes/subtitulos.ttf");
        ASSERT_TRUE(ttf);
        // The family must agree in three places: the name inside the font, the one declared in the
        // style and the one fontconfig reports. Renaming a style therefore means renaming its
        // subtitle font as well.
        std::string familia = "Kelm " + in->nombre + " Sub";
        EXPECT_EQ(familiaFuente(*ttf), familia);
        EXPECT_EQ(in->subtitulos->familia, familia);
        ASSERT_TRUE(writeFile(tmp, *ttf));
        EXPECT_EQ(fcFamily(tmp), familia);
        // Every family of the style brings its licence, and the guide its sections.
        auto guia = fs->leer("GUIA.md");
        ASSERT_TRUE(guia);
        // The guide's first line repeats the style's name and language, so changing either one
        // means editing GUIA.md too.
        EXPECT_TRUE(hasPrefix(*guia, "# " + in->nombre + " · " + in->lenguaje + "\n"));
        for (const char* s : {"**Úsalo para:**", "**Evita:**", "## Color", "## Tipografía", "## Superficies",
                              "## Movimiento", "## Si haces una pieza nueva con este estilo"})
            EXPECT_TRUE(contains(*guia, s)) << s;
    }
    for (const char* f : {"FORMATO.md", "CREDITOS.md", "index.html", "motor.js", "componente.html", "fondos/cielo-h.jpg",
                          "fondos/noche-h.jpg", "fondos/interior-h.jpg", "fondos/cielo-v.jpg", "fondos/noche-v.jpg",
                          "fondos/interior-v.jpg"})
        EXPECT_TRUE(arbolEstilos().existe(f)) << f;
    EXPECT_TRUE(contains(*arbolEstilos().leer("CREDITOS.md"), "Davirazad Adavi"));
}

// Damaged fonts: a fixed seed flips bytes of the table directory and the
// name table of a real font, and sets counts and offsets to their limits.
// The reader answers a name or nothing, and never reads outside the bytes
// (the checking build's sanitizers stop at any read past them).
TEST(Revision, DamagedFontsReadAsNothingOrAName) {
    auto font = readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(font);
    std::string head = font->substr(0, 1024);
    size_t nameAt = 0;
    // Table records start after the 12-byte header and take 16 bytes: tag, checksum, offset,
    // length. The offset is big-endian at +8, and the casts to uint8_t keep bytes above 0x7f from
    // turning negative.
    for (size_t i = 12; i + 16 <= head.size(); i += 16) {
        if (head.compare(i, 4, "name") == 0) {
            nameAt = (size_t(uint8_t(head[i + 8])) << 24) | (size_t(uint8_t(head[i + 9])) << 16) |
                     (size_t(uint8_t(head[i + 10])) << 8) | uint8_t(head[i + 11]);
            break;
        }
    }
    ASSERT_GT(nameAt, 0u);
    // The standard fixes the output of mt19937, and the plain remainders avoid library
    // distributions, which may differ, so a failing n fails again on the next run.
    std::mt19937 rng(43);
    for (int n = 0; n < 3000; n++) {
        std::string f = *font;
        int flips = 1 + int(rng() % 6);
        for (int k = 0; k < flips; k++) {
            bool enNombre = rng() % 2;
            // Half the hits land in the first 256 bytes of the name table and half in the first
            // 400 of the file, where the header and directory are. A third or so become 0xff,
            // which drives counts and offsets towards their maximum.
            size_t at = enNombre ? nameAt + rng() % 256 : rng() % 400;
            f[at] = char(rng() % 3 == 0 ? 0xff : rng() % 256);
        }
        // About one font in four is also cut short. The cut comes after the flips because at is
        // chosen for the full length and could otherwise lie past the end.
        if (rng() % 4 == 0) f.resize(rng() % f.size());
        // Names are short; a read past the table would show as garbage of any length.
        EXPECT_LE(familiaFuente(f).size(), 2 * 65535u);
    }
}
