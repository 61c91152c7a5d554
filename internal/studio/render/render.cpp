/*
 * Collects what the graph builder needs afresh for each call and passes it to the free buildArgs.
 */
#include "render/render.h"

#include "core/core.h"
#include "project/library.h"

namespace studio {

GraphEnv Renderer::graphEnv() const {
    GraphEnv env;
    env.ws = app_.WS;
    Library& library = library_;
    // Holds the library by reference, so the result must not outlive it.
    env.info = [&library](const Context& ctx, const std::string& abs) { return library.Info(ctx, abs); };
    env.textAlign = !app_.ff().ffmpeg.empty() && capacidadesFF(app_.ff().ffmpeg).textAlign;
    return env;
}

Result<graph> Renderer::buildArgs(const Context& ctx, const Project& p, const std::string& dir,
                                  const GraphScope& scope) const {
    // Unqualified, the name would find this method instead.
    return studio::buildArgs(ctx, graphEnv(), p, dir, scope);
}

}  // namespace studio
