// The window: a GTK toplevel around the browser control, its loop, the
// dispatch queue and the answers to the page's calls.
#include <gtk/gtk.h>

#include <mutex>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/log.h"
#include "base/tareas.h"
#include "platform/desktop.h"
#include "webview/browser.h"
#include "webview/captura.h"
#include "webview/rpc.h"
#include "webview/webview.h"

namespace studio {

namespace {

// The functions waiting for the window's thread. It outlives the window:
// what is still queued, or dispatched later, when the window has closed is
// dropped without running.
struct DispatchQueue {
    std::mutex mu;
    std::vector<std::function<void()>> fns;
    bool closed = false;

    void close() {
        std::vector<std::function<void()>> dropped;
        std::lock_guard lk(mu);
        closed = true;
        dropped.swap(fns);
    }
};

// Runs every function queued so far, in the order they were dispatched; one
// dispatched while they run waits for its own turn of the loop.
gboolean drain(gpointer data) {
    auto& q = **static_cast<std::shared_ptr<DispatchQueue>*>(data);
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lk(q.mu);
        if (q.closed) return G_SOURCE_REMOVE;
        batch.swap(q.fns);
    }
    for (auto& fn : batch) fn();
    return G_SOURCE_REMOVE;
}

void freeQueueRef(gpointer data) {
    delete static_cast<std::shared_ptr<DispatchQueue>*>(data);
}

}  // namespace

struct WebView::Impl {
    GtkWidget* window = nullptr;
    std::unique_ptr<Browser> browser;
    std::shared_ptr<DispatchQueue> queue = std::make_shared<DispatchQueue>();
    GMainLoop* loop = nullptr;
    bool autofocus = false;
    // Addresses handed to the desktop's opener, each waited for a moment
    // away from the window's thread; last, so joined before the rest goes.
    Tareas aperturas{"aperturas"};

    ~Impl() {
        queue->close();
        if (window) {
            browser->forget();
            g_signal_handlers_disconnect_by_data(window, this);
            gtk_widget_destroy(window);
        }
        if (loop) g_main_loop_unref(loop);
    }

    void dispatch(std::function<void()> fn) {
        {
            std::lock_guard lk(queue->mu);
            if (queue->closed) return;
            queue->fns.push_back(std::move(fn));
        }
        g_idle_add_full(G_PRIORITY_DEFAULT, drain, new std::shared_ptr<DispatchQueue>(queue), freeQueueRef);
    }

    // A call from the page: answered with null on the next turn of the loop.
    void message(const std::string& text) {
        auto answer = rpcAnswer(text);
        if (!answer) {
            logWarning("invalid RPC message: %v", answer.error());
            return;
        }
        dispatch([this, js = std::move(*answer)] { browser->Eval(js); });
    }

    static void onDestroy(GtkWidget*, Impl* self) {
        self->window = nullptr;
        self->browser->forget();
        self->queue->close();
        if (self->loop) g_main_loop_quit(self->loop);
    }

    static void onActive(GObject*, GParamSpec*, Impl* self) {
        if (self->window && self->autofocus && gtk_window_is_active(GTK_WINDOW(self->window))) self->browser->Focus();
    }
};

WebView::WebView(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebView::~WebView() = default;

uintptr_t WebView::Window() const {
    return reinterpret_cast<uintptr_t>(impl_->window);
}

void WebView::Navigate(const std::string& url) {
    impl_->browser->Navigate(url);
}

void WebView::SetSize(int width, int height, Hint hint) {
    if (!impl_->window) return;
    auto* w = GTK_WINDOW(impl_->window);
    if (hint == Hint::Min) {
        GdkGeometry g{};
        g.min_width = width;
        g.min_height = height;
        gtk_window_set_geometry_hints(w, nullptr, &g, GDK_HINT_MIN_SIZE);
    } else {
        gtk_window_resize(w, width, height);
    }
}

void WebView::Run() {
    if (!impl_->window) return;
    impl_->loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(impl_->loop);
}

void WebView::Terminate() {
    if (impl_->loop) g_main_loop_quit(impl_->loop);
}

void WebView::Destroy() {
    // Destroyed outright: a close request would wait behind an open dialog.
    if (impl_->window) gtk_widget_destroy(impl_->window);
}

void WebView::Dispatch(std::function<void()> fn) {
    impl_->dispatch(std::move(fn));
}

void WebView::Eval(const std::string& js) {
    impl_->browser->Eval(js);
}

std::unique_ptr<WebView> NewWithOptions(const WebViewOptions& o) {
    if (!uiInit()) return nullptr;
    auto impl = std::make_shared<WebView::Impl>();
    WebView::Impl* self = impl.get();
    impl->autofocus = o.AutoFocus;

    impl->browser = std::make_unique<Browser>(o.DataPath, o.Debug);
    Browser& b = *impl->browser;
    b.perms.SetPermission(kPermissionClipboardRead, kPermissionAllow);
    if (!o.MediaOrigin.empty()) {
        b.perms.PermissionOrigin = o.MediaOrigin;
        b.perms.SetPermission(kPermissionMicrophone, kPermissionAllow);
        b.perms.SetPermission(kPermissionCamera, kPermissionAllow);
        // A screen take: the person picks the screen or window to share.
        b.perms.SetPermission(kPermissionScreen, kPermissionAsk);
    }
    b.MessageCallback = [self](const std::string& text) { self->message(text); };
    if (o.ProcessFailed) {
        b.ProcessFailedCallback = [self, cb = o.ProcessFailed](uint32_t kind) {
            // Reloaded on a later turn of the loop: the failed process is
            // only let go once this signal has been handled.
            cb(kind, [self] { self->dispatch([self] { self->browser->Reload(); }); });
        };
    }
    // Opening may wait a moment for the opener: never on the window's thread.
    b.OpenOutside = [self](const std::string& uri) {
        (void)self->aperturas.Go([uri](const Context&) {
            if (auto r = OpenURL(uri); !r) logError("ventana: no pude abrir %s: %v", uri, r.error());
        });
    };
    b.Init("window.external={invoke:s=>window.webkit.messageHandlers.external.postMessage(s)}");
    // Where the desktop cannot give a screen take the engine refuses it by
    // itself, without asking: every page of the origin knows why beforehand.
    if (!o.MediaOrigin.empty()) {
        if (auto faltan = faltaParaCapturar(); !faltan.empty()) b.Init(avisoPantalla(frasePantalla(faltan)));
    }

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    impl->window = win;
    auto* w = GTK_WINDOW(win);
    gtk_window_set_title(w, o.Window.Title.c_str());
    gtk_window_set_default_size(w, int(o.Window.Width), int(o.Window.Height));
    if (o.Window.Center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    if (!o.Window.Icon.empty() && fileExists(o.Window.Icon)) {
        gtk_window_set_icon_from_file(w, o.Window.Icon.c_str(), nullptr);
    }
    gtk_container_add(GTK_CONTAINER(win), b.widget());
    g_signal_connect(win, "destroy", G_CALLBACK(WebView::Impl::onDestroy), self);
    g_signal_connect(win, "notify::is-active", G_CALLBACK(WebView::Impl::onActive), self);
    gtk_widget_show_all(win);
    b.Focus();
    return std::make_unique<WebView>(std::move(impl));
}

}  // namespace studio
