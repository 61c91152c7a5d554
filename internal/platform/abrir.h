#pragma once
// An opener (shellOpen, OpenURL, ShowInFolder of platform/desktop.h) that
// could not open what it was given: its error says in a sentence what could
// not be opened (the page in the browser, the mail program, the folder, the
// file with another application); the opener's own words and exit status go
// to the log, a web address without its query and fragment.
#include "base/error.h"

namespace studio {

inline constexpr ErrorKind kNoSeAbrio{"no se abrió"};

}  // namespace studio
