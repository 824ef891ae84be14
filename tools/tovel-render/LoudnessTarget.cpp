/*
 * Finds the single gain that moves a ridden file to a loudness target, held back where its true
 * peak would pass a ceiling, and applies it to blocks. measureLoudnessGain rides the whole stream
 * once, feeding both a loudness meter and a true-peak meter, and builds the LoudnessGain from
 * their totals; result is assigned only when that pass succeeds.
 */
#include "LoudnessTarget.h"

#include "LoudnessMeter.h"

#include <ebur128.h>

#include <cmath>
#include <memory>
#include <vector>

LoudnessGain::LoudnessGain (double targetLufs, double ceilingDbtp, double measuredLufs, double measuredTruePeakDb)
{
    // Silence (nothing above the gate) has no loudness to bring anywhere.
    if (!std::isfinite (measuredLufs))
        return;

    gain = targetLufs - measuredLufs;

    // The ceiling wins over the target: from -20 LUFS with a -3 dB peak, a -14 target asks for +6,
    // but a -1 ceiling leaves +2, a factor of about 1.26.
    if (std::isfinite (measuredTruePeakDb) && measuredTruePeakDb + gain > ceilingDbtp)
    {
        gain = ceilingDbtp - measuredTruePeakDb;
        byTruePeak = true;
    }

    factor = (float) std::pow (10.0, gain / 20.0);
}

const juce::AudioBuffer<float>& LoudnessGain::apply (const juce::AudioBuffer<float>& block, int start, int numFrames)
{
    // The untouched block still has its frames at start, whereas the scaled copy begins at frame
    // 0, so a caller must pick its read offset to match.
    if (!active())
        return block;

    scaled.setSize (block.getNumChannels(), numFrames, false, false, true);

    for (int c = 0; c < block.getNumChannels(); ++c)
        juce::FloatVectorOperations::multiply (scaled.getWritePointer (c), block.getReadPointer (c, start), factor, numFrames);

    return scaled;
}

bool measureLoudnessGain (const FileJob& job, const RideSettings& settings, juce::AudioFormatReader& reader, const juce::AudioBuffer<float>* beat,
                          const std::function<bool (juce::int64)>& onBlock, LoudnessGain& result, juce::String& error)
{
    const int channels = (int) reader.numChannels;
    TovelProcessor processor;
    applyRideSettings (processor, settings);

    if (!prepareForRide (processor, channels, beat != nullptr ? beat->getNumChannels() : 0, reader.sampleRate, job.blockSize, error))
        return false;

    LoudnessMeter loudness (channels, reader.sampleRate);
    // ebur128_destroy takes a pointer to the pointer, hence the lambda; unique_ptr skips it when
    // the init returned null.
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> peaks (ebur128_init ((unsigned int) channels, (unsigned long) reader.sampleRate, EBUR128_MODE_TRUE_PEAK),
                                                                     [] (ebur128_state* state) { ebur128_destroy (&state); });
    std::vector<float> interleaved;

    if (peaks == nullptr)
    {
        error = "the true-peak meter cannot be set up";
        return false;
    }

    auto sink = [&] (const juce::AudioBuffer<float>& block, int start, const juce::AudioBuffer<float>&, int, int numFrames)
    {
        loudness.add (block, start, numFrames);
        // libebur128 takes interleaved frames, so stereo is laid out L0 R0 L1 R1.
        interleaved.resize ((size_t) (numFrames * channels));

        for (int c = 0; c < channels; ++c)
        {
            const float* source = block.getReadPointer (c, start);

            for (int i = 0; i < numFrames; ++i)
                interleaved[(size_t) (i * channels + c)] = source[i];
        }

        return ebur128_add_frames_float (peaks.get(), interleaved.data(), (size_t) numFrames) == EBUR128_SUCCESS;
    };

    if (!rideStream (processor, reader, beat, job.blockSize, sink, false, nullptr, onBlock, error))
        return false;

    double truePeak = 0.0;

    for (int c = 0; c < channels; ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak (peaks.get(), (unsigned int) c, &channelPeak);
        truePeak = juce::jmax (truePeak, channelPeak);
    }

    // The linear peak, the highest of the channels, becomes decibels (0.5 gives about -6). Zero
    // has no logarithm, and its -infinity makes the constructor skip the ceiling.
    // job.loudnessTarget must be set by now.
    result = LoudnessGain (*job.loudnessTarget, job.truePeakCeiling, loudness.integratedLoudness(), truePeak > 0.0 ? 20.0 * std::log10 (truePeak) : -HUGE_VAL);
    return true;
}
