#pragma once
// A clock that waits: the steady clock of the process, or a test's own clock
// that only moves when told, so that pacing can be shown without sleeping.
#include "base/context.h"

namespace studio {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a steady clock (only differences mean anything).
    virtual double now() = 0;
    // Waits until now() reaches t; false when the context ended first.
    virtual bool sleepUntil(const Context& ctx, double t) = 0;
};

// The steady clock of the process (monotonicSeconds), sleeping through ctx.sleep.
Clock& systemClock();
// The wall clock: now() is seconds since 1970-01-01 UTC, for what compares
// with dates (expiries, the send time of a sealed call).
Clock& wallClock();

}  // namespace studio
