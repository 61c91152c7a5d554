/*
 * Checks how a language tag becomes es, pt or en, how the system's tag is read from the
 * environment, and how the translation dictionaries are loaded. Tests that depend on the
 * environment hold a Locale while they run, because those variables are shared by the whole
 * process. The dictionary test passes in its own reader, so it can count the reads and change the
 * text between loads.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "core/idioma.h"

using namespace studio;

namespace {

// Sets the four locale variables for one test and puts the old ones back.
struct Locale {
    // An empty optional means the variable was not set, which differs from being set to an empty
    // string.
    std::map<std::string, std::optional<std::string>> saved;
    explicit Locale(const std::map<std::string, std::string>& vars) {
        for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* old = std::getenv(v);
            // The value is copied before unsetenv, because the pointer from getenv may not outlive
            // the change. All four are cleared so that the machine's own locale cannot affect a
            // case.
            saved[v] = old ? std::optional<std::string>(old) : std::nullopt;
            ::unsetenv(v);
        }
        for (auto& [k, val] : vars) ::setenv(k.c_str(), val.c_str(), 1);
    }
    ~Locale() {
        for (auto& [k, val] : saved) {
            if (val) ::setenv(k.c_str(), val->c_str(), 1);
            else ::unsetenv(k.c_str());
        }
    }
};

TEST(Idioma, TagsMapToTheThreeLanguages) {
    struct Case {
        const char* tag;
        const char* want;
    } cases[] = {
        {"", "es"},       {"  ", "es"},    {"C", "es"},     {"POSIX", "es"}, {"es-CO", "es"},
        {"es-419", "es"}, {"ES", "es"},    {"pt-PT", "pt"}, {"pt-BR", "pt"}, {" PT ", "pt"},
        {"ca-ES", "en"},  {"fr-FR", "en"}, {"en-US", "en"}, {"de", "en"},
    };
    // The language part decides, whatever its case, surrounding spaces or region: ca-ES gives en
    // despite the ES. A blank tag, C and POSIX fall back to es, and other languages to en.
    for (const auto& c : cases) EXPECT_EQ(idiomaDeEtiqueta(c.tag), c.want) << "tag " << c.tag;
}

TEST(Idioma, SystemLanguageFromTheLocaleVariables) {
    struct Case {
        std::map<std::string, std::string> vars;
        const char* system;
        const char* chosen;
    } cases[] = {
        {{}, "", "es"},
        {{{"LANG", "pt_BR.UTF-8"}}, "pt-BR", "pt"},
        {{{"LANG", "fr_FR.UTF-8"}}, "fr-FR", "en"},
        {{{"LANG", "C.UTF-8"}}, "C", "es"},
        {{{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", "es_CO.UTF-8@euro"}}, "es-CO", "es"},
        {{{"LANG", "es_ES.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}}, "de-DE", "en"},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "pt_PT:en"}}, "pt-PT", "pt"},
    };
    for (const auto& c : cases) {
        // Lives for one pass, so the old values are back before the next case. The cases show
        // LC_MESSAGES, LC_ALL and LANGUAGE each beating LANG; es_CO.UTF-8@euro loses its charset
        // and modifier and becomes es-CO, and LANGUAGE gives the first entry of its list.
        Locale env(c.vars);
        EXPECT_EQ(idiomaDelSistema(), c.system);
        EXPECT_EQ(elegirIdioma(""), c.chosen);
    }
}

TEST(Idioma, TheSettingWinsWhenItIsACode) {
    Locale env(std::map<std::string, std::string>{{"LANG", "pt_BR.UTF-8"}});
    EXPECT_EQ(elegirIdioma("en"), "en");
    EXPECT_EQ(elegirIdioma("es"), "es");
    EXPECT_EQ(elegirIdioma(""), "pt");
    EXPECT_EQ(elegirIdioma("fr"), "pt");  // only by editing the file: ignored
    EXPECT_EQ(idiomaDelInstalador(), "");
}

TEST(Idioma, DictionariesAreReadOnceAndFailuresTriedAgain) {
    int reads = 0;
    std::string en = R"({"textos":{"Ajustes":"Settings"},"patrones":[["{n} archivos","{n} files"]]})";
    std::string pt = "{\"textos\": ";
    // Captures by reference, so assigning to en or pt later changes what the next read returns.
    Diccionarios dics([&](std::string_view path) -> std::optional<std::string> {
        reads++;
        if (path == "idiomas/en.json") return en;
        if (path == "idiomas/pt.json") return pt;
        return std::nullopt;
    });
    auto d = dics.cargar("en");
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_EQ(d->textos.at("Ajustes"), "Settings");
    ASSERT_EQ(d->patrones.size(), 1u);
    EXPECT_EQ(d->patrones[0][1], "{n} files");
    // Breaking the source after a good load shows that the second call is answered from memory: it
    // succeeds and reads stays at 1.
    en = "broken";
    EXPECT_TRUE(dics.cargar("en"));
    EXPECT_EQ(reads, 1);

    auto broken = dics.cargar("pt");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().text().starts_with("idiomas/pt.json: ")) << broken.error().text();
    // A failure is not remembered, so the same object loads pt once its text is whole.
    pt = R"({"textos":{},"patrones":[]})";
    EXPECT_TRUE(dics.cargar("pt"));

    auto missing = dics.cargar("fr");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text().find("idiomas/fr.json"), std::string::npos);
}

TEST(Idioma, TheEmbeddedDictionariesLoad) {
    for (const char* code : {"en", "pt"}) {
        auto d = diccionarios().cargar(code);
        ASSERT_TRUE(d) << d.error().text();
        // Empty tables would still parse, so both parts are checked for content.
        EXPECT_FALSE(d->textos.empty());
        EXPECT_FALSE(d->patrones.empty());
    }
}

}  // namespace
