#pragma once
// The speech recogniser behind automatic subtitles: whisper.cpp's
// command-line program "whisper-cli" and a ggml speech model, both kept in a
// folder of the user's cache. Here they are found, shown as the system
// check's row "whisper", and installed on request, each piece verified by
// its SHA-256 before it is used.
//
// Overrides (read at every use): BRENK_WHISPER_DIR (the folder),
// BRENK_WHISPER (the program), BRENK_WHISPER_MODEL (the model),
// BRENK_WHISPER_ZIP_URL and BRENK_WHISPER_ZIP_SHA256 (the program's archive),
// BRENK_WHISPER_MODEL_URL and BRENK_WHISPER_MODEL_SHA256 (the model file).
#include <cstdint>
#include <functional>
#include <tuple>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/descarga.h"
#include "base/error.h"
#include "base/json.h"
#include "core/sistema.h"

namespace studio {

inline constexpr std::string_view kWhisperVersion = "v1.8.7";
// The most an archive entry writes; a longer one is cut there.
inline constexpr int64_t kUnzipTope = int64_t(512) << 20;

// One known speech model: its id, file name and label.
struct WhisperModelo {
    std::string_view id, file, label;
};
// The known models, in the order they are looked for; the installer fetches the first.
const std::vector<WhisperModelo>& whisperModelos();

// The recogniser's folder: BRENK_WHISPER_DIR, else Dravik/whisper in the
// user's cache folder (the temporary folder when there is none).
std::string WhisperDir();
// The program: BRENK_WHISPER as it is; else the first "whisper-cli" found
// walking the folder in name order; else "whisper-cli" on the search path;
// else "".
std::string WhisperBin();
// The model: BRENK_WHISPER_MODEL as it is; else the first known model in the
// folder (table order); else the first "ggml-*.bin" there by name; else "".
std::string WhisperModel();

// The row "whisper" of the system check.
CheckItem whisperCheck(const Context& ctx);
// Installs what is missing: the program from its archive, then the model.
// Progress runs from 0 to 1 (the program's archive takes the first 5 %).
Result<void> installWhisper(const Context& ctx, const ProgresoDescarga& progress = nullptr);
// Whether installWhisper can fetch what is missing: a reviewed archive and
// model, pinned or named by the variables, for the pieces not found.
bool whisperInstalable();
// The confirmation text of the row's repair.
std::string whisperConfirmacion();

// One recognised word: start and end in seconds from the start of the WAV
// it was heard in, and its text as heard (punctuation kept).
struct spokenWord {
    double S = 0, E = 0;
    std::string W;
    static constexpr auto jsonFields() {
        return std::tuple{field("S", &spokenWord::S), field("E", &spokenWord::E), field("W", &spokenWord::W)};
    }
    bool operator==(const spokenWord&) const = default;
};

// The words of the recogniser's JSON output: sound tags ("[Música]",
// "(risas)", "*") dropped, a segment of signs alone joined to the word
// before it, every word at least 50 ms long.
Result<std::vector<spokenWord>> parseWhisperJSON(std::string_view text);
// Recognises the speech of a 16 kHz WAV file in the language given ("es",
// "auto"...), one word per segment. The result lands beside the WAV (its
// name with ".json"); progress runs from 0 to 1 as the program prints it.
Result<std::vector<spokenWord>> transcribe(const Context& ctx, const std::string& wav, const std::string& lang,
                                           const std::function<void(double)>& progress);

// Takes every entry of the archive out into dest, keeping its folders;
// entries whose name would land outside dest are skipped, and none writes
// more than kUnzipTope bytes.
Result<void> unzipAll(const std::string& archive, const std::string& dest);

}  // namespace studio
