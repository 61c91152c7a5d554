#pragma once
// The desktop side of the platform layer: one running instance per edition,
// fatal and plain messages, opening links with the desktop's default handler,
// the folder picker, the screen, and the hooks through which the rest of the
// program reaches the window. Dialogs are GTK's; the thread that shows them
// is the program's main thread, which is also the window's.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace studio {

// The window title of this build's edition (its `title`).
std::string windowTitle();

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
    uintptr_t window = 0;  // the main window (a GtkWindow); 0: none
    std::function<void(std::function<void()>)> dispatch;
    std::function<void(bool)> urgency;   // the window's urgency hint on or off
    std::function<bool()> isForeground;  // whether the person is looking at the window
    std::function<void()> present;       // restore and raise the window
    // A modal message owned by the window (title, text, icon: "error", "info", "warning").
    std::function<void(const std::string&, const std::string&, const std::string&)> messageBox;
};
void SetUIHooks(UIHooks hooks);
// What was handed over last (all empty before).
UIHooks currentUIHooks();
// The window hands itself over: its handle and its dispatch operation. From
// then on messages are owned by it, the urgency hint and the raise of a second
// start reach it, and the folder picker is shown over it.
void SetUIHooks(uintptr_t window, std::function<void(std::function<void()>)> dispatch);

// Starts GTK on the main thread once; false when no display can be opened
// (or when called on another thread before that).
bool uiInit();

// The usable area of the primary monitor (without panels), in the window
// system's pixels; (0, 0) when there is no display.
std::pair<int, int> ScreenSize();
// The text scale the desktop asks for (its font DPI / 96); 1 when none.
double DPIScale();

// A folder chosen by the person in the folder chooser, shown over the window
// (the title, opening at start when it is not empty). ("", false) when the
// chooser was cancelled, when another one is open, when no window can show it
// or after 15 minutes.
std::pair<std::string, bool> PickFolder(const std::string& title, const std::string& start);
// Whether a folder chooser can be shown now: over the window, or alone from
// the main thread with a display.
bool CanPickFolder();

// Shows the file in the file manager, selected: the desktop's FileManager1
// ShowItems call on the session bus, else the folder through xdg-open. Does
// not wait for the file manager.
Result<void> ShowInFolder(const std::string& path);

// A modal message with the window as owner, shown from any thread; the
// caller waits until the person closes it. Without a window it is shown only
// from the main thread; without a display (or from another thread) the text
// goes to standard error.
void MessageBox(const std::string& title, const std::string& text, const std::string& icon);
// A start-up failure the person must see: the message with the window title
// and the error icon (on standard error without a display), and the log.
void showFatal(const std::string& text);
// showFatal, then the process ends with exit code 1.
[[noreturn]] void FatalBox(const std::string& text);

// Opens a web address, file or folder with the desktop's default handler
// (xdg-open). Fails when the opener cannot be started or refuses at once.
Result<void> shellOpen(const std::string& target);
// The same, for web addresses only (http and https): the account client's and
// the window's way to open pages.
Result<void> OpenURL(const std::string& url);

// Makes the window's taskbar entry ask for attention (true) until the person
// looks at the window, or stops asking (false). Returns at once; the work is
// done on the window's thread; nothing happens while there is no window.
void destacarBarra(bool on);

}  // namespace studio
