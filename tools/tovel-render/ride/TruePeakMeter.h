#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The true peak of a stream (ITU-R BS.1770 Annex 2): the largest magnitude of the
    signal oversampled 4 times (2 times from 96 kHz, none from 192 kHz) with the 49-tap
    windowed-sinc interpolator libebur128 uses, or of the samples themselves when larger.
    Worked out per block, one tap at a time across the block, so the vector unit does
    the multiplications in the order a per-sample loop would. A block whose samples (and
    the history before it) are too small for any value interpolated from them to reach
    the peak so far is not interpolated: it cannot change the result. */
class TruePeakMeter final
{
public:
    TruePeakMeter (int channels, double sampleRate);

    void add (const juce::AudioBuffer<float>& block, int start, int numFrames);

    /** The largest magnitude so far (linear, 1.0 is full scale). */
    float truePeak() const noexcept { return peak; }

private:
    /** Raises the peak to the largest value interpolated between the line's samples. */
    void interpolate (const std::vector<float>& line, int numFrames);

    struct Tap
    {
        float coefficient;
        int delay; // input samples back
    };

    int channels;
    int factor;
    int history = 0; // the longest delay
    std::vector<std::vector<Tap>> phases;
    float reach = 1.0f;                    // the largest interpolated magnitude a sample of magnitude 1 can give
    std::vector<std::vector<float>> lines; // per channel: history, then the block
    std::vector<float> output;
    float peak = 0.0f;
};
