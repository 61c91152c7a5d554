#pragma once
// The desktop program's start-up and shutdown.
//
// runDesktop starts the program in its fixed order (one instance per edition,
// the data folder, the log, the application object, the listener and token,
// the server, the watcher), hands the window address to the window step and,
// when that step returns, shuts down: the program context is cancelled, the
// server stops within 2 s and the settings are saved.
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace studio {

class HttpServer;
class Server;

// brenk.log in the data folder, appended to; a file over 2 MiB is first moved
// to brenk.log.old. With BRENK_STDOUT exactly "1" every line also goes to
// standard output. BRENK_LOG_LEVEL ("error", "warn", "info" or "debug") is the
// lowest level written; unset, info. Never fails: without the file, lines go
// to standard error.
void setupLog(const std::string& dataDir);
inline constexpr int64_t kLogTurnover = 2097152;

// The port tried first: BRENK_PORT when it is a decimal integer above 0, else the edition's.
int wantedPort();
// Binds 127.0.0.1 on the wanted port, else on any free port; the port it got.
Result<int> listenLoopback(HttpServer& http);

// The access token of a run: 24 random bytes as 48 lower-case hex digits.
std::string newToken();
// "http://127.0.0.1:<port>/#t=<token>"; the token travels in the fragment.
std::string windowAddress(int port, const std::string& token);

// The window step: shows the interface at the address and returns once the
// person is done with it.
using WindowStep = std::function<void(const std::string& address, const std::string& dataDir)>;

class App;

struct DesktopOptions {
    // Empty: the program's own window step (see runUI).
    WindowStep window;
    // Installs the services of the layers above the App (the coding agent
    // of work requests) once the App is built, before the server is made.
    std::function<void(App&)> servicios;
    // Routes only a test build adds, registered once the server is made.
    std::function<void(Server&)> rutas;
};

// The whole run of the desktop program; the exit code: 0 after a normal end
// or when another instance of the edition runs, 1 after a fatal message.
int runDesktop(const DesktopOptions& opts = {});

// The program's own window step. Without a window to show (no display, or no
// window built into this program) the address is opened in the browser and
// the program serves until SIGTERM or SIGINT.
void runUI(const std::string& address, const std::string& dataDir);

}  // namespace studio
