#include "render/layers.h"

#include "base/gofmt.h"
#include "project/tracks.h"

namespace studio {

Result<void> layerStage(graphBuild& b) {
    auto layers = byTrack(b.p, b.p.layers, [](const Layer& l) { return l.track; });
    if (layers.empty()) return {};
    // Drawing the layers comes with the layer frames and the person analysis;
    // until then a visible layer stops the export instead of vanishing from it.
    return fail(Sprintf("la animación «%s» todavía no se puede exportar en esta versión de Tolvane", layers[0].name));
}

}  // namespace studio
