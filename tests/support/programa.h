#pragma once
// The desktop program build/bin/Tolvane, started as the person starts it on
// the folders of a TempApp: no display, a free port of its own, and the fake
// xdg-open noting the address with its token.
#include <string>

#include "platform/process.h"
#include "support/http_test.h"
#include "support/tempapp.h"

namespace studio::testing {

class Programa {
public:
    // Starts the program and waits for its address; port stays 0 when it never came.
    explicit Programa(TempApp& t);
    // Ends the program as parar does.
    ~Programa();
    Programa(const Programa&) = delete;
    Programa& operator=(const Programa&) = delete;

    int port = 0;
    std::string token;
    Process& proceso() { return proc_; }

    // One guarded call with the program's token; a body is sent as JSON.
    testsupport::HttpAnswer api(const std::string& method, const std::string& target, const std::string& body = "");
    // Ends the program with SIGTERM (SIGKILL when it does not end in 15 s) and reaps it.
    void parar();
    // SIGKILL, as the system's out-of-memory killer ends it, and reaps it.
    void matar();

private:
    Process proc_;
};

}  // namespace studio::testing
