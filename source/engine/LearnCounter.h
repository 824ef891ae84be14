#pragma once

#include "Decibels.h"
#include "RideState.h"

#include <atomic>

/** Learn: while a Learn runs, sums the level over the voiced samples until
    learnSeconds of them are counted, then publishes their mean as the learned Target.
    The count is published as it goes, for the editor's progress bar. */
class LearnCounter
{
public:
    explicit LearnCounter (RideState& state) noexcept : rideState (state) {}

    /** The samples a Learn counts at this rate. */
    int lengthAt (double sampleRate) const noexcept { return (int) (rideState.learnSeconds * sampleRate); }

    void restart() noexcept
    {
        sum = 0.0;
        rideState.learnCount = 0;
    }

    /** Counts one voiced sample at this level; returns false once the Learn is done. */
    bool count (double levelPower, int learnLength) noexcept
    {
        sum += levelPower;
        // Only this thread counts, so a load and a release store serve: a locked
        // increment would hold up the whole sample. A clear by startLearn between them
        // is done again when its restart request is taken, at the next sub-block.
        const int counted = rideState.learnCount.load (std::memory_order_relaxed) + 1;
        rideState.learnCount.store (counted, std::memory_order_release);

        if (counted < learnLength)
            return true;

        rideState.learnActive = false;
        rideState.learnedTargetDb = (float) powerToDb (sum / counted);
        rideState.learnReady = true;
        return false;
    }

private:
    RideState& rideState;
    double sum = 0.0;
};
