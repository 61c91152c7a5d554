// The agent guides against the command and tool tables: the manual must not
// drift from what the console tool and the tool server offer.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "agents/brenk.h"
#include "agents/cli.h"
#include "agents/mcp.h"
#include "base/files.h"
#include "base/strings.h"
#include "core/guias.h"
#include "project/ops.h"

using namespace studio;
using namespace studio::testing;

// The check runs one way, from palabrasCLI() to the manual: a command the manual describes but the
// table lacks passes here.
TEST(Guias, EveryConsoleWordIsInTheCommandsSection) {
    std::string manual = manualAgentes();
    auto from = manual.find("\n## Comandos\n");
    ASSERT_NE(from, std::string::npos);
    // The search starts one past from, because from is the line break that opens this very heading
    // and a search from there would find it again. With no later heading, to is npos and the
    // section runs to the end of the manual.
    auto to = manual.find("\n## ", from + 1);
    std::string comandos = manual.substr(from, to == std::string::npos ? std::string::npos : to - from);
    // Spellings with accents and the singular are the same commands.
    const std::map<std::string, std::string> igual{
        {"música", "musica"}, {"subtítulos", "subtitulos"}, {"dinámicos", "dinamicos"}, {"sonido", "sonidos"}};
    for (const auto& w : palabrasCLI()) {
        std::string nombre = igual.count(w) ? igual.at(w) : w;
        // The word has to open a line and be followed by a space or a line end, so a line "brenk
        // guias" would not count for the word "guia".
        bool found = contains(comandos, "\nbrenk " + nombre + " ") || contains(comandos, "\nbrenk " + nombre + "\n");
        EXPECT_TRUE(found) << "«brenk " << nombre << "» is missing from the commands of the manual";
    }
}

TEST(Guias, TheToolServerTextsPointAtToolsThatExist) {
    // The tools each topic sends the agent to, and the other words those texts quote.
    const std::map<std::string, std::vector<std::string>> herramientas{
        {"edicion", {"proyecto_ver", "proyecto_ops", "fotograma"}},
        {"audio", {"narrar"}},
        {"estilos", {"estilos", "componente", "capas"}},
        {"exportacion", {"fotograma", "fotogramas", "exportar", "trabajo"}},
    };
    const std::set<std::string> campos{"desde", "hasta", "seccion", "rev", "in", "out", "duck", "duckDB"};
    // Both iterators must belong to one container, so opNames() has to hand out the same lasting
    // list on each call, not a fresh copy.
    std::set<std::string> ops(opNames().begin(), opNames().end());
    // Matches a single run of letters and underscores between backquotes. `proyecto_ver` is
    // checked below, while quoted text with spaces, digits or dashes is passed over.
    std::regex quoted("`([A-Za-z_]+)`");
    for (const auto& [tema, esperadas] : herramientas) {
        // A topic with no guide becomes an empty text, so the name checks below fail with a
        // message instead of reading an absent value.
        std::string text = guiaPorTema(tema, Audiencia::Herramientas).value_or("");
        for (const auto& h : esperadas) {
            EXPECT_TRUE(findTool(h)) << h;
            EXPECT_TRUE(contains(text, "`" + h + "`")) << tema << " does not name " << h;
        }
        // The iterator refers into text, which is why the guide is kept in a variable for the
        // whole loop.
        for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it) {
            std::string w = (*it)[1];
            EXPECT_TRUE(findTool(w) || ops.count(w) || campos.count(w)) << tema << " quotes «" << w << "», no tool";
        }
    }
}

TEST(Guias, TheGuideWordAndTheGuideTool) {
    TempApp t;
    Salida s = brenk({"guia", "operaciones"});
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(s.out, jsonQuote(*guiaPorTema("operaciones", Audiencia::Consola), false) + "\n");
    // On the console a blank topic means the complete guide, and the output is one JSON string
    // with a line end.
    EXPECT_EQ(brenk({"guia", " "}).out, jsonQuote(*guiaPorTema("completa", Audiencia::Consola), false) + "\n");
    Salida mal = brenk({"guia", "ayuda"});
    EXPECT_EQ(mal.code, 1);
    EXPECT_EQ(mal.err, "error: tema de guía desconocido. Elige indice, edicion, operaciones, pelicula, audio, estilos, "
                       "exportacion, completa\n");

    // The deleter does nothing because TempApp owns the App. A plain shared_ptr would delete it a
    // second time.
    mcpServer srv("", [&]() -> Result<std::shared_ptr<App>> { return std::shared_ptr<App>(t.app.get(), [](App*) {}); });
    auto call = [&](const char* json) { return srv.callContext(Context::background(), "guia", mcpArgs{parseJson(json).value()}); };
    // With no topic and the default author, the tool answers the work folder's CLAUDE.md, not a
    // guide built in memory.
    EXPECT_EQ((*call("{}"))[0]["text"], *readFile(t.ws + "/CLAUDE.md"));
    EXPECT_EQ((*call(R"({"tema":"audio"})"))[0]["text"], *guiaPorTema("audio", Audiencia::Herramientas));
    EXPECT_EQ(call(R"({"tema":5})").error().text(), "tema debe ser texto");
    EXPECT_TRUE(hasPrefix(call(R"({"tema":""})").error().text(), "tema de guía desconocido"));
    srv.autor = kAutorChat;
    // For the chat author the same empty call gives the complete guide in its chat wording, so it
    // doesn't read the file removed next.
    EXPECT_EQ((*call("{}"))[0]["text"], *guiaPorTema("completa", Audiencia::Chat));
    std::remove((t.ws + "/CLAUDE.md").c_str());
    srv.autor = "";
    EXPECT_EQ(call("{}").error().text(),
              "no encontré CLAUDE.md en la carpeta de trabajo; abre Tolvane una vez para crearlo");
}
