/*
 * Carries each ridden block through the gain, the meters, the optional limiter and the clip count
 * to the writer. take() feeds blocks in and write() is the last step for both routes, called
 * directly or by the limiter through the limited callback. finish() has to come after the last
 * take() and before fillReport(), or the limiter's tail is missing from the file and the figures.
 */
#include "ride/OutputStage.h"

OutputStage::OutputStage (const FileJob& job, int channels, double sampleRate, LoudnessGain& loudnessGain, bool clipsAtFull, Writer write)
    : measures (job.measureLoudness), clipsAtFullScale (clipsAtFull), gain (loudnessGain), writer (std::move (write)),
      inputMeter (channels, sampleRate), outputMeter (channels, sampleRate)
{
    if (job.limit.has_value())
        limiter.emplace (channels, sampleRate, *job.limit);

    // The constructor's parameter hides the member function write(), hence this->. The callback
    // keeps a pointer to this stage, so the stage must stay where it was built.
    limited = [this] (const juce::AudioBuffer<float>& block, int numFrames)
    { return this->write (block, 0, numFrames); };
}

bool OutputStage::write (const juce::AudioBuffer<float>& block, int start, int numFrames)
{
    // Limited frames come out later than they went in, so they are metered here. Without a limiter
    // take() has already metered them, and adding them again would count them twice.
    if (measures && limiter.has_value())
        outputMeter.add (block, start, numFrames);

    if (clipsAtFullScale)
        clips.add (block, start, numFrames);

    return writer (block, start, numFrames);
}

bool OutputStage::take (const juce::AudioBuffer<float>& ridden, int riddenStart, const juce::AudioBuffer<float>& input, int inputStart, int numFrames)
{
    const auto& block = gain.apply (ridden, riddenStart, numFrames);
    const int start = gain.active() ? 0 : riddenStart;

    // Input and output are measured over the same frames of the file; side by side when
    // no limiter holds the output back.
    if (measures && limiter.has_value())
        inputMeter.add (input, inputStart, numFrames);
    else if (measures)
        LoudnessMeter::addBoth (inputMeter, input, inputStart, &outputMeter, block, start, numFrames);

    return limiter.has_value() ? limiter->process (block, start, numFrames, limited) : write (block, start, numFrames);
}

bool OutputStage::finish()
{
    return ! limiter.has_value() || limiter->finish (limited);
}

void OutputStage::fillReport (FileReport& report, double encoderChangeDb) const
{
    if (measures)
    {
        report.inputLoudness = inputMeter.integratedLoudness();
        report.inputRange = inputMeter.loudnessRange();
        // What the written file reads: the ridden samples' loudness, moved as the encoder moves it.
        report.outputLoudness = outputMeter.integratedLoudness() + encoderChangeDb;
        // A range is a difference of levels, so a constant encoder change drops out of it.
        report.outputRange = outputMeter.loudnessRange();
    }

    report.clippedSamples = clips.samples();
    report.clipOvershootDb = clips.worstOvershootDb();

    if (limiter.has_value())
    {
        report.limitedFrames = limiter->limitedFrames();
        report.limiterReductionDb = limiter->deepestReductionDb();
    }
}
