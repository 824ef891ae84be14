// The true-peak meter of --true-peak against libebur128's own, on the signals where the
// true peak lies between the samples, in blocks of any size.

#include <ride/TruePeakMeter.h>

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST (TruePeakMeter, AgreesWithLibebur128)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        int channels;
        std::function<float (int, int)> sample; // frame, channel
    };

    juce::Random random (3);
    std::vector<float> noise (48000);

    for (auto& v : noise)
        v = random.nextFloat() * 1.6f - 0.8f;

    const Case cases[] = {
        // A quarter of the rate, 45 degrees off the samples: the peaks fall between them, 3 dB up.
        { "fs/4 sine between the samples", 48000.0, 1, [] (int i, int)
          { return 0.5f * (float) std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4.0); } },
        { "noise, stereo", 44100.0, 2, [&] (int i, int c)
          { return noise[(size_t) ((i + 977 * c) % 48000)]; } },
        { "one click", 44100.0, 1, [] (int i, int)
          { return i == 20000 ? 0.9f : 0.0f; } },
        // The later peak lies between samples smaller than the click before it: a block
        // may be left uninterpolated only when nothing in it can reach the peak so far.
        { "a click, then a louder peak between smaller samples", 48000.0, 1, [] (int i, int)
          { return i == 3000 ? 0.9f : i > 30000 ? (float) std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4.0)
                                                : 0.0f; } },
        { "noise at 96 kHz (2x)", 96000.0, 2, [&] (int i, int c)
          { return noise[(size_t) ((i + 31 * c) % 48000)]; } },
        { "noise at 192 kHz (sample peak)", 192000.0, 1, [&] (int i, int)
          { return noise[(size_t) (i % 48000)]; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> audio (c.channels, 40000);

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, c.sample (i, ch));

        const double expected = rendertest::readWithLibebur128 (audio, c.sampleRate).truePeak;

        for (const int blockSize : { 1, 7, 512, 40000 })
        {
            TruePeakMeter meter (c.channels, c.sampleRate);

            for (int start = 0; start < audio.getNumSamples(); start += blockSize)
                meter.add (audio, start, std::min (blockSize, audio.getNumSamples() - start));

            EXPECT_NEAR (20.0 * std::log10 (meter.truePeak()), 20.0 * std::log10 (expected), 0.01) << "blocks of " << blockSize;
        }
    }
}
