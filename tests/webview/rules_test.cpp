// The window's rules that need no window: the crash policy, the size rule,
// the origin, the permission table and the answers to the page's calls.
#include <gtest/gtest.h>

#include "app/ventana.h"
#include "base/strings.h"
#include "webview/captura.h"
#include "webview/policy.h"
#include "webview/rpc.h"
#include "webview/webview.h"

using namespace studio;

// One record takes all the rows in order, so each answer depends on the rows before it and a row
// can't be moved or dropped alone. Only granted reloads use up the allowance. At 125 s the reload
// of second 0 is over 120 s old and those of 10 and 20 remain; had the refusal at 30 been recorded
// too, there would be three and this row would give up. The reload at 125 makes it three again,
// and at 126 the one of second 10 is only 116 s old.
TEST(Caidas, ReloadsThreeTimesWithinTwoMinutesThenGivesUp) {
    Caidas c;
    Time t0 = Time::fromUnix(1'800'000'000);
    struct Case {
        // A plain number and not an enum, so that a kind the policy doesn't know, such as 7, can
        // be passed in; it is ignored.
        uint32_t kind;
        double at;
        int want;
    };
    // Three render failures 10 s apart reload; a fourth 30 s after the first
    // gives up; at 125 s the first reload has left the span: reload again.
    Case cases[] = {
        {kRenderProcessExited, 0, kDecisionReload},
        {kRenderProcessExited, 10, kDecisionReload},
        {kFrameRenderProcessExited, 20, kDecisionReload},
        {kRenderProcessExited, 30, kDecisionGiveUp},
        {kRenderProcessUnresponsive, 31, kDecisionIgnore},
        {kBrowserProcessExited, 32, kDecisionGiveUp},
        {7, 33, kDecisionIgnore},
        {kRenderProcessExited, 125, kDecisionReload},
        {kRenderProcessExited, 126, kDecisionGiveUp},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(c.Decide(k.kind, t0.add(k.at)), k.want) << "kind " << k.kind << " at " << k.at;
    }
}

TEST(Caidas, TheBrowserProcessGivesUpEvenWithoutReloads) {
    Caidas c;
    EXPECT_EQ(c.Decide(kBrowserProcessExited, Time::now()), kDecisionGiveUp);
    // The record was not touched: three reloads are still there to be had.
    Time t = Time::now();
    // All three fall on the same instant, so failures with no time between them are still counted
    // one by one.
    for (int i = 0; i < 3; i++) EXPECT_EQ(c.Decide(kRenderProcessExited, t), kDecisionReload);
    EXPECT_EQ(c.Decide(kRenderProcessExited, t), kDecisionGiveUp);
    // A moment before the recorded ones (a clock set back) counts as recent.
    EXPECT_EQ(c.Decide(kRenderProcessExited, t.add(-500)), kDecisionGiveUp);
}

TEST(Ventana, SizeRule) {
    struct Case {
        int sw, sh;
        double scale;
        WindowSize want;
    };
    // The size is 1440 by 920 times the scale, held to about 94 % of the screen's width and 90 %
    // of its height: 2560 by 1440 at 1.5 wants 2160 by 1380 and gets 2160 by 1296. The minimum,
    // 1040 by 660 times the scale, comes down to the window's own size where the screen is too
    // small for it, as at 1024 by 600. A height of 500 gives 480, more than its 90 %. If either
    // measure is 0, both are replaced, with the result of a 1366 by 768 screen.
    Case cases[] = {
        {1920, 1080, 1, {1440, 920, 1040, 660}},    {1366, 768, 1, {1284, 691, 1040, 660}},
        {2560, 1440, 1.5, {2160, 1296, 1560, 990}}, {1920, 1080, 1.25, {1800, 972, 1300, 825}},
        {1024, 600, 1.25, {962, 540, 962, 540}},    {800, 500, 1, {752, 480, 752, 480}},
        {0, 0, 1, {1284, 691, 1040, 660}},          {1920, 0, 1, {1284, 691, 1040, 660}},
    };
    for (const auto& c : cases) {
        WindowSize s = sizeRule(c.sw, c.sh, c.scale);
        EXPECT_EQ((std::vector<int>{s.width, s.height, s.minWidth, s.minHeight}),
                  (std::vector<int>{c.want.width, c.want.height, c.want.minWidth, c.want.minHeight}))
            << c.sw << "x" << c.sh << " at " << c.scale;
    }
    EXPECT_EQ(clamp(5, 10, 3), 10);  // low wins over a high below it
    EXPECT_EQ(clamp(50, 10, 30), 30);
}

TEST(Ventana, MediaOrigin) {
    struct Case {
        const char* address;
        const char* want;
    };
    // Scheme, host and port stay; user, path, query and fragment go, and the result ends in a
    // slash even when the address had none. A port that isn't a number, a space or control
    // character in the host, or an address without a host or scheme gives the empty string.
    Case cases[] = {
        {"http://127.0.0.1:47831/#t=abc", "http://127.0.0.1:47831/"},
        {"http://127.0.0.1:47831", "http://127.0.0.1:47831/"},
        {"https://user@ejemplo.org/a/b?c=d", "https://ejemplo.org/"},
        {"http://[::1]:8080/x", "http://[::1]:8080/"},
        {"http://127.0.0.1:abc/", ""},
        {"http://exa mple\x01.org/", ""},
        {"file:///home/x", ""},
        {"sin esquema", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mediaOrigin(c.address), c.want) << c.address;
}

TEST(Permissions, OnlyTheOwnOriginGetsWhatTheTableAllows) {
    Permissions p;
    // Set before the origin is known and still granted below: the origin counts when Decide is
    // called, not when the table is filled.
    p.SetPermission(kPermissionClipboardRead, kPermissionAllow);
    p.PermissionOrigin = "http://127.0.0.1:47831/";
    p.SetPermission(kPermissionMicrophone, kPermissionAllow);
    p.SetPermission(kPermissionCamera, kPermissionAllow);
    p.SetPermission(kPermissionScreen, kPermissionAsk);
    struct Case {
        uint32_t kind;
        const char* uri;
        uint32_t want;
    };
    // Ports 47832 and 4783 differ from the own one by a digit or lack its last, so comparing the
    // host alone, or part of the port, would let them through. Kinds never put in the table get
    // the default even on the own origin.
    Case cases[] = {
        {kPermissionCamera, "http://127.0.0.1:47831/#t=x", kPermissionAllow},
        {kPermissionMicrophone, "http://127.0.0.1:47831/", kPermissionAllow},
        {kPermissionClipboardRead, "http://127.0.0.1:47831/a", kPermissionAllow},
        {kPermissionCamera, "http://127.0.0.1:47832/", kPermissionDefault},  // another loopback port
        {kPermissionCamera, "http://127.0.0.1:4783/", kPermissionDefault},
        {kPermissionClipboardRead, "https://ejemplo.org/", kPermissionDefault},
        {kPermissionCamera, "HTTP://127.0.0.1:47831/", kPermissionDefault},  // compared exactly
        {kPermissionCamera, "", kPermissionDefault},
        {kPermissionOther, "http://127.0.0.1:47831/", kPermissionDefault},  // place, notices ...
        {9, "http://127.0.0.1:47831/", kPermissionDefault},
        // A screen take: the own origin lets the person choose; any other is refused.
        {kPermissionScreen, "http://127.0.0.1:47831/#t=x", kPermissionAsk},
        {kPermissionScreen, "http://127.0.0.1:47832/", kPermissionDefault},
        {kPermissionScreen, "https://ejemplo.org/", kPermissionDefault},
    };
    for (const auto& c : cases) EXPECT_EQ(p.Decide(c.kind, c.uri), c.want) << c.kind << " " << c.uri;

    // Without an origin an allow would reach every page: nothing is granted.
    Permissions none;
    none.SetPermission(kPermissionClipboardRead, kPermissionAllow);
    EXPECT_EQ(none.Decide(kPermissionClipboardRead, "https://ejemplo.org/"), kPermissionDefault);
    // Here the origin and the address are both empty and so equal; that must not pass for a match.
    EXPECT_EQ(none.Decide(kPermissionClipboardRead, ""), kPermissionDefault);
    none.SetPermission(kPermissionScreen, kPermissionAsk);
    EXPECT_EQ(none.Decide(kPermissionScreen, "http://127.0.0.1:47831/"), kPermissionDefault);
}

TEST(Permissions, WhereTheWindowMayGo) {
    std::string o = "http://127.0.0.1:47831/";
    EXPECT_TRUE(onOrigin(o, "http://127.0.0.1:47831/api/x"));
    // The slash that ends the origin tells this port from 47831, whose digits it begins with.
    EXPECT_FALSE(onOrigin(o, "http://127.0.0.1:478310/"));
    EXPECT_FALSE(onOrigin(o, "http://127.0.0.1:47832/"));
    // The empty string begins every address, so a bare prefix test would let all of them in.
    EXPECT_FALSE(onOrigin("", "http://127.0.0.1:47831/"));
    for (const char* u : {"http://ejemplo.org/", "https://ejemplo.org/", "HTTPS://EJEMPLO.ORG/"}) {
        EXPECT_TRUE(isWebAddress(u)) << u;
    }
    // The last one begins with http but is another scheme, so the letters alone don't decide.
    for (const char* u : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b", "about:blank", "httpx://a"}) {
        EXPECT_FALSE(isWebAddress(u)) << u;
    }
}

TEST(Rpc, EveryCallIsAnsweredWithNull) {
    auto a = rpcAnswer(R"({"id":7,"method":"cualquiera","params":[]})");
    ASSERT_TRUE(a) << a.error().text();
    EXPECT_EQ(*a, "window._rpc[7].resolve(null); window._rpc[7] = undefined");
    auto b = rpcAnswer(R"({"id":-12,"method":"x","params":[1,{"a":[2]},"t"]})");
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, "window._rpc[-12].resolve(null); window._rpc[-12] = undefined");

    // The id is written into the script as it stands, so only a whole number is accepted; text or
    // a fraction is an error.
    for (const char* bad : {"no es json", "", "[1,2]", R"({"id":"siete"})", R"({"id":1.5})"}) {
        auto r = rpcAnswer(bad);
        EXPECT_FALSE(r) << bad;
        // A failed EXPECT goes on, so this keeps error() from being asked of a result that
        // succeeded.
        if (!r) {
            EXPECT_FALSE(r.error().text().empty());
        }
    }
}

TEST(Descargas, NamesInTheDownloadFolderAndThePageOwnBlobs) {
    struct Case {
        std::string sugerido;
        int n;
        std::string want;
    };
    // Number 1 leaves the name as it is; from 2 on the number goes before the last extension only.
    // Folders are cut off at either kind of slash and leading dots are dropped, so the name can't
    // leave the folder or be hidden. If nothing remains, "descarga" takes its place.
    Case cases[] = {
        {"memphis.brenkestilo", 1, "memphis.brenkestilo"},
        {"memphis.brenkestilo", 2, "memphis (2).brenkestilo"},
        {"paquete.tar.gz", 3, "paquete.tar (3).gz"},
        {"LEEME", 2, "LEEME (2)"},
        {"../../.bashrc", 1, "bashrc"},
        {"carpeta\\otra\\x.zip", 1, "x.zip"},
        {"  ", 1, "descarga"},
        {"...", 2, "descarga (2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(nombreDescarga(c.sugerido, c.n), c.want) << c.sugerido << " " << c.n;
    std::string origin = "http://127.0.0.1:47831/";
    // The origin is looked for after "blob:", so another port, an opaque null origin and the own
    // address without that prefix are all turned down.
    EXPECT_TRUE(blobDeOrigen(origin, "blob:http://127.0.0.1:47831/0f3c"));
    EXPECT_FALSE(blobDeOrigen(origin, "blob:http://127.0.0.1:9999/0f3c"));
    EXPECT_FALSE(blobDeOrigen(origin, "blob:null/0f3c"));
    EXPECT_FALSE(blobDeOrigen(origin, "http://127.0.0.1:47831/x"));
}

TEST(Pantalla, TheSentenceNamesEveryMissingPieceAndReachesThePageAsText) {
    // One piece takes the singular "falta"; several take "faltan", with commas and an "y" before
    // the last.
    EXPECT_EQ(frasePantalla({"PipeWire"}),
              "Esta ventana no puede grabar la pantalla: falta PipeWire en el escritorio. Instálalo y vuelve a abrir "
              "Tolvane, o abre Tolvane en Chromium o Firefox.");
    EXPECT_TRUE(contains(frasePantalla({"D-Bus de la sesión", "xdg-desktop-portal", "PipeWire"}),
                         "faltan D-Bus de la sesión, xdg-desktop-portal y PipeWire en el escritorio."));
    // A text with quotes and tags stays a string of the script.
    EXPECT_EQ(avisoPantalla("a\"</script>"),
              "window.__brenkPantalla=\"a\\\"\\u003c/script\\u003e\";window.dispatchEvent(new "
              "CustomEvent('brenk:pantalla',{detail:window.__brenkPantalla}));");
}
