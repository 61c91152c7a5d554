// The real window under a private X server, in this test program: the served
// page, the page's calls, the crash policy at work, the navigation rule, the
// urgency hint, dialogs and the folder chooser.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/ventana.h"
#include "base/filepath.h"
#include "base/files.h"
#include "base/log.h"
#include "base/strings.h"
#include "core/avisos_barra.h"
#include "platform/desktop.h"
#include "platform/ui_gtk.h"
#include "support/fake_server.h"
#include "support/fakes.h"
#include "support/procs.h"
#include "support/sandbox.h"
#include "support/xvfb.h"
#include "webview/webview.h"

using namespace studio;
using namespace studio::testing;

namespace {

// A page server for the window: "/" is the page, every request is recorded.
struct PageServer {
    FakeServer fake;
    explicit PageServer(const std::string& page) {
        fake.script("GET", "/", FakeResponse{200, page, "text/html; charset=utf-8"});
        fake.script("*", "/*", FakeResponse::text(200, ""));
    }
    std::string address() const { return fake.url() + "/#t=abc123"; }
    int count(const std::string& path, const std::string& query = "") const {
        int n = 0;
        for (const auto& r : fake.requests()) {
            if (r.path == path && (query.empty() || r.query == query)) n++;
        }
        return n;
    }
    std::string seen() const {
        std::string out;
        for (const auto& r : fake.requests()) out += r.method + " " + r.path + "?" + r.query + "\n";
        return out;
    }
    bool waitFor(const std::string& path, const std::string& query = "", int atLeast = 1) const {
        return waitUntil([&] { return count(path, query) >= atLeast; }, 30);
    }
};

// Runs the window on the address on this (the main) thread, and check on a
// thread of its own once the window is there; then closes the window as
// SIGTERM does in the program.
void withWindow(const std::string& address, const std::string& dataDir,
                const std::function<void(const std::string&)>& check) {
    Xvfb& x = sharedXvfb();
    // The dialogs' settings stay in memory: there is no desktop session here.
    ScopedEnv settings("GSETTINGS_BACKEND", "memory");
    ASSERT_TRUE(x.ok());
    std::atomic<bool> over{false};
    std::thread checker([&] {
        std::string w = x.waitWindow("^Tolvane$");
        EXPECT_FALSE(w.empty()) << "no window";
        if (!w.empty() && !over.load()) check(w);
        // As in the program, SIGTERM closes the window.
        while (!over.load()) {
            ::kill(::getpid(), SIGTERM);
            waitUntil([&] { return over.load(); }, 5);
        }
    });
    bool shown = runWindow(address, dataDir);
    over.store(true);
    checker.join();
    EXPECT_TRUE(shown);
    SetUIHooks(UIHooks{});
}

// Presses a key in a dialog until it has done what it should: a key sent
// while the dialog is still being set up is lost.
bool pressUntil(const std::string& dialog, const std::string& key, const std::function<bool()>& done) {
    Xvfb& x = sharedXvfb();
    for (int i = 0; i < 15 && !done(); i++) {
        x.run("xdotool", {"windowfocus", "--sync", dialog});
        if (!waitUntil([&] { return x.focused() == dialog; }, 2)) continue;
        x.run("xdotool", {"key", key});
        waitUntil(done, 2);
    }
    return done();
}

std::vector<pid_t> webProcesses() {
    std::vector<pid_t> out;
    for (pid_t p : childrenOf(::getpid())) {
        auto comm = readFile("/proc/" + std::to_string(p) + "/comm");
        if (comm && hasPrefix(*comm, "WebKitWebProces")) out.push_back(p);
    }
    return out;
}

}  // namespace

TEST(Window, ShowsTheServedPageAtItsSizeAndAnswersThePage) {
    Sandbox sb;
    std::string logPath = sb.sub("brenk.log");
    ASSERT_TRUE(logToFile(logPath, false));
    PageServer page(R"(<!doctype html><html><head><title>Página de prueba</title></head>
<body style="margin:0;background:#c00020;color:#fff;font:bold 64px sans-serif">
<p style="margin:40px">Tolvane, página servida</p>
<script>
fetch('/visto?invoke=' + typeof window.external.invoke);
window._rpc = {7: {resolve: v => fetch('/resuelto?v=' + JSON.stringify(v))}};
window.external.invoke(JSON.stringify({id: 7, method: 'cualquiera', params: []}));
window.external.invoke('no es json');
</script></body></html>)");

    withWindow(page.address(), sb.sub("datos"), [&](const std::string& w) {
        Xvfb& x = sharedXvfb();
        EXPECT_EQ(trimSpace(x.xprop(w, "WM_NAME")), "WM_NAME(STRING) = \"Tolvane\"");
        EXPECT_EQ(x.size(w), (std::pair<int, int>{1440, 920}));
        EXPECT_TRUE(contains(x.xprop(w, "WM_NORMAL_HINTS"), "program specified minimum size: 1040 by 660"));

        EXPECT_TRUE(page.waitFor("/visto", "invoke=function"));
        EXPECT_TRUE(page.waitFor("/resuelto", "v=null"));
        EXPECT_TRUE(waitUntil([&] { return contains(readFile(logPath).value_or(""), "invalid RPC message: "); }, 30))
            << readFile(logPath).value_or("");

        // The page's own colour fills the window: the view shows the page,
        // not an empty one. The window is centred on the 1920 × 1080 screen.
        std::string px;
        waitUntil(
            [&] {
                px = x.pixels();
                Rgb c = pixelAt(px, x.width(), 960, 800);
                return c.r > 150 && c.g < 60 && c.b < 80;
            },
            30);
        Rgb mid = pixelAt(px, x.width(), 960, 800);
        EXPECT_GT(mid.r, 150);
        EXPECT_LT(mid.g, 60);
        EXPECT_TRUE(x.screenshot(screenshotDir() + "/ventana-pagina-servida.png"));
    });
    EXPECT_EQ(page.count("/"), 1);
    // The browser keeps its data under the data folder.
    EXPECT_TRUE(dirExists(sb.sub("datos") + "/webview2"));
    logClose();
}

TEST(Window, AKilledPageProcessReloadsThePage) {
    Sandbox sb;
    PageServer page("<!doctype html><body>página<script>fetch('/cargada')</script></body>");
    withWindow(page.address(), sb.sub("datos"), [&](const std::string&) {
        ASSERT_TRUE(page.waitFor("/cargada"));
        std::vector<pid_t> web;
        ASSERT_TRUE(waitUntil([&] { return !(web = webProcesses()).empty(); }, 30));
        for (pid_t p : web) ::kill(p, SIGKILL);
        EXPECT_TRUE(page.waitFor("/", "", 2)) << "the page was not loaded again: " << page.seen();
        EXPECT_TRUE(page.waitFor("/cargada", "", 2)) << page.seen();
    });
}

TEST(Window, KeepsToItsOwnOriginAndSendsOtherAddressesToTheBrowser) {
    Sandbox sb;
    std::string abiertos = sb.sub("abiertos.txt");
    sb.setEnv("TOLVANE_FAKE_ABRIR", abiertos);
    fakesOnPath(sb, {"xdg-open"});
    FakeServer fuera;
    fuera.script("*", "/*", FakeResponse{200, "<body>fuera</body>", "text/html"});

    // The page takes its next step from the server, one at a time.
    std::mutex mu;
    std::deque<std::string> pasos;
    PageServer page(R"(<!doctype html><body>propia<script>
setInterval(async () => {
  const paso = await (await fetch('/siguiente')).text();
  if (paso.startsWith('ir:')) location.href = paso.slice(3);
  if (paso.startsWith('enlace:')) {
    document.body.innerHTML = '<a id="e" target="_blank" style="display:block;position:fixed;inset:0;background:#2050c0">enlace</a>';
    document.getElementById('e').href = paso.slice(7);
    fetch('/enlace-puesto');
  }
}, 150);
</script></body>)");
    page.fake.handle("GET", "/siguiente", [&](const FakeRequest&) {
        std::lock_guard lk(mu);
        std::string p;
        if (!pasos.empty()) {
            p = pasos.front();
            pasos.pop_front();
        }
        return FakeResponse::text(200, p);
    });
    auto opened = [&](const std::string& uri) {
        return waitUntil([&] { return contains(readFile(abiertos).value_or(""), uri + "\n"); }, 30);
    };
    auto step = [&](const std::string& p) {
        std::lock_guard lk(mu);
        pasos.push_back(p);
    };

    withWindow(page.address(), sb.sub("datos"), [&](const std::string&) {
        ASSERT_TRUE(page.waitFor("/siguiente"));
        // A port nobody listens on any more.
        std::string cerrado = [] {
            FakeServer gone;
            return gone.url();
        }();
        struct Case {
            std::string step, opens;
        };
        std::vector<Case> cases = {
            {"ir:" + fuera.url() + "/pagina", fuera.url() + "/pagina"},        // a site that answers
            {"ir:" + cerrado + "/cerrado", cerrado + "/cerrado"},              // one that does not
            {"enlace:" + fuera.url() + "/ventana", fuera.url() + "/ventana"},  // a link to a new window
        };
        for (const auto& c : cases) {
            step(c.step);
            if (hasPrefix(c.step, "enlace:")) {
                // The person clicks it.
                ASSERT_TRUE(page.waitFor("/enlace-puesto"));
                sharedXvfb().run("xdotool", {"mousemove", "--sync", "960", "540", "click", "1"});
            }
            EXPECT_TRUE(opened(c.opens)) << c.step << "\n" << readFile(abiertos).value_or("");
            // Still the window's own page: it goes on asking for its next step.
            int asked = page.count("/siguiente");
            EXPECT_TRUE(page.waitFor("/siguiente", "", asked + 2)) << c.step;
        }
        EXPECT_EQ(page.count("/"), 1);
        // An address of the program's own stays in the window.
        step("ir:/otra");
        EXPECT_TRUE(page.waitFor("/otra"));
    });
    EXPECT_FALSE(contains(readFile(abiertos).value_or(""), "/otra"));
}

TEST(Window, SavesThePageOwnDownloadsInTheDownloadFolderUnderAFreeName) {
    Sandbox sb;
    std::string abiertos = sb.sub("abiertos.txt");
    sb.setEnv("TOLVANE_FAKE_ABRIR", abiertos);
    fakesOnPath(sb, {"xdg-open"});
    // The download folder as the desktop names it, with a package of that name already there.
    std::string config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(mkdirAll(config, 0755));
    ASSERT_TRUE(writeFile(pathJoin(config, "user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/Bajadas\"\n"));
    std::string bajadas = pathJoin(sb.home(), "Bajadas");
    ASSERT_TRUE(mkdirAll(bajadas, 0755));
    ASSERT_TRUE(writeFile(pathJoin(bajadas, "memphis.brenkestilo"), "antes"));
    PageServer page(R"(<!doctype html><body>propia<script>
const a = document.createElement('a');
a.href = URL.createObjectURL(new Blob(['PK paquete'], { type: 'application/zip' }));
a.download = 'memphis.brenkestilo';
document.body.appendChild(a);
a.click();
fetch('/bajado');
</script></body>)");
    std::string nuevo = pathJoin(bajadas, "memphis (2).brenkestilo");
    withWindow(page.address(), sb.sub("datos"), [&](const std::string&) {
        ASSERT_TRUE(page.waitFor("/bajado"));
        EXPECT_TRUE(waitUntil([&] { return readFile(nuevo).value_or("") == "PK paquete"; }, 30)) << nuevo;
    });
    EXPECT_EQ(readFile(pathJoin(bajadas, "memphis.brenkestilo")).value_or(""), "antes");
    EXPECT_FALSE(contains(readFile(abiertos).value_or(""), "blob:"));
}

TEST(Window, ANewNoticeAsksForAttentionUntilResolved) {
    Sandbox sb;
    PageServer page("<!doctype html><body>avisos</body>");
    withWindow(page.address(), sb.sub("datos"), [&](const std::string& w) {
        Xvfb& x = sharedXvfb();
        auto urgent = [&] { return contains(x.xprop(w, "WM_HINTS"), "urgency hint bit is set"); };
        OtherWindow other(x);
        ASSERT_FALSE(other.id.empty());

        AvisosBarra avisos;
        avisos.revisar(nullptr, destacarBarra);  // the first check only records
        EXPECT_FALSE(urgent());
        avisos.pedidos["p1"] = "necesita_respuesta";
        avisos.revisar(nullptr, destacarBarra);
        EXPECT_TRUE(waitUntil(urgent, 30)) << x.xprop(w, "WM_HINTS");
        avisos.pedidos.clear();
        avisos.revisar(nullptr, destacarBarra);
        EXPECT_TRUE(waitUntil([&] { return !urgent(); }, 30)) << x.xprop(w, "WM_HINTS");

        // Looking at the window clears it too.
        avisos.pedidos["p2"] = "error";
        avisos.revisar(nullptr, destacarBarra);
        EXPECT_TRUE(waitUntil(urgent, 30));
        x.run("xdotool", {"windowfocus", "--sync", w});
        EXPECT_TRUE(waitUntil([&] { return !urgent(); }, 30)) << x.xprop(w, "WM_HINTS");

        // While the person looks at the window a new notice asks for nothing.
        avisos.pedidos["p3"] = "error";
        avisos.revisar(nullptr, destacarBarra);
        bool settled = false;
        currentUIHooks().dispatch([&] { settled = true; });
        waitUntil([&] { return settled; }, 30);
        EXPECT_FALSE(urgent());
    });
}

TEST(Window, MessagesFromAnyThreadWaitForThePerson) {
    Sandbox sb;
    PageServer page("<!doctype html><body>mensajes</body>");
    withWindow(page.address(), sb.sub("datos"), [&](const std::string&) {
        Xvfb& x = sharedXvfb();
        auto closed = std::make_shared<std::atomic<bool>>(false);
        std::thread([closed] {
            MessageBox("Mensaje de prueba", "La interfaz de Tolvane se cerró de forma inesperada.", "warning");
            *closed = true;
        }).detach();
        std::string d = x.waitWindow("^Mensaje de prueba$");
        ASSERT_FALSE(d.empty());
        EXPECT_FALSE(closed->load());
        EXPECT_TRUE(x.screenshot(screenshotDir() + "/ventana-mensaje.png"));
        EXPECT_TRUE(pressUntil(d, "Return", [&] { return closed->load(); }));
    });
}

TEST(Window, OneFolderChooserAtATime) {
    Sandbox sb;
    std::string start = sb.sub("carpetas/inicio");
    ASSERT_TRUE(mkdirAll(start, 0755));
    PageServer page("<!doctype html><body>carpetas</body>");
    // Each chooser waits on a thread of its own, left to end by itself.
    struct Pick {
        std::atomic<bool> done{false};
        std::pair<std::string, bool> got{"x", true};
    };
    auto pick = [&] {
        auto p = std::make_shared<Pick>();
        std::thread([p, start] {
            p->got = PickFolder("Elige una carpeta", start);
            p->done = true;
        }).detach();
        return p;
    };
    std::shared_ptr<Pick> second;
    withWindow(page.address(), sb.sub("datos"), [&](const std::string&) {
        Xvfb& x = sharedXvfb();
        auto first = pick();
        std::string d = x.waitWindow("^Elige una carpeta$");
        ASSERT_FALSE(d.empty());

        // A second one while the first is open gives up at once.
        EXPECT_EQ(PickFolder("Otra", start), (std::pair<std::string, bool>{"", false}));
        EXPECT_FALSE(first->done.load());
        EXPECT_TRUE(x.screenshot(screenshotDir() + "/ventana-carpeta.png"));

        // The person clicks "Elegir", at the foot of the dialog on the right
        // (measured each time: the dialog may still be taking its place).
        for (int i = 0; i < 15 && !first->done.load(); i++) {
            auto [dx, dy] = x.position(d);
            auto [dw, dh] = x.size(d);
            x.run("xdotool",
                  {"mousemove", "--sync", std::to_string(dx + dw - 55), std::to_string(dy + dh - 20), "click", "1"});
            waitUntil([&] { return first->done.load(); }, 2);
        }
        ASSERT_TRUE(first->done.load());
        EXPECT_EQ(first->got, (std::pair<std::string, bool>{start, true}));

        // Once it closed, a new one shows again; this one is still open when
        // the window closes.
        second = pick();
        EXPECT_FALSE(x.waitWindow("^Elige una carpeta$").empty());
    });
    // Closed with the window, it chose nothing.
    ASSERT_TRUE(second);
    EXPECT_TRUE(waitUntil([&] { return second->done.load(); }, 30));
    EXPECT_EQ(second->got, (std::pair<std::string, bool>{"", false}));
}

// A screen take asked by the own page in a session without the desktop's
// portal and PipeWire (this X server has neither): refused, and the page is
// told which pieces are missing, in the sentence it shows the person.
TEST(Window, AScreenTakeWithoutThePortalNamesWhatIsMissing) {
    Sandbox sb;
    std::string run = sb.sub("run");
    ASSERT_TRUE(mkdirAll(run, 0700));
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnv runtime("XDG_RUNTIME_DIR", run);
    ScopedEnv pipewire("PIPEWIRE_REMOTE", std::nullopt);
    PageServer page(R"(<!doctype html><html><head><title>Pantalla</title></head>
<body style="margin:0"><button id="b" style="width:100vw;height:100vh;font:bold 40px sans-serif">Grabar</button>
<script>
b.onclick = () => navigator.mediaDevices.getDisplayMedia({video: true}).then(
  () => fetch('/grabando'), (e) => fetch('/rechazo?n=' + e.name + '&f=' + encodeURIComponent(window.__brenkPantalla || '')));
fetch('/lista');
</script></body></html>)");
    withWindow(page.address(), sb.sub("datos"), [&](const std::string& w) {
        Xvfb& x = sharedXvfb();
        ASSERT_TRUE(page.waitFor("/lista"));
        auto answered = [&] { return page.count("/rechazo") + page.count("/grabando") > 0; };
        // A take needs the person's click; one sent before the page listens is lost.
        for (int i = 0; i < 15 && !answered(); i++) {
            auto [wx, wy] = x.position(w);
            auto [ww, wh] = x.size(w);
            x.run("xdotool",
                  {"mousemove", "--sync", std::to_string(wx + ww / 2), std::to_string(wy + wh / 2), "click", "1"});
            waitUntil(answered, 3);
        }
        EXPECT_TRUE(page.waitFor("/rechazo")) << page.seen();
        std::string seen = page.seen();
        EXPECT_EQ(page.count("/grabando"), 0);
        EXPECT_TRUE(contains(seen, "xdg-desktop-portal")) << seen;
        EXPECT_TRUE(contains(seen, "PipeWire")) << seen;
    });
}

TEST(Window, DispatchRunsInOrderOnTheWindowThreadAndNothingAfterTheEnd) {
    Sandbox sb;
    ASSERT_TRUE(sharedXvfb().ok());
    WebViewOptions o;
    o.DataPath = sb.sub("datos/webview2");
    o.Window.Title = "Despacho";
    o.Window.Width = 400;
    o.Window.Height = 300;
    auto w = NewWithOptions(o);
    ASSERT_TRUE(w);
    WebView* view = w.get();
    std::mutex mu;
    std::vector<std::string> ran;
    auto note = [&](const std::string& s) {
        std::lock_guard lk(mu);
        ran.push_back(s + (onMainThread() ? "" : " (otro hilo)"));
    };
    // Three threads post before the loop turns; the first posts once more
    // from inside its function; the last closes the window.
    std::thread a([&] {
        view->Dispatch([&, view] {
            note("a");
            view->Dispatch([&, view] {
                note("a2");
                view->Destroy();
            });
        });
    });
    a.join();
    std::thread b([&] { view->Dispatch([&] { note("b"); }); });
    b.join();
    std::thread c([&] { view->Dispatch([&] { note("c"); }); });
    c.join();
    w->Run();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "a2"}));
    // Once the window has closed, what is posted is dropped, never run.
    bool late = false;
    w->Dispatch([&] { late = true; });
    w->Destroy();
    EXPECT_FALSE(late);
}
