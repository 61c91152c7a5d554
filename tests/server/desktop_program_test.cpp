// The real Tolvane program, started as the person starts it, on loopback.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "base/filelock.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "http/http.h"
#include "platform/process.h"
#include "support/fakes.h"
#include "support/http_test.h"
#include "support/procs.h"
#include "support/programa.h"
#include "support/sandbox.h"

using namespace studio;
using studio::testing::Sandbox;
using testsupport::call;
using studio::testing::EntornoPrograma;
using testsupport::get;

namespace {

// A sandbox in which the program finds its own data folder and the
// surroundings of every test start (no display, the fake xdg-open).
struct ProgramEnv {
    // Declared first because datos and entorno are both built from it, and members are destroyed
    // in reverse order, so the sandbox outlives what was set up inside it.
    Sandbox sb;
    std::string datos = sb.sub("datos");
    EntornoPrograma entorno{sb, sb.root()};
    explicit ProgramEnv(const std::string& port = "") {
        sb.setEnv("BRENK_HOME", datos);
        // An empty port is handed over as nullopt rather than as an empty string. Text that is no
        // number is passed on as it is: the first test gives "abc" and still expects port 47831.
        sb.setEnv("BRENK_PORT", port.empty() ? std::nullopt : std::optional<std::string>(port));
    }
    Process start() {
        // A failed start is recorded as a test failure, but the caller still gets an empty Process
        // and goes on; stop() checks for that before it signals anything.
        auto p = entorno.start();
        EXPECT_TRUE(p) << (p ? "" : p.error().text());
        return p ? std::move(*p) : Process();
    }
    // The address the program opened in the "browser".
    std::string address(int nth = 1) { return entorno.address(nth); }
    // Read afresh on each call, with a log that does not exist yet giving "", so waitUntil can
    // poll it while the program is still starting.
    std::string log() { return readFile(datos + "/brenk.log").value_or(""); }
};

struct Address {
    int port = 0;
    std::string token;
};
// The whole text must match, with a token of exactly 48 lowercase hex digits. Anything else gives
// port 0 and an empty token, so the tests check the port before they use either value.
Address parse(const std::string& a) {
    std::smatch m;
    std::regex re("^http://127\\.0\\.0\\.1:([0-9]+)/#t=([0-9a-f]{48})$");
    if (!std::regex_match(a, m, re)) return {};
    return {std::stoi(m[1]), m[2]};
}

// The local addresses of the listening TCP sockets on a port ("0100007F" is 127.0.0.1).
std::vector<std::string> listeners(int port) {
    std::vector<std::string> out;
    for (const char* f : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(f);
        std::string line;
        // The first line of these tables holds the column names.
        std::getline(in, line);
        while (std::getline(in, line)) {
            auto fs = fields(line);
            // Field 3 is the socket state, where 0A means listening; connections that are open or
            // closing on the same port are passed over.
            if (fs.size() < 4 || fs[3] != "0A") continue;
            auto colon = fs[1].rfind(':');
            // The local address is written in hex: "0100007F:BAD7" splits at the colon, BAD7 read
            // in base 16 is 47831, and "0100007F" is what is kept.
            if (std::stoi(fs[1].substr(colon + 1), nullptr, 16) == port) out.push_back(fs[1].substr(0, colon));
        }
    }
    return out;
}

// Gives false when the time is up and leaves the process running; ending it is up to the caller.
bool endsWithin(Process& p, double seconds) { return waitUntil([&] { return p.exited(); }, seconds); }

// Does nothing for an empty or already ended process. Otherwise it asks with SIGTERM, forces with
// SIGKILL after 15 seconds, and then waits, so that a test can read the exit code and the error
// text afterwards.
void stop(Process& p) {
    if (!p || p.exited()) return;
    ::kill(p.pid(), SIGTERM);
    if (!endsWithin(p, 15)) ::kill(p.pid(), SIGKILL);
    (void)p.wait();
}

// Tries a real bind instead of reading the socket table. The answer holds for that moment only,
// which is why the first test asks while it holds the lock.
bool portFree(int port) {
    HttpServer probe([](Response&, Request&) {});
    return bool(probe.bind("127.0.0.1", port));
}

}  // namespace

TEST(DesktopProgram, ServesOnTheEditionPortOnlyOnLoopback) {
    // Tests that want the edition's port take turns, across test programs too.
    auto turn = FileLock::acquire("/tmp/tolvane-pruebas-puerto-47831.lock");
    ASSERT_TRUE(turn);
    // Asked with the lock held, so a taken port belongs to something that does not take turns;
    // that is no fault of the program, and the test is skipped.
    if (!portFree(47831)) GTEST_SKIP() << "47831 is used by another program on this machine";

    ProgramEnv env("abc");
    Process p = env.start();
    Address a = parse(env.address());
    ASSERT_EQ(a.port, 47831) << env.address();
    // Compared as a whole list: a further listener on another interface or on IPv6 would add an
    // entry and fail here.
    EXPECT_EQ(listeners(47831), (std::vector<std::string>{"0100007F"}));
    // The result of the wait is not checked, because the next line fails with the log's text if
    // the words did not come.
    waitUntil([&] { return contains(env.log(), "en el puerto"); }, 10);
    EXPECT_NE(env.log().find(" Tolvane 6.2.0 en el puerto 47831; espacio: /"), std::string::npos) << env.log();
    EXPECT_EQ(env.log().find(a.token), std::string::npos);  // the token never reaches the log

    int port = a.port;
    // One wrong port, one name in capitals and one IPv6 loopback: the last two carry the right
    // port and are refused all the same.
    for (std::string host : {"127.0.0.1:47832", "LOCALHOST:47831", "[::1]:47831"}) {
        auto r = call(port, {.target = "/", .host = host});
        EXPECT_EQ(r.status, 403) << host;
        EXPECT_EQ(r.body, "host no permitido\n");
        EXPECT_FALSE(r.has("Content-Security-Policy"));
    }
    auto page = get(port, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Cache-Control"), "no-store");
    // The real token goes along, so the 404 speaks of the unknown route and not of a token that
    // was left out.
    auto nf = get(port, "/api/no-existe?k=" + a.token);
    EXPECT_EQ(nf.status, 404);
    EXPECT_EQ(nf.body, "404 page not found\n");
    auto m = call(port, {.method = "POST", .target = "/"});
    EXPECT_EQ(m.status, 405);
    EXPECT_EQ(m.header("Allow"), "GET, HEAD");

    // A second start of the edition leaves at once; the first keeps serving.
    Process second = env.start();
    // It shares env, and so the data folder, with the first program; that is what sets it apart
    // from the start in a folder of its own further down.
    ASSERT_TRUE(endsWithin(second, 20));
    EXPECT_TRUE(second.wait());
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(get(port, "/").status, 200);

    // With the edition's port taken, a free one is used and told.
    ProgramEnv other("abc");
    // This sandbox has its own data folder, so the program is not taken for a second start and has
    // to find another port.
    Process q = other.start();
    Address b = parse(other.address());
    EXPECT_GT(b.port, 0);
    EXPECT_NE(b.port, 47831);
    waitUntil([&] { return contains(other.log(), "en el puerto"); }, 10);
    EXPECT_NE(other.log().find(Sprintf("en el puerto %d;", b.port)), std::string::npos) << other.log();
    EXPECT_EQ(get(b.port, "/").status, 200);
    stop(q);
    stop(p);
}

TEST(DesktopProgram, EndsOnSigtermAndSavesTheSettings) {
    ProgramEnv env;
    // A log just over the turnover size is moved aside at start.
    ASSERT_TRUE(mkdirAll(env.datos, 0700));
    // 2097153 is 2 * 1024 * 1024 + 1, one byte over 2 MiB.
    ASSERT_TRUE(writeFile(env.datos + "/brenk.log", std::string(2097153, 'v')));
    HttpServer probe([](Response&, Request&) {});
    // Port 0 lets the system choose a free one. The probe is shut down before the program starts,
    // or the program would find the port taken.
    int free = *probe.bind("127.0.0.1", 0);
    probe.shutdown(0);
    env.sb.setEnv("BRENK_PORT", std::to_string(free));

    Process p = env.start();
    Address a = parse(env.address());
    ASSERT_GT(a.port, 0);
    EXPECT_EQ(readFile(env.datos + "/brenk.log.old").value_or("").size(), 2097153u);
    // A small new log shows that the old text was moved and not copied.
    EXPECT_LT(env.log().size(), 1000u);
    std::string config = env.datos + "/config.json";
    ASSERT_TRUE(waitUntil([&] { return fileExists(config); }, 10));
    // The start writes this file too. Waiting for it and then removing it means that the file
    // found at the end was written by the shutdown.
    ASSERT_EQ(std::remove(config.c_str()), 0);

    auto t0 = std::chrono::steady_clock::now();
    ::kill(p.pid(), SIGTERM);
    ASSERT_TRUE(endsWithin(p, 10));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, 8.0);
    EXPECT_TRUE(p.wait()) << p.errText();
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(fileExists(config));
}

TEST(DesktopProgram, AFatalStartIsToldOnStandardError) {
    ProgramEnv env;
    // A plain file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the test runs with.
    ASSERT_TRUE(writeFile(env.sb.sub("archivo"), "x"));
    std::string bad = env.sb.sub("archivo") + "/datos";
    env.sb.setEnv("BRENK_HOME", bad);
    Process p = env.start();
    ASSERT_TRUE(endsWithin(p, 20));
    (void)p.wait();
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_NE(p.errText().find("No se pudo crear la carpeta de datos:\n" + bad + "\n\n"), std::string::npos)
        << p.errText();
}

TEST(DesktopProgram, WithoutWindowOrBrowserTheAddressIsShownOnTheTerminal) {
    struct Case {
        std::string code;
        bool opened;
    } cases[] = {{"3", false}, {"0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ProgramEnv env;
        // The fake xdg-open ends with this code: 3 stands for a browser that could not be opened,
        // 0 for one that was.
        env.sb.setEnv("TOLVANE_FAKE_ABRIR_CODIGO", c.code);
        env.sb.setEnv("TOLVANE_FAKE_ABRIR_RUIDO", "no hay navegador");
        HttpServer probe([](Response&, Request&) {});
        int free = *probe.bind("127.0.0.1", 0);
        probe.shutdown(0);
        env.sb.setEnv("BRENK_PORT", std::to_string(free));

        Process p = env.start();
        std::string address = env.address();
        ASSERT_GT(parse(address).port, 0) << address;
        // Ending is asked for at once: it is taken only once the start has
        // said what it had to say.
        stop(p);
        std::string told = p.errText();
        if (c.opened) {
            EXPECT_NE(told.find("así que se abrió en tu navegador"), std::string::npos) << told;
            // Once the browser has the address, the terminal text must not repeat its token.
            EXPECT_EQ(told.find(parse(address).token), std::string::npos) << told;
        } else {
            EXPECT_EQ(told.find("se abrió en tu navegador"), std::string::npos) << told;
            // Here the person has to open the address by hand, so it is printed whole, token
            // included.
            EXPECT_NE(told.find("ni abrir tu navegador.\n\nAbre esta dirección en tu navegador:\n" + address + "\n"),
                      std::string::npos)
                << told;
            EXPECT_EQ(told.find("exit status"), std::string::npos) << told;
        }
        // The opener's own words go nowhere: the log has only its own lines.
        std::string log = env.log();
        EXPECT_EQ(log.find("no hay navegador"), std::string::npos) << log;
        EXPECT_EQ(log.find(parse(address).token), std::string::npos) << log;
        // What the opener said is in the log, the address without its token.
        if (!c.opened) {
            EXPECT_NE(log.find("xdg-open \"http://127.0.0.1:" + std::to_string(free) + "/\": exit status 3"),
                      std::string::npos)
                << log;
        }
        for (const auto& line : split(trimSpace(log), "\n")) {
            // A line without date and time at its start would be text from elsewhere, such as the
            // opener's output, even if its wording had changed.
            EXPECT_TRUE(std::regex_search(line, std::regex("^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:]{8} "))) << line;
        }
        EXPECT_NE(log.find(" espacio: "), std::string::npos) << log;
    }
}
