/*
 * Turns a page's call into a script that settles its entry by number, then clears it.
 */
#include "webview/rpc.h"

#include "base/gofmt.h"

namespace studio {

Result<std::string> rpcAnswer(std::string_view text) {
    auto msg = TRY(decodeJson<rpcMessage>(text));
    std::string id = Sprintf("%d", msg.id);
    return "window._rpc[" + id + "].resolve(null); window._rpc[" + id + "] = undefined";
}

}  // namespace studio
