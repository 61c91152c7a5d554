#pragma once
// The files an export works in before it is done: its partial output in
// "Editados" and its work folder in .brenk/tmp. Each is held by an advisory
// lock for as long as the export runs, so that the next export (of this
// program or of the console tool) can tell what a dead one left from what a
// live one is using, and clear the former.
#include <string>

#include "base/error.h"
#include "base/filelock.h"

namespace studio {

// The partial file of the output out: hidden (a leading dot), so that the
// library never lists it, and the final name followed by ".part" and the
// extension again, so that ffmpeg still picks the container by it
// ("Editados/.Viaje_v3.mp4.part.mp4").
std::string partialPath(const std::string& out);

// Holds a partial file just claimed (claimFreeName); an empty lock when it
// is no longer this export's (another export's clearing took it meanwhile).
Result<FileLock> holdPartial(const std::string& path);

// Marks a render work folder as in use while the lock is held.
Result<FileLock> holdWorkFolder(const std::string& dir);

// Removes what exports that ended without cleaning up left: partial files in
// the folder editados and "render-" work folders in tmp that no export
// holds. Errors are ignored: a leftover stays until the next try.
void clearDeadExports(const std::string& editados, const std::string& tmp);

}  // namespace studio
