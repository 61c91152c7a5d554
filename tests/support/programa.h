#pragma once
// The desktop program itself (build/bin/Tolvane), as the person starts it.
// Every test that starts it goes through `EntornoPrograma`; `Programa` is
// the program on the data and work folders of a TempApp, without a display:
// it opens its address with the fake xdg-open, from which the port and the
// token are read. Ended with SIGTERM (then SIGKILL) when it goes away.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "support/http_test.h"
#include "support/tempapp.h"

namespace studio::testing {

class Sandbox;
class Xvfb;

// Where the program starts: the sandbox's environment with a runtime folder
// of its own under dir, no display, and the fake xdg-open, which writes each
// address it is handed as a line of dir/abiertos.txt.
class EntornoPrograma {
public:
    EntornoPrograma(Sandbox& sb, const std::string& dir);

    // bin/Tolvane (or the build named) with the sandbox's environment, its
    // standard error collected.
    Result<Process> start(const std::string& programa = "") const;
    // The same on the display x.
    Result<Process> startOn(const Xvfb& x) const;
    // The nth address the program opened, once its line is whole; waited
    // for 30 s, or until the process p (when given) has ended. "" when none.
    std::string address(int nth = 1, Process* p = nullptr) const;

    const std::string abiertos;
};

class Programa {
public:
    // antes runs once the settings are saved, just before the start;
    // programa names another build of the program than bin/Tolvane (the
    // test build with the fixture engine, fakes/Tolvane-prueba).
    explicit Programa(TempApp& t, const std::function<void()>& antes = {}, const std::string& programa = "");
    ~Programa();
    Programa(const Programa&) = delete;
    Programa& operator=(const Programa&) = delete;

    // The program answered with its address.
    bool started() const { return port > 0; }
    // One request with the session's token; a body is sent as JSON.
    testsupport::HttpAnswer api(const std::string& method, const std::string& target, const std::string& body = "");
    // A multipart form of files (name and content), each a part "file", as
    // the Library's picker sends them.
    testsupport::HttpAnswer form(const std::string& target,
                                 const std::vector<std::pair<std::string, std::string>>& files);
    // The process still runs and answers the state poll.
    bool answers();
    // Ends it as the window's close does; its exit code (-1 for a signal,
    // and proc.errText() then holds what it wrote on standard error).
    int stop();
    // Ends it with SIGKILL, as the system's out-of-memory killer does.
    void matar();

    int port = 0;
    std::string token;
    Process proc;

private:
    bool ended_ = false;
    int code_ = -1;
};

}  // namespace studio::testing
