// The component commands through the built console tool, on a work folder
// of the test's own with a project over a real video.
#include <gtest/gtest.h>

#include "agents/brenk.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "project/componente_capas.h"
#include "project/projects.h"
#include "styles/estilos.h"
#include "support/media.h"

using namespace studio;
using namespace studio::testing;

namespace {

// The setting of each test: a temporary work folder with one project in it. Commands run through
// brenk as separate processes, while cargar reads the project back through the library, so the
// checks see what was really saved and not just what the tool answered.
struct Mesa {
    TempApp t;
    std::string pid;

    Mesa() {
        // The video has to exist before the project is created from its path, which is relative to
        // the work folder.
        makeTestVideo(t.ws + "/Videos importados", 10, 160, 90, {.name = "diez.mp4"});
        auto made = t->Projects->Create(Context::background(), "Consola", {"Videos importados/diez.mp4"}, "tú");
        // A constructor cannot use ASSERT, which returns from the function, so a failed creation
        // is recorded here and pid stays empty.
        EXPECT_TRUE(made) << (made ? "" : made.error().text());
        if (made) pid = made->id;
    }
    // Loads the project anew on each call; a copy kept from before a command would not show what
    // the other process changed.
    Project cargar() { return *t->Projects->Load(pid); }
    // Runs a command that must succeed and returns its output for further checks. A failure prints
    // both streams, and the test goes on.
    Salida ok(std::vector<std::string> args) {
        Salida s = brenk(args);
        EXPECT_EQ(s.code, 0) << s.out << s.err;
        return s;
    }
    // A failed run: the error object, "error: …" on standard error and 1.
    Json falla(std::vector<std::string> args, const std::string& error) {
        Salida s = brenk(args);
        EXPECT_EQ(s.code, 1) << s.out;
        EXPECT_EQ(s.json().value("error", ""), error);
        EXPECT_EQ(trimSpace(s.err), "error: " + error);
        return s.json();
    }
};

}  // namespace

TEST(ComponenteCLI, NewFromOptionsAndJSON) {
    Mesa m;
    // "Tercio inferior" is the visible name of the type and is accepted in place of its short
    // form; the saved type is "tercio". As --nombre fills the component's own text, the layer's
    // name needs the separate option --capa-nombre.
    Json j = m.ok({"componente", "nuevo", m.pid, "--tipo", "Tercio inferior", "--nombre", "Ana", "--capa-nombre",
                   "Presentadora", "--desde", "2", "--hasta", "7"})
                 .json();
    ASSERT_TRUE(j["capa"].is_object()) << j.dump();
    std::string capa = j["capa"]["id"];
    EXPECT_EQ(j["capa"]["name"], "Presentadora");
    EXPECT_EQ(j["estilo"], "brenk");
    EXPECT_FALSE(j.contains("avisos"));
    EXPECT_EQ(j["siguiente"], "Brenk la prepara sola si está abierto. Revisa con «brenk fotograma proyecto:" + m.pid +
                                  " --t 5.000». Cambia textos con «brenk componente textos " + m.pid + " --capa " +
                                  capa + " …».");
    EXPECT_TRUE(dirExists(j["carpeta"].get<std::string>())) << j["carpeta"];
    // Read from a freshly loaded project, so this checks the saved layer and not the tool's
    // answer.
    auto estados = Componentes(*m.t->Projects, *m.t->Estilos, m.cargar());
    ASSERT_EQ(estados.size(), 1u);
    EXPECT_EQ(estados[0].tipo, "tercio");
    EXPECT_EQ(estados[0].textos.at("nombre"), "Ana");
    // Changes made through the tool are signed "Claude" in the undo history, although the project
    // itself was created by "tú".
    EXPECT_EQ(m.t->Projects->loadHist(m.pid).undo.back().by, "Claude");

    // An option named like a field wins over the JSON; "componente" is dropped.
    Json t = m.ok({"componente", "nuevo", m.pid, "--tipo", "titulo", "--textos", R"({"titulo":"A","componente":"x"})",
                   "--titulo", "B"})
                 .json();
    std::string titulo = t["capa"]["id"];
    estados = Componentes(*m.t->Projects, *m.t->Estilos, m.cargar());
    ASSERT_EQ(estados.size(), 2u);
    // The map is compared whole, so a leftover "componente" entry would fail here as well as a
    // wrong title.
    EXPECT_EQ(estados[1].textos, (Textos{{"titulo", "B"}}));

    // A file of the work folder serves as --textos.
    ASSERT_TRUE(writeFile(m.t.ws + "/textos.json", R"({"titulo":"Del archivo"})"));
    m.ok({"componente", "nuevo", m.pid, "--tipo", "titulo", "--archivo", "textos.json"});
    EXPECT_EQ(Componentes(*m.t->Projects, *m.t->Estilos, m.cargar())[2].textos.at("titulo"), "Del archivo");

    // An empty error marks the row where only the start of the message is checked, because its
    // tail says what was wrong with the JSON.
    struct Caso {
        std::vector<std::string> args;
        std::string error;
    };
    // The last two rows fix the order of the checks: with the same unknown subcommand, a missing
    // project is reported first, and the usage line appears only once the project exists.
    const Caso casos[] = {
        {{"componente", "nuevo", m.pid, "--tipo", "nada"}, "--tipo: " + tiposComponente()},
        {{"componente", "nuevo", m.pid, "--tipo", "titulo", "--textos", "{"}, ""},
        {{"componente", "nuevo", m.pid, "--tipo", "titulo", "--textos", "[1]"},
         "--textos no es JSON válido: no es un objeto"},
        {{"componente", "nuevo", m.pid, "--tipo", "titulo", "--titulo", "x", "--desde", "dos"},
         "--desde debe ser un número"},
        {{"componente", "nuevo", m.pid, "--tipo", "titulo"}, "falta «Título»"},
        {{"componente", "foo", "noexiste"}, "proyecto no encontrado: noexiste"},
        {{"componente", "foo", m.pid}, "uso: brenk componente nuevo|varios|textos|actualizar <proyecto> …"},
    };
    for (const Caso& c : casos) {
        Salida s = brenk(c.args);
        EXPECT_EQ(s.code, 1) << c.args[3];
        std::string error = s.json().value("error", "");
        if (c.error.empty()) {
            EXPECT_TRUE(hasPrefix(error, "--textos no es JSON válido: ")) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
    // The three successful runs above placed one layer each; the refused ones must not have added
    // any.
    EXPECT_EQ(m.cargar().layers.size(), 3u);
}

// A path outside the work folder is refused with the work folder's own
// message, and nothing is placed.
TEST(ComponenteCLI, TextsFileOutsideTheWorkFolderIsRefused) {
    Mesa m;
    // Two ways out of the work folder: an absolute path, and a relative one that climbs with "..".
    for (const std::string afuera : {"/etc/passwd", "../../../../../../etc/passwd"}) {
        Salida s = brenk({"componente", "nuevo", m.pid, "--tipo", "titulo", "--titulo", "x", "--archivo", afuera});
        EXPECT_EQ(s.code, 1) << afuera;
        std::string error = s.json().value("error", "");
        // The expected text is asked of the work folder itself, so the test does not depend on its
        // wording, only on the tool passing it on unchanged.
        EXPECT_EQ(error, m.t->WS.Abs(afuera).error().text()) << afuera;
        // "root:" is how an entry of that file usually begins, so finding it would mean that its
        // content reached the output.
        EXPECT_FALSE(contains(s.out, "root:")) << afuera;
    }
    EXPECT_TRUE(m.cargar().layers.empty());
}

TEST(ComponenteCLI, SeveralAtOnce) {
    Mesa m;
    // The two adjacent raw strings are joined into one JSON array with two entries.
    Json bien = m.ok({"componente", "varios", m.pid, "--json",
                      R"([{"tipo":"titulo","textos":{"titulo":"Uno"},"desde":0,"hasta":3},)"
                      R"({"tipo":"dato","textos":{"numero":"9"},"desde":4,"hasta":6}])"})
                    .json();
    ASSERT_EQ(bien["capas"].size(), 2u) << bien.dump();
    EXPECT_EQ(bien["estilo"], "brenk");
    EXPECT_EQ(bien["siguiente"], "Brenk las prepara solas si está abierto. Revisa un fotograma de cada una con «brenk "
                                 "fotograma proyecto:" + m.pid + " --t …».");

    // A bad third entry: nothing placed, and the answer names its position.
    Json malo = m.falla({"componente", "varios", m.pid, "--json",
                         R"([{"tipo":"titulo","textos":{"titulo":"a"}},{"tipo":"titulo","textos":{"titulo":"b"}},)"
                         R"({"tipo":"tercio","textos":{}}])"},
                        "el 3.º (tercio): falta «Nombre»");
    // The first two entries were valid and still were not placed: the texts of the whole list are
    // checked before any layer is made. Positions in the message count from 1, and capas is
    // present but empty.
    EXPECT_EQ(malo["capas"], Json::array());
    EXPECT_EQ(m.cargar().layers.size(), 2u);

    // A late failure: the layer already placed stays, and the answer lists it.
    Json tarde = m.falla({"componente", "varios", m.pid, "--json",
                          R"([{"tipo":"titulo","textos":{"titulo":"dos"}},)"
                          R"({"tipo":"titulo","textos":{"titulo":"tres"},"estilo":"ya-no"}])"},
                         "el 2.º (titulo): no existe el estilo «ya-no» (los anteriores quedaron puestos)");
    // A style that does not exist is noticed only when its entry's turn comes, unlike a missing
    // text, so "dos" was already placed when the second entry failed.
    ASSERT_EQ(tarde["capas"].size(), 1u) << tarde.dump();
    Project p = m.cargar();
    ASSERT_EQ(p.layers.size(), 3u);
    // Two layers from the first call and one from this one make three, so index 2 is the layer
    // that stayed.
    EXPECT_EQ(tarde["capas"][0]["id"], p.layers[2].id);

    // Valid JSON of the wrong kind: an object where a list is needed. The message goes on with a
    // sample, so just its start is compared.
    Salida noLista = brenk({"componente", "varios", m.pid, "--json", "{}"});
    EXPECT_EQ(noLista.code, 1);
    EXPECT_TRUE(hasPrefix(noLista.json().value("error", ""), "--json: una lista de componentes ([{\"tipo\":\"palabra\""))
        << noLista.out;
}

TEST(ComponenteCLI, TextsAndRefreshes) {
    Mesa m;
    // The style is written by hand under the folder of the user's own styles, because the test
    // edits its file later on.
    std::string dir = m.t->Estilos->misRoot() + "/propio";
    ASSERT_TRUE(mkdirAll(dir));
    ASSERT_TRUE(writeFile(dir + "/estilo.json", R"({"formato":1,"slug":"propio","nombre":"Propio","version":"1.0"})"));
    Json j = m.ok({"componente", "nuevo", m.pid, "--tipo", "titulo", "--titulo", "Hola", "--subtitulo", "Uno",
                   "--estilo", "propio"})
                 .json();
    std::string capa = j["capa"]["id"];

    // Only the subtitle is given and the title survives: new texts are merged into the old ones.
    Json t = m.ok({"componente", "textos", m.pid, "--capa", capa, "--subtitulo", "X"}).json();
    EXPECT_EQ(t["ok"], true);
    EXPECT_EQ(t["textos"], (Json{{"subtitulo", "X"}, {"titulo", "Hola"}}));
    // An empty text removes its field instead of storing an empty string.
    Json vacio = m.ok({"componente", "textos", m.pid, "--capa", capa, "--textos", R"({"subtitulo":""})"}).json();
    EXPECT_EQ(vacio["textos"], (Json{{"titulo", "Hola"}}));
    m.falla({"componente", "textos", m.pid, "--capa", "l9"},
            "no hay un componente \"l9\" en el proyecto (míralos con «brenk componentes " + m.pid + "»)");

    // The style has not changed since the layer was made, so there is nothing to refresh.
    EXPECT_EQ(m.ok({"componente", "actualizar", m.pid}).json()["actualizados"], Json::array());
    // Only a colour is added and the version stays "1.0", so the refresh has to notice the change
    // of content and cannot go by the version number.
    ASSERT_TRUE(writeFile(dir + "/estilo.json",
                          R"({"formato":1,"slug":"propio","nombre":"Propio","version":"1.0","colores":{"acento":"#123456"}})"));
    Json a = m.ok({"componente", "actualizar", m.pid}).json();
    ASSERT_EQ(a["actualizados"].size(), 1u);
    EXPECT_EQ(a["actualizados"][0]["capa"], capa);
    // The answer describes the layer after the refresh, hence no longer out of date.
    EXPECT_EQ(a["actualizados"][0]["desactualizado"], false);
    // An unknown layer gives an empty list and exit code 0 here, whereas the textos command treats
    // it as an error.
    EXPECT_EQ(m.ok({"componente", "actualizar", m.pid, "--capa", "nope"}).json()["actualizados"], Json::array());
    // The layer was brought up to date just above; asking for a different style makes it count as
    // work again.
    Json otro = m.ok({"componente", "actualizar", m.pid, "--estilo", "brenk"}).json();
    ASSERT_EQ(otro["actualizados"].size(), 1u);
    EXPECT_EQ(otro["actualizados"][0]["estilo"], "brenk");
}

TEST(ComponenteCLI, BytesThatAreNotUTF8AreWrittenAsReplacementCharacters) {
    Mesa m;
    // Not UTF-8: written as U+FFFD each, as «proyecto nuevo» does, never an abort.
    Json j = m.ok({"componente", "nuevo", m.pid, "--tipo", "titulo", "--titulo", "inv\xff\xfelido"}).json();
    ASSERT_TRUE(j["capa"].is_object()) << j.dump();
    std::string capa = j["capa"]["id"];
    std::string carpeta = j["carpeta"];
    EXPECT_TRUE(fileExists(carpeta + "/brenk.json"));
    // A file that cannot be read becomes an empty text, which fails to parse and stops at the
    // ASSERT below with the folder in the message.
    auto contenido = parseJson(readFile(carpeta + "/content.json").value_or(""));
    ASSERT_TRUE(contenido) << carpeta;
    // One replacement character for each bad byte. In the literal above, the escape \xfe ends at
    // the l, which is no hex digit, so there are exactly two.
    EXPECT_EQ((*contenido)["titulo"], "inv\uFFFD\uFFFDlido");

    // Editing the texts takes another command than creating the layer, so the replacement is
    // checked there too.
    m.ok({"componente", "textos", m.pid, "--capa", capa, "--titulo", "x\xfe"});
    auto estados = Componentes(*m.t->Projects, *m.t->Estilos, m.cargar());
    ASSERT_EQ(estados.size(), 1u);
    EXPECT_EQ(estados[0].textos.at("titulo"), "x\uFFFD");

    // Only the one layer folder is there: the runs left nothing else behind.
    auto carpetas = readDir(pathDir(carpeta));
    ASSERT_TRUE(carpetas);
    EXPECT_EQ(carpetas->size(), 1u);
}
