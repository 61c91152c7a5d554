#pragma once
// Where the user's folders and the running program are on this system.
#include <string>

#include "base/error.h"

namespace studio {

// $HOME, else the home folder of the user's account entry.
Result<std::string> userHomeDir();
// $XDG_CONFIG_HOME (absolute), else ~/.config.
Result<std::string> userConfigDir();
// $XDG_CACHE_HOME (absolute), else ~/.cache.
Result<std::string> userCacheDir();
// $XDG_DATA_HOME (absolute), else ~/.local/share.
Result<std::string> userDataDir();
// The user's download folder: what `xdg-user-dir DOWNLOAD` names (it names
// the home folder itself when none is set), else ~/Downloads.
Result<std::string> userDownloadDir();
// The running executable (/proc/self/exe) and its folder.
Result<std::string> executablePath();
Result<std::string> executableDir();

}  // namespace studio
