#pragma once
// A tool run in a visible terminal window of its own, for the steps that
// need the person (signing in to a coding agent, an installer that asks).
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/process.h"

namespace studio {

// The spec of a terminal emulator that shows `title` and runs the tool with
// its arguments, waiting until it ends; prepared, not started (the caller
// may set the working folder). The terminal is the first of
// x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal and xterm on
// the search path. It is not tied to the program: the window outlives it.
Result<ProcessSpec> ConsoleCommand(const std::string& title, const std::string& tool,
                                   const std::vector<std::string>& args);

// The cleaning every piece gets: double quotes removed, each CR and LF a space.
std::string consolePiece(std::string_view s);
// The title also loses "%", "|" and "^", and "&" becomes "y".
std::string consoleTitle(std::string_view title);

}  // namespace studio
