#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

/** Integrated loudness and loudness range of a stream, measured with libebur128. */
class LoudnessMeter final
{
public:
    LoudnessMeter (int channels, double sampleRate);
    ~LoudnessMeter();

    bool isValid() const noexcept;

    /** Adds numFrames frames of block from frame start. */
    void add (const juce::AudioBuffer<float>& block, int start, int numFrames);

    /** Integrated loudness in LUFS; -infinity for a stream with nothing above the gate. */
    double integratedLoudness() const;

    /** Loudness range in LU. */
    double loudnessRange() const;

private:
    // libebur128's state is an unnamed struct, so it stays inside the .cpp.
    struct Measurement;
    std::unique_ptr<Measurement> measurement;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};
