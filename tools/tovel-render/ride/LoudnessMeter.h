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

    /** K-weighting: the high shelf, then the high pass, two second-order sections. The
        shelf is in direct form II, its output divided by its first numerator coefficient
        b0, whose square scales the energy instead; with the inner value
        v = x - a1 v1 - a2 v2, that output v + b1/b0 v1 + b2/b0 v2 is taken as
        x + (b1/b0 - a1) v1 + (b2/b0 - a2) v2, from the same older values as v rather than
        after it. The high pass is in direct form I, which keeps its poles close to 1 at
        high rates accurate, its numerator 1, -2, 1 a second difference of the shelf's
        output. The denominators are kept negated, so that every product is added. */
    struct Weighting
    {
        double shelfMinusA1 = 0.0, shelfMinusA2 = 0.0; // negated denominator
        double shelfOut1 = 0.0, shelfOut2 = 0.0;       // b1/b0 - a1, b2/b0 - a2
        double passMinusA1 = 0.0, passMinusA2 = 0.0;   // negated denominator
        double energyScale = 1.0;                      // the shelf's b0, squared
    };

    /** One channel's filter memory, one and two samples ago: the shelf's inner value, and
        the shelf's and the high pass's outputs. */
    struct ChannelHistory
    {
        double v1 = 0.0, v2 = 0.0;
        double y1 = 0.0, y2 = 0.0;
        double z1 = 0.0, z2 = 0.0;
    };

private:
    int channels = 0;
    int framesPerPart = 0; // 100 ms

    Weighting weighting;
    std::array<ChannelHistory, 2> history {};

    double partEnergy = 0.0;
    int partFrames = 0;
    std::vector<double> parts; // summed squares of every complete 100 ms, all channels

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};
