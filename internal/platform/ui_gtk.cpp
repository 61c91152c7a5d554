// The GTK dialogs of the platform layer, the window calls handed over by
// SetUIHooks, the screen, and the file manager's D-Bus call.
#include "platform/ui_gtk.h"

#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "platform/desktop.h"

// Last: Xlib's macros (Bool, None, Status) would trip the headers above.
#include <gdk/gdkx.h>

namespace studio {

namespace {

// An unknown or empty name gives the information icon.
GtkMessageType messageType(const std::string& icon) {
    if (icon == "error") return GTK_MESSAGE_ERROR;
    if (icon == "warning") return GTK_MESSAGE_WARNING;
    return GTK_MESSAGE_INFO;
}

// Builds the dialog without showing it: gtkMessage runs it in a nested loop, the messageBox hook
// shows it and returns to the main loop. The text is passed through "%s" so that a percent sign in
// it is not read as a format.
GtkWidget* newMessage(GtkWindow* owner, const std::string& title, const std::string& text, const std::string& icon) {
    GtkWidget* d = gtk_message_dialog_new(owner, owner ? GTK_DIALOG_DESTROY_WITH_PARENT : GtkDialogFlags(0),
                                          messageType(icon), GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), title.c_str());
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    if (!owner) gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER);
    return d;
}

// One answer from the window's thread to a waiting caller. A dispatched
// function that is dropped (the window has closed) still gives an answer:
// the fallback of its Dropped guard.
template <class T>
struct Answer {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<T> value;

    // The first answer stays and later ones are ignored. PickFolder depends on this: its response
    // handler gives the choice and then destroys the dialog, whose destroy handler gives an empty
    // choice that must not replace it.
    void give(T v) {
        std::lock_guard lk(mu);
        if (!value) value = std::move(v);
        cv.notify_all();
    }
    // The predicate covers an answer given before the wait began as well as spurious wake-ups.
    // Empty when the limit passes first.
    std::optional<T> waitFor(std::chrono::seconds limit) {
        std::unique_lock lk(mu);
        cv.wait_for(lk, limit, [&] { return value.has_value(); });
        return value;
    }
};

template <class T>
struct Dropped {
    std::shared_ptr<Answer<T>> answer;
    T fallback;
    // Set as the first act of the dispatched function. From then on the dialog's signal handlers
    // owe the answer, and the destructor must not give the fallback.
    bool started = false;
    Dropped(std::shared_ptr<Answer<T>> a, T f) : answer(std::move(a)), fallback(std::move(f)) {}
    // Not copyable, because each copy's destructor could give the fallback. The dispatched
    // functions hold it through a shared_ptr instead, so it fires once, when the last copy of the
    // function is gone.
    Dropped(const Dropped&) = delete;
    Dropped& operator=(const Dropped&) = delete;
    ~Dropped() {
        if (!started) answer->give(std::move(fallback));
    }
};

// The raise of the window for a second start; the server's time keeps the
// window manager from taking it for a window that steals the focus.
void present(GtkWindow* w) {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
    // A window that is not realized yet has no GdkWindow, and the server time can be asked only of
    // an X11 one; other cases take the plain call.
    if (gw && GDK_IS_X11_WINDOW(gw)) {
        gtk_window_present_with_time(w, gdk_x11_get_server_time(gw));
    } else {
        gtk_window_present(w);
    }
}

// The signal comes on losing the focus too, hence the test. SetUIHooks connects it, so that a
// request for attention ends once the person turns to the window.
void clearUrgencyWhenActive(GObject* obj, GParamSpec*, gpointer) {
    auto* w = GTK_WINDOW(obj);
    if (gtk_window_is_active(w)) gtk_window_set_urgency_hint(w, FALSE);
}

// 1 while a PickFolder call is under way, 0 otherwise; it admits one chooser at a time for the
// whole process.
std::atomic<int> g_picking{0};

GtkWidget* newChooser(GtkWindow* owner, const std::string& title, const std::string& start) {
    GtkWidget* d = gtk_file_chooser_dialog_new(title.c_str(), owner, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancelar",
                                               GTK_RESPONSE_CANCEL, "_Elegir", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    // Enter chooses the folder being shown.
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    // If the owner goes, the chooser is destroyed without a response; PickFolder's destroy handler
    // covers that case.
    if (owner) gtk_window_set_destroy_with_parent(GTK_WINDOW(d), TRUE);
    if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), start.c_str());
    return d;
}

// Reads the selection from the living dialog, so it must be called before the dialog is destroyed.
// Accepting something that has no local file name counts as no choice.
std::pair<std::string, bool> chosen(GtkWidget* d, int response) {
    if (response != GTK_RESPONSE_ACCEPT) return {"", false};
    char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
    if (!f) return {"", false};
    std::string path = f;
    g_free(f);
    return {path, true};
}

// The session bus's address, without starting one: the variable, else the
// socket in the runtime folder.
std::string sessionBus() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt) {
        std::string sock = std::string(rt) + "/bus";
        if (g_file_test(sock.c_str(), G_FILE_TEST_EXISTS)) return "unix:path=" + sock;
    }
    return "";
}

// Asks the desktop's file manager to show the item selected in its folder. It blocks the calling
// thread, up to 5000 ms for the method call itself; ShowInFolder turns any error into its
// fallback.
Result<void> showItems(const std::string& path) {
    std::string addr = sessionBus();
    if (addr.empty()) return fail(Errorf("sin bus de sesión"));
    GError* err = nullptr;
    // A connection made from an address is private to this call, so it can be closed below without
    // disturbing GTK's own. The message-bus flag makes it register with the bus, which has to
    // happen before other calls.
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(addr.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &err);
    if (!bus) {
        std::string m = err->message;
        g_error_free(err);
        return fail(Errorf("%s", m));
    }
    // Null for a path that is not absolute; an empty string is then sent, and g_free accepts the
    // null.
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri ? uri : "");
    g_free(uri);
    // "(ass)" is a list of strings (the URIs) followed by one string (the startup id, left empty).
    // g_variant_new consumes the builder and the call consumes the resulting variant, so neither
    // is freed here.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    // Released before the reply is looked at, so that both outcomes leave nothing open.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) {
        std::string m = err->message;
        g_error_free(err);
        return fail(Errorf("%s", m));
    }
    g_variant_unref(reply);
    return {};
}

}  // namespace

bool onMainThread() {
    // On Linux the first thread's id equals the process id.
    return ::syscall(SYS_gettid) == ::getpid();
}

// Success is remembered, failure is not, so a later call tries again. The first success has to
// come from the main thread; after it, calls from other threads get true as well.
bool uiInit() {
    static std::atomic<bool> ok{false};
    if (ok.load()) return true;
    if (!onMainThread() || !hasDisplay()) return false;
    ok.store(gtk_init_check(nullptr, nullptr));
    return ok.load();
}

void gtkMessage(uintptr_t owner, const std::string& title, const std::string& text, const std::string& icon) {
    GtkWidget* d = newMessage(reinterpret_cast<GtkWindow*>(owner), title, text, icon);
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
}

// Without a window only the handle and dispatch are filled in. The hooks keep the bare pointer and
// hold no reference, so the window has to outlive their use.
void SetUIHooks(uintptr_t window, std::function<void(std::function<void()>)> dispatch) {
    auto* w = reinterpret_cast<GtkWindow*>(window);
    UIHooks h;
    h.window = window;
    h.dispatch = dispatch;
    if (w) {
        h.urgency = [w](bool on) { gtk_window_set_urgency_hint(w, on); };
        h.isForeground = [w] { return bool(gtk_window_is_active(w)); };
        h.present = [w] { present(w); };
        h.messageBox = [window, dispatch](const std::string& title, const std::string& text, const std::string& icon) {
            // Waiting on the main thread would block the loop that has to run the dialog, so there
            // it runs nested, as it does when there is no dispatch.
            if (onMainThread() || !dispatch) {
                gtkMessage(window, title, text, icon);
                return;
            }
            auto answer = std::make_shared<Answer<bool>>();
            auto guard = std::make_shared<Dropped<bool>>(answer, false);
            dispatch([guard, window, title, text, icon] {
                guard->started = true;
                GtkWidget* d = newMessage(reinterpret_cast<GtkWindow*>(window), title, text, icon);
                // A heap copy of the shared_ptr serves as the signal's user data and keeps the
                // answer alive while the dialog is open; the connection's destroy notifier deletes
                // it.
                auto* held = new std::shared_ptr<Answer<bool>>(guard->answer);
                // Any response just destroys the dialog. The answer is given from "destroy", so
                // the button, Escape and the closing of the parent window all release the waiting
                // caller the same way.
                g_signal_connect(d, "response",
                                 G_CALLBACK(+[](GtkDialog* d, int, gpointer) { gtk_widget_destroy(GTK_WIDGET(d)); }),
                                 nullptr);
                g_signal_connect_data(
                    d, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer a) {
                        (*static_cast<std::shared_ptr<Answer<bool>>*>(a))->give(true);
                    }),
                    held, [](gpointer a, GClosure*) { delete static_cast<std::shared_ptr<Answer<bool>>*>(a); },
                    GConnectFlags(0));
                gtk_widget_show_all(d);
            });
            // A year, in effect until the dialog is closed. The value is not used; only the
            // waiting matters.
            answer->waitFor(std::chrono::hours(24 * 365));
        };
        if (dispatch) {
            // Connected through dispatch because GTK objects may be touched only on the window's
            // own thread.
            dispatch([w] { g_signal_connect(w, "notify::is-active", G_CALLBACK(clearUrgencyWhenActive), nullptr); });
        }
    }
    SetUIHooks(std::move(h));
}

// The work area, without the desktop's panels, of the primary monitor or else of the first one, as
// some desktops name no primary. {0, 0} means that there is no usable display.
std::pair<int, int> ScreenSize() {
    if (!uiInit()) return {0, 0};
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return {0, 0};
    GdkRectangle area{};
    gdk_monitor_get_workarea(m, &area);
    return {area.width, area.height};
}

double DPIScale() {
    if (!uiInit()) return 1;
    int dpi = 0;
    g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &dpi, nullptr);
    // In 1024ths of a dot per inch; -1 when the desktop sets none.
    if (dpi <= 0) return 1;
    // At 120 dots per inch the setting is 122880: 122880 / 1024 / 96 = 1.25.
    return double(dpi) / 1024.0 / 96.0;
}

// Follows the same two routes as PickFolder: over the registered window, or alone on the main
// thread. The second may initialize GTK as a side effect.
bool CanPickFolder() {
    UIHooks h = currentUIHooks();
    if (h.window && h.dispatch) return true;
    return onMainThread() && uiInit();
}

// With a window registered the caller sleeps until the dispatched dialog answers, so this must be
// called from a thread other than the one running GTK, whose loop has to stay free.
std::pair<std::string, bool> PickFolder(const std::string& title, const std::string& start) {
    int free = 0;
    // A call made while another is choosing returns at once, as if cancelled.
    if (!g_picking.compare_exchange_strong(free, 1)) return {"", false};
    // Frees the flag on each return below. It is declared after the exchange so that a refused
    // call does not clear the flag of the call that holds it.
    struct Release {
        ~Release() { g_picking.store(0); }
    } release;

    UIHooks h = currentUIHooks();
    if (!h.window || !h.dispatch) {
        // No window to show it over: only the main thread can show one alone.
        if (!onMainThread() || !uiInit()) return {"", false};
        GtkWidget* d = newChooser(nullptr, title, start);
        auto got = chosen(d, gtk_dialog_run(GTK_DIALOG(d)));
        gtk_widget_destroy(d);
        return got;
    }
    using Choice = std::pair<std::string, bool>;
    auto answer = std::make_shared<Answer<Choice>>();
    auto guard = std::make_shared<Dropped<Choice>>(answer, Choice{"", false});
    h.dispatch([guard, window = h.window, title, start] {
        guard->started = true;
        GtkWidget* d = newChooser(reinterpret_cast<GtkWindow*>(window), title, start);
        auto* held = new std::shared_ptr<Answer<Choice>>(guard->answer);
        g_signal_connect_data(
            d, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer a) {
                (*static_cast<std::shared_ptr<Answer<Choice>>*>(a))->give(chosen(GTK_WIDGET(d), response));
                gtk_widget_destroy(GTK_WIDGET(d));
            }),
            held, [](gpointer a, GClosure*) { delete static_cast<std::shared_ptr<Answer<Choice>>*>(a); },
            GConnectFlags(0));
        // Closed with the window, unanswered.
        auto* onClose = new std::shared_ptr<Answer<Choice>>(guard->answer);
        // This connection has a holder of its own: each connection deletes its data when it goes,
        // and a shared one would be deleted twice.
        g_signal_connect_data(
            d, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer a) {
                (*static_cast<std::shared_ptr<Answer<Choice>>*>(a))->give(Choice{"", false});
            }),
            onClose, [](gpointer a, GClosure*) { delete static_cast<std::shared_ptr<Answer<Choice>>*>(a); },
            GConnectFlags(0));
        gtk_widget_show_all(d);
    });
    // A chooser that answers after this gives its answer to no one.
    return answer->waitFor(std::chrono::minutes(15)).value_or(Choice{"", false});
}

// When the D-Bus route fails, the parent folder is opened without selecting the item: for
// /home/a/x.mp4 that is /home/a. The result is then whatever that opening gives.
Result<void> ShowInFolder(const std::string& path) {
    auto shown = showItems(path);
    if (shown) return {};
    logWarning("mostrar en carpeta: sin gestor de archivos por D-Bus (%v); abro la carpeta", shown.error());
    return shellOpen(pathDir(path));
}

}  // namespace studio
