#pragma once
// The community routes: the pass-through to the community service (the token
// is added here, the window never sees it), the messages, the outside links
// opened in the browser, and the App's sharing, attachments, photo and
// references (account/comunidad.h).
#include <cstdint>

namespace studio {

class Server;

// The most of a raw attachment and of a photo read from the window: the
// operations' caps and one byte more, so that "too large" is theirs to say.
inline constexpr int64_t kLimiteAdjunto = 629145600 + 1;
inline constexpr int64_t kLimiteFoto = 41943040 + 1;

// Registers the routes (routes.cpp calls it where the community goes).
void rutasComunidad(Server& s);

}  // namespace studio
