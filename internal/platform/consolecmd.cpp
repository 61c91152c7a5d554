/*
 * Prepares the launch of a tool inside whichever known terminal emulator is found first. The title
 * and each piece of the command are cleaned, then joined behind that terminal's own options;
 * nothing is started here.
 */
#include "platform/consolecmd.h"

namespace studio {

std::string consolePiece(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '"') continue;
        out += (c == '\r' || c == '\n') ? ' ' : c;
    }
    return out;
}

// Drops or replaces the title's special characters, then hands the rest to consolePiece: "A & B
// 100%" becomes "A y B 100".
std::string consoleTitle(std::string_view title) {
    std::string t;
    for (char c : title) {
        if (c == '%' || c == '|' || c == '^') continue;
        if (c == '&') {
            t += 'y';
            continue;
        }
        t += c;
    }
    return consolePiece(t);
}

Result<ProcessSpec> ConsoleCommand(const std::string& title, const std::string& tool,
                                   const std::vector<std::string>& args) {
    std::string t = consoleTitle(title);
    std::vector<std::string> command{consolePiece(tool)};
    for (const auto& a : args) command.push_back(consolePiece(a));

    struct Terminal {
        const char* name;
        std::vector<std::string> before;  // title and options, up to the command
    };
    // In order of preference. The last option of each row introduces the command, so nothing may
    // be added after it. "--wait", "--nofork" and "--disable-server" keep the launched process
    // from handing the window to another one and ending early.
    const Terminal terminals[] = {
        {"x-terminal-emulator", {"-T", t, "-e"}},
        {"gnome-terminal", {"--title", t, "--wait", "--"}},
        {"konsole", {"-p", "tabtitle=" + t, "--nofork", "-e"}},
        {"xfce4-terminal", {"--title", t, "--disable-server", "-x"}},
        {"xterm", {"-T", t, "-e"}},
    };
    for (const auto& term : terminals) {
        auto path = lookPath(term.name);
        if (!path) continue;
        ProcessSpec spec;
        spec.path = *path;
        spec.args = term.before;
        spec.args.insert(spec.args.end(), command.begin(), command.end());
        // Silences the terminal emulator's own messages; the tool writes to the window.
        spec.out = Output::discard();
        spec.err = Output::discard();
        return spec;
    }
    return fail(
        "no hay una terminal donde abrir la consola (x-terminal-emulator, gnome-terminal, konsole, "
        "xfce4-terminal o xterm)");
}

}  // namespace studio
