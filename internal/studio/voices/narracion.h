#pragma once
// Narration: a text spoken into a 48 kHz mono 16-bit WAV file in the work
// folder's audio folder, or, for a voice preview, into WAV bytes in memory.
// Four engines can speak, in a fixed order that the voice value and two
// settings decide: Chatterbox (the studio's own engine, voices/cbservidor.h),
// Voicebox (the voice-cloning app, voices/voicebox.h), the local Spanish
// narrator (eSpeak NG) and edge-tts (the online synthetic voices, the
// default). Every engine writes a temporary file of .brenk/tmp, and one
// ffmpeg conversion makes the result, so its form never depends on the engine.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/edition.h"
#include "base/error.h"
#include "base/json.h"

namespace studio {

class Core;
class Reparaciones;
struct cbServidor;

struct Narracion {
    std::string archivo;  // relative to the work folder ("" for a preview)
    std::string voz;      // the voice used: "chatterbox:<sample>", "voicebox:<profile>", "local-es" or an edge voice
    std::string aviso;    // a note for the user, or ""
    double duracion = 0;  // seconds (0 for a preview)
};

inline constexpr const char* kVozSintetica = "es-VE-SebastianNeural";
// The built-in online voices, in the order the window offers them.
inline constexpr const char* kVocesEdge[] = {"es-VE-SebastianNeural", "es-CO-SalomeNeural", "es-CO-GonzaloNeural",
                                             "es-MX-DaliaNeural", "es-ES-AlvaroNeural"};
// The version of Voicebox the studio was checked with, and its release page.
inline constexpr const char* kVoiceboxRevisada = "0.7.3";
inline constexpr const char* kVoiceboxPagina = "https://github.com/jamiepine/voicebox/releases/tag/v0.7.3";

// What a narration reaches besides the text: the core, the local engine's
// server, the repairs (whose Chatterbox runs the catalogue shows; may be
// absent) and the voice module's Python (pythonVozLocalDe; none or "": no
// voice module). The App holds one; film production borrows it.
struct Narrador {
    Core* core = nullptr;
    cbServidor* cb = nullptr;
    const Reparaciones* fixes = nullptr;
    std::function<std::string()> pythonVozLocal;
    std::string vozLocal() const { return pythonVozLocal ? pythonVozLocal() : std::string(); }
};

// The voice module's Python: in the portable editions Voz/bin/python3 beside
// the executable (its folder muestras holds the preview clips); "" elsewhere.
std::string pythonVozLocalDe(const Edition& edition = kEdition);

// Narrates into a new file of the audio folder.
Result<Narracion> NarrateVoz(const Narrador& n, const Context& ctx, std::string_view texto, std::string_view nombre,
                             std::string_view voz, std::string_view velocidad);
// The same; with preview given, at most 12 s of the voice, trimmed to what
// is audible, go into it as WAV bytes instead of a file.
Result<Narracion> narrateVoz(const Narrador& n, const Context& ctx, std::string_view texto, std::string_view nombre,
                             std::string_view voz, std::string_view velocidad, std::string* preview);

// The program (and its fixed leading arguments) that runs edge-tts, found
// once per process: BRENK_EDGE_TTS, the voice module's Python (vozLocal, when
// it names a file) with its edge_tts module, "edge-tts" on the search path,
// then a Python with the edge_tts module.
Result<std::vector<std::string>> edgeTTSCommand(const Context& ctx, const std::string& vozLocal);

// Whether the local Spanish narrator can run: espeak-ng is on the search
// path and lists the voice es-419.
bool localES(const Context& ctx);

// The voice catalogue the window, the console and the chat link show:
// sintetica, localES, voicebox (asked on the way), chatterbox and nota.
Json Voces(const Narrador& n, const Context& ctx);

// The preview of a voice: a clip of the voice module for a built-in voice
// when there is one ("audio/mpeg"), else a fixed sentence spoken on the spot
// ("audio/wav"); voices outside the list are refused.
struct AudioMuestra {
    std::string bytes;
    std::string tipo;  // the content type
};
Result<AudioMuestra> audioMuestra(const Narrador& n, const Context& ctx, std::string_view voz);

}  // namespace studio
