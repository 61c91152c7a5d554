#pragma once
// earshot, the outside sound tool that Claude Code uses to make effects,
// foley and ambiences on this computer: where it lives (a folder with a git
// working copy "src" at the reviewed revision and its own Python in
// ".venv"), whether it is installed, its system-check row "vozever", the
// tool-server configuration Claude Code receives, and the bash script that
// installs it.
//
// Overrides: BRENK_VOZEVER_DIR (the folder, before the setting vozeverDir);
// the script reads BRENK_VOZEVER_REPO and BRENK_VOZEVER_REV (the repository
// and commit to install), BRENK_FFMPEG_DIR and BRENK_SIN_PAUSA.
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/sistema.h"

namespace studio {

class Core;

// The tool's public repository and its reviewed commit. None is reviewed for
// this build: BRENK_VOZEVER_REPO and BRENK_VOZEVER_REV name what to install.
inline constexpr std::string_view kVozeverRepo = "";
inline constexpr std::string_view kVozeverRev = "";

// The tool folder: BRENK_VOZEVER_DIR, else the setting vozeverDir, else
// Dravik/vozever in the user's cache folder (the data folder when there is none).
std::string VozeverDir(const Core& core);
// A program of the tool's environment: .venv/bin/<name> ("vozever", "python").
std::string vozeverVenvFile(const Core& core, std::string_view program);
// Both the launcher and the environment's Python are there.
bool VozeverInstalled(const Core& core);
// The listening mode (torch in the environment) is installed.
bool VozeverListen(const Core& core);
// The work folder's .claude/skills holds the tool's two skills.
bool VozeverSkills(const Core& core);
// Writes .brenk/vozever-mcp.json, the tool server as Claude Code starts it,
// and answers its path.
Result<std::string> vozeverMCPConfig(const Core& core);
// The system check's row "vozever".
CheckItem vozeverCheck(const Core& core);
// Whether a revision to install is named (pinned, or BRENK_VOZEVER_REV).
bool vozeverFijado();
// The bash script that installs the tool into dir, copies its skills into
// skills and writes everything it shows into log.
std::string vozeverInstallScript(std::string_view dir, std::string_view skills, std::string_view log,
                                 bool escucha);

}  // namespace studio
