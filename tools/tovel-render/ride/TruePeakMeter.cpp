/*
 * Finds the largest magnitude of a stream, on its samples and between them. The constructor splits
 * one windowed-sinc filter into a phase per output position, and add() runs each channel's block
 * through them. Each channel's line carries its last samples into the next call, so blocks must
 * arrive in stream order. All channels raise one shared peak, which never falls.
 */
#include "ride/TruePeakMeter.h"

#include <cmath>

TruePeakMeter::TruePeakMeter (int channelCount, double sampleRate)
    : channels (channelCount), factor (sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2
                                                                                        : 1)
{
    phases.resize ((size_t) factor);

    if (factor > 1)
    {
        constexpr int taps = 49;

        for (int j = 0; j < taps; ++j)
        {
            const double m = j - (taps - 1) / 2.0;
            const double x = m * juce::MathConstants<double>::pi / factor;
            const double sinc = std::abs (m) > 1.0e-6 ? std::sin (x) / x : 1.0;
            const double window = 0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * j / (taps - 1)));
            const double c = sinc * window;

            // Drops the window's zero ends and the sinc's zeros. At factor 4, phase 0 keeps just
            // the centre tap (j = 24, coefficient 1, delay 6), and the last tap kept, j = 47,
            // makes history 11.
            if (std::abs (c) > 1.0e-6)
            {
                phases[(size_t) (j % factor)].push_back ({ (float) c, j / factor });
                history = juce::jmax (history, j / factor);
            }
        }
    }

    // No interpolated value exceeds the largest input magnitude times the phase's sum of
    // magnitudes of its taps; a little is added for the rounding of the sums.
    for (const auto& phase : phases)
    {
        double sum = 0.0;

        for (const auto& tap : phase)
            sum += std::abs ((double) tap.coefficient);

        reach = juce::jmax (reach, (float) (sum * 1.001));
    }

    lines.assign ((size_t) channels, std::vector<float> ((size_t) history, 0.0f));
}

void TruePeakMeter::add (const juce::AudioBuffer<float>& block, int start, int numFrames)
{
    if (numFrames <= 0)
        return;

    for (int c = 0; c < channels; ++c)
    {
        const float* samples = block.getReadPointer (c, start);
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numFrames);
        peak = juce::jmax (peak, std::abs (range.getStart()), std::abs (range.getEnd()));

        if (factor == 1)
            continue;

        auto& line = lines[(size_t) c];
        const auto before = juce::FloatVectorOperations::findMinAndMax (line.data(), history);
        const float largestInput = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()), std::abs (before.getStart()), std::abs (before.getEnd()));

        // Resizing leaves the history at the front. A block shorter than it works too: 11 held and
        // 4 new samples leave 7 old and 4 new for the next call.
        line.resize ((size_t) (history + numFrames));
        std::copy (samples, samples + numFrames, line.begin() + history);

        // The peak already includes this block's own samples. At peak 0.8 and largest input 0.1,
        // only a reach of 8 or more would interpolate.
        if (largestInput * reach >= peak)
            interpolate (line, numFrames);

        // The last samples are the next block's history.
        std::copy (line.end() - history, line.end(), line.begin());
    }
}

void TruePeakMeter::interpolate (const std::vector<float>& line, int numFrames)
{
    output.resize ((size_t) numFrames);

    for (const auto& phase : phases)
    {
        juce::FloatVectorOperations::clear (output.data(), numFrames);

        // No delay exceeds history, so the earliest read, for the longest delay, is the line's
        // first sample.
        for (const auto& tap : phase)
            juce::FloatVectorOperations::addWithMultiply (output.data(), line.data() + history - tap.delay, tap.coefficient, numFrames);

        const auto interpolated = juce::FloatVectorOperations::findMinAndMax (output.data(), numFrames);
        peak = juce::jmax (peak, std::abs (interpolated.getStart()), std::abs (interpolated.getEnd()));
    }
}
