/*
 * Measures an encoder's gain by a round trip: a sine of known level is encoded to a temporary
 * file, decoded, and the RMS of its middle second compared with the sine's. Failures along the way
 * return 0, which reads as no change.
 */
#include "EncoderLevel.h"

#include "FfmpegReader.h"
#include "FfmpegWriter.h"

#include <cmath>

namespace
{
constexpr double probeSeconds = 3.0;
constexpr double toneHz = 1000.0;
constexpr float toneAmplitude = 0.25f; // -12 dBFS: far from clipping, far above the encoders' noise

juce::AudioBuffer<float> probeTone (double sampleRate, int channels)
{
    juce::AudioBuffer<float> tone (channels, (int) (probeSeconds * sampleRate));

    for (int i = 0; i < tone.getNumSamples(); ++i)
    {
        const auto value = toneAmplitude * (float) std::sin (juce::MathConstants<double>::twoPi * toneHz * i / sampleRate);

        for (int c = 0; c < channels; ++c)
            tone.setSample (c, i, value);
    }

    return tone;
}

/** The RMS of the middle second of what reader holds, away from the encoder's start and end. */
double middleRms (juce::AudioFormatReader& reader)
{
    const auto rate = reader.sampleRate;
    const int length = (int) rate;
    juce::AudioBuffer<float> middle ((int) reader.numChannels, length);

    // Starts one second in: at 48000 Hz it reads samples 48000 to 95999 of about 144000.
    if (! reader.read (&middle, 0, length, (juce::int64) rate, true, true))
        return 0.0;

    double sum = 0.0;

    for (int c = 0; c < middle.getNumChannels(); ++c)
        for (int i = 0; i < length; ++i)
            sum += (double) middle.getSample (c, i) * middle.getSample (c, i);

    return std::sqrt (sum / (middle.getNumChannels() * (double) length));
}
} // namespace

double encoderLevelChangeDb (const EncodedType& type, double sampleRate, int channels, int bitRate)
{
    juce::TemporaryFile encoded ("." + juce::String (type.extension));
    juce::String error;

    {
        // The scope ends the writer's life before the file is opened for reading.
        FfmpegWriter writer;
        const auto tone = probeTone (sampleRate, channels);

        if (! writer.open (type, {}, encoded.getFile(), sampleRate, channels, bitRate, nullptr, error)
            || ! writer.write (tone, 0, tone.getNumSamples()) || ! writer.finish())
            return 0.0;
    }

    const auto reader = FfmpegReader::open (encoded.getFile(), error);

    // middleRms() reads up to the end of the second second, so anything shorter cannot be
    // measured.
    if (reader == nullptr || reader->lengthInSamples < (juce::int64) (2 * reader->sampleRate))
        return 0.0;

    const double rms = middleRms (*reader);
    // A sine's RMS is its amplitude over the square root of 2, here about 0.1768. A decoded RMS of
    // 0.1679 then gives about -0.45 dB.
    const double toneRms = toneAmplitude / std::sqrt (2.0);
    return rms > 0.0 ? 20.0 * std::log10 (rms / toneRms) : 0.0;
}
