#pragma once
// The editions of the program: one build-time word (TOLVANE_EDITION) and
// everything that follows from it, in one record each.
#include <string_view>

namespace studio {

// When the program offers the chat assistant's link.
enum class ChatOffer { Never, WithConnector, Always };

struct Edition {
    std::string_view word{};        // "" for the default edition, else "piloto", "dimensional" or "ravidor"
    std::string_view title{};       // the window, the menu entry and the tool server: "Tolvane Piloto"
    std::string_view connector{};   // the entry among Claude's tool servers and the menu entry's file
    std::string_view dataFolder{};  // in the user's configuration folder (unused when portable)
    std::string_view workFolder{};  // the default work folder's name (unused when portable)
    int port = 0;                   // the loopback port tried first
    // The data folder, the work folder and the film engine are the ones beside
    // the program, which then makes no menu entry and leaves the connector
    // alone; the window shows the film-studio edition.
    bool portable = false;
    // The default edition: earlier product names (work folders, menu entries,
    // connector entries) are its own and are taken over.
    bool principal = false;
    // On a first start, the settings of the default edition are copied.
    bool copiesDefaultSettings = false;
    // The chat link: never, only when the connector program lies beside the
    // executable, or always; and the connector's entry in Codex's config.toml.
    ChatOffer chat = ChatOffer::Never;
    std::string_view chatEntry = "tolvane";
    // The link's code mode on the sample films (POST /enlace/frases).
    bool chatCodigo = false;
};

inline constexpr Edition kEditions[] = {
    {.word = "",
     .title = "Tolvane",
     .connector = "tolvane",
     .dataFolder = "Dravik",
     .workFolder = "Tolvane",
     .port = 47831,
     .principal = true,
     .chat = ChatOffer::WithConnector},
    {.word = "piloto",
     .title = "Tolvane Piloto",
     .connector = "tolvane-piloto",
     .dataFolder = "Dravik Piloto",
     .workFolder = "Tolvane Piloto",
     .port = 47841,
     .copiesDefaultSettings = true},
    {.word = "dimensional",
     .title = "Tolvane Dimensional",
     .connector = "tolvane-dimensional",
     .port = 47851,
     .portable = true},
    {.word = "ravidor",
     .title = "Tolvane · Prueba RaviDOR",
     .connector = "tolvane-chat-prueba",
     .port = 47861,
     .portable = true,
     .chat = ChatOffer::Always,
     .chatEntry = "tolvane-prueba",
     .chatCodigo = true},
};

// The record of an edition word; nullptr for a word that names none.
constexpr const Edition* findEdition(std::string_view word) {
    for (const Edition& e : kEditions)
        if (e.word == word) return &e;
    return nullptr;
}

static_assert(findEdition(TOLVANE_EDITION), "TOLVANE_EDITION is not an edition word");

// This build's edition, and the default one (whose settings the pilot copies).
inline constexpr const Edition& kEdition = *findEdition(TOLVANE_EDITION);
inline constexpr const Edition& kDefaultEdition = *findEdition("");

}  // namespace studio
