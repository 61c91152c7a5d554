#pragma once
// The browser control inside the window: a WebKit view with the program's own
// rules (permissions, where the window may go, the script every page gets,
// messages from the page, what a failed page process leads to). Used by the
// window alone, on the window's thread.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>

#include "webview/policy.h"

namespace studio {

class Browser {
public:
    // DataPath: the folder of the browser's stored data and cache.
    Browser(const std::string& dataPath, bool debug);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(view_); }

    // Permission table and origin (see policy.h).
    Permissions perms;
    // A text the page sent through window.external.invoke (empty for a value
    // that is not a text).
    std::function<void(const std::string&)> MessageCallback;
    // A failed page process, by kind (webview.h).
    std::function<void(uint32_t)> ProcessFailedCallback;
    // A web address the window may not show, for the default browser.
    std::function<void(const std::string&)> OpenOutside;

    void Navigate(const std::string& url);
    // A script run at the start of every page from now on.
    void Init(const std::string& script);
    void Eval(const std::string& script);
    // Loads the page shown last again.
    void Reload();
    void Focus();

    // The window has gone: nothing touches the view from now on.
    void forget() { view_ = nullptr; }

private:
    static gboolean onPermission(WebKitWebView*, WebKitPermissionRequest*, Browser*);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, Browser*);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError*, Browser*);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, Browser*);
    static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, Browser*);
    static void onResponsive(GObject*, GParamSpec*, Browser*);
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, Browser*);
    static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult*, Browser*);
    static void onDownload(WebKitWebContext*, WebKitDownload*, Browser*);
    static gboolean onDownloadDestination(WebKitDownload*, char*, Browser*);

    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    bool debug_ = false;
    std::string shown_;  // the address of the page shown last
};

}  // namespace studio
