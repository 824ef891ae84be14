#pragma once

// What the torture tests feed the processor: every bus layout it takes, kinds of input a
// broken upstream chain can deliver, parameters thrown to their extremes, and the latency
// each rate must report. Shared by the host-torture cases and their allocation-guarded
// counterpart in the real-time test executable.

#include <processor/TovelProcessor.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace torture
{
using Layout = juce::AudioProcessor::BusesLayout;

inline Layout makeLayout (const juce::AudioChannelSet& vocal, const juce::AudioChannelSet& beat)
{
    Layout layout;
    layout.inputBuses.add (vocal);
    layout.inputBuses.add (beat);
    layout.outputBuses.add (vocal);
    return layout;
}

inline const std::vector<Layout>& layouts()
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

inline float inputSample (Input kind, juce::Random& random, int64_t n, double sampleRate)
{
    switch (kind)
    {
        case Input::silence: return 0.0f;
        case Input::fullScaleSquare: return std::fmod ((double) n * 220.0 / sampleRate, 1.0) < 0.5 ? 1.0f : -1.0f;
        case Input::hugeNoise: return (random.nextFloat() * 2.0f - 1.0f) * 1.0e6f;
        case Input::denormals: return (random.nextBool() ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min() * (float) random.nextInt (1000);
        case Input::nonFinite:
        {
            const int pick = random.nextInt (200);
            if (pick == 0)
                return std::numeric_limits<float>::quiet_NaN();
            if (pick == 1)
                return std::numeric_limits<float>::infinity();
            if (pick == 2)
                return -std::numeric_limits<float>::infinity();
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
inline void jumpParameters (TovelProcessor& processor, juce::Random& random)
{
    for (auto* parameter : processor.getParameters())
    {
        const int pick = random.nextInt (3);
        parameter->setValueNotifyingHost (pick == 0 ? 0.0f : pick == 1 ? 1.0f
                                                                       : parameter->getDefaultValue());
    }
}

inline int expectedLatency (double sampleRate)
{
    return (int) std::round (sampleRate * 0.025);
}

inline constexpr double sampleRates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 };
inline constexpr int blockSizes[] = { 1, 7, 16, 64, 480, 512, 1024, 4096, 8192 };
inline constexpr Input inputs[] = { Input::silence, Input::fullScaleSquare, Input::hugeNoise,
                                    Input::denormals, Input::nonFinite, Input::speechLike };

/** The seed of the random choices: TOVEL_TORTURE_SEED repeats a run, otherwise the clock. */
inline int64_t seedFromEnvironment()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("TOVEL_TORTURE_SEED", {});
    return text.isNotEmpty() ? text.getLargeIntValue() : juce::Time::currentTimeMillis();
}
} // namespace torture
