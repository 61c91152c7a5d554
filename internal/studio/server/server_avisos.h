#pragma once
// The routes of the notices around the account: feedback reports (copied,
// mailed or sent to the account service), the new-version notice, the
// support prompt and the first-run welcome. The feedback and version work is
// account/feedback.h and account/actualizacion.h; the support counters and
// the welcome mark are the Store's (core/apoyo.h).
#include <cstdint>

namespace studio {

class Server;

// The most of a feedback report's body.
inline constexpr int64_t kCuerpoFeedback = 12288;

// Registers the routes (routes.cpp calls it where the notices go).
void rutasAvisos(Server& s);

}  // namespace studio
