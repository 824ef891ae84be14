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

void LookaheadDelay::apply (float* const* vocal, int channels, int offset, int length, const float* gains) noexcept
{
    const int lineLength = lookaheadSamples + 1;
    const int start = writeIndex;

    if (channels > (int) lines.size())
        applySharingLastLine (vocal, channels, offset, length, gains);
    else
    {
        for (int c = 0; c < channels; ++c)
        {
            float* line = lineOfChannel[(size_t) c];
            float* x = vocal[c] + offset;
            int w = start;

            for (int i = 0; i < length;)
            {
                // A run in which the read position (w + 1) does not wrap.
                const int run = std::min (length - i, lineLength - 1 - w);

                for (int k = 0; k < run; ++k)
                {
                    const float delayed = line[w + 1 + k];
                    line[w + k] = x[i + k];
                    x[i + k] = delayed * gains[i + k];
                }

                i += run;
                w += run;

                if (i < length)
                {
                    line[w] = x[i];
                    x[i] = line[0] * gains[i];
                    w = 0;
                    ++i;
                }
            }
        }
    }

    // A sub-block is shorter than a line (a history period is under 25 ms), but the
    // wrap is written for any length; no division on the audio thread.
    int next = start + length;

    while (next >= lineLength)
        next -= lineLength;

    writeIndex = next;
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
