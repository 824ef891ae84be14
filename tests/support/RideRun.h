#pragma once

// What a run of the ride gives back, whether it ran through the processor
// (ProcessorHarness) or the engine alone (tests/engine/EngineHarness.h).
//
//   result.output[channel]   the processed vocal channels
//   result.snapshots         the exchange values after every block, with the number of
//                            samples of the run processed so far
//   result.at (sample)       the snapshot of the block that processed `sample`

#include "Signals.h"

#include <engine/RideState.h>

#include <atomic>
#include <vector>

namespace testsupport
{
using testsignals::Signal;

/** The values the audio thread publishes, read at one moment. */
struct ExchangeSnapshot
{
    int endSample = 0;
    float currentGainDb = 0.0f;
    float vocalLevelDb = 0.0f;
    float beatLevelDb = 0.0f;
    float beatLiftDb = 0.0f;
    float learnedTargetDb = 0.0f;
    bool vocalActive = false;
    bool learnReady = false;
    bool learnActive = false;
    bool beatPresent = false;
    int learnCount = 0;
    int historyWriteIndex = 0;
};

/** The exchange values as they stand: the engine's published ones and its owner's two. */
ExchangeSnapshot snapshotOf (const RideState& rideState, const std::atomic<bool>& beatPresent,
                             const std::atomic<int>& historyWriteIndex);

struct RunResult
{
    std::vector<Signal> output;
    std::vector<ExchangeSnapshot> snapshots;

    /** The snapshot taken after the block that processed the given sample of the run. */
    const ExchangeSnapshot& at (int sample) const;
    const ExchangeSnapshot& last() const { return snapshots.back(); }
};
} // namespace testsupport
