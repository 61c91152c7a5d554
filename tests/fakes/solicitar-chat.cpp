// A chat connector reduced to one call, for the page tests: seals one tool
// call with SolicitarChat and prints the answer as one JSON line.
//   solicitar-chat <address> <key file> <tool> [<arguments as a JSON object>]
#include <cstdio>
#include <map>
#include <string>

#include "agents/enlace_cliente.h"
#include "base/json.h"

int main(int argc, char** argv) {
    using namespace studio;
    if (argc < 4) {
        std::fprintf(stderr, "uso: solicitar-chat <dirección> <archivo de clave> <herramienta> [argumentos]\n");
        return 2;
    }
    std::map<std::string, std::string> args;
    if (argc > 4) {
        auto doc = parseJsonNumbers(argv[4]);
        if (!doc || !doc->is_object()) return 2;
        for (auto it = doc->begin(); it != doc->end(); ++it) args[it.key()] = encodeJson(it.value()).value_or("null");
    }
    auto got = SolicitarChat(Context::background(), argv[1], argv[2], argv[3], args);
    Json out = Json::object();
    if (!got) {
        out["fallo"] = got.error().text();
    } else {
        out["contenido"] = got->contenido;
        out["error"] = got->error;
    }
    std::printf("%s\n", encodeJson(out).value_or("{}").c_str());
    return 0;
}
