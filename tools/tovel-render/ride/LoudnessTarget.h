#pragma once

#include "FileRender.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

/** --loudness and --true-peak: one static gain for the whole ridden output, found by a
    measuring pass of the same ride before the written one. The gain brings the ride's
    integrated loudness (EBU R128) to the target, lowered where it would lift the true
    peak (4x oversampled, as libebur128 measures it) above the ceiling; with --limit the
    limiter after it holds the peaks instead. */
class LoudnessGain final
{
public:
    /** A gain of 0 dB that leaves every block as it is. */
    LoudnessGain() = default;

    /** The gain for a ride of this loudness and true peak (both in dB), written through an
        encoder that changes its level by encoderChangeDb (0 for PCM). The encoder's change
        is made up for on the way to the target; the ceiling is held on the ridden samples,
        so an encoder that lowers the level only leaves more room under it. */
    LoudnessGain (double targetLufs, double ceilingDbtp, double measuredLufs, double measuredTruePeakDb, double encoderChangeDb = 0.0);

    bool active() const noexcept { return factor != 1.0f; }
    double gainDb() const noexcept { return gain; }
    bool limitedByTruePeak() const noexcept { return byTruePeak; }

    /** numFrames frames of block from frame start, scaled, from frame 0 of the result;
        block itself when the gain is 0 dB. */
    const juce::AudioBuffer<float>& apply (const juce::AudioBuffer<float>& block, int start, int numFrames);

private:
    double gain = 0.0;
    float factor = 1.0f;
    bool byTruePeak = false;
    juce::AudioBuffer<float> scaled;
};

/** The measuring passes a job's loudness target takes: none, one, or with --limit two. */
int loudnessPasses (const FileJob& job);

/** Rides the input without writing it and measures the output: the gain for the job's
    target. With a limiter a second pass through the gain and the limiter finds what the
    limiting takes off the loudness, which the gain then gives back. onBlock is told the
    pass (0 or 1) and the frames done. False with an error when a pass fails or is stopped. */
bool measureLoudnessGain (const FileJob& job, const RideSettings& settings, juce::AudioFormatReader& reader, const juce::AudioBuffer<float>* beat,
                          double encoderChangeDb, const std::function<bool (int, juce::int64)>& onBlock, LoudnessGain& result, juce::String& error);
