#pragma once
// The renderer of the application object: every ffmpeg run that draws or
// sounds project material builds its graph here (the export, stills and
// base frames, the waveform envelope, the speech-recognition mix). Which
// items are drawn is chosen by the copy of the project the caller hands in.
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "project/project.h"
#include "render/graph.h"
#include "render/renderer.h"

namespace studio {

class Core;
class Library;
class Projects;

class Renderer : public RendererJobs {
public:
    Renderer(Core& core, Projects& projects, Library& library)
        : RendererJobs(core, projects, library), app_(core), library_(library) {}
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The graph of p, built in the work folder dir (which the caller made,
    // with the render font "font.ttf" in it when p has texts); the whole
    // graph unless the scope asks for a part.
    Result<graph> buildArgs(const Context& ctx, const Project& p, const std::string& dir,
                            const GraphScope& scope = {}) const;

    // What the builder takes from the studio: the work folder, the media
    // library's probe and what this ffmpeg can do.
    GraphEnv graphEnv() const;

private:
    Core& app_;
    Library& library_;
};

}  // namespace studio
