#include "project/layers.h"

#include "core/core.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "project/projects.h"

namespace studio {

std::string layersRoot(const Projects& ps) {
    return pathJoin(ps.core().WS.Folder("claude"), "capas");
}

Result<std::string> layerDir(const Projects& ps, std::string_view dir) {
    std::string d = trimSpace(dir);
    if (d.empty()) return fail("falta la carpeta de la capa (src)");
    std::string root = layersRoot(ps);
    std::string abs;
    if (!contains(d, "/") && !contains(d, "\\")) {
        abs = pathJoin(root, d);
    } else {
        abs = TRY(ps.core().WS.Abs(d));
    }
    auto rel = pathRel(root, abs);
    if (!rel || *rel == "." || hasPrefix(*rel, "..") || contains(*rel, "/"))
        return fail("las capas viven en «Proyectos Claude/capas/<nombre>»");
    if (!fileExists(pathJoin(abs, "index.html"))) return fail(Errorf("la capa %s no tiene index.html", pathBase(abs)));
    return abs;
}

}  // namespace studio
