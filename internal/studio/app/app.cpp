#include "app/app.h"

#include <cstdlib>

#include "base/log.h"
#include "project/library.h"
#include "project/projects.h"
#include "render/render.h"

namespace studio {

App::App() = default;
App::~App() = default;

Result<std::unique_ptr<App>> NewApp(std::string_view owner) {
    auto store = TRY(OpenStore(AppDataDir()));
    if (owner == "gui") {
        auto [inUse, moved] = store->MigrarCarpetaTrabajo();
        if (!moved) logf("carpeta de trabajo: no pude pasarla a Tolvane, sigo en %s: %v", inUse, moved.error());
    }
    return NewAppWithStore(std::move(store), owner);
}

Result<std::unique_ptr<App>> NewAppWithStore(std::shared_ptr<studio::Store> store, std::string_view owner) {
    std::string root = store->Config().Workspace;
    // Only the console tool may be pointed at another work folder.
    if (owner == "cli") {
        const char* env = std::getenv("BRENK_WORKSPACE");
        if (env && *env) root = env;
    }
    auto app = std::make_unique<App>();
    app->Store = store;
    app->WS = Workspace{root};
    app->FF = FindFF();
    app->Owner = std::string(owner);
    TRY(app->WS.Ensure());
    app->Library = newLibrary(*app);
    app->Projects = std::make_unique<studio::Projects>(*app, *app->Library);
    app->Renderer = std::make_unique<studio::Renderer>(*app, *app->Projects, *app->Library);
    if (owner == "gui") store->Save();
    return app;
}

Servicios serviciosDe(App& app) {
    return Servicios{&app, app.Projects.get(), app.Library.get(), app.Renderer.get()};
}

}  // namespace studio
