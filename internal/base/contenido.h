#pragma once
// The content items of an agent tool's result: a text item holding a value
// (a text as it is, anything else written as indented JSON), and an image
// item read from a file (PNG by its extension, else JPEG). The agents' tools
// answer with them, and so does the film job's rehearsal.
#include <string>

#include "base/error.h"
#include "base/json.h"

namespace studio {

Json mcpText(const Json& v);
Result<Json> mcpImage(const std::string& path);

}  // namespace studio
