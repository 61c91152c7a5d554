#include "app/arranque.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/edition.h"
#include "app/ventana.h"
#include "http/http.h"
#include "platform/desktop.h"

namespace studio {

void setupLog(const std::string& dataDir) {
    std::string path = dataDir + "/brenk.log";
    struct stat st {};
    // Checked once, at start: the file is not turned over while the program runs.
    if (::stat(path.c_str(), &st) == 0 && st.st_size > kLogTurnover) {
        (void)::rename(path.c_str(), (path + ".old").c_str());
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::close(fd);
    const char* out = std::getenv("BRENK_STDOUT");
    (void)logToFile(path, out && std::string_view(out) == "1");
    std::string_view word = std::getenv("BRENK_LOG_LEVEL") ? std::getenv("BRENK_LOG_LEVEL") : "";
    auto level = parseLogLevel(word.empty() ? "info" : word);
    setLogLevel(level.value_or(LogLevel::Info));
    if (!level) logWarning("registro: BRENK_LOG_LEVEL %q no es error, warn, info ni debug; escribo desde info", word);
}

int wantedPort() {
    int port = kEdition.port;
    if (const char* v = std::getenv("BRENK_PORT"); v && *v) {
        std::string_view s(v);
        if (s.starts_with('+')) s.remove_prefix(1);
        int n = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (ec == std::errc() && p == s.data() + s.size() && n > 0) port = n;
    }
    return port;
}

Result<int> listenLoopback(HttpServer& http) {
    if (int want = wantedPort(); want <= 65535) {
        if (auto p = http.bind("127.0.0.1", want)) return *p;
    }
    return http.bind("127.0.0.1", 0);
}

std::string newToken() { return randHex(24); }

std::string windowAddress(int port, const std::string& token) {
    return Sprintf("http://127.0.0.1:%d/#t=%s", port, token);
}

void runUI(const std::string& address, const std::string& dataDir) {
    if (runWindow(address, dataDir)) return;
    // No window can be shown here: the interface opens in the browser, and the
    // program serves it until it is told to end.
    if (auto opened = shellOpen(address); !opened) {
        // The person still has to reach the program: the address, with its
        // token, goes to them (never to the log).
        logError("no se pudo abrir el navegador: %v", opened.error());
        MessageBox(windowTitle(),
                   "No se pudo mostrar la ventana de Tolvane ni abrir tu navegador.\n\nAbre esta dirección en tu "
                   "navegador:\n" +
                       address +
                       "\n\nDeja Tolvane en marcha mientras lo usas; Ctrl+C lo cierra.",
                   "warning");
    } else {
        MessageBox(windowTitle(),
                   "No se pudo mostrar la ventana de Tolvane, así que se abrió en tu navegador.\n\n"
                   "Deja Tolvane en marcha mientras lo usas; Ctrl+C lo cierra.",
                   "info");
    }
    takeEndingSignals();
    (void)nextEndingSignal();
}

}  // namespace studio
