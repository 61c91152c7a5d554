#pragma once
// The console tool's entry: the help text, the agent guide, the stdio tool
// server, the Claude desktop connector words and every other word through
// the command engine; one JSON document on standard output per run.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace studio {

// Runs the console tool on its arguments (without the program name) and
// returns the exit code: 0 done, 1 failed, 3 Claude for desktop is open.
int RunCLI(const std::vector<std::string>& args);

// One JSON document on standard output: two-space indent, "<", ">" and "&"
// as they are, a final line feed.
void printJSON(const Json& v);
// The error object on standard output and "error: …" on standard error; 1.
int cliFail(const Error& err);

std::string_view textoAyuda();

// ---- Claude for desktop ----------------------------------------------------------

// The installer's move: "conectado", "sin-conexion", "movido", or
// "claude-abierto" together with the refusal.
std::pair<std::string, Result<void>> DesktopMove();
// "escritorio" with its second word.
int runDesktopCLI(std::string_view sub);

}  // namespace studio
