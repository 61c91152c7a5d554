#pragma once
// The window of the desktop program: a GTK window holding a WebKit view of
// the program's own pages, its main loop, and the queue through which other
// threads get work done on the window's thread.
//
// Only the thread that made the window (the program's main thread) calls it;
// Dispatch is the one operation other threads may call. Calling order:
// NewWithOptions, Window, SetSize, Navigate, Run; Destroy after Run returned.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace studio {

struct WindowOptions {
    std::string Title;
    unsigned Width = 0, Height = 0;  // the window's first size, in pixels
    std::string Icon;                // an image file for the window's icon; empty or missing: none
    bool Center = false;             // centred on the screen
};

// Kinds of browser-process failure handed to ProcessFailed.
inline constexpr uint32_t kBrowserProcessExited = 0;
inline constexpr uint32_t kRenderProcessExited = 1;
inline constexpr uint32_t kRenderProcessUnresponsive = 2;
inline constexpr uint32_t kFrameRenderProcessExited = 3;

struct WebViewOptions {
    bool Debug = false;      // the inspector and the browser's own context menu
    std::string DataPath;    // the browser's stored data and cache
    bool AutoFocus = false;  // activating the window puts the keyboard focus into the page
    WindowOptions Window;
    // The program's own origin: the one origin granted the microphone, the
    // camera and the clipboard, and the only one the window shows; other web
    // addresses go to the default browser. Empty: nothing is granted.
    std::string MediaOrigin;
    // Called on the window thread when the page's process fails, with the
    // failure kind and a function that reloads the page.
    std::function<void(uint32_t kind, std::function<void()> reload)> ProcessFailed;
};

// How SetSize treats a size.
enum class Hint { None = 0, Min = 2 };

class WebView {
public:
    struct Impl;
    explicit WebView(std::shared_ptr<Impl> impl);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // The window's handle (a GtkWindow), for the platform layer.
    uintptr_t Window() const;
    void Navigate(const std::string& url);
    // Hint::Min: the person cannot make the window smaller than this; the
    // current size stays. Hint::None: the window takes this size.
    void SetSize(int width, int height, Hint hint);
    // Turns the window's loop until the window has closed.
    void Run();
    // Ends the loop.
    void Terminate();
    // Closes the window, dialogs over it included; nothing once it is closed.
    void Destroy();
    // Runs fn on the window's thread, after everything dispatched before it;
    // from any thread, returns at once. What is dispatched from inside a
    // dispatched function runs in the next batch. Once the window has closed,
    // fn is dropped without running.
    void Dispatch(std::function<void()> fn);
    // Runs a script in the current page; its result is not awaited.
    void Eval(const std::string& js);

private:
    std::shared_ptr<Impl> impl_;
};

// The window, shown; none when no window can be shown here (no display).
std::unique_ptr<WebView> NewWithOptions(const WebViewOptions& options);

}  // namespace studio
