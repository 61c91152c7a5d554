/*
 * Removes a run's folder tree when its guard is destroyed, and puts the embedded render font into
 * such a folder.
 */
#include "render/workfolder.h"

#include "base/embedded.h"
#include "base/files.h"

namespace studio {

workFolderGuard::~workFolderGuard() {
    removeTree(path);
}

Result<void> writeRenderFont(const std::string& dir) {
    auto font = embeddedFile(kRenderFont);
    if (!font) return fail("falta la fuente de render en esta compilación de Tolvane");
    return writeFile(dir + "/font.ttf", *font, 0644);
}

}  // namespace studio
