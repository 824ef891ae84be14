// Bypassed blocks keep the lookahead: the vocal still leaves 25 ms late, as the latency
// reported to the host says, so bypassing never shifts the track against the rest of the
// mix. The gain ramps to unity over one control step instead of jumping, and the
// detectors rest, so the ride resumes from where it was when the bypass ends.

#include "DenormalGuard.h"
#include "RideEngine.h"

#include <algorithm>

void RideEngine::processBypassed (float* const* vocal, int vocalChannels, int numSamples) noexcept
{
    const DenormalGuard denormalGuard;

    if (numSamples <= 0 || s.delayLines.empty())
        return;

    vocalChannels = std::min (vocalChannels, maxVocalChannels);

    // Inputs waiting for the detectors are followed before the bypass moves the control
    // grid on.
    if (waitingInputs.count > 0)
        followWaitingInputs();

    // What the detectors now stand at is published by the next block's sub-block.
    waitingInputs.onlyAudioUntilNextStep = false;

    const int chunk = (int) gainScratch.size();

    for (int offset = 0; offset < numSamples;)
    {
        const int length = std::min (numSamples - offset, chunk);

        for (int i = 0; i < length; ++i)
        {
            if (--s.controlCountdown <= 0)
            {
                s.controlCountdown = controlPeriod;
                s.rampStep = (1.0f - s.rampGain) * 0.0625f;
            }

            s.rampGain += s.rampStep;
            gainScratch[(size_t) i] = s.rampGain;
        }

        applyDelayAndGain ({ vocal, vocalChannels, nullptr, 0, offset, length });
        offset += length;
    }
}
