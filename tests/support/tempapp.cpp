#include "support/tempapp.h"

#include <stdexcept>

namespace studio::testing {

TempApp::TempApp(std::string_view owner) {
    dir = sandbox.root();
    home = sandbox.sub("datos");
    ws = sandbox.sub("trabajo");
    sandbox.setEnv("BRENK_HOME", home);
    sandbox.setEnv("BRENK_WORKSPACE", ws);
    // The settings name the work folder before the App is built, so the
    // desktop program's App lays out this folder too.
    auto store = OpenStore(AppDataDir());
    if (!store) throw std::runtime_error("OpenStore: " + store.error().text());
    (*store)->UpdateConfig([&](Config& c) { c.Workspace = ws; });
    auto made = NewAppWithStore(*store, owner);
    if (!made) throw std::runtime_error("NewAppWithStore: " + made.error().text());
    app = std::move(*made);
}

TempApp::~TempApp() {
    app.reset();
}

}  // namespace studio::testing
