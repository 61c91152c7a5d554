// The desktop program as the page tests run it with the fixture engine
// (tests/styles/motor): the same program, whose reviewed engine release is
// the fixture's. Built into the fakes folder, never installed.
//
// It also plays the chat assistant's film tool, which the page tests cannot
// reach through a real chat assistant: POST /api/prueba/ai-film with
// {"operacion", "plan"} runs that operation of the film job under the link's
// lock, and "consultar" opens a waiting job first when there is none (or the
// last one is finished), as the permanent link's direct mode does.
#include <mutex>

#include "agents/chat.h"
#include "agents/claude.h"
#include "app/arranque.h"
#include "http/helpers.h"
#include "server/chat.h"
#include "server/cine_chat.h"
#include "server/server.h"
#include "styles/explainer.h"
#include "support/motor_explainer.h"

namespace {

using namespace studio;

struct herramientaCine {
    std::string operacion;
    Json plan = nullptr;
    static constexpr auto jsonFields() {
        return std::tuple{field("operacion", &herramientaCine::operacion), field("plan", &herramientaCine::plan)};
    }
};

void herramientaPrueba(Server& s, Response& w, Request& r) {
    ChatLink& l = *s.chat();
    herramientaCine b;
    if (!readBody(r, b)) return writeErr(w, 400, Error(std::string(kRevisaCopia)));
    std::lock_guard lk(l.mu);
    l.caducarChat();
    if (b.operacion == "consultar" && (!l.cine || l.cine->estado == kCineListo)) {
        l.cerrar();
        auto job = std::make_shared<cineChat>();
        job->estado = std::string(kCineEsperando);
        job->id = randHex(10);
        l.cine = job;
        l.directo = true;
        l.bump();
    }
    cineExterno(s, b.operacion, b.plan, w);
}

}  // namespace

int main() {
    studio::fijarMotorRevisadoParaPruebas({TOLVANE_MOTOR_PRUEBA_HUELLAS, studio::testing::kRevisionMotorPrueba});
    studio::DesktopOptions opts;
    opts.servicios = [](studio::App& app) {
        studio::instalarClaude(app);
        studio::instalarChat(app);
    };
    opts.rutas = [](Server& s) {
        if (s.chat()) s.route("POST /api/prueba/ai-film", Access::Token, kMaxCuerpoCine, herramientaPrueba);
    };
    return studio::runDesktop(opts);
}
