#pragma once
// The desktop side of the platform layer: one running instance per edition,
// fatal and plain messages, opening links with the desktop's default handler,
// and the hooks through which the rest of the program reaches the window.
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace studio {

// The window title of this build's edition: "Tolvane", "Tolvane Piloto",
// "Tolvane Dimensional" or "Tolvane · Prueba RaviDOR".
std::string windowTitle();
// The same for an edition word.
std::string windowTitleFor(std::string_view edition);

// Whether a graphical session is there to show windows in.
bool hasDisplay();

// One instance per edition: an exclusive lock on "Tolvane-SingleInstance"
// plus the edition word (".lock") in XDG_RUNTIME_DIR, else in fallbackDir.
// True: this process is the only instance; the lock is held until the
// process ends and a later start asks this one to bring its window forward.
// False: another instance runs and has been asked to show itself; the caller
// ends with exit code 0. Any other failure lets this process run.
bool SingleInstance(const std::string& fallbackDir);

// What the window hands to this layer once it exists. Every member may be
// empty; `dispatch` runs a function on the window's own thread, and the others
// are called only there.
struct UIHooks {
    std::function<void(std::function<void()>)> dispatch;
    std::function<void(bool)> urgency;   // the window's urgency hint on or off
    std::function<bool()> isForeground;  // whether the person is looking at the window
    std::function<void()> present;       // restore and raise the window
    // A modal message owned by the window (title, text, icon: "error", "info", "warning").
    std::function<void(const std::string&, const std::string&, const std::string&)> messageBox;
};
void SetUIHooks(UIHooks hooks);

// A modal message with the window as owner; without a window or a display the
// text goes to standard error.
void MessageBox(const std::string& title, const std::string& text, const std::string& icon);
// A start-up failure the person must see: the message with the window title
// and the error icon (on standard error without a display).
void showFatal(const std::string& text);
// showFatal, then the process ends with exit code 1.
[[noreturn]] void FatalBox(const std::string& text);

// Opens a web address, file or folder with the desktop's default handler
// (xdg-open). Fails when the opener cannot be started or refuses at once.
Result<void> shellOpen(const std::string& target);
// The same, for web addresses (the account client's way to open pages).
Result<void> OpenURL(const std::string& url);

// Starts the file manager showing the item (a file or a folder) and does not
// wait; returns the error of the start.
Result<void> ShowInFolder(const std::string& path);

// Asks for a folder with the native picker, titled title and starting in
// initial: the chosen folder and true, or "" and false when the person
// cancelled, another picker is open or 15 minutes passed.
std::pair<std::string, bool> PickFolder(const std::string& title, const std::string& initial);

// Makes the window's taskbar entry ask for attention (true) until the person
// looks at the window, or stops asking (false). Returns at once; the work is
// done on the window's thread; nothing happens while there is no window.
void destacarBarra(bool on);

}  // namespace studio
