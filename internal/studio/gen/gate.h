#pragma once
// The pace of the generation manager: its eight durations and the rate gate
// that every call to a provider passes, so that one program never sends a
// provider more than one call of a kind per gap, however many tasks call.
#include <mutex>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"

namespace studio {

// Seconds. The short column applies when BRENK_FAST is exactly "1".
struct Timing {
    double ReadGap = 3.5;      // Sand.AI status reads
    double ORReadGap = 1.5;    // OpenRouter and Google status reads
    double CreateGap = 3.1;    // job creation
    double UploadGap = 3.1;    // reference uploads
    double PollInterval = 10;  // least time between two reads of one job
    double BackoffBase = 10;   // first back-off after a failed read
    double BackoffMax = 60;    // longest back-off
    double ScanEvery = 3;      // period of the rescan worker
};

// Read once when the manager is built.
Timing defaultTiming();

// A rate gate shared by all tasks of one program. Callers go through one at a
// time, at least `gap` apart, in the order in which they reserved their slots.
class gate {
public:
    explicit gate(double gapSeconds, Clock& clock = systemClock()) : gap_(gapSeconds), clock_(&clock) {}

    // Reserves the caller's slot and sleeps until it comes; the slot stays
    // taken when the context ends first, and the context's error is returned.
    Result<void> Wait(const Context& ctx);
    // Pushes the next slot to at least now plus seconds.
    void Penalize(double seconds);

    double gap() const { return gap_; }
    // The earliest time (on the gate's clock) the next caller may go; 0 before the first.
    double next();

private:
    std::mutex mu_;
    bool started_ = false;  // next_ means nothing before the first caller
    double next_ = 0;
    double gap_;
    Clock* clock_;
};

}  // namespace studio
