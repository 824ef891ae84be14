#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <deque>
#include <functional>
#include <vector>

/** --limit: a true-peak limiter after the ride. Each frame's peak is found between its
    samples too (4 times oversampled, windowed sinc), and the gain that keeps it under the
    ceiling is held for a 5 ms lookahead, reached by a ramp as long and released over
    100 ms; one gain for all channels. The lookahead is taken back out: the first frame
    out is the first frame in, and finish() passes on the last ones, so the output stays
    aligned with the input frame for frame. */
class PeakLimiter final
{
public:
    /** Receives the limited frames in order: numFrames frames of block from frame 0. */
    using Sink = std::function<bool (const juce::AudioBuffer<float>& block, int numFrames)>;

    PeakLimiter (int channels, double sampleRate, double ceilingDbtp);

    /** Takes numFrames frames of block from frame start; passes on those that are ready. */
    bool process (const juce::AudioBuffer<float>& block, int start, int numFrames, const Sink& sink);

    /** Passes on the frames still held back. */
    bool finish (const Sink& sink);

    /** The most the gain was lowered, in dB (0 when it never was). */
    double deepestReductionDb() const noexcept;

    /** How many frames had their gain lowered. */
    juce::int64 limitedFrames() const noexcept { return lowered; }

private:
    static constexpr int halfTaps = 6; // the interpolator reads 6 frames on each side

    void push (const float* samples, const Sink& sink, bool& ok);
    float requiredGain (juce::int64 frame) const noexcept;
    float heldGain (juce::int64 frame, float required);
    bool flushOut (const Sink& sink);

    int channels;
    float ceiling; // linear
    int lookahead; // frames
    float releaseCoefficient;
    std::array<std::array<float, 2 * halfTaps>, 3> phases {}; // a quarter, half and three quarters on
    int ringMask = 0;
    std::vector<std::vector<float>> ring;                 // per channel, by frame
    std::deque<std::pair<juce::int64, float>> holdWindow; // rising required gains of the lookahead, with their frames
    std::vector<float> rampGains;                         // the held gains of the last lookahead frames
    double rampSum = 0.0;
    float envelope = 1.0f;
    juce::int64 received = 0, realFrames = 0, lowered = 0;
    float deepest = 1.0f;
    std::vector<float> frame;
    juce::AudioBuffer<float> out;
    int outFrames = 0;
};
