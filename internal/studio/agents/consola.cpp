/*
 * Routes one console run: help, the guide and the tool server are answered before an App exists,
 * the desktop words go to runDesktopCLI, and other words reach runCommand on an App made for the
 * run. Results leave through printJSON and failures through cliFail, which also gives exit code 1.
 * Server mode first moves the real standard output aside, so that stray prints cannot mix with
 * protocol messages.
 */
#include "agents/consola.h"

#include <unistd.h>

#include <csignal>

#include "agents/claude.h"
#include "agents/cli.h"
#include "agents/mcp.h"
#include "agents/servicios.h"
#include "app/app.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/escritorio.h"
#include "core/guias.h"

namespace studio {

void printJSON(const Json& v) {
    auto text = encodeJson(v, true, false);
    // A value that cannot be encoded is printed as null, so the reader still gets one JSON
    // document.
    if (!text) text = encodeJson(Json(nullptr));
    *text += '\n';
    std::fwrite(text->data(), 1, text->size(), stdout);
    std::fflush(stdout);
}

int cliFail(const Error& err) {
    // An error that carries its own reply prints that reply in place of the plain error object;
    // standard error gets the text in both cases.
    if (const auto* r = err.as<RespuestaFallida>()) {
        printJSON(r->respuesta);
    } else {
        Json o = Json::object();
        o["error"] = err.text();
        printJSON(o);
    }
    std::fprintf(stderr, "error: %s\n", err.text().c_str());
    std::fflush(stderr);
    return 1;
}

namespace {

Json claudeAbierto(const Error& err) {
    return jsonMap({{"estado", "claude-abierto"}, {"error", err.text()}});
}

}  // namespace

std::pair<std::string, Result<void>> DesktopMove() {
    DesktopStatus st = DesktopConnection();
    if (st.Command.empty()) return {"", fail("no encontré brenk junto a Tolvane")};
    // With neither Other nor Legacy set there is nothing to move, so the connection state is
    // reported and ConnectDesktop is not called.
    if (!st.Other && !st.Legacy) return {st.Connected ? "conectado" : "sin-conexion", {}};
    auto r = ConnectDesktop();
    if (!r) {
        // This refusal keeps its own word, which lets runDesktopCLI answer it with code 3 instead
        // of 1.
        if (r.error().is(kClaudeAbierto)) return {"claude-abierto", fail(r.error())};
        return {"", fail(r.error())};
    }
    return {"movido", {}};
}

int runDesktopCLI(std::string_view sub) {
    if (sub.empty() || sub == "estado") {
        printJSON(toJson(DesktopConnection()));
        return 0;
    }
    if (sub == "conectar") {
        auto r = ConnectDesktop();
        if (!r && r.error().is(kClaudeAbierto)) {
            printJSON(claudeAbierto(r.error()));
            return 3;
        }
        if (!r) return cliFail(r.error());
        printJSON(toJson(*r));
        return 0;
    }
    if (sub == "mover") {
        auto [estado, r] = DesktopMove();
        if (estado == "claude-abierto") {
            printJSON(claudeAbierto(r.error()));
            return 3;
        }
        if (!r) return cliFail(r.error());
        printJSON(jsonMap({{"estado", estado}}));
        return 0;
    }
    return cliFail(Errorf("no conozco «escritorio %s»: usa estado, conectar o mover", sub));
}

int RunCLI(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    cliArgs opts;
    parseCLI(args, words, opts);
    std::string first = wordAt(words, 1);
    if (words.empty() || !opts.last("ayuda").empty() || !opts.last("help").empty() || first == "ayuda" ||
        first == "help") {
        std::string text(textoAyuda());
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (first == "guia") {
        // A missing or blank topic means completa; otherwise the word goes on untrimmed.
        std::string tema = trimSpace(wordAt(words, 2)).empty() ? "completa" : wordAt(words, 2);
        auto text = guiaPorTema(tema, Audiencia::Consola);
        if (!text) return cliFail(text.error());
        printJSON(Json(*text));
        return 0;
    }
    if (first == "mcp") {
        // The protocol owns the real standard output; whatever else the
        // studio prints lands on standard error.
        std::fflush(stdout);
        // A client that stops reading gives failed writes, not the end of the
        // process while jobs are still winding down.
        std::signal(SIGPIPE, SIG_IGN);
        // The duplicate must be taken first: after dup2, descriptor 1 points to standard error and
        // the real output could no longer be reached.
        int out = ::dup(STDOUT_FILENO);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        int code = RunMCP(STDIN_FILENO, out);
        ::close(out);
        return code;
    }
    if (first == "escritorio") return runDesktopCLI(wordAt(words, 2));
    auto app = NewApp("cli");
    if (!app) return cliFail(app.error());
    instalarClaude(**app);
    auto [ctx, cancel] = withCancel(Context::background());
    auto v = runCommand(ctx, **app, words, opts);
    int code = 0;
    // A failure sets code 1; a discarded value prints nothing and keeps 0.
    if (!v) {
        code = cliFail(v.error());
    } else if (!v->is_discarded()) {
        printJSON(*v);
    }
    cancel();
    return code;
}

}  // namespace studio
