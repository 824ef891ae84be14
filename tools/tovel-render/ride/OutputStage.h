#pragma once

#include "FileRender.h"
#include "report/ClipCount.h"
#include "ride/LoudnessMeter.h"
#include "ride/LoudnessTarget.h"
#include "ride/PeakLimiter.h"

#include <functional>
#include <optional>

/** What the ride's output goes through on its way into the file: the --loudness gain,
    the --limit limiter, the report's meters (input and output over the same frames) and
    the clip count of an integer output, then the writer. */
class OutputStage final
{
public:
    using Writer = std::function<bool (const juce::AudioBuffer<float>& block, int start, int numFrames)>;

    OutputStage (const FileJob& job, int channels, double sampleRate, LoudnessGain& gain, bool clipsAtFullScale, Writer writer);

    /** The sink of the ride: numFrames ridden frames from riddenStart, made from the
        input frames from inputStart. False when the writer fails. */
    bool take (const juce::AudioBuffer<float>& ridden, int riddenStart, const juce::AudioBuffer<float>& input, int inputStart, int numFrames);

    /** Passes on what the limiter still holds. False when the writer fails. */
    bool finish();

    /** The loudness, clipping and limiting figures into the report; encoderChangeDb is how
        the encoder moves the written level. */
    void fillReport (FileReport& report, double encoderChangeDb) const;

private:
    bool write (const juce::AudioBuffer<float>& block, int start, int numFrames);

    const bool measures;
    const bool clipsAtFullScale;
    LoudnessGain& gain;
    Writer writer;
    LoudnessMeter inputMeter, outputMeter;
    ClipCount clips;
    std::optional<PeakLimiter> limiter;
    PeakLimiter::Sink limited;
};
