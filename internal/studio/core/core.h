#pragma once
// The services of the application core that every other subsystem reaches:
// the settings store, the work folder, the ffmpeg pair, the owner word and
// the change counter the window polls. The App (app/app.h) is a Core that
// also owns every other service; a subsystem takes a Core& and is handed the
// sibling services it needs, so that it never includes the App.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/config.h"
#include "core/ffmpeg.h"
#include "core/workspace.h"

namespace studio {

class Core {
public:
    std::shared_ptr<studio::Store> Store;  // the settings of the data folder
    Workspace WS;                          // the work folder
    std::string Owner;                     // "gui" (desktop program) or "cli" (console tool)

    // The change counter the window polls: starts at 1 and only grows.
    std::atomic<int64_t> rev{1};

    Core() = default;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Called after every change the window should show.
    void Bump() { rev.fetch_add(1); }
    int64_t Rev() const { return rev.load(); }

    // The interface language in effect, "es", "en" or "pt" (core/idioma.h):
    // worked out again at every call, so a changed setting counts at once.
    std::string Idioma() const;

    // ffmpeg and ffprobe: found at start, replaced whole when a repair
    // installs a new pair while other threads are running them. The copy is
    // const so that setting a path on it, which would change nothing, does
    // not build.
    const studio::FF ff() const {
        std::lock_guard lk(ffMu_);
        return ff_;
    }
    void setFF(studio::FF ff) {
        std::lock_guard lk(ffMu_);
        ff_ = std::move(ff);
    }

private:
    mutable std::mutex ffMu_;
    studio::FF ff_;
};

}  // namespace studio
