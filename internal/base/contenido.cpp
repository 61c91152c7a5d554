/*
 * Builds the JSON items for text and images, with image bytes carried as Base64.
 */
#include "base/contenido.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/strings.h"

namespace studio {

Json mcpText(const Json& v) {
    Json item = Json::object();
    item["type"] = "text";
    if (v.is_string()) {
        item["text"] = v;
    } else {
        // A value that cannot be encoded becomes the text "null" instead of an error.
        auto t = encodeJson(v, true);
        item["text"] = t ? *t : std::string("null");
    }
    return item;
}

Result<Json> mcpImage(const std::string& path) {
    std::string data = TRY(readFile(path));
    Json item = Json::object();
    item["type"] = "image";
    item["data"] = base64Encode(data);
    // Lowercased first, so ".PNG" counts as PNG too.
    item["mimeType"] = hasSuffix(toLowerASCII(path), ".png") ? "image/png" : "image/jpeg";
    return item;
}

}  // namespace studio
