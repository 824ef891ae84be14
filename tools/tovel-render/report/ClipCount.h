#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The samples an integer output cannot hold: those beyond full scale, which the writer
    clips. Counted so that the report says so instead of clipping in silence. */
class ClipCount final
{
public:
    void add (const juce::AudioBuffer<float>& block, int start, int numFrames) noexcept;

    juce::int64 samples() const noexcept { return clipped; }

    /** The largest overshoot over full scale, in dB (0 when nothing clipped). */
    double worstOvershootDb() const noexcept;

private:
    juce::int64 clipped = 0;
    float worstPeak = 1.0f;
};
