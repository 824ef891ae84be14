#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** Integrated loudness and loudness range of a mono or stereo stream, in LUFS and LU.

    The stream is K-weighted and its energy kept per 100 ms; the gated blocks are formed
    from those sums only when a figure is asked for: 400 ms blocks every 100 ms for the
    integrated loudness (gates at -70 LUFS and 10 LU below the mean), 3 s blocks every
    second for the range (gates at -70 LUFS and 20 LU below the mean; the spread from the
    10th to the 95th percentile). Measuring this way costs one filter pass per sample and
    nothing per block, which matters because the report measures both input and output of
    every file. */
class LoudnessMeter final
{
public:
    LoudnessMeter (int channels, double sampleRate);

    /** False for a channel count other than 1 or 2, or a rate the filter cannot take. */
    bool isValid() const noexcept;

    /** Adds numFrames frames of block from frame start. */
    void add (const juce::AudioBuffer<float>& block, int start, int numFrames);

    /** Adds numFrames frames to each of two meters, from frame firstStart of firstBlock
        to first and from secondStart of secondBlock to second (may be null), as two add()
        calls would. Meters of the same channels and rate that have been fed alike (the
        input and output of a ride) are filtered side by side, for little more than the
        cost of one. */
    static void addBoth (LoudnessMeter& first, const juce::AudioBuffer<float>& firstBlock, int firstStart, LoudnessMeter* second, const juce::AudioBuffer<float>& secondBlock, int secondStart, int numFrames);

    /** Integrated loudness in LUFS; -infinity for a stream with nothing above the gate. */
    double integratedLoudness() const;

    /** Loudness range in LU; 0 for a stream with no 3 s block above the gate. */
    double loudnessRange() const;

private:
    int channels = 0;
    int framesPerPart = 0; // 100 ms

    // K-weighting: the high shelf and the high pass as one fourth-order filter.
    std::array<double, 5> b{};
    std::array<double, 5> a{};
    std::array<std::array<double, 4>, 2> history{}; // per channel, newest first

    double partEnergy = 0.0;
    int partFrames = 0;
    std::vector<double> parts; // summed squares of every complete 100 ms, all channels

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};
