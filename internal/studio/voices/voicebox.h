#pragma once
// The client of Voicebox, a separate free desktop app in which a person
// clones their own voice into voice profiles. While it runs it offers a local
// HTTP interface: the profiles (GET /profiles), a text spoken in a profile
// (POST /generate, then GET /history/<id> until it ends) and the audio
// (GET /audio/<id>). The client keeps no state: every call reads
// BRENK_VOICEBOX_URL again and asks the app.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace studio {

class Core;

// The app is not running: callers tell it from every other failure by this kind.
inline constexpr ErrorKind errVoiceboxCerrado{"voicebox cerrado"};
inline constexpr std::string_view kVoiceboxCerrado =
    "Voicebox no está abierto. Ábrelo y vuelve a intentar; si no lo tienes, es un programa aparte y gratis (está en "
    "Biblioteca, «Narrar con voz»)";
// The most of an answer read: 400 MiB.
inline constexpr int64_t kVoiceboxTope = 419430400;

// One voice profile of the app, as the studio shows it.
struct VozPerfil {
    std::string id;
    std::string nombre;
    std::string idioma;
    std::string tipo;  // the app's voice type, "cloned" when it names none
    int64_t muestras = 0;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &VozPerfil::id), field("nombre", &VozPerfil::nombre),
                          field("idioma", &VozPerfil::idioma), field("tipo", &VozPerfil::tipo),
                          field("muestras", &VozPerfil::muestras)};
    }
};

// BRENK_VOICEBOX_URL when it names this machine (127.0.0.1 or localhost),
// without a trailing "/"; else "http://127.0.0.1:17493".
std::string voiceboxBase();

struct VoiceboxRespuesta {
    int status = 0;
    std::string body;
};
// One call to the app; body, when given, is sent as JSON. No answer at all:
// the context's error when it ended, else errVoiceboxCerrado. Any status is
// an answer.
Result<VoiceboxRespuesta> voiceboxDo(const Context& ctx, std::string_view method, std::string_view path,
                                     const Json* body = nullptr);
// A short text of an error answer: its "detail", else the body itself, cut
// to 200 letters and "…".
std::string voiceboxDetalle(std::string_view body);

// The app's profiles, in its order.
Result<std::vector<VozPerfil>> VoiceboxPerfiles(const Context& ctx);
// The profile wanted (an id exactly, or a name in any letter case); with
// none wanted, the one cloned profile.
Result<VozPerfil> elegirPerfil(const std::vector<VozPerfil>& perfiles, std::string_view wanted);

struct VozClonadaHecha {
    std::string path;  // a temporary WAV of .brenk/tmp
    VozPerfil perfil;
};
// Speaks texto in the wanted profile, following the generation for up to
// 20 minutes on clock.
Result<VozClonadaHecha> vozClonada(Core& core, const Context& ctx, std::string_view wanted, std::string_view texto,
                                   Clock& clock = systemClock());

// Where the app is looked for, in order: $XDG_DATA_HOME/Voicebox/voicebox,
// ~/Applications/Voicebox.AppImage, then "voicebox" on the search path.
std::vector<std::string> voiceboxRutas();
// The first of those that is a regular file, or "".
std::string voiceboxPrograma();
// Starts the installed app without waiting for it.
Result<void> VoiceboxAbrir();
// Starts a program in its own folder and session, not tied to the studio;
// its end is reaped in the background.
Result<void> lanzarPrograma(const std::string& path);

}  // namespace studio
