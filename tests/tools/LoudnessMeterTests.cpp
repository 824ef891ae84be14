// The report's loudness meter against libebur128, the reference implementation of the
// same measurement, on streams that exercise both gates and the range's percentiles.

#include <ride/LoudnessMeter.h>

#include <ebur128.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
struct Reference
{
    double integrated = -HUGE_VAL;
    double range = 0.0;
};

Reference measureWithLibebur128 (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const int channels = audio.getNumChannels();
    const int length = audio.getNumSamples();
    auto* state = ebur128_init ((unsigned int) channels, (unsigned long) sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA);
    std::vector<float> interleaved ((size_t) length * (size_t) channels);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            interleaved[(size_t) (i * channels + c)] = audio.getSample (c, i);

    ebur128_add_frames_float (state, interleaved.data(), (size_t) length);
    Reference result;
    ebur128_loudness_global (state, &result.integrated);
    ebur128_loudness_range (state, &result.range);
    ebur128_destroy (&state);
    return result;
}

/** Noise whose level changes every segment seconds through levels, in dB. */
juce::AudioBuffer<float> levelSteps (int channels, double sampleRate, double seconds, double segment, std::vector<float> levelsDb, int seed)
{
    const int length = (int) (sampleRate * seconds);
    juce::AudioBuffer<float> audio (channels, length);
    juce::Random random (seed);

    for (int i = 0; i < length; ++i)
    {
        const auto level = juce::Decibels::decibelsToGain (levelsDb[(size_t) (i / (int) (segment * sampleRate)) % levelsDb.size()], -200.0f);

        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, level * (random.nextFloat() * 2.0f - 1.0f));
    }

    return audio;
}

juce::AudioBuffer<float> tone (int channels, double sampleRate, double seconds, double frequency, float amplitude)
{
    juce::AudioBuffer<float> audio (channels, (int) (sampleRate * seconds));

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate + c));

    return audio;
}
} // namespace

TEST (LoudnessMeter, AgreesWithLibebur128)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        std::function<juce::AudioBuffer<float>()> make;
    };

    const Case cases[] = {
        { "speech-like level steps, stereo 48 kHz", 48000.0, []
          { return levelSteps (2, 48000.0, 40.0, 0.7, { -12, -30, -20, -45, -8, -80 }, 1); } },
        { "wide steps, mono 44.1 kHz", 44100.0, []
          { return levelSteps (1, 44100.0, 30.0, 2.3, { -6, -40, -25, -60, -15 }, 2); } },
        { "quiet parts under the relative gate, stereo 96 kHz", 96000.0, []
          { return levelSteps (2, 96000.0, 20.0, 1.1, { -10, -35, -10, -90 }, 3); } },
        { "steady low tone, mono 22.05 kHz", 22050.0, []
          { return tone (1, 22050.0, 12.0, 60.0, 0.3f); } },
        { "bright tone, stereo 8 kHz", 8000.0, []
          { return tone (2, 8000.0, 9.0, 3000.0, 0.05f); } },
        { "below the absolute gate", 48000.0, []
          { return levelSteps (2, 48000.0, 6.0, 1.0, { -85, -95 }, 4); } },
        { "shorter than one range block", 48000.0, []
          { return levelSteps (2, 48000.0, 2.0, 0.5, { -20, -30 }, 5); } },
        { "shorter than one gating block", 44100.0, []
          { return tone (2, 44100.0, 0.35, 1000.0, 0.1f); } },
        // High rates put the high pass's poles close to 1, where a filter form that loses
        // precision would drift from the reference; low tones there lean on its slope.
        { "level steps, stereo 192 kHz", 192000.0, []
          { return levelSteps (2, 192000.0, 8.0, 0.6, { -14, -40, -22, -9 }, 8); } },
        { "low tone near the high pass's corner, mono 384 kHz", 384000.0, []
          { return tone (1, 384000.0, 5.0, 45.0, 0.4f); } },
        { "level steps, stereo 768 kHz", 768000.0, []
          { return levelSteps (2, 768000.0, 4.0, 0.45, { -18, -6, -50, -27 }, 9); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto audio = c.make();
        const auto expected = measureWithLibebur128 (audio, c.sampleRate);

        // Fed in uneven pieces, as the ride's blocks and its end arrive.
        LoudnessMeter meter (audio.getNumChannels(), c.sampleRate);
        ASSERT_TRUE (meter.isValid());
        const int pieces[] = { 1, 511, 4800, 17, 30000, 256 };

        for (int start = 0, k = 0; start < audio.getNumSamples(); ++k)
        {
            const int n = juce::jmin (pieces[k % 6], audio.getNumSamples() - start);
            meter.add (audio, start, n);
            start += n;
        }

        if (std::isinf (expected.integrated))
            EXPECT_TRUE (std::isinf (meter.integratedLoudness()) && meter.integratedLoudness() < 0.0) << meter.integratedLoudness();
        else
            EXPECT_NEAR (meter.integratedLoudness(), expected.integrated, 0.001);

        EXPECT_NEAR (meter.loudnessRange(), expected.range, 0.001);
    }
}

// The cases above must show the figures at work, not only agree at zero.
TEST (LoudnessMeter, RangeAndGatesSeeTheLevels)
{
    const auto steps = levelSteps (2, 48000.0, 40.0, 0.7, { -12, -30, -20, -45, -8, -80 }, 1);
    LoudnessMeter meter (2, 48000.0);
    meter.add (steps, 0, steps.getNumSamples());
    EXPECT_GT (meter.loudnessRange(), 3.0);

    // A 1 kHz sine at amplitude 0.1 in both channels is -20 LUFS; as much silence after
    // it is gated away (ungated it would halve the energy, -23 LUFS), all but the blocks
    // that straddle the end.
    const auto sine = tone (2, 48000.0, 6.0, 1000.0, 0.1f);
    LoudnessMeter sineMeter (2, 48000.0);
    sineMeter.add (sine, 0, sine.getNumSamples());
    EXPECT_NEAR (sineMeter.integratedLoudness(), -20.0, 0.05);

    juce::AudioBuffer<float> withSilence (2, sine.getNumSamples() * 2);
    withSilence.clear();
    withSilence.copyFrom (0, 0, sine, 0, 0, sine.getNumSamples());
    withSilence.copyFrom (1, 0, sine, 1, 0, sine.getNumSamples());
    LoudnessMeter toneMeter (2, 48000.0);
    toneMeter.add (withSilence, 0, withSilence.getNumSamples());
    EXPECT_NEAR (toneMeter.integratedLoudness(), -20.0, 0.15);

    EXPECT_FALSE (LoudnessMeter (3, 48000.0).isValid());
    EXPECT_FALSE (LoudnessMeter (2, 1000.0).isValid());
}

// Two meters fed side by side give exactly what each gives alone, also when one of them
// was fed differently before and cannot share the pass.
TEST (LoudnessMeter, SideBySideIsTheSameAsAlone)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (juce::String (channels) + " channels");
        const auto input = levelSteps (channels, 44100.0, 14.0, 0.9, { -14, -33, -22, -70 }, 6);
        const auto output = levelSteps (channels, 44100.0, 14.0, 1.3, { -18, -20, -26, -19 }, 7);
        const int length = input.getNumSamples();

        // Fed alike: one pass for both. Fed unlike (one has 1000 frames more): each alone.
        // All in the same pieces, as the sums are kept per piece.
        LoudnessMeter inputAlone (channels, 44100.0), outputAlone (channels, 44100.0);
        LoudnessMeter inputPaired (channels, 44100.0), outputPaired (channels, 44100.0);
        LoudnessMeter ahead (channels, 44100.0), behind (channels, 44100.0), aheadAlone (channels, 44100.0);
        ahead.add (output, 0, 1000);
        aheadAlone.add (output, 0, 1000);

        for (int start = 0; start < length; start += 512)
        {
            const int n = juce::jmin (512, length - start);
            LoudnessMeter::addBoth (inputPaired, input, start, &outputPaired, output, start, n);
            LoudnessMeter::addBoth (ahead, input, start, &behind, output, start, n);
            aheadAlone.add (input, start, n);
            inputAlone.add (input, start, n);
            outputAlone.add (output, start, n);
        }

        EXPECT_EQ (inputPaired.integratedLoudness(), inputAlone.integratedLoudness());
        EXPECT_EQ (inputPaired.loudnessRange(), inputAlone.loudnessRange());
        EXPECT_EQ (outputPaired.integratedLoudness(), outputAlone.integratedLoudness());
        EXPECT_EQ (outputPaired.loudnessRange(), outputAlone.loudnessRange());
        EXPECT_NE (inputPaired.integratedLoudness(), outputPaired.integratedLoudness());

        EXPECT_EQ (behind.integratedLoudness(), outputAlone.integratedLoudness());
        EXPECT_EQ (ahead.integratedLoudness(), aheadAlone.integratedLoudness());
        EXPECT_EQ (ahead.loudnessRange(), aheadAlone.loudnessRange());
    }
}
