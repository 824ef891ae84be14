// Doing to the processor what real hosts do: odd sample rates, odd and changing block
// sizes, re-preparation with layout changes between blocks, bypassed blocks, parameters
// at and jumping between their extremes, and inputs no audio should carry. Whatever
// happens, the output stays finite wherever the input was, the ride gain stays inside
// +-24 dB and the latency matches the rate.

#include "TortureSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using namespace torture;

/** Feeds one prepared stretch of blocks and checks every output sample against the
    input sample that the lookahead delay brings to it. */
class TortureRun
{
public:
    TortureRun (TovelProcessor& p, juce::Random& r, double rate)
        : processor (p), random (r), sampleRate (rate), latency (expectedLatency (rate)) {}

    void runBlock (int numSamples, Input kind, bool bypassed)
    {
        const int channels = processor.getTotalNumInputChannels();
        juce::AudioBuffer<float> buffer (juce::jmax (channels, processor.getTotalNumOutputChannels()), numSamples);
        juce::MidiBuffer midi;

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = inputSample (kind, random, position + i, sampleRate);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, i, x);
            inputFinite.push_back (std::isfinite (x));
        }

        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        const int vocalChannels = processor.getChannelCountOfBus (true, 0);

        for (int i = 0; i < numSamples; ++i)
        {
            const int64_t source = position + i - latency;
            const bool sourceFinite = source < 0 || inputFinite[(size_t) source];

            for (int c = 0; c < vocalChannels; ++c)
                if (sourceFinite && ! std::isfinite (buffer.getSample (c, i)))
                    ADD_FAILURE() << "non-finite output at " << position + i << " channel " << c
                                  << " from a finite input" << (bypassed ? " (bypassed)" : "");
        }

        position += numSamples;

        const float gain = processor.rideState.currentGainDb.load();
        EXPECT_TRUE (std::isfinite (gain));
        EXPECT_LE (std::abs (gain), 24.0f);
        EXPECT_TRUE (std::isfinite (processor.rideState.vocalLevelDb.load()));
    }

private:
    TovelProcessor& processor;
    juce::Random& random;
    double sampleRate;
    int latency;
    int64_t position = 0;
    std::vector<bool> inputFinite;
};

} // namespace

//==============================================================================
class HostTorture : public ::testing::TestWithParam<double>
{
};

TEST_P (HostTorture, SurvivesWhatHostsDo)
{
    const double sampleRate = GetParam();
    const auto seed = seedFromEnvironment();
    SCOPED_TRACE ("seed " + std::to_string (seed) + " (set TOVEL_TORTURE_SEED to repeat)");
    juce::Random random (seed);

    TovelProcessor processor;

    for (const auto& layout : layouts())
    {
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (sampleRate, 512);
        EXPECT_EQ (processor.getLatencySamples(), expectedLatency (sampleRate));

        TortureRun run (processor, random, sampleRate);

        for (const auto kind : inputs)
        {
            for (const int size : blockSizes)
            {
                jumpParameters (processor, random);
                run.runBlock (size, kind, random.nextInt (8) == 0);
            }

            // A different size on every call, including zero-length blocks.
            for (int call = 0; call < 24; ++call)
            {
                if (random.nextInt (4) == 0)
                    jumpParameters (processor, random);
                run.runBlock (random.nextInt (3000), kind, random.nextInt (10) == 0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (SampleRates, HostTorture, ::testing::ValuesIn (sampleRates),
                          [] (const auto& rate)
                          { return std::to_string ((int) rate.param) + "Hz"; });

TEST (HostTorture, PreparingBetweenBlocksKeepsTheLatencyAndTheDelayExact)
{
    // A host that changes rate and layout between blocks: after each preparation the
    // first latency samples are silent and an impulse comes out exactly latency later.
    TovelProcessor processor;
    juce::MidiBuffer midi;

    for (const double rate : sampleRates)
    {
        for (const auto& layout : layouts())
        {
            ASSERT_TRUE (processor.setBusesLayout (layout));
            processor.prepareToPlay (rate, 256);

            // Read mode at 0 dB, so nothing but the delay acts on the impulse.
            processor.parameters.getParameter ("mode")->setValueNotifyingHost (1.0f);
            processor.parameters.getParameter ("tovel")->setValueNotifyingHost (0.5f);
            processor.parameters.getParameter ("output")->setValueNotifyingHost (0.5f);

            const int latency = expectedLatency (rate);
            const int length = latency + 64;
            juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), length);
            buffer.clear();
            for (int c = 0; c < processor.getChannelCountOfBus (true, 0); ++c)
                buffer.setSample (c, 3, 1.0f);

            processor.processBlock (buffer, midi);

            for (int c = 0; c < processor.getChannelCountOfBus (true, 0); ++c)
            {
                for (int i = 0; i < length; ++i)
                {
                    const float expected = i == latency + 3 ? 1.0f : 0.0f;
                    ASSERT_FLOAT_EQ (buffer.getSample (c, i), expected)
                        << "rate " << rate << " channel " << c << " sample " << i;
                }
            }
        }
    }
}

TEST (HostTorture, BypassedBlocksKeepTheLookaheadSoTheTrackNeverShifts)
{
    // Impulses every 100 samples, blocks alternating between processed and bypassed:
    // each impulse leaves exactly one latency later, whichever path carried it.
    TovelProcessor processor;
    ASSERT_TRUE (processor.setBusesLayout (makeLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled())));
    processor.prepareToPlay (48000.0, 512);
    processor.parameters.getParameter ("mode")->setValueNotifyingHost (1.0f); // Read, "tovel" at 0 dB

    const int latency = processor.getLatencySamples();
    const int blockSize = 333;
    const int blocks = 24;
    std::vector<float> output;
    juce::MidiBuffer midi;

    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        for (int i = 0; i < blockSize; ++i)
            if ((b * blockSize + i) % 100 == 0)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 1.0f);

        if (b % 2 == 1)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        for (int i = 0; i < blockSize; ++i)
        {
            EXPECT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
            output.push_back (buffer.getSample (0, i));
        }
    }

    for (size_t n = 0; n < output.size(); ++n)
    {
        const bool impulseDue = n >= (size_t) latency && (n - (size_t) latency) % 100 == 0;
        EXPECT_FLOAT_EQ (output[n], impulseDue ? 1.0f : 0.0f) << "sample " << n;
    }
}
