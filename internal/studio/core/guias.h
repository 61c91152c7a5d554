#pragma once
// The agent guides: one built-in manual for coding agents and assistants
// (guias/manual.md), the two files written from it at the root of the work
// folder (CLAUDE.md and AGENTS.md, by Workspace::Ensure), and the topic
// guides cut from it for `brenk guia <tema>` and the agents' `guia` tool.
#include <string>
#include <string_view>

#include "base/error.h"

namespace studio {

// Who reads a topic guide: the console tool, the agent tool server, or the
// chat assistant inside the window.
enum class Audiencia { Consola = 0, Herramientas = 1, Chat = 2 };

// The manual with the program version filled in.
std::string manualAgentes();
// The signed guide of AGENTS.md: a first line with the SHA-256 of the body,
// then the body.
std::string guiaFirmada(std::string_view body);
// A topic's text for the audience; an unknown topic or a manual without its
// anchors gives the error the caller shows.
Result<std::string> guiaPorTema(std::string_view tema, Audiencia a);
// The same, cut from the given manual text.
Result<std::string> guiaDeManual(const std::string& manual, std::string_view tema, Audiencia a);
// The text of the index topic.
std::string indiceGuias();

// The topics, in the order of the error message.
inline constexpr std::string_view kTemasGuia[] = {"indice",  "edicion", "operaciones", "pelicula",
                                                   "audio",   "estilos", "exportacion", "completa"};

}  // namespace studio
