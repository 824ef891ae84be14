// The requests the message thread makes of the ride engine, and what it reads back.

#include "RideState.h"

#include <algorithm>

void requestLearn (RideState& state) noexcept
{
    // The order matters: the audio thread reads learnActive before it takes learnRestart,
    // so a Learn it sees as active has always had its accumulators cleared.
    state.learnReady = false;
    state.learnCount = 0;
    state.learnRestart = true;
    state.learnActive = true;
    state.beatReferenceReset = true;
}

double learnProgressOf (const RideState& state) noexcept
{
    if (! state.learnActive.load())
        return 0.0;

    return std::min (1.0, (double) state.learnCount.load() / (state.learnSeconds * state.sampleRate.load()));
}
