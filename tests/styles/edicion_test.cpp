// Changing styles: copies, saves, fonts, the trash, packages, preview sheets
// and the subtitle looks exports take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "base/archivo.h"
#include "base/filelock.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "styles/estilos.h"
#include "styles/revision.h"
#include "support/fake_clock.h"
#include "support/tempapp.h"

using namespace studio;

namespace {

// Each test gets its own TempApp, and est refers to the Estilos that app owns. The initialiser of
// est dereferences app, so app has to stay declared first.
struct EdicionTest : ::testing::Test {
    studio::testing::TempApp app;
    Estilos& est = *app->Estilos;

    std::string dir(const std::string& slug) const { return est.misRoot() + "/" + slug; }
    // Reads estilo.json straight from the disk, past est, so a test sees what was really written.
    // A missing file fails the test and then reads as {}; text that does not parse becomes {}
    // without a failure of its own.
    Json disco(const std::string& slug) const {
        auto text = readFile(dir(slug) + "/estilo.json");
        EXPECT_TRUE(text);
        return parseJson(text.value_or("{}")).value_or(Json::object());
    }
    // Sets a file's modification time s seconds from now.
    static void tocar(const std::string& path, double s) {
        // The offset is worked out in double and cut to whole nanoseconds, so fractions and
        // negative values work too: s = 5 adds 5,000,000,000 ns.
        int64_t ns = Time::now().unixNano() + int64_t(s * 1e9);
        // utimensat takes the access time first and the modification time second. Both get the
        // same instant, split into whole seconds and the nanoseconds left over.
        struct timespec ts[2] = {{time_t(ns / 1000000000), long(ns % 1000000000)},
                                 {time_t(ns / 1000000000), long(ns % 1000000000)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
    }
    // Hands back the slug that Duplicar chose, which can differ from the name asked for. A failed
    // copy marks the test failed and gives "", and the test goes on with that.
    std::string copia(const std::string& origen, const std::string& nombre) {
        auto in = est.Duplicar(origen, nombre);
        EXPECT_TRUE(in) << in.error().text();
        return in ? in->slug : "";
    }
};

// Only the two opening bytes FF D8 make this a JPG; the rest is filler that no decoder would draw.
// n has to be at least 2.
std::string jpeg(size_t n = 64) {
    std::string s(n, 'x');
    s[0] = char(0xFF);
    s[1] = char(0xD8);
    return s;
}

bool pendiente(Estilos& est, const std::string& slug) {
    auto list = est.LaminasPendientes();
    return std::find(list.begin(), list.end(), slug) != list.end();
}

}  // namespace

TEST_F(EdicionTest, CopiesABuiltInStyle) {
    // A folder of that name without estilo.json (an agent still writing it)
    // is neither taken nor touched.
    ASSERT_TRUE(mkdirAll(dir("brenk-mio")));
    ASSERT_TRUE(writeFile(dir("brenk-mio") + "/a-medias.txt", "sin terminar"));

    // With an empty name the copy takes its name from the source: "Brenk (mío)", which gives the
    // slug brenk-mio. The half-written folder already holds that one, so the copy moves on to
    // brenk-mio-2.
    auto in = est.Duplicar("brenk", "");
    ASSERT_TRUE(in) << in.error().text();
    EXPECT_EQ(in->slug, "brenk-mio-2");
    EXPECT_EQ(in->nombre, "Brenk (mío)");
    EXPECT_EQ(in->version, "1.0");
    EXPECT_EQ(in->basado, "brenk");
    EXPECT_EQ(in->origen, "mio");
    // The source's sheet is not carried over, so the copy starts without one and is listed as
    // waiting for its own.
    EXPECT_TRUE(in->lamina.empty());
    EXPECT_FALSE(fileExists(dir(in->slug) + "/lamina.jpg"));
    EXPECT_TRUE(pendiente(est, in->slug));
    EXPECT_EQ(*readFile(dir("brenk-mio") + "/a-medias.txt"), "sin terminar");
    EXPECT_FALSE(fileExists(dir("brenk-mio") + "/estilo.json"));
    // Every file of the source but the sheet and hidden files.
    auto fuente = *est.fsDe("brenk");
    for (const auto& e : fuente.recorrer()) {
        if (e.carpeta || e.path == "lamina.jpg" || hasPrefix(e.path, ".")) continue;
        EXPECT_TRUE(fileExists(dir(in->slug) + "/" + e.path)) << e.path;
    }
    // Pins the layout of the written file: two spaces of indent and a line break at the end.
    std::string text = *readFile(dir(in->slug) + "/estilo.json");
    EXPECT_TRUE(hasSuffix(text, "}\n"));
    EXPECT_TRUE(hasPrefix(text, "{\n  \""));

    auto again = est.Duplicar("brenk", "");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->slug, "brenk-mio-3");

    // A copy of a copy at 1.7 starts again at 1.0, based on the copy.
    Json j = disco(in->slug);
    j["version"] = "1.7";
    ASSERT_TRUE(escribirEstiloJSON(dir(in->slug), j));
    // Spaces around the name are dropped before the slug is made, so "  Nieta " gives nieta. The
    // 1.7 was written past Guardar, so the source's version on disk is exactly that when it is
    // copied.
    auto nieta = est.Duplicar(in->slug, "  Nieta ");
    ASSERT_TRUE(nieta);
    EXPECT_EQ(nieta->slug, "nieta");
    EXPECT_EQ(nieta->version, "1.0");
    EXPECT_EQ(nieta->basado, in->slug);
}

TEST_F(EdicionTest, AFailedCopyRemovesOnlyWhatItMade) {
    // The source is itself a copy because the test needs a style folder of the user's in which it
    // can plant a link.
    std::string origen = copia("brenk", "Origen");
    // A link inside the source cannot be read: the copy fails part way.
    ASSERT_EQ(::symlink("/etc/passwd", (dir(origen) + "/zz.json").c_str()), 0);
    auto r = est.Duplicar(origen, "Copia");
    ASSERT_FALSE(r);
    // The half-made folder must be gone and the source must still be whole: cleaning up reaches
    // only what this copy created.
    EXPECT_FALSE(dirExists(dir("copia")));
    EXPECT_TRUE(fileExists(dir(origen) + "/estilo.json"));
}

TEST_F(EdicionTest, SlugsOfNewStyles) {
    struct Case {
        std::string nombre, slug;
    };
    // Accents are dropped, spaces become hyphens, and a name with no usable letters falls back to
    // mi-estilo. Long names are cut to 40 characters, which leaves room for a suffix such as "-2"
    // under the 48 that slugEstiloValido accepts.
    const Case cases[] = {
        {"Estilo", "mi-estilo"},
        {"¡¿…?!", "mi-estilo"},
        {std::string(60, 'a'), std::string(40, 'a')},
        {"Mi Marca", "mi-marca"},
        {"Película", "pelicula"},
    };
    // slugLibre only looks and reserves nothing: the first two cases both get mi-estilo, one after
    // the other.
    for (const auto& c : cases) EXPECT_EQ(est.slugLibre(c.nombre), c.slug) << c.nombre;
    // A built-in slug is never free.
    EXPECT_EQ(est.slugLibre("Memphis"), "memphis-2");

    // The base comes first and the name second. A blank base falls back to brenk, while a blank
    // name is refused, since Nuevo does not make one up as Duplicar does.
    auto nuevo = est.Nuevo("memphis", "Mi marca");
    ASSERT_TRUE(nuevo) << nuevo.error().text();
    EXPECT_EQ(nuevo->slug, "mi-marca");
    EXPECT_EQ(nuevo->basado, "memphis");
    auto sinBase = est.Nuevo("  ", "Otra");
    ASSERT_TRUE(sinBase);
    EXPECT_EQ(sinBase->basado, "brenk");
    auto sinNombre = est.Nuevo("memphis", "  ");
    ASSERT_FALSE(sinNombre);
    EXPECT_EQ(sinNombre.error().text(), "falta el nombre del estilo");
}

// The part after the last dot is raised as a whole number, so 1.9 gives 1.10 and not 2.0. When
// that part is not a number, or is empty as in "1.", then ".1" is appended. A lone "2" becomes
// 2.1, an empty version counts as 1.0 and so gives 1.1, and outer spaces are ignored.
TEST_F(EdicionTest, NextVersions) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.0", "1.1"}, {"1.9", "1.10"}, {"2.3.4", "2.3.5"}, {"1.0b", "1.0b.1"}, {"1.", "1..1"},
        {"2", "2.1"},   {"beta", "beta.1"}, {"", "1.1"},     {" 1.2 ", "1.3"},
    };
    for (const auto& [v, next] : cases) EXPECT_EQ(subirVersion(v), next) << v;
}

TEST_F(EdicionTest, SavesAndRaisesTheVersionOnlyOnChange) {
    std::string slug = copia("memphis", "Mía");
    Json j = disco(slug);
    // Saving what is already on disk is no change, so the version stays at 1.0. Only the accent
    // colour below makes it 1.1.
    auto same = est.Guardar(slug, j);
    ASSERT_TRUE(same) << same.error().text();
    EXPECT_EQ(same->version, "1.0");

    j["color"]["acento"] = "#123456";
    auto changed = est.Guardar(slug, j);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->version, "1.1");

    Json k = disco(slug);
    // The stored version is set to 1.9 by writing the file directly, so that the next save has to
    // carry it to 1.10.
    k["version"] = "1.9";
    ASSERT_TRUE(escribirEstiloJSON(dir(slug), k));
    k["color"]["acento"] = "#654321";
    // From here the edit spoils fields that a save puts right: an empty name and a missing basado
    // come back from the stored file, formato returns to 1, and the subtitle family is replaced by
    // the one read from the font.
    k["nombre"] = "";
    k["formato"] = 2;
    k.erase("basado");
    k["subtitulos"]["familia"] = "Otra cosa";
    k["subtitulos"]["archivo"] = "fuentes/subtitulos.ttf";
    auto r = est.Guardar(slug, k);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->version, "1.10");
    Json d = disco(slug);
    EXPECT_EQ(d["nombre"], "Mía");
    EXPECT_EQ(d["formato"], 1);
    EXPECT_EQ(d["basado"], "memphis");
    EXPECT_EQ(d["slug"], slug);
    // The subtitle font's own family name, which libass finds it by.
    EXPECT_EQ(d["subtitulos"]["familia"], "Kelm Memphis Sub");

    struct Refusal {
        std::string slug;
        Json estilo;
        std::string error;
    };
    // A slug that is no valid slug, such as "..", gets the same answer as a style that is missing.
    // Null is refused as empty, which sets it apart from an empty object.
    const Refusal refusals[] = {
        {"brenk", Json::object(), "los estilos de Brenk no se cambian: duplícalo y edita la copia"},
        {"nada", Json::object(), "no existe el estilo «nada»"},
        {"..", Json::object(), "no existe el estilo «..»"},
        {slug, Json(nullptr), "estilo vacío"},
    };
    for (const auto& c : refusals) {
        auto bad = est.Guardar(c.slug, c.estilo);
        ASSERT_FALSE(bad) << c.slug;
        EXPECT_EQ(bad.error().text(), c.error);
    }
    // An empty object is a style too.
    EXPECT_TRUE(est.Guardar(slug, Json::object()));
}

TEST_F(EdicionTest, FontUploads) {
    std::string slug = copia("brenk", "Fuentes");
    std::string font(1000, 'f');
    // The file name is turned into a slug and its extension into lower case, and the result is the
    // path inside the style folder, with a forward slash.
    auto rel = est.SubirFuente(slug, "Mi Fuente Bold.TTF", font);
    ASSERT_TRUE(rel) << rel.error().text();
    EXPECT_EQ(*rel, "fuentes/mi-fuente-bold.ttf");
    EXPECT_EQ(*readFile(dir(slug) + "/fuentes/mi-fuente-bold.ttf"), font);
    // Everything up to the last backslash is dropped as a path. What remains, "¡¡", has no usable
    // letters, so the stem falls back to "fuente" and the extension is kept.
    EXPECT_EQ(*est.SubirFuente(slug, "C:\\x\\¡¡.woff2", font), "fuentes/fuente.woff2");

    struct Case {
        std::string slug, nombre;
        size_t size;
        std::string error;
    };
    // 63 bytes and 8,388,609 bytes lie one outside each end of the accepted range and share one
    // message. In "a.ttf/b" the .ttf belongs to a folder part, so it does not count as the
    // extension.
    const Case cases[] = {
        {slug, "a.ttf", 63, "la fuente debe pesar menos de 8 MB"},
        {slug, "a.ttf", 8388609, "la fuente debe pesar menos de 8 MB"},
        {slug, "a.png", 1000, "la fuente debe ser .ttf, .otf, .woff2 o .woff"},
        {slug, "a.ttf/b", 1000, "la fuente debe ser .ttf, .otf, .woff2 o .woff"},
        {"brenk", "a.ttf", 1000, "los estilos de Brenk no se cambian"},
        {"nada", "a.ttf", 1000, "no existe el estilo «nada»"},
    };
    for (const auto& c : cases) {
        auto r = est.SubirFuente(c.slug, c.nombre, std::string(c.size, 'f'));
        ASSERT_FALSE(r) << c.nombre << " " << c.size;
        EXPECT_EQ(r.error().text(), c.error);
    }
    // Both ends of the range are accepted: 8 × 1,048,576 = 8,388,608 bytes and 64 bytes. The
    // second upload reuses the name a.otf, so a font that already exists does not stop a new one.
    EXPECT_TRUE(est.SubirFuente(slug, "a.otf", std::string(8388608, 'f')));
    EXPECT_TRUE(est.SubirFuente(slug, "a.otf", std::string(64, 'f')));
}

TEST_F(EdicionTest, DeletesIntoTheTrash) {
    std::string slug = copia("brenk", "Se va");
    // Taken before the deletion, so the whole seconds in the trash folder's name can be equal to
    // it or later, but not earlier.
    int64_t antes = Time::now().unix();
    ASSERT_TRUE(est.Borrar(slug));
    EXPECT_FALSE(dirExists(dir(slug)));
    auto entries = *readDir(app->WS.Hidden("papelera"));
    ASSERT_EQ(entries.size(), 1u);
    // The trash folder is named estilo-, the slug, a hyphen and the Unix time in seconds. Cutting
    // the prefix off leaves only the digits for stoll.
    std::string prefix = "estilo-" + slug + "-";
    ASSERT_TRUE(hasPrefix(entries[0].name, prefix));
    EXPECT_GE(std::stoll(entries[0].name.substr(prefix.size())), antes);
    EXPECT_TRUE(fileExists(app->WS.Hidden("papelera") + "/" + entries[0].name + "/estilo.json"));

    auto again = est.Borrar(slug);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "no existe el estilo «" + slug + "»");
    EXPECT_EQ(est.Borrar("brenk").error().text(), "los estilos de Brenk no se pueden borrar");
    // A slug with a backslash gets a message of its own, not the one for a style that does not
    // exist.
    EXPECT_EQ(est.Borrar("a\\b").error().text(), "estilo inválido");
}

TEST_F(EdicionTest, TheLockHoldsAcrossPrograms) {
    // The other program holds the lock file: a copy waits for it.
    auto other = FileLock::acquire(est.misRoot() + "/.estilos.lock");
    ASSERT_TRUE(other);
    // launch::async is needed here: a deferred task would not start before get(), and wait_for
    // would then report deferred instead of timeout.
    auto copy = std::async(std::launch::async, [&] { return est.Duplicar("brenk", "Espera"); });
    // These two checks are EXPECT so that a failure still reaches release(). Leaving the test here
    // would destroy copy before other, and the future's destructor would wait for a copy that is
    // itself waiting for the lock.
    EXPECT_EQ(copy.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_FALSE(dirExists(dir("espera")));
    other->release();
    auto in = copy.get();
    ASSERT_TRUE(in) << in.error().text();
    EXPECT_EQ(in->slug, "espera");
}

// ---- packages ----

TEST_F(EdicionTest, ExportsAndImportsAStyle) {
    auto zip = est.Exportar("brenk");
    ASSERT_TRUE(zip) << zip.error().text();
    // A limit of 1 GiB, far above the package, so the walk sees every entry and is not cut short.
    TopeArchivo tope{int64_t(1) << 30};
    std::vector<std::string> names;
    ASSERT_TRUE(recorrerZipEnMemoria(*zip, tope, [&](const EntradaArchivo& e, ContenidoArchivo&) -> Result<void> {
        names.push_back(e.nombre);
        return {};
    }));
    EXPECT_NE(std::find(names.begin(), names.end(), "brenk/estilo.json"), names.end());
    for (const auto& n : names) EXPECT_TRUE(hasPrefix(n, "brenk/")) << n;

    // The package asks for brenk, a built-in slug that is never free, so the import lands in
    // brenk-2. The name shown to the user is not numbered.
    auto in = est.Importar(*zip);
    ASSERT_TRUE(in) << in.error().text();
    EXPECT_EQ(in->slug, "brenk-2");
    EXPECT_EQ(in->nombre, "Brenk");

    // A user style's failure note stays home.
    ASSERT_TRUE(est.GuardarLamina(in->slug, "", "falló"));
    // The failure stored just above has put a .lamina-error file in the folder, so the walk below
    // proves that the export leaves it out.
    auto suyo = *est.Exportar(in->slug);
    ASSERT_TRUE(recorrerZipEnMemoria(suyo, tope, [&](const EntradaArchivo& e, ContenidoArchivo&) -> Result<void> {
        EXPECT_FALSE(contains(e.nombre, ".lamina-error"));
        return {};
    }));
}

TEST_F(EdicionTest, AnImportKeepsInsideTheNewFolder) {
    std::string estilo = R"({"nombre":"Paquete","slug":"paquete"})";
    // The folder that holds the first estilo.json, p, is the package root. Backslashes read as
    // slashes and a leading one is dropped, so b.ttf is kept. Entries with a ".." or empty part, a
    // colon, a leading dot, an .exe extension or more than three parts are passed over without
    // failing the import, and so is whatever lies outside p.
    std::vector<ArchivoZip> files{
        {"p/estilo.json", estilo},
        {"p/GUIA.md", "guía"},
        {"p/fuentes/a.ttf", "fuente"},
        {"\\p\\fuentes\\b.ttf", "con barras"},
        {"p/..\\x.json", "fuera"},
        {"p//outside/x.json", "fuera"},
        {"p/a/../b.json", "fuera"},
        {"p/C:x.json", "fuera"},
        {"p/.hidden", "oculto"},
        {"p/fuentes/x.exe", "programa"},
        {"p/a/b/c/d.json", "hondo"},
        {"p/a/b/c.json", "tres partes"},
        {"otro/estilo.json", "{}"},
        {"fuera.json", "{}"},
    };
    auto zip = escribirZip(files, Time::now());
    ASSERT_TRUE(zip);
    auto in = est.Importar(*zip);
    ASSERT_TRUE(in) << in.error().text();
    EXPECT_EQ(in->slug, "paquete");
    std::vector<std::string> got;
    for (const auto& e : est.fsDe("paquete")->recorrer()) {
        if (!e.carpeta) got.push_back(e.path);
    }
    // Sorted so that the check does not hang on the order of the walk. Capitals sort before small
    // letters, which puts GUIA.md first.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"GUIA.md", "a/b/c.json", "estilo.json", "fuentes/a.ttf",
                                             "fuentes/b.ttf"}));
    // These are the places where the skipped entries would land if their paths were followed:
    // beside the new folder, at the root of the disk, or, for p/a/../b.json, directly inside
    // paquete.
    EXPECT_FALSE(fileExists(est.misRoot() + "/outside/x.json"));
    EXPECT_FALSE(fileExists("/outside/x.json"));
    EXPECT_FALSE(fileExists(est.misRoot() + "/x.json"));
    EXPECT_FALSE(fileExists(est.misRoot() + "/paquete/b.json"));
    EXPECT_EQ(disco("paquete")["slug"], "paquete");

    // The same package again takes the next slug; a top-level estilo.json
    // reads the same as one in a folder.
    auto again = est.Importar(*zip);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->slug, "paquete-2");
    // The "{}" carries neither a name nor a slug, so the import falls back to estilo-importado.
    auto top = est.Importar(*escribirZip({{"estilo.json", "{}"}, {"x.md", "x"}}, Time::now()));
    ASSERT_TRUE(top) << top.error().text();
    EXPECT_EQ(top->slug, "estilo-importado");
    EXPECT_TRUE(fileExists(dir("estilo-importado") + "/x.md"));
}

TEST_F(EdicionTest, ImportRefusals) {
    // Builds a package of exactly n entries: estilo.json and n - 1 small text files. 200 is the
    // highest count accepted and 201 the first refused.
    auto count = [&](int n) {
        std::vector<ArchivoZip> files{{"estilo.json", "{}"}};
        for (int i = 1; i < n; i++) files.push_back({Sprintf("f%d.txt", i), "x"});
        return *escribirZip(files, Time::now());
    };
    EXPECT_TRUE(est.Importar(count(200)));
    struct Case {
        std::string paquete, error;
    };
    // 13 MiB of one repeated byte packs down to very little, so the package stays below its own 40
    // MB limit and only the size of the entry can refuse it.
    std::string grande(13 << 20, '\0');
    std::vector<ArchivoZip> muchos{{"estilo.json", "{}"}};
    // Six fonts of 11 MiB each pass the limit for one file but add up to 66 MiB, which breaks the
    // limit for the whole style.
    for (int i = 0; i < 6; i++) muchos.push_back({Sprintf("fuentes/f%d.ttf", i), std::string(11 << 20, char('a' + i))});
    // The last case is 40 × 1,048,576 + 1 = 41,943,041 bytes and no zip either. It must be refused
    // for its size, so the size is judged before the content.
    const Case cases[] = {
        {count(201), "el estilo trae demasiados archivos"},
        {*escribirZip({{"estilo.json", "{}"}, {"fuentes/x.ttf", grande}}, Time::now()), "fuentes/x.ttf pesa demasiado"},
        {*escribirZip(muchos, Time::now()), "el estilo pesa demasiado"},
        {"no soy un zip", "no es un archivo de estilo (.brenkestilo)"},
        {*escribirZip({{"a/b/estilo.json", "{}"}}, Time::now()), "el archivo no trae estilo.json"},
        {*escribirZip({{"estilo.json", "[1]"}}, Time::now()), "estilo.json no es JSON válido"},
        {std::string(41943041, 'z'), "el archivo pesa más de 40 MB"},
    };
    // The user's slugs before the refusals. Comparing them afterwards shows that no refused
    // package left a style behind.
    auto antes = est.slugs().second;
    for (const auto& c : cases) {
        auto r = est.Importar(c.paquete);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().text(), c.error);
    }
    EXPECT_EQ(est.slugs().second, antes);
}

// An entry that holds more than it declares is refused once what was read
// passes the limit, never cut and kept.
TEST_F(EdicionTest, AnEntryLongerThanItSaysIsRefused) {
    std::string zip = *escribirZip({{"estilo.json", "{}"}, {"fuentes/x.ttf", std::string(13 << 20, '\0')}}, Time::now());
    // Every record of the font's uncompressed size (13,631,488 bytes: the
    // local header, the central directory, their zip64 fields) says 1,000.
    const std::string real("\x00\x00\xD0\x00", 4), small("\xE8\x03\x00\x00", 4);
    // The strings above are built with an explicit length of 4 because they contain zero bytes, at
    // which a plain literal would end. Sizes in a zip are stored lowest byte first, so E8 03 00 00
    // reads as 1,000.
    int patched = 0;
    for (size_t at = zip.find(real); at != std::string::npos; at = zip.find(real, at + 4), patched++)
        zip.replace(at, 4, small);
    // Without a replacement the test would pass for the wrong reason: an entry that honestly
    // declares 13 MiB is refused with the same message.
    ASSERT_GT(patched, 0);
    // Starts at -1 so that an entry that is not found cannot pass for one that declares a size.
    // The walk confirms that a reader of the package is now told 1,000 bytes.
    int64_t declared = -1;
    TopeArchivo tope{int64_t(1) << 30};
    ASSERT_TRUE(recorrerZipEnMemoria(zip, tope, [&](const EntradaArchivo& e, ContenidoArchivo&) -> Result<void> {
        if (e.nombre == "fuentes/x.ttf") declared = e.tamano;
        return {};
    }));
    ASSERT_EQ(declared, 1000);
    auto antes = est.slugs().second;
    auto r = est.Importar(zip);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "fuentes/x.ttf pesa demasiado");
    EXPECT_EQ(est.slugs().second, antes);
}

// ---- sheets ----

TEST_F(EdicionTest, SheetsPendingStoredAndFailed) {
    std::string slug = copia("brenk", "Lámina");
    ASSERT_TRUE(pendiente(est, slug));

    // The content decides, not a name: the PNG signature is refused, and the refused sheet leaves
    // the style pending.
    auto png = est.GuardarLamina(slug, "\x89PNG\r\n\x1a\nxxxx", "");
    ASSERT_FALSE(png);
    EXPECT_EQ(png.error().text(), "la lámina no es un JPG");
    EXPECT_TRUE(pendiente(est, slug));
    // One byte over 12 MiB (12,582,912). The second byte is set to D8 so that the data opens like
    // a JPG and only its size can be the reason for the refusal.
    EXPECT_EQ(est.GuardarLamina(slug, std::string(12582913, char(0xFF)).replace(1, 1, "\xD8"), "").error().text(),
              "lámina demasiado grande");

    ASSERT_TRUE(est.GuardarLamina(slug, jpeg(), ""));
    EXPECT_FALSE(pendiente(est, slug));
    // A save later than the sheet makes it pending again.
    ASSERT_TRUE(est.Guardar(slug, disco(slug)));
    // Set five seconds ahead so that the style file is clearly newer than the sheet, however
    // quickly the two were written.
    tocar(dir(slug) + "/estilo.json", 5);
    EXPECT_TRUE(pendiente(est, slug));

    // A failure: cut to 600 letters, and no longer pending; an old sheet stays.
    std::string largo;
    for (int i = 0; i < 700; i++) largo += "ñ";
    // An empty image with a text records a failure instead of a sheet.
    ASSERT_TRUE(est.GuardarLamina(slug, "", largo));
    // Six seconds ahead puts the note after the style file's five; a note older than the style
    // would leave it pending.
    tocar(dir(slug) + "/.lamina-error", 6);
    std::string stored = *readFile(dir(slug) + "/.lamina-error");
    // "ñ" takes two bytes in UTF-8, so 600 letters are 1,200 bytes. The cut counts letters, not
    // bytes, and adds an ellipsis.
    EXPECT_EQ(stored, std::string(largo.substr(0, 1200)) + "…");
    EXPECT_TRUE(fileExists(dir(slug) + "/lamina.jpg"));
    EXPECT_FALSE(pendiente(est, slug));
    // Changing the style after the failure makes it pending again.
    tocar(dir(slug) + "/estilo.json", 10);
    EXPECT_TRUE(pendiente(est, slug));

    EXPECT_EQ(est.GuardarLamina("brenk", jpeg(), "").error().text(), "los estilos de Brenk ya traen su lámina");
    EXPECT_EQ(est.GuardarLamina("nada", jpeg(), "").error().text(), "no existe el estilo «nada»");

    // Asking for a new sheet removes both files.
    ASSERT_TRUE(est.PedirLamina(slug));
    EXPECT_FALSE(fileExists(dir(slug) + "/lamina.jpg"));
    EXPECT_FALSE(fileExists(dir(slug) + "/.lamina-error"));
    // A built-in style may be asked for here without an error, although GuardarLamina refuses to
    // store a sheet for one.
    EXPECT_TRUE(est.PedirLamina("memphis"));
    EXPECT_EQ(est.PedirLamina("nada").error().text(), "no existe el estilo «nada»");
}

TEST_F(EdicionTest, WaitingForASheet) {
    std::string slug = copia("brenk", "Espera");
    studio::testing::FakeClock clock;
    // The waits below sleep on this fake clock, so the test decides when time passes.
    est.clock = &clock;
    // A built-in style has nothing to wait for: the call succeeds at once with an empty path.
    EXPECT_EQ(*est.EsperarLamina(Context::background(), "memphis", 90), "");
    EXPECT_EQ(est.EsperarLamina(Context::background(), "../x", 90).error().text(), "no existe el estilo «../x»");
    // A wait of 0 looks once and answers that the sheet is not there yet.
    EXPECT_EQ(est.EsperarLamina(Context::background(), slug, 0).error().text(),
              "la lámina todavía no está: Tolvane la dibuja si está abierto");

    // The window stores the sheet while the wait ticks.
    auto waiting = std::async(std::launch::async, [&] { return est.EsperarLamina(Context::background(), slug, 30); });
    // The other thread has to be asleep on the clock before time is moved, or the tick could pass
    // before it begins to wait.
    ASSERT_TRUE(clock.waitForSleepers(1));
    ASSERT_TRUE(clock.advanceAndWait(1));
    ASSERT_TRUE(est.GuardarLamina(slug, jpeg(), ""));
    // The sheet is now stored, so this tick lets the wait find it and finish. Without it, get()
    // below would block.
    clock.advance(1);
    auto got = waiting.get();
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, dir(slug) + "/lamina.jpg");

    // Clears the stored sheet first, so the wait further down meets only the failure.
    ASSERT_TRUE(est.PedirLamina(slug));
    ASSERT_TRUE(est.GuardarLamina(slug, "", "  se rompió el motor \n"));
    // The clock is not moved here, so a recorded failure ends the wait at once and does not use up
    // the 30. The message comes back without its outer spaces and line break.
    EXPECT_EQ(est.EsperarLamina(Context::background(), slug, 30).error().text(), "la lámina falló: se rompió el motor");
    // The fake clock is local to this test while est belongs to the fixture and outlives it, so
    // the pointer must not be left behind.
    est.clock = &systemClock();
}

// ---- subtitle looks ----

TEST(Estilos, HexOfColours) {
    // Short hex is doubled digit by digit, and letters become lower case. rgba loses its alpha:
    // 255, 128 and 0 give ff, 80 and 00. Whatever is not a colour, such as a palette name, gives
    // an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"#abc", "#aabbcc"}, {"rgba(255,128,0,0.5)", "#ff8000"}, {"#FFD60A", "#ffd60a"}, {"acento", ""}, {"", ""},
    };
    for (const auto& [c, hex] : cases) EXPECT_EQ(hexDe(c), hex) << c;
}

TEST_F(EdicionTest, SubtitleLooksForARender) {
    // Three copies of one style, so a and b carry the same font under the same path and could
    // clash in the render folder.
    std::string a = copia("memphis", "A"), b = copia("memphis", "B"), w = copia("memphis", "W");
    Json j = disco(w);
    // The style w is pointed at a .woff2 subtitle font. Its look below must name font.ttf and that
    // font's family, yet keep the style's own colour and size.
    ASSERT_TRUE(writeFile(dir(w) + "/fuentes/sub.woff2", std::string(200, 'w')));
    j["subtitulos"]["archivo"] = "fuentes/sub.woff2";
    j["subtitulos"]["color"] = "#112233";
    j["subtitulos"]["tamano"] = 61;
    ASSERT_TRUE(escribirEstiloJSON(dir(w), j));
    Json sin = disco(b);
    std::string render = app->WS.Hidden("tmp") + "/render";
    ASSERT_TRUE(mkdirAll(render));

    // The list holds a twice and one unknown slug. Neither fails the call, and the answer is keyed
    // by slug.
    auto looks = est.subsParaRender({a, b, w, a, "brenk", "nada"}, render);
    ASSERT_TRUE(looks[a]);
    EXPECT_EQ(looks[a]->archivo, "estilo-a.ttf");
    EXPECT_EQ(looks[a]->familia, "Kelm Memphis Sub");
    ASSERT_TRUE(looks[b]);
    EXPECT_EQ(looks[b]->archivo, "estilo-b.ttf");
    // The font is copied byte for byte under a name made from the slug, which keeps the equally
    // named fuentes/subtitulos.ttf files of a and b apart.
    EXPECT_EQ(*readFile(render + "/estilo-a.ttf"), *readFile(dir(a) + "/fuentes/subtitulos.ttf"));
    EXPECT_TRUE(fileExists(render + "/estilo-b.ttf"));
    ASSERT_TRUE(looks[w]);
    EXPECT_EQ(looks[w]->archivo, "font.ttf");
    EXPECT_EQ(looks[w]->familia, "Barlow SemiBold");
    EXPECT_EQ(looks[w]->color, "#112233");
    EXPECT_EQ(looks[w]->tamano, 61);
    // at() throws on a missing key where [] would add an empty one, so this also shows that the
    // unknown slug has an entry, with no look in it.
    EXPECT_FALSE(looks.at("nada"));
    ASSERT_TRUE(looks.count("brenk"));
}
