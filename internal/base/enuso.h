#pragma once
// The private folders of runs (an export's, a subtitle job's) in the work
// folder's .brenk/tmp: each is marked as in use while the lock of its file
// ".en-uso" is held, so that what a run that died left can be told from what
// a live one (of this program or of the console tool) is using.
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/filelock.h"

namespace studio {

// Marks dir as in use for as long as the lock is held.
Result<FileLock> holdFolder(const std::string& dir);
// Runs clear when the lock file exists and nobody holds it; true when it
// did. The lock file is never created here: one that is not there yet
// belongs to a run still setting up.
bool whenUnheld(const std::string& lockPath, const std::function<void()>& clear);
// Removes the folders of parent whose names start with prefix and whose
// ".en-uso" nobody holds. Errors are ignored: a leftover stays until the
// next try.
void removeDeadFolders(const std::string& parent, std::string_view prefix);

}  // namespace studio
