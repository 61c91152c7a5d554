#pragma once
// The application object: the settings store, the work folder, the ffmpeg
// pair and one instance of every service, for the life of the process. Both
// the desktop program ("gui") and the console tool ("cli") build one; every
// subsystem receives it and reaches the others through its fields.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/error.h"
#include "core/ffmpeg.h"
#include "core/workspace.h"
#include "project/library.h"
#include "project/projects.h"

namespace studio {

class Renderer;  // render/render.h

class App {
public:
    std::shared_ptr<studio::Store> Store;  // the settings of the data folder
    Workspace WS;                          // the work folder
    studio::FF FF;                         // ffmpeg and ffprobe, found once
    std::unique_ptr<studio::Library> Library;  // the media library and its probe cache
    std::unique_ptr<studio::Projects> Projects;
    std::unique_ptr<studio::Renderer> Renderer;  // exports, stills and the graph builder
    std::string Owner;  // "gui" (desktop program) or "cli" (console tool)

    // The change counter the window polls: starts at 1 and only grows.
    std::atomic<int64_t> rev{1};

    // Both in app.cpp, where Renderer is complete.
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Called after every change the window should show.
    void Bump() { rev.fetch_add(1); }
    int64_t Rev() const { return rev.load(); }
};

// Opens the settings store of the data folder and builds the App over it.
Result<std::unique_ptr<App>> NewApp(std::string_view owner);
// Builds the App over an opened store: the work folder laid out, every
// service created; the desktop program saves the settings at once.
Result<std::unique_ptr<App>> NewAppWithStore(std::shared_ptr<studio::Store> store, std::string_view owner);

}  // namespace studio
