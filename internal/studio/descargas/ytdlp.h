#pragma once
// yt-dlp, the program behind link downloads: one reviewed release, fetched by
// the studio into its own cache folder, verified by its SHA-256 before every
// run, and shown as the row "ytdlp" of the system check. Where no reviewed
// release is pinned (as for this system) the system's own yt-dlp on the
// search path serves, as Debian packages it: its results pass the same
// checks as any (only a video or a sound is kept).
//
// Overrides (read at every use): BRENK_YTDLP (a development copy, run as it
// is), BRENK_YTDLP_DIR (the managed copy's folder), BRENK_YTDLP_URL (its
// whole download address), BRENK_YTDLP_SHA256 (its expected digest).
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/descarga.h"
#include "base/error.h"
#include "core/sistema.h"
#include "platform/process.h"

namespace studio {

inline constexpr std::string_view kYtdlpVersion = "2026.12.06";

// The release asset of this system ("yt-dlp_linux"); "yt-dlp" when the table has none.
std::string ytdlpAssetName();
// Where the managed copy is downloaded from.
std::string ytdlpURL();
// The expected digest of the managed copy, lower case; "" when none is pinned.
std::string ytdlpWantSHA();
// Whether a reviewed release is there to install: its digest is pinned for
// this system or named by BRENK_YTDLP_SHA256.
bool ytdlpFijado();
// The folder of the managed copy: BRENK_YTDLP_DIR, else Dravik/yt-dlp in the user's cache folder.
std::string YtdlpDir();
// The managed copy's path.
std::string ytdlpOwnPath();
// The program to run: BRENK_YTDLP; else the managed copy when it exists and
// a reviewed release is there to verify it; else the system's yt-dlp on the
// search path; else the managed copy when it exists; else "" (not installed).
std::string YtdlpBin();
// Whether the program is the system's own yt-dlp (found on the search path,
// neither BRENK_YTDLP nor the managed copy).
bool ytdlpDelSistema(const std::string& program);

// Whether the program may run: a development copy always; the managed copy
// only when its digest is the reviewed one (remembered by path, size and
// modification time, so an unchanged copy is read once).
Result<void> ytdlpIntegro(const std::string& program);

// Downloads and verifies the managed copy; the old one stays unless the new
// one matched. Installs run one at a time in the whole program.
Result<void> instalarYtdlp(const Context& ctx, const ProgresoDescarga& progress = nullptr);

// The row's detail for a failed "--version" run.
std::string diagnosticoYtdlp(const Error& err, std::string_view errOutput, bool timedOut);

// A yt-dlp run, not started: "--ignore-config" and the arguments.
ProcessSpec comandoYtdlp(const std::string& program, std::vector<std::string> args);

// The row "ytdlp" of the system check.
CheckItem ytdlpCheck(const Context& ctx);

// The confirmation text of the row's repair.
std::string ytdlpConfirmacion();

}  // namespace studio
