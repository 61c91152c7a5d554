/*
 * Chooses the interface language and loads its dictionary. The choice goes from the stored setting
 * to the installer's and then to the system's, and the first two count only when they are exactly
 * one of the three codes. Dictionaries come through a source function and are kept in a cache
 * under a mutex.
 */
#include "core/idioma.h"

#include <cstdlib>

#include "base/embedded.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/core.h"

namespace studio {

// Tested by prefix: "es-CO" gives "es", "pt-BR" gives "pt" and "fr" gives "en". The C and POSIX
// locales name no language and count as Spanish, like an empty tag.
std::string idiomaDeEtiqueta(std::string_view tag) {
    std::string t = toLowerASCII(trimSpace(tag));
    if (t.empty() || t == "c" || t == "posix" || hasPrefix(t, "es")) return "es";
    if (hasPrefix(t, "pt")) return "pt";
    return "en";
}

std::string idiomaDelInstalador() { return ""; }

std::string idiomaDelSistema() {
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string s = v;
        // LANGUAGE is a list ("pt_BR:en"); locale names carry an encoding
        // and a modifier ("es_CO.UTF-8@euro") that say nothing of the language.
        if (auto colon = s.find(':'); colon != std::string::npos) s.resize(colon);
        if (auto cut = s.find_first_of(".@"); cut != std::string::npos) s.resize(cut);
        for (char& c : s) {
            if (c == '_') c = '-';
        }
        // A value such as ".UTF-8" or ":en" is cut down to nothing; the next variable is then
        // tried.
        if (!trimSpace(s).empty()) return s;
    }
    return "";
}

std::string elegirIdioma(std::string_view setting) {
    auto known = [](std::string_view c) { return c == "es" || c == "en" || c == "pt"; };
    if (known(setting)) return std::string(setting);
    if (std::string inst = idiomaDelInstalador(); known(inst)) return inst;
    return idiomaDeEtiqueta(idiomaDelSistema());
}

// Without a Store the setting is empty, so the system's language decides.
std::string Core::Idioma() const { return elegirIdioma(Store ? Store->Config().Idioma : std::string()); }

Diccionarios::Diccionarios()
    : Diccionarios([](std::string_view path) -> std::optional<std::string> {
          auto data = embeddedFile(path);
          if (!data) return std::nullopt;
          return std::string(*data);
      }) {}

Diccionarios::Diccionarios(Fuente fuente) : fuente_(std::move(fuente)) {}

Result<Diccionario> Diccionarios::cargar(std::string_view code) {
    // Held while reading and decoding too, so two threads asking for one code load it once. Only a
    // success is cached, and callers get a copy.
    std::lock_guard lock(mu_);
    if (auto it = cache_.find(code); it != cache_.end()) return it->second;
    std::string path = "idiomas/" + std::string(code) + ".json";
    auto text = fuente_(path);
    if (!text) return fail(Errorf("open %s: file does not exist", path));
    auto dic = decodeJson<Diccionario>(*text);
    if (!dic) return fail(Errorf("idiomas/%s.json: %w", std::string(code), dic.error()));
    cache_.emplace(std::string(code), *dic);
    return *dic;
}

Diccionarios& diccionarios() {
    static Diccionarios d;
    return d;
}

}  // namespace studio
