#pragma once
// The coding agent that carries out work requests, as the services below the
// agents see it: the routes start, stop and follow it through this face, and
// the programs install the real one (Claude Code) in the App.
#include <string_view>

#include "base/error.h"

namespace studio {

class RequestRunner {
public:
    virtual ~RequestRunner() = default;
    // Starts the agent on the request in the background.
    virtual Result<void> Run(std::string_view id) = 0;
    // Ends the agent's run of the request, with everything it started.
    virtual Result<void> Stop(std::string_view id) = 0;
    // A visible terminal on the request's conversation.
    virtual Result<void> OpenTerminal(std::string_view id) = 0;
    // Whether a run of the request is registered (also while it starts).
    virtual bool IsRunning(std::string_view id) = 0;
};

}  // namespace studio
