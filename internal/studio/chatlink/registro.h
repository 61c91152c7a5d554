#pragma once
// The chat connector's entry in Codex's config.toml, which the chat
// assistant's desktop client reads to start the connector. The program only
// ever appends a new entry to a file that has none for its name; every other
// situation is reported to the person, and nothing is kept in memory: each
// question reads the file again.
#include <functional>
#include <istream>
#include <string>
#include <string_view>

#include "base/edition.h"
#include "base/error.h"

namespace studio {

// The connector program beside the running executable ("brenk-ravidor");
// replaceable once at start (tests point it into their sandbox).
extern std::function<std::string()> rutaConectorChat;

// config.toml in CODEX_HOME (when set and not empty) or in ~/.codex; empty
// when that folder is not an absolute path.
std::string configChat();
// The entry name of an edition ("tolvane", "tolvane-prueba").
std::string entradaChat(const Edition& e = kEdition);
// The entry's text as appended: a line feed, the table header, the command
// as a quoted string, an empty argument list and a final line feed.
std::string textoEntradaChat(std::string_view nombre, std::string_view conector);

// "registrado", "desactivado", "revisar" or "sinVerificar" for the text of a
// config.toml and the connector's path.
std::string registroLocal(std::istream& in, std::string_view conector, std::string_view nombre = entradaChat());
// The state of the configuration file on disk; any trouble is "sinVerificar".
std::string comprobarRegistro();
// Appends the entry when the file has none for this name; the refusals are
// the person's sentences.
Result<void> registrarChat();

}  // namespace studio
