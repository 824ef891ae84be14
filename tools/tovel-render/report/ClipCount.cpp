#include "report/ClipCount.h"

#include <cmath>

void ClipCount::add (const juce::AudioBuffer<float>& block, int start, int numFrames) noexcept
{
    for (int c = 0; c < block.getNumChannels(); ++c)
    {
        const float* samples = block.getReadPointer (c, start);

        for (int i = 0; i < numFrames; ++i)
        {
            const float magnitude = std::abs (samples[i]);

            if (magnitude > 1.0f)
            {
                ++clipped;
                worstPeak = std::max (worstPeak, magnitude);
            }
        }
    }
}

double ClipCount::worstOvershootDb() const noexcept
{
    return 20.0 * std::log10 ((double) worstPeak);
}
