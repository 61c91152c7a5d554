#pragma once
// JSON documents on disk. Reading treats a missing or broken file as absent
// (callers keep their defaults in the target); writing replaces the file
// through a uniquely named temporary file flushed and renamed over it, so the
// desktop program and the console tool never leave a half-written document.
#include <string>

#include "base/files.h"
#include "base/json.h"

namespace studio {

// Decodes the whole file into target. True only when both the read and the
// decoding succeeded. On a syntax error target is untouched; on a value of the
// wrong type the other values are still stored.
template <class T>
bool readJSON(const std::string& path, T& target) {
    auto text = readFile(path);
    if (!text) return false;
    return bool(decodeJsonInto(*text, target));
}

// Writes an encoded document (two-space indent, no final newline) in place of
// path, creating its folder (0755) first. The first error is returned; on any
// failure the target is left as it was.
Result<void> writeJSONDocument(const std::string& path, const Json& doc, int mode = 0644);
// The same for a text already in the file form.
Result<void> writeJSONFileText(const std::string& path, std::string_view text, int mode = 0644);

template <class T>
Result<void> writeJSONAtomic(const std::string& path, const T& value, int mode = 0644) {
    std::string text = TRY(encodeValue(value, true));
    return writeJSONFileText(path, text, mode);
}

}  // namespace studio
