#include "report/ClipCount.h"

#include <algorithm>
#include <cmath>

void ClipCount::add (const juce::AudioBuffer<float>& block, int start, int numFrames) noexcept
{
    for (int c = 0; c < block.getNumChannels(); ++c)
    {
        const float* samples = block.getReadPointer (c, start);

        // This looks at every sample written: the block's range (found in vectors) tells
        // whether any of its samples need counting at all.
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numFrames);

        if (range.getStart() >= -1.0f && range.getEnd() <= 1.0f)
            continue;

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
