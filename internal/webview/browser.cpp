#include "webview/browser.h"

#include <vector>

#include "base/filepath.h"
#include "base/files.h"
#include "base/log.h"
#include "platform/userdirs.h"
#include "webview/captura.h"
#include "webview/webview.h"

namespace studio {

namespace {

// The page features that WebKit slows down or stops while the window is
// covered or minimised; the studio's pages keep working then (exports,
// layer frames, polling), so they stay on.
constexpr const char* kKeptAwake[] = {"HiddenPageDOMTimerThrottling", "HiddenPageCSSAnimationSuspension"};

void keepAwake(WebKitSettings* settings) {
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(all); i++) {
        WebKitFeature* f = webkit_feature_list_get(all, i);
        for (const char* id : kKeptAwake) {
            if (g_strcmp0(webkit_feature_get_identifier(f), id) == 0)
                webkit_settings_set_feature_enabled(settings, f, FALSE);
        }
    }
    webkit_feature_list_unref(all);
}

// The kinds a request asks for; kPermissionOther for what the table never allows.
std::vector<uint32_t> kindsOf(WebKitPermissionRequest* req) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(req)) {
        auto* m = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(req);
        if (webkit_user_media_permission_is_for_display_device(m)) return {kPermissionScreen};
        std::vector<uint32_t> kinds;
        if (webkit_user_media_permission_is_for_audio_device(m)) kinds.push_back(kPermissionMicrophone);
        if (webkit_user_media_permission_is_for_video_device(m)) kinds.push_back(kPermissionCamera);
        if (kinds.empty()) kinds.push_back(kPermissionOther);
        return kinds;
    }
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(req)) return {kPermissionClipboardRead};
    return {kPermissionOther};
}

}  // namespace

Browser::Browser(const std::string& dataPath, bool debug) : debug_(debug) {
    std::string cache = pathJoin(dataPath, "cache");
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", dataPath.c_str(),
                                                                     "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, debug);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    keepAwake(settings);

    content_ = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content_, "external");
    g_signal_connect(content_, "script-message-received::external", G_CALLBACK(onMessage), this);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                         "user-content-manager", content_, nullptr));
    context_ = context;
    g_signal_connect(context_, "download-started", G_CALLBACK(onDownload), this);
    g_object_unref(settings);

    g_signal_connect(view_, "permission-request", G_CALLBACK(onPermission), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onTerminated), this);
    g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(onResponsive), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
}

Browser::~Browser() {
    if (context_) {
        g_signal_handlers_disconnect_by_data(context_, this);
        g_object_unref(context_);
    }
    if (content_) {
        g_signal_handlers_disconnect_by_data(content_, this);
        g_object_unref(content_);
    }
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
}

void Browser::Navigate(const std::string& url) {
    if (!view_) return;
    shown_ = url;
    webkit_web_view_load_uri(view_, url.c_str());
}

void Browser::Init(const std::string& script) {
    WebKitUserScript* s = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, s);
    webkit_user_script_unref(s);
}

void Browser::Eval(const std::string& script) {
    if (view_)
        webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
}

void Browser::Reload() {
    // After a failed process the view has forgotten its address: the page
    // shown last is loaded again.
    if (view_ && !shown_.empty()) webkit_web_view_load_uri(view_, shown_.c_str());
}

void Browser::Focus() {
    if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

gboolean Browser::onPermission(WebKitWebView* view, WebKitPermissionRequest* req, Browser* b) {
    const char* uri = webkit_web_view_get_uri(view);
    std::vector<uint32_t> kinds = kindsOf(req);
    if (kinds == std::vector<uint32_t>{kPermissionScreen}) {
        // A screen take from the own page: the person chooses in the
        // desktop's chooser, which only a session with its portal and
        // PipeWire has; without them the page hears what is missing.
        if (b->perms.Decide(kPermissionScreen, uri ? uri : "") != kPermissionAsk) {
            webkit_permission_request_deny(req);
            return TRUE;
        }
        if (auto faltan = faltaParaCapturar(); !faltan.empty()) {
            std::string frase = frasePantalla(faltan);
            logInfo("ventana: %s", frase);
            b->Eval(avisoPantalla(frase));
            webkit_permission_request_deny(req);
            return TRUE;
        }
        webkit_permission_request_allow(req);
        return TRUE;
    }
    bool allow = true;
    for (uint32_t kind : kinds) {
        if (b->perms.Decide(kind, uri ? uri : "") != kPermissionAllow) allow = false;
    }
    if (allow) {
        webkit_permission_request_allow(req);
    } else {
        webkit_permission_request_deny(req);
    }
    return TRUE;
}

// The window keeps to the program's own origin: a page of another address
// never opens in it (it would hold the window's functions and permissions);
// a web address goes to the default browser instead. Frames inside the
// page may show other origins (the film previews, the layer pages).
gboolean Browser::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, Browser* b) {
    const std::string& origin = b->perms.PermissionOrigin;
    if (origin.empty()) return FALSE;
    std::string uri;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        WebKitNavigationAction* a =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
        const char* u = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
        uri = u ? u : "";
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* r = WEBKIT_RESPONSE_POLICY_DECISION(d);
        // A frame's document may come from elsewhere; the window's own may not.
        if (!webkit_response_policy_decision_is_main_frame_main_resource(r)) return FALSE;
        const char* u = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(r));
        uri = u ? u : "";
        if (onOrigin(origin, uri)) return FALSE;
        // The page's own bytes saved through a link (an exported package):
        // a download, never an address for the default browser.
        if (blobDeOrigen(origin, uri)) {
            webkit_policy_decision_download(d);
            return TRUE;
        }
    } else {
        return FALSE;
    }
    webkit_policy_decision_ignore(d);
    if (!onOrigin(origin, uri) && isWebAddress(uri) && b->OpenOutside) b->OpenOutside(uri);
    return TRUE;
}

// A window page that could not be reached (an outside address that does not
// answer) leaves the current page in place and goes to the default browser;
// one that the rule above stopped is already there.
gboolean Browser::onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* failing, GError* error, Browser* b) {
    const std::string& origin = b->perms.PermissionOrigin;
    std::string uri = failing ? failing : "";
    if (origin.empty() || onOrigin(origin, uri)) return FALSE;
    bool stopped =
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (!stopped && isWebAddress(uri) && b->OpenOutside) b->OpenOutside(uri);
    return TRUE;
}

void Browser::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, Browser* b) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && *uri) b->shown_ = uri;
}

void Browser::onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, Browser* b) {
    // A process this program ended itself, or one that ends with the
    // closing window, is no failure.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !b->view_) return;
    if (b->ProcessFailedCallback) b->ProcessFailedCallback(kRenderProcessExited);
}

void Browser::onResponsive(GObject*, GParamSpec*, Browser* b) {
    if (!b->view_ || webkit_web_view_get_is_web_process_responsive(b->view_)) return;
    if (b->ProcessFailedCallback) b->ProcessFailedCallback(kRenderProcessUnresponsive);
}

gboolean Browser::onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, Browser* b) {
    return b->debug_ ? FALSE : TRUE;
}

// Downloads: only those the program's own page starts, each saved in the
// download folder under the name suggested, never over a file already
// there (a numbered name instead).
void Browser::onDownload(WebKitWebContext*, WebKitDownload* dl, Browser* b) {
    WebKitWebView* v = webkit_download_get_web_view(dl);
    const char* page = v ? webkit_web_view_get_uri(v) : nullptr;
    if (!b->view_ || v != b->view_ || !onOrigin(b->perms.PermissionOrigin, page ? page : "")) {
        webkit_download_cancel(dl);
        return;
    }
    g_signal_connect(dl, "decide-destination", G_CALLBACK(onDownloadDestination), b);
}

gboolean Browser::onDownloadDestination(WebKitDownload* dl, char* suggested, Browser*) {
    std::string sugerido = suggested ? suggested : "";
    auto dir = userDownloadDir();
    if (dir) {
        if (auto made = mkdirAll(*dir, 0755); !made) dir = std::unexpected(made.error());
    }
    if (!dir) {
        logError("ventana: no pude guardar la descarga %s: %v", sugerido, dir.error());
        webkit_download_cancel(dl);
        return TRUE;
    }
    auto claimed = claimFreeName([&](int n) { return pathJoin(*dir, nombreDescarga(sugerido, n)); }, 1, 9999);
    if (!claimed || !*claimed) {
        logError("ventana: no hay un nombre libre para la descarga %s en %s", sugerido, *dir);
        webkit_download_cancel(dl);
        return TRUE;
    }
    // The name is held (created empty); the download writes over its own hold.
    gchar* uri = g_filename_to_uri((*claimed)->path.c_str(), nullptr, nullptr);
    webkit_download_set_allow_overwrite(dl, TRUE);
    webkit_download_set_destination(dl, uri);
    g_free(uri);
    logInfo("ventana: descarga en %s", (*claimed)->path);
    return TRUE;
}

void Browser::onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, Browser* b) {
    JSCValue* v = webkit_javascript_result_get_js_value(result);
    std::string text;
    if (jsc_value_is_string(v)) {
        char* s = jsc_value_to_string(v);
        text = s ? s : "";
        g_free(s);
    }
    if (b->MessageCallback) b->MessageCallback(text);
}

}  // namespace studio
