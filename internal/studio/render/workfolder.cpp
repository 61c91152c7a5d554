#include "render/workfolder.h"

#include <filesystem>
#include <system_error>

#include "base/embedded.h"
#include "base/files.h"

namespace studio {

void removeTree(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

workFolderGuard::~workFolderGuard() {
    removeTree(path);
}

Result<void> writeRenderFont(const std::string& dir) {
    auto font = embeddedFile(kRenderFont);
    if (!font) return fail("falta la fuente de render en esta compilación de Tolvane");
    return writeFile(dir + "/font.ttf", *font, 0644);
}

}  // namespace studio
