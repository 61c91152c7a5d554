#pragma once
// The content types of the files that pages load (their scripts, styles,
// fonts, images, models and sounds), by extension: the one table of the film
// preview server, which the HTTP layer's file answers widen.
#include <map>
#include <string>
#include <string_view>

namespace studio {

// Extension (with its dot, lower case) to content type; built once.
const std::map<std::string, std::string, std::less<>>& pageTypes();
// The type of a file name by its extension in lower case (the text from the
// last "." after the last separator), "application/octet-stream" for any
// other extension or none.
std::string previewType(std::string_view name);

}  // namespace studio
