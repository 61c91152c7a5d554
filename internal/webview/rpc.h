#pragma once
// Calls that the page makes through window.external.invoke: a JSON text
// {"id": n, "method": "...", "params": [...]}. No host function is bound, so
// every call is answered with null.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace studio {

struct rpcMessage {
    int64_t id = 0;
    std::string method;
    std::vector<RawJson> params;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &rpcMessage::id), field("method", &rpcMessage::method),
                          field("params", &rpcMessage::params)};
    }
};

// The script that answers one call in the page; the decoding error when the
// text is not such a call.
Result<std::string> rpcAnswer(std::string_view text);

}  // namespace studio
