/*
 * Writes JSON documents in two steps, encoding first and touching the disk afterwards, so an
 * encoding error creates neither folder nor file.
 */
#include "core/jsonfile.h"

#include "base/filepath.h"

namespace studio {

Result<void> writeJSONDocument(const std::string& path, const Json& doc, int mode) {
    std::string text = TRY(encodeJsonFile(doc));
    return writeJSONFileText(path, text, mode);
}

Result<void> writeJSONFileText(const std::string& path, std::string_view text, int mode) {
    TRY(mkdirAll(pathDir(path), 0755));
    return writeFileAtomic(path, text, mode);
}

}  // namespace studio
