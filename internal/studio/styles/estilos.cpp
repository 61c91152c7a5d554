#include "styles/estilos.h"

#include "core/core.h"
#include "base/embedded.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"

namespace studio {

namespace {

constexpr std::string_view kBuiltinRoot = "estilos/";

// Keeps a path inside its style: no absolute paths, no climbing.
bool relSeguro(std::string_view rel) {
    if (rel.empty() || rel.front() == '/') return false;
    for (const auto& part : split(rel, "/")) {
        if (part.empty() || part == "." || part == "..") return false;
    }
    return true;
}

}  // namespace

bool slugEstiloValido(std::string_view slug) {
    if (slug.empty() || slug.size() > 48 || slug.front() == '-') return false;
    for (char c : slug) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool esDeBrenk(std::string_view slug) {
    return slugEstiloValido(slug) &&
           embeddedFile(std::string(kBuiltinRoot) + std::string(slug) + "/estilo.json").has_value();
}

Result<std::string> EstiloFS::leer(std::string_view rel) const {
    if (!relSeguro(rel)) return fail(Errorf("open %s: invalid argument", rel));
    if (origen_ == "brenk") {
        auto data = embeddedFile(raiz_ + "/" + std::string(rel));
        if (!data) return fail(Error(Sprintf("open %s: file does not exist", rel), kNotExist));
        return std::string(*data);
    }
    return readFile(raiz_ + "/" + std::string(rel));
}

std::string Estilos::misRoot() const {
    return app_.WS.Folder("claude") + "/estilos";
}

Result<EstiloFS> Estilos::fsDe(std::string_view slug) const {
    if (!slugEstiloValido(slug)) return fail(Errorf("estilo inválido: %q", slug));
    EstiloFS fs;
    if (esDeBrenk(slug)) {
        fs.origen_ = "brenk";
        fs.raiz_ = std::string(kBuiltinRoot) + std::string(slug);
        return fs;
    }
    std::string dir = misRoot() + "/" + std::string(slug);
    if (fileExists(dir + "/estilo.json")) {
        fs.origen_ = "mio";
        fs.raiz_ = dir;
        return fs;
    }
    return fail(Errorf("no existe el estilo «%s» (míralos con «brenk estilos»)", slug));
}

}  // namespace studio
