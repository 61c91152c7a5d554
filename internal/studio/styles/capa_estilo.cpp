// The copy of a style that a component layer carries, and the style a
// project's components take by default.
#include <cstdio>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "styles/estilos.h"

namespace studio {

namespace {

// What stays behind at the top of a style: its sheet and its guide.
bool quedaFuera(const std::string& rel) {
    return rel == "lamina.jpg" || asciiEqualFold(rel, "GUIA.md");
}

bool oculto(const std::string& rel) {
    for (const std::string& parte : split(rel, "/")) {
        if (!parte.empty() && parte[0] == '.') return true;
    }
    return false;
}

Result<void> mover(const std::string& de, const std::string& a) {
    if (::rename(de.c_str(), a.c_str()) != 0) return fail(pathError("rename", de, errno));
    return {};
}

}  // namespace

std::string Estilos::EstiloDe(std::string_view slugProyecto) const {
    std::string s = trimSpace(slugProyecto);
    if (!s.empty() && fsDe(s)) return s;
    return "brenk";
}

Result<compEstiloRef> Estilos::copiarEstiloEnCapa(const std::string& dir, std::string_view slug, bool pagina) const {
    EstiloFS fs = TRY(fsDe(slug));
    Json estilo = TRY(leerEstiloJSON(fs));
    // Names of this copy's own, so that two programs refreshing one layer at
    // once never remove each other's half-made copy.
    std::string marca = randHex(4);
    std::string nuevo = pathJoin(dir, ".estilo-nuevo-" + marca), viejo = pathJoin(dir, ".estilo-viejo-" + marca);
    std::string destino = pathJoin(dir, "estilo");
    TRY(mkdirAll(nuevo, 0755));
    auto abandonar = [&](Error e) -> Result<compEstiloRef> {
        removeTree(nuevo);
        return fail(std::move(e));
    };
    for (const EntradaEstilo& e : fs.recorrer()) {
        if (oculto(e.path) || quedaFuera(e.path)) continue;
        std::string a = pathJoin(nuevo, e.path);
        if (e.carpeta) {
            if (auto r = mkdirAll(a, 0755); !r) return abandonar(r.error());
            continue;
        }
        auto datos = fs.leer(e.path);
        if (!datos) return abandonar(datos.error());
        if (auto r = writeNewFile(a, *datos, 0644); !r) return abandonar(r.error());
    }
    EstiloFS base = arbolEstilos();
    auto motor = base.leer("motor.js");
    if (!motor) return abandonar(motor.error());
    auto html = base.leer("componente.html");
    if (!html) return abandonar(html.error());

    bool habia = dirExists(destino);
    if (habia) {
        if (auto r = mover(destino, viejo); !r) return abandonar(r.error());
    }
    if (auto r = mover(nuevo, destino); !r) {
        // Put the previous copy back; when another refresh put its own in
        // meanwhile, that whole copy stays and the previous one goes.
        if (habia && !mover(viejo, destino)) removeTree(viejo);
        return abandonar(r.error());
    }
    removeTree(viejo);
    TRY(writeFileAtomic(pathJoin(dir, "motor.js"), *motor));
    if (pagina) TRY(writeFileAtomic(pathJoin(dir, "index.html"), *html));

    compEstiloRef ref;
    ref.slug = std::string(slug);
    ref.nombre = jstr(estilo, "nombre");
    if (ref.nombre.empty()) ref.nombre = ref.slug;
    ref.version = jstr(estilo, "version");
    if (ref.version.empty()) ref.version = "1.0";
    ref.huella = huellaEstilo(fs);
    return ref;
}

}  // namespace studio
