#pragma once
// The interface language. The window is written in Spanish; English and
// Brazilian Portuguese come as dictionaries carried inside the program
// ("idiomas/en.json", "idiomas/pt.json") that the page's own script applies.
// Nothing is translated here: this chooses the language and loads its
// dictionary.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace studio {

// Any language tag ("es-CO", "pt_BR.UTF-8", "POSIX", "") as "es", "en" or "pt".
std::string idiomaDeEtiqueta(std::string_view tag);
// The choice the installer left; there is no installer on this system.
std::string idiomaDelInstalador();
// The user's language from LANGUAGE (its first entry), LC_ALL, LC_MESSAGES
// or LANG, the first that is set; empty when none is.
std::string idiomaDelSistema();
// The language in effect for a setting: the setting when it is one of the
// three codes, else the installer's choice, else the system's language.
std::string elegirIdioma(std::string_view setting);

// One dictionary: whole texts and patterns with placeholders ("{n}", "{a}").
struct Diccionario {
    std::map<std::string, std::string> textos;
    std::vector<std::vector<std::string>> patrones;
    static constexpr auto jsonFields() {
        return std::tuple{field("textos", &Diccionario::textos), field("patrones", &Diccionario::patrones)};
    }
};

// The dictionaries of the process, each read once and kept.
class Diccionarios {
public:
    // Reads a file by its path ("idiomas/en.json"); nothing when it is missing.
    using Fuente = std::function<std::optional<std::string>(std::string_view path)>;
    // Over the files carried inside the program.
    Diccionarios();
    explicit Diccionarios(Fuente fuente);

    // The dictionary of a language code; a missing or broken file is an
    // error and is tried again next time.
    Result<Diccionario> cargar(std::string_view code);

private:
    Fuente fuente_;
    std::mutex mu_;
    std::map<std::string, Diccionario, std::less<>> cache_;
};

// The process-wide dictionaries over the embedded files.
Diccionarios& diccionarios();

}  // namespace studio
