#include "ride/LoudnessTarget.h"

#include "ride/LoudnessMeter.h"

#include "ride/TruePeakMeter.h"

#include <cmath>
#include <memory>
#include <vector>

LoudnessGain::LoudnessGain (double targetLufs, double ceilingDbtp, double measuredLufs, double measuredTruePeakDb, double encoderChangeDb)
{
    // Silence (nothing above the gate) has no loudness to bring anywhere.
    if (! std::isfinite (measuredLufs))
        return;

    gain = targetLufs - measuredLufs - encoderChangeDb;

    if (std::isfinite (measuredTruePeakDb) && measuredTruePeakDb + gain > ceilingDbtp)
    {
        gain = ceilingDbtp - measuredTruePeakDb;
        byTruePeak = true;
    }

    factor = (float) std::pow (10.0, gain / 20.0);
}

const juce::AudioBuffer<float>& LoudnessGain::apply (const juce::AudioBuffer<float>& block, int start, int numFrames)
{
    if (! active())
        return block;

    scaled.setSize (block.getNumChannels(), numFrames, false, false, true);

    for (int c = 0; c < block.getNumChannels(); ++c)
        juce::FloatVectorOperations::multiply (scaled.getWritePointer (c), block.getReadPointer (c, start), factor, numFrames);

    return scaled;
}

bool measureLoudnessGain (const FileJob& job, const RideSettings& settings, juce::AudioFormatReader& reader, const juce::AudioBuffer<float>* beat,
                          double encoderChangeDb, const std::function<bool (juce::int64)>& onBlock, LoudnessGain& result, juce::String& error)
{
    const int channels = (int) reader.numChannels;
    FileRider processor;
    applyRideSettings (processor, settings);

    if (! prepareForRide (processor, channels, beat != nullptr ? beat->getNumChannels() : 0, reader.sampleRate, job.blockSize, error))
        return false;

    LoudnessMeter loudness (channels, reader.sampleRate);
    TruePeakMeter peaks (channels, reader.sampleRate);

    auto sink = [&] (const juce::AudioBuffer<float>& block, int start, const juce::AudioBuffer<float>&, int, int numFrames)
    {
        loudness.add (block, start, numFrames);
        peaks.add (block, start, numFrames);
        return true;
    };

    if (! rideStream (processor, reader, beat, job.blockSize, sink, false, nullptr, onBlock, error))
        return false;

    const double truePeak = peaks.truePeak();
    result = LoudnessGain (*job.loudnessTarget, job.truePeakCeiling, loudness.integratedLoudness(), truePeak > 0.0 ? 20.0 * std::log10 (truePeak) : -HUGE_VAL, encoderChangeDb);
    return true;
}
