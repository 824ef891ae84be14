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

    if (numSamples <= 0 || ! delay.isPrepared())
        return;

    vocalChannels = std::min (vocalChannels, maxVocalChannels);
    const int chunk = (int) gains.size();

    for (int offset = 0; offset < numSamples;)
    {
        const int length = std::min (numSamples - offset, chunk);

        for (int i = 0; i < length; ++i)
        {
            if (controlClock.tick())
                ramp.rampTo (1.0f);

            gains[(size_t) i] = ramp.next();
        }

        delay.apply (vocal, vocalChannels, offset, length, gains.data());
        offset += length;
    }
}
