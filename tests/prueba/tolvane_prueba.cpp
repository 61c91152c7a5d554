// The desktop program as the page tests run it with the fixture engine
// (tests/styles/motor): the same program, whose reviewed engine release is
// the fixture's. Built into the fakes folder, never installed.
#include "agents/chat.h"
#include "agents/claude.h"
#include "app/arranque.h"
#include "styles/explainer.h"
#include "support/motor_explainer.h"

int main() {
    studio::fijarMotorRevisadoParaPruebas({TOLVANE_MOTOR_PRUEBA_HUELLAS, studio::testing::kRevisionMotorPrueba});
    studio::DesktopOptions opts;
    opts.servicios = [](studio::App& app) {
        studio::instalarClaude(app);
        studio::instalarChat(app);
    };
    return studio::runDesktop(opts);
}
