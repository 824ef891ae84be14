/*
 * Finds one static gain by riding the input unwritten, then scales blocks by it.
 * measureLoudnessGain() runs measurePass() at 0 dB, and the loudness and true peak read there make
 * a LoudnessGain. With a limiter, a second pass through that gain and the limiter corrects the
 * loudness the final gain is made from. Each pass builds its own rider, meters and limiter, so
 * only the Reading carries over between them.
 */
#include "ride/LoudnessTarget.h"

#include "ride/LoudnessMeter.h"
#include "ride/PeakLimiter.h"

#include "ride/TruePeakMeter.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

LoudnessGain::LoudnessGain (double targetLufs, double ceilingDbtp, double measuredLufs, double measuredTruePeakDb, double encoderChangeDb)
{
    // Silence (nothing above the gate) has no loudness to bring anywhere.
    if (! std::isfinite (measuredLufs))
        return;

    // A target of -16, a ride at -23 and an encoder change of -0.5 dB give 7.5 dB.
    gain = targetLufs - measuredLufs - encoderChangeDb;

    // An infinite ceiling or a peak of -infinity turns this test off, which the limiter's case
    // relies on. With a peak of -6 and a ceiling of -1, 7.5 dB would reach 1.5, so the gain
    // becomes 5 dB.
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

    // The last argument keeps the allocation when a block is smaller. The next call overwrites
    // this buffer, so the returned reference is good only until then.
    scaled.setSize (block.getNumChannels(), numFrames, false, false, true);

    for (int c = 0; c < block.getNumChannels(); ++c)
        juce::FloatVectorOperations::multiply (scaled.getWritePointer (c), block.getReadPointer (c, start), factor, numFrames);

    return scaled;
}

namespace
{
struct Reading
{
    double loudness;   // LUFS
    double truePeakDb; // dBTP
};

/** One pass of the ride, unwritten, through gain (and the limiter when the job has one
    and the gain is not 0 dB), measured. */
bool measurePass (const FileJob& job, const RideSettings& settings, juce::AudioFormatReader& reader, const juce::AudioBuffer<float>* beat,
                  LoudnessGain gain, const std::function<bool (juce::int64)>& onBlock, Reading& reading, juce::String& error)
{
    const int channels = (int) reader.numChannels;
    FileRider processor;
    applyRideSettings (processor, settings);

    if (! prepareForRide (processor, channels, beat != nullptr ? beat->getNumChannels() : 0, reader.sampleRate, job.blockSize, error))
        return false;

    LoudnessMeter loudness (channels, reader.sampleRate);
    TruePeakMeter peaks (channels, reader.sampleRate);
    std::optional<PeakLimiter> limiter;

    // Pass 0 comes with an inactive gain, so it reads the bare ride even when the job has a limit.
    if (job.limit.has_value() && gain.active())
        limiter.emplace (channels, reader.sampleRate, *job.limit);

    auto measure = [&] (const juce::AudioBuffer<float>& block, int start, int numFrames)
    {
        loudness.add (block, start, numFrames);
        peaks.add (block, start, numFrames);
        return true;
    };
    const PeakLimiter::Sink limited = [&] (const juce::AudioBuffer<float>& block, int numFrames)
    { return measure (block, 0, numFrames); };

    auto sink = [&] (const juce::AudioBuffer<float>& ridden, int riddenStart, const juce::AudioBuffer<float>&, int, int numFrames)
    {
        const auto& block = gain.apply (ridden, riddenStart, numFrames);
        // A scaled block starts at frame 0, an untouched one still at riddenStart.
        const int start = gain.active() ? 0 : riddenStart;
        return limiter.has_value() ? limiter->process (block, start, numFrames, limited) : measure (block, start, numFrames);
    };

    if (! rideStream (processor, reader, beat, job.blockSize, sink, false, nullptr, onBlock, error))
        return false;

    // The limiter's output runs behind its input; without this the last frames would go
    // unmeasured.
    if (limiter.has_value())
        limiter->finish (limited);

    const double truePeak = peaks.truePeak();
    reading = { loudness.integratedLoudness(), truePeak > 0.0 ? 20.0 * std::log10 (truePeak) : -HUGE_VAL };
    return true;
}
} // namespace

int loudnessPasses (const FileJob& job)
{
    // Two is the most: the second pass is skipped when the first gain turns out to be 0 dB.
    return job.loudnessTarget.has_value() ? (job.limit.has_value() ? 2 : 1) : 0;
}

bool measureLoudnessGain (const FileJob& job, const RideSettings& settings, juce::AudioFormatReader& reader, const juce::AudioBuffer<float>* beat,
                          double encoderChangeDb, const std::function<bool (int, juce::int64)>& onBlock, LoudnessGain& result, juce::String& error)
{
    Reading ride {};

    if (! measurePass (
            job, settings, reader, beat, {}, [&] (juce::int64 done)
            { return onBlock (0, done); },
            ride, error))
        return false;

    if (! job.limit.has_value())
    {
        result = LoudnessGain (*job.loudnessTarget, job.truePeakCeiling, ride.loudness, ride.truePeakDb, encoderChangeDb);
        return true;
    }

    // With the limiter the gain goes all the way to the target, the limiter holding the
    // peaks; what the limiting takes off the loudness is found by a second pass through
    // both and given back.
    const LoudnessGain first (*job.loudnessTarget, HUGE_VAL, ride.loudness, -HUGE_VAL, encoderChangeDb);
    Reading limited {};

    if (first.active() && ! measurePass (
            job, settings, reader, beat, first, [&] (juce::int64 done)
            { return onBlock (1, done); },
            limited, error))
        return false;

    // Taking the first gain off the limited reading leaves the ride's loudness less what the
    // limiter took. For a target of -16 and a ride at -23, the first gain is 7 dB; if the limited
    // pass reads -16.8, the ride counts as -23.8 and the gain becomes 7.8 dB.
    result = first.active() ? LoudnessGain (*job.loudnessTarget, HUGE_VAL, limited.loudness - first.gainDb(), -HUGE_VAL, encoderChangeDb) : first;
    return true;
}
