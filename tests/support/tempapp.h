#pragma once
// An App on a data folder and a work folder of its own, inside a sandbox
// (HOME and the XDG folders pointed into a fresh temporary folder), so that
// nothing of the real home is read or laid out.
#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"
#include "support/sandbox.h"

namespace studio::testing {

struct TempApp {
    Sandbox sandbox;
    std::string dir;   // the sandbox's folder
    std::string home;  // the data folder (BRENK_HOME)
    std::string ws;    // the work folder (BRENK_WORKSPACE, and the settings' work folder)
    std::unique_ptr<App> app;

    explicit TempApp(std::string_view owner = "cli");
    ~TempApp();
    TempApp(const TempApp&) = delete;
    TempApp& operator=(const TempApp&) = delete;

    App& operator*() const { return *app; }
    App* operator->() const { return app.get(); }
};

}  // namespace studio::testing
