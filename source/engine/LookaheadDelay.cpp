#include "LookaheadDelay.h"

#include <algorithm>
#include <cmath>

void LookaheadDelay::prepare (double sampleRate, int channels)
{
    lookaheadSamples = (int) std::round (sampleRate * 0.025);
    lines.assign ((size_t) std::max (channels, 1), std::vector<float> ((size_t) lookaheadSamples + 1, 0.0f));
    writeIndex = 0;

    for (size_t c = 0; c < lineOfChannel.size(); ++c)
        lineOfChannel[c] = lines[std::min (c, lines.size() - 1)].data();
}

namespace
{
/** count samples of one channel in a stretch where the read position does not wrap: each
    goes in at line[k] and the sample one past it comes out with its gain. */
inline void delayStretch (float* line, float* __restrict x, const float* __restrict gains, int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const float delayed = line[k + 1];
        line[k] = x[k];
        x[k] = delayed * gains[k];
    }
}
} // namespace

void LookaheadDelay::apply (float* const* vocal, int channels, int offset, int length, const float* gains) noexcept
{
    const int lineLength = lookaheadSamples + 1;

    if (channels > (int) lines.size())
        applySharingLastLine (vocal, channels, offset, length, gains);
    else
        for (int c = 0; c < channels; ++c)
            applyToChannel (lineOfChannel[(size_t) c], vocal[c] + offset, length, gains);

    // A sub-block is shorter than a line (a history period is under 25 ms), but the
    // wrap is written for any length; no division on the audio thread.
    int next = writeIndex + length;

    while (next >= lineLength)
        next -= lineLength;

    writeIndex = next;
}

// One channel with a line of its own, from the write index on.
void LookaheadDelay::applyToChannel (float* line, float* x, int length, const float* gains) const noexcept
{
    const int lineLength = lookaheadSamples + 1;

    for (int i = 0, w = writeIndex; i < length;)
    {
        // Up to the end of the line, then the one sample whose read position wraps.
        const int stretch = std::min (length - i, lineLength - 1 - w);
        delayStretch (line + w, x + i, gains + i, stretch);
        i += stretch;
        w += stretch;

        if (i < length)
        {
            line[w] = x[i];
            x[i] = line[0] * gains[i];
            w = 0;
            ++i;
        }
    }
}

// Sample by sample, as channels that share a line must take turns on each sample.
void LookaheadDelay::applySharingLastLine (float* const* vocal, int channels, int offset, int length,
                                           const float* gains) noexcept
{
    const int lineLength = lookaheadSamples + 1;

    for (int i = 0, w = writeIndex; i < length; ++i)
    {
        const int r = w + 1 == lineLength ? 0 : w + 1;

        for (int c = 0; c < channels; ++c)
        {
            float* line = lineOfChannel[(size_t) c];
            line[w] = vocal[c][offset + i];
            vocal[c][offset + i] = line[r] * gains[i];
        }

        w = r;
    }
}
