// Doing to the processor what real hosts do: odd sample rates, odd and changing block
// sizes, re-preparation with layout changes between blocks, bypassed blocks, parameters
// at and jumping between their extremes, and inputs no audio should carry. Whatever
// happens, the output stays finite wherever the input was, the ride gain stays inside
// +-24 dB and the latency matches the rate.

#include <processor/TovelProcessor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using Layout = juce::AudioProcessor::BusesLayout;

Layout makeLayout (const juce::AudioChannelSet& vocal, const juce::AudioChannelSet& beat)
{
    Layout layout;
    layout.inputBuses.add (vocal);
    layout.inputBuses.add (beat);
    layout.outputBuses.add (vocal);
    return layout;
}

const std::vector<Layout>& layouts()
{
    static const std::vector<Layout> all {
        makeLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled()),
        makeLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled()),
        makeLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()),
        makeLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()),
        makeLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()),
        makeLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono()),
    };
    return all;
}

/** Kinds of input a broken upstream chain can deliver. */
enum class Input
{
    silence,
    fullScaleSquare,
    hugeNoise,
    denormals,
    nonFinite,
    speechLike
};

float inputSample (Input kind, juce::Random& random, int64_t n, double sampleRate)
{
    switch (kind)
    {
        case Input::silence:         return 0.0f;
        case Input::fullScaleSquare: return std::fmod ((double) n * 220.0 / sampleRate, 1.0) < 0.5 ? 1.0f : -1.0f;
        case Input::hugeNoise:       return (random.nextFloat() * 2.0f - 1.0f) * 1.0e6f;
        case Input::denormals:       return (random.nextBool() ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min() * (float) random.nextInt (1000);
        case Input::nonFinite:
        {
            const int pick = random.nextInt (200);
            if (pick == 0) return std::numeric_limits<float>::quiet_NaN();
            if (pick == 1) return std::numeric_limits<float>::infinity();
            if (pick == 2) return -std::numeric_limits<float>::infinity();
            return (random.nextFloat() * 2.0f - 1.0f) * 0.3f;
        }
        case Input::speechLike:
        {
            const double t = (double) n / sampleRate;
            const bool voiced = std::fmod (t, 0.7) < 0.45;
            return voiced ? (float) (0.2 * std::sin (t * 2.0 * juce::MathConstants<double>::pi * 180.0)) : 0.0f;
        }
    }
    return 0.0f;
}

/** Sets every parameter to one of its extremes (or its default), chosen at random. */
void jumpParameters (TovelProcessor& processor, juce::Random& random)
{
    for (auto* parameter : processor.getParameters())
    {
        const int pick = random.nextInt (3);
        parameter->setValueNotifyingHost (pick == 0 ? 0.0f : pick == 1 ? 1.0f : parameter->getDefaultValue());
    }
}

int expectedLatency (double sampleRate)
{
    return (int) std::round (sampleRate * 0.025);
}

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

constexpr double sampleRates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 };
constexpr int blockSizes[] = { 1, 7, 16, 64, 480, 512, 1024, 4096, 8192 };
constexpr Input inputs[] = { Input::silence, Input::fullScaleSquare, Input::hugeNoise,
                             Input::denormals, Input::nonFinite, Input::speechLike };

int64_t seedFromEnvironment()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("TOVEL_TORTURE_SEED", {});
    return text.isNotEmpty() ? text.getLargeIntValue() : juce::Time::currentTimeMillis();
}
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
                          [] (const auto& info) { return std::to_string ((int) info.param) + "Hz"; });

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
