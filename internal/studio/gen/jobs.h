#pragma once
// The generation manager: the service through which the window and the
// console reach the providers. It owns the API-key notice that the window
// shows when a provider refuses a stored key, tests stored keys and lists the
// model catalogue with the live prices merged in.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/httpclient.h"
#include "gen/openrouter.h"

namespace studio {

class Core;

class GenManager {
public:
    // http: the client of every provider call (none: the shared one).
    explicit GenManager(Core& core, std::shared_ptr<const HttpClient> http = nullptr);
    GenManager(const GenManager&) = delete;
    GenManager& operator=(const GenManager&) = delete;

    // The built-in models, the Sand.AI model and price from the settings,
    // and OpenRouter's live prices where the provider lists them.
    std::vector<VideoModel> Models(const Context& ctx);

    // Tries the stored key of one provider ("google", "openrouter", any
    // other word: Sand.AI) within 30 s. A pass clears the key notice; a
    // refused key sets it; the provider's error is returned.
    Result<void> TestKey(const Context& ctx, std::string_view provider);

    // The key notice: empty, or "<provider> rechazó tu API key. Revísala en Ajustes.".
    std::string authErr() const;
    void setAuthErr(std::string text);
    // Records the notice when err is a refused key (status 401 or one of the
    // key codes); any other error leaves it as it was.
    void noteAuth(std::string_view provider, const Error& err);

private:
    Result<void> testGoogle(const Context& ctx);

    Core& core_;
    std::shared_ptr<const HttpClient> http_;
    mutable std::mutex mu_;
    std::string authErr_;
};

// The display name of a provider word: "Sand.AI", "OpenRouter", "Google AI Studio".
std::string providerLabel(std::string_view provider);

}  // namespace studio
