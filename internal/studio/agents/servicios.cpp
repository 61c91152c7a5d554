/*
 * Reads a text field out of a JSON value, giving "" when the value is no object, the key is
 * missing or it holds something else.
 */
#include "agents/servicios.h"

#include <algorithm>
#include <filesystem>

#include "app/app.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "core/jsonfile.h"

namespace studio {

std::string textoDe(const Json& o, std::string_view key) {
    if (!o.is_object()) return "";
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace studio
