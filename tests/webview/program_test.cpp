// The real Tolvane program with a display: its window on the screen's work
// area, the real interface in it, a second start raising the first, the
// window drawing a pending animated layer, and the window analysing a person
// behind a layer with the real vision packages (WebGL 2 through Mesa), and
// an approval the chat assistant waits for asking for the person's attention.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "agents/enlace_cliente.h"
#include "analizador/analizador.h"
#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "platform/process.h"
#include "support/fake_server.h"
#include "support/fakes.h"
#include "support/media.h"
#include "support/procs.h"
#include "support/programa.h"
#include "support/sandbox.h"
#include "support/tempapp.h"
#include "support/xvfb.h"

using namespace studio;
using namespace studio::testing;

namespace {

// The program in a sandbox of its own, on a display of its own.
struct Program {
    Sandbox sb;
    Xvfb& x;
    EntornoPrograma entorno{sb, sb.root()};
    explicit Program(Xvfb& display) : x(display) {
        sb.setEnv("BRENK_HOME", sb.sub("datos"));
        // Not the edition's port, which other tests take turns on; a taken
        // one makes the program fall back to a free port.
        sb.setEnv("BRENK_PORT", std::to_string(20000 + ::getpid() % 20000));
        sb.setEnv("NO_AT_BRIDGE", "1");
        // The outside services on a closed port of loopback: the page's start
        // waits for the price list, and a lookup of the real host can hang.
        for (const char* v : {"OPENROUTER_API_BASE", "GEMINI_API_BASE", "SAND_API_BASE", "OPENVERSE_API_BASE"})
            sb.setEnv(v, "http://127.0.0.1:1");
    }
    // A work folder of its own, named in the settings and to the console tool.
    std::string trabajo() {
        std::string ws = sb.sub("trabajo");
        if (!mkdirAll(sb.sub("datos"), 0700) ||
            !writeFile(sb.sub("datos") + "/config.json", Json{{"workspace", ws}}.dump(), 0600)) {
            return "";
        }
        sb.setEnv("BRENK_WORKSPACE", ws);
        return ws;
    }
    Result<Process> start() { return entorno.startOn(x); }
};

// The console tool's JSON answer (the sandbox's variables are the process's).
Json brenk(std::vector<std::string> args) {
    ProcessSpec spec;
    spec.path = binDir() + "/brenk";
    spec.args = std::move(args);
    auto r = runProcess(Context::background(), spec);
    EXPECT_TRUE(r.ok()) << r.out << r.err;
    return parseJson(r.out).value_or(Json());
}

void stop(Process& p) {
    if (!p || p.exited()) return;
    ::kill(p.pid(), SIGTERM);
    if (!waitUntil([&] { return p.exited(); }, 20)) ::kill(p.pid(), SIGKILL);
    (void)p.wait();
}

}  // namespace

TEST(Program, TheWindowFitsASmallScreenAndShowsTheInterface) {
    Xvfb x(1366, 768);
    ASSERT_TRUE(x.ok());
    Program prog(x);
    auto p = prog.start();
    ASSERT_TRUE(p) << p.error().text();
    std::string w = x.waitWindow("^Tolvane$");
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(x.size(w), (std::pair<int, int>{1284, 691}));
    EXPECT_TRUE(contains(x.xprop(w, "WM_NORMAL_HINTS"), "program specified minimum size: 1040 by 660"));
    // The interface has drawn something of its own: not one colour over the
    // whole view (the pointer is moved out of the way first).
    x.run("xdotool", {"mousemove", "--sync", "0", "0"});
    auto [wx, wy] = x.position(w);
    EXPECT_TRUE(waitUntil(
        [&] {
            std::string px = x.pixels();
            Rgb a = pixelAt(px, x.width(), wx + 5, wy + 5);
            int differ = 0;
            for (int y = wy + 5; y < wy + 686; y += 2) {
                for (int xx = wx + 5; xx < wx + 1279; xx += 2) {
                    Rgb b = pixelAt(px, x.width(), xx, y);
                    if (b.r != a.r || b.g != a.g || b.b != a.b) differ++;
                }
            }
            return differ > 20;
        },
        30));
    EXPECT_TRUE(x.screenshot(screenshotDir() + "/tolvane-1366x768.png"));
    // SIGTERM closes the window and the program ends through its shutdown.
    ::kill(p->pid(), SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return p->exited(); }, 30));
    EXPECT_TRUE(p->wait()) << "the program did not end normally: " << p->errText();
    EXPECT_TRUE(fileExists(prog.sb.sub("datos") + "/config.json"));
}

TEST(Program, ASecondStartBringsTheFirstWindowForwardAndEnds) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    Program prog(x);
    auto first = prog.start();
    ASSERT_TRUE(first) << first.error().text();
    std::string w = x.waitWindow("^Tolvane$");
    ASSERT_FALSE(w.empty());

    OtherWindow other(x);
    ASSERT_FALSE(other.id.empty());
    ASSERT_EQ(x.focused(), other.id);

    auto second = prog.start();
    ASSERT_TRUE(second);
    EXPECT_TRUE(waitUntil([&] { return second->exited(); }, 30));
    EXPECT_TRUE(second->wait());  // exit code 0
    EXPECT_TRUE(waitUntil([&] { return x.focused() == w; }, 30)) << "focus: " << x.focused();
    EXPECT_EQ(x.windows("^Tolvane$").size(), 1u);
    EXPECT_FALSE(first->exited());
    stop(*first);
}

TEST(Program, TheWindowDrawsAPendingLayer) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    Program prog(x);
    std::string ws = prog.trabajo();
    ASSERT_FALSE(ws.empty());
    // A project and a layer of one second made by the console tool.
    ASSERT_TRUE(mkdirAll(ws + "/Videos importados", 0755));
    std::string clip = makeTestVideo(ws + "/Videos importados", 2, 320, 180, {.fps = 30});
    ASSERT_FALSE(clip.empty());
    std::string pid = brenk({"proyecto", "nuevo", clip, "--nombre", "Ventana"}).value("id", "");
    ASSERT_FALSE(pid.empty());
    brenk({"capa", "nueva", pid, "--desde", "0", "--hasta", "1"});
    Json st = brenk({"capa", "estado", pid})["capas"][0];
    std::string key = st.value("key", "");
    ASSERT_EQ(key.size(), 24u) << st.dump();
    EXPECT_EQ(st["ready"], false);

    auto p = prog.start();
    ASSERT_TRUE(p) << p.error().text();
    ASSERT_FALSE(x.waitWindow("^Tolvane$").empty());
    std::string done = ws + "/.brenk/cache/capas/" + key + "/done.json";
    EXPECT_TRUE(waitUntil([&] { return fileExists(done); }, 120)) << "the window drew no layer";
    EXPECT_TRUE(fileExists(ws + "/.brenk/cache/capas/" + key + "/f_00029.png"));
    EXPECT_EQ(brenk({"capa", "estado", pid})["capas"][0]["ready"], true);
    stop(*p);
}

namespace {

// astronaut.png of Debian's python3-skimage, taken out of the downloaded
// package (never installed) into build/skimage, where the page tests keep it.
std::string astronauta(const std::string& tmp) {
    std::string dir = binDir() + "/../skimage";
    std::string png = dir + "/astronaut.png";
    if (fileExists(png)) return png;
    (void)mkdirAll(dir, 0755);
    if (!mkdirAll(tmp, 0755)) return "";
    ProcessSpec get;
    get.path = "apt-get";
    get.args = {"download", "python3-skimage"};
    get.dir = tmp;
    if (!runProcess(Context::background(), get).ok()) return "";
    auto entries = readDir(tmp);
    if (!entries) return "";
    for (const auto& e : *entries) {
        if (!hasSuffix(e.name, ".deb")) continue;
        ProcessSpec x;
        x.path = "dpkg-deb";
        x.args = {"-x", tmp + "/" + e.name, tmp + "/x"};
        if (!runProcess(Context::background(), x).ok()) return "";
        if (!copyFile(tmp + "/x/usr/lib/python3/dist-packages/skimage/data/astronaut.png", png)) return "";
        return png;
    }
    return "";
}

}  // namespace

TEST(Program, TheWindowAnalysesAPersonBehindALayer) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    Program prog(x);
    std::string ws = prog.trabajo();
    ASSERT_FALSE(ws.empty());
    // The analyser's packages from a loopback copy of the registry.
    FakeServer registro;
    for (const auto& paq : paquetesMediaPipe()) {
        std::string archivo = binDir() + "/../mediapipe/mediapipe-" + paq.ruta.substr(paq.ruta.rfind('/') + 1);
        auto bytes = readFile(archivo);
        ASSERT_TRUE(bytes) << archivo;
        registro.script("GET", paq.ruta, FakeResponse{200, *bytes, "application/octet-stream"});
    }
    prog.sb.setEnv("BRENK_MEDIAPIPE_URL", registro.url());
    std::string retrato = astronauta(prog.sb.sub("deb"));
    ASSERT_FALSE(retrato.empty()) << "no astronaut.png";
    // The portrait, 720 px high, slides from x 40 to x 520 over grey.
    ASSERT_TRUE(mkdirAll(ws + "/Videos importados", 0755));
    std::string clip = ws + "/Videos importados/retrato.mp4";
    ASSERT_TRUE(runTestFFmpeg({"-f", "lavfi", "-i", "color=c=gray:s=1280x720:r=30:d=2", "-loop", "1", "-framerate", "30",
                               "-i", retrato, "-filter_complex",
                               "[1]scale=720:720,format=yuv420p[p];[0][p]overlay=x='40+240*t':y=0:shortest=1,"
                               "format=yuv420p[v]",
                               "-map", "[v]", "-t", "2", "-c:v", "libx264", "-crf", "16", clip}));
    std::string pid = brenk({"proyecto", "nuevo", clip, "--nombre", "Retrato"}).value("id", "");
    ASSERT_FALSE(pid.empty());
    std::string lid = brenk({"capa", "nueva", pid, "--desde", "0", "--hasta", "2"})["capa"].value("id", "");
    brenk({"proyecto", "ops", pid, "--json", Json::array({Json{{"op", "set_layer"}, {"id", lid}, {"plano", "detras"}}}).dump()});
    Json per = brenk({"capa", "estado", pid})["capas"][0]["persona"];
    std::string key = per.value("key", "");
    ASSERT_EQ(key.size(), 24u) << per.dump();

    std::string cache = ws + "/.brenk/cache/persona/" + key;
    // The driver gives each frame 30 s; WebGL in software on a machine busy
    // with other tests can take longer over the first frames. Such a failure
    // is cleared (the test's own edit) and the program started again, twice
    // at most; any other failure stands.
    for (int vez = 0; vez < 3; vez++) {
        auto p = prog.start();
        ASSERT_TRUE(p) << p.error().text();
        ASSERT_FALSE(x.waitWindow("^Tolvane$").empty());
        EXPECT_TRUE(waitUntil([&] { return fileExists(cache + "/done.json") || fileExists(cache + "/error.json"); }, 280))
            << "the window analysed nothing";
        bool lento = contains(readFile(cache + "/error.json").value_or(""), "el analizador no respondió a tiempo");
        if (lento && vez < 2) {
            stop(*p);
            (void)::unlink((cache + "/error.json").c_str());
            continue;
        }
        EXPECT_FALSE(fileExists(cache + "/error.json")) << readFile(cache + "/error.json").value_or("");
        if (!fileExists(cache + "/done.json")) stop(*p);
        if (fileExists(cache + "/done.json")) {
            EXPECT_TRUE(x.screenshot(screenshotDir() + "/ventana-persona-analizada.png"));
            stop(*p);
        }
        break;
    }
    auto capa = parseJson(readFile(cache + "/capa.json").value_or("{}")).value_or(Json());
    ASSERT_TRUE(capa.contains("caras")) << capa.dump();
    ASSERT_EQ(capa["caras"].size(), 60u);
    for (int i = 0; i < 60; i++) {
        const Json& muestra = capa["caras"][size_t(i)];
        ASSERT_FALSE(muestra.empty()) << "no face in sample " << i;
        const Json& f = muestra[0];
        double cx = (40 + 240 * (i / 30.0) + 0.44 * 720) / 1280;
        EXPECT_NEAR(f[0].get<double>() + f[2].get<double>() / 2, cx, 0.04) << "sample " << i;
        EXPECT_NEAR(f[1].get<double>() + f[3].get<double>() / 2, 0.25, 0.04) << "sample " << i;
    }
}

TEST(Program, AnApprovalTheAssistantWaitsForAsksForAttention) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempApp t("gui");
    t.sandbox.setEnv("CODEX_HOME", t.dir + "/codex");
    t.sandbox.setEnv("NO_AT_BRIDGE", "1");
    for (const char* v : {"OPENROUTER_API_BASE", "GEMINI_API_BASE", "SAND_API_BASE", "OPENVERSE_API_BASE"})
        t.sandbox.setEnv(v, "http://127.0.0.1:1");
    // The link is connected once without a window; the key stays for the next start.
    int port = 0;
    {
        Programa first(t);
        ASSERT_TRUE(first.started()) << first.proc.errText();
        ASSERT_EQ(first.api("POST", "/api/ravidor/conexion", R"({"accion":"conectar"})").status, 200);
        port = first.port;
    }
    auto p = EntornoPrograma(t.sandbox, t.dir).startOn(x);
    ASSERT_TRUE(p) << p.error().text();
    std::string w = x.waitWindow("^Tolvane$");
    ASSERT_FALSE(w.empty()) << p->errText();
    auto urgent = [&] { return contains(x.xprop(w, "WM_HINTS"), "urgency hint bit is set"); };
    OtherWindow other(x);
    ASSERT_FALSE(other.id.empty());
    ASSERT_EQ(x.focused(), other.id);
    EXPECT_FALSE(urgent());

    // The assistant asks to narrate: the approval waits, and the taskbar calls.
    auto [ctx, cancel] = withCancel(Context::background());
    std::optional<Result<SolicitudChat>> got;
    std::thread caller([&, ctx = ctx] {
        got = SolicitarChat(ctx, "http://127.0.0.1:" + std::to_string(port) + "/enlace/estudio",
                            t.home + "/enlace-ravidor.json", "narrar", {{"texto", "\"hola\""}});
    });
    EXPECT_TRUE(waitUntil(urgent, 30)) << x.xprop(w, "WM_HINTS");
    cancel();
    caller.join();
    ASSERT_TRUE(got);
    // Not an approval the link refused at once: it waited for the person.
    if (*got) {
        EXPECT_NE((*got)->error, "Abre Tolvane y pulsa Conectar en Ajustes → RaviDOR.");
    }
    stop(*p);
}
