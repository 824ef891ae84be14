/*
 * Supplies what tests that host the built plug-in share: where its bundles lie, a repeatable
 * four-channel signal, ways to drive an instance and ways to judge it. A signal from
 * makeRideInput() goes through render() in blocks, and firstDifference() can then compare two such
 * outputs sample by sample. Preparing the processor is left to the caller, before render().
 * ScopedEmptyHome changes the environment of the whole process, so it has to enclose whatever must
 * see the empty home.
 */
#include "HostFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace hostfixtures
{
juce::File vst3Module()
{
    return juce::File (TOVEL_VST3_MODULE);
}

juce::File vst3Bundle()
{
    // The packaging checks point the hosting tests at the bundle a package installed.
    if (const auto* installed = std::getenv ("TOVEL_VST3_BUNDLE"))
        return juce::File (installed);

    // The module lies three levels down in a VST3 bundle, as in
    // Name.vst3/Contents/architecture/module, so three parents lead back to the bundle.
    return vst3Module().getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::File lv2Bundle()
{
    return juce::File (TOVEL_LV2_BINARY).getParentDirectory();
}

// The generator is seeded anew on each call, so equal rates give identical signals. Channels 0 and
// 1 carry the voice, 2 and 3 the beat.
juce::AudioBuffer<float> makeRideInput (double sampleRate)
{
    const auto numSamples = (int) (3.0 * sampleRate);
    juce::AudioBuffer<float> input (bufferChannels, numSamples);
    juce::Random random (0x70e1);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) i / sampleRate;

        // Phrases of 0.4 s: loud, quiet, gap, louder, in turn.
        static constexpr double phraseGains[] { 0.5, 0.04, 0.0, 0.8 };
        // The four phrases repeat every 1.6 s: at t = 1.3 the quotient is 3.25, so phrase 3 with
        // gain 0.8 plays. In the gap only the breath noise, at most 0.001, is left.
        const auto phrase = (int) (t / 0.4) % 4;
        const auto voice = phraseGains[phrase]
                           * (std::sin (2.0 * juce::MathConstants<double>::pi * 210.0 * t)
                              + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 3150.0 * t));
        const auto breath = 0.002 * (random.nextDouble() - 0.5);

        // A kick of 60 Hz twice a second.
        const auto beatPhase = std::fmod (t, 0.5);
        // The decay has fallen to exp(-6), about 0.0025, when the next kick starts, and 0.5 s
        // holds 30 whole cycles of 60 Hz, so each kick starts at a zero crossing.
        const auto beat = 0.6 * std::exp (-beatPhase * 12.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t);

        input.setSample (0, i, (float) (voice + breath));
        input.setSample (1, i, (float) (0.9 * voice - breath));
        input.setSample (2, i, (float) beat);
        input.setSample (3, i, (float) (0.8 * beat));
    }

    return input;
}

juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
{
    const auto numSamples = input.getNumSamples();
    // processBlock works in place, so the block needs as many channels as the larger of the input
    // and output sides.
    const auto channels = juce::jmax (bufferChannels, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::AudioBuffer<float> output (2, numSamples);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = juce::jmin (blockSize, numSamples - start);
        // The last block may be shorter; the memory is reused because no block exceeds the first
        // allocation.
        block.setSize (channels, length, false, false, true);
        block.clear();

        for (int channel = 0; channel < bufferChannels; ++channel)
            block.copyFrom (channel, 0, input, channel, start, length);

        midi.clear();
        processor.processBlock (block, midi);

        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, start, block, channel, 0, length);
    }

    return output;
}

// Returns the index of the first unequal sample in any channel, or -1 if all are equal. Buffers of
// different shape give 0, like a difference at the very start, and a NaN counts as a difference
// even against another NaN.
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return 0;

    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            if (a.getSample (channel, i) != b.getSample (channel, i))
                return i;

    return -1;
}

// Runs the message loop in steps of 10 ms, for up to 2 s, so that a latency change sent as a
// message can arrive. On a timeout it returns the value that stands, for the caller to check.
int latencyOnceReported (juce::AudioProcessor& processor, int expected)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;

    while (processor.getLatencySamples() != expected && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return processor.getLatencySamples();
}

void setNormalised (juce::AudioProcessor& processor, int index, float value)
{
    auto* parameter = processor.getParameters()[index];
    jassert (parameter != nullptr);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();
}

void applyComparisonSettings (juce::AudioProcessor& processor)
{
    // By name: an LV2 host lists the parameters in an order of its own.
    const auto all = processor.getParameters();

    for (const auto& [name, value] : comparisonSettings)
        for (int i = 0; i < all.size(); ++i)
            if (all[i]->getName (100) == name)
                setNormalised (processor, i, value);
}

ScopedEmptyHome::ScopedEmptyHome()
{
    folder.getFile().createDirectory();

    // The old value is copied into a string before setenv, which may invalidate the pointer from
    // getenv.
    if (const auto* home = std::getenv ("HOME"))
    {
        previous = home;
        hadPrevious = true;
    }

    setenv ("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
}

ScopedEmptyHome::~ScopedEmptyHome()
{
    // The flag tells an unset HOME from an empty one. HOME is restored before the folder is
    // deleted, so it never names a folder that is gone.
    if (hadPrevious)
        setenv ("HOME", previous.toRawUTF8(), 1);
    else
        unsetenv ("HOME");

    folder.getFile().deleteRecursively();
}

void expectTovelBuses (juce::AudioProcessor& instance, bool expectEnabled)
{
    struct ExpectedBus
    {
        bool isInput;
        int index;
        const char* name;
    };
    const ExpectedBus buses[] { { true, 0, "Vocal" }, { true, 1, "Beat" }, { false, 0, "Output" } };

    EXPECT_EQ (instance.getBusCount (true), 2);
    EXPECT_EQ (instance.getBusCount (false), 1);

    for (const auto& expected : buses)
    {
        auto* bus = instance.getBus (expected.isInput, expected.index);
        // A failed ASSERT leaves only this function: the remaining buses go unchecked, but the
        // calling test continues.
        ASSERT_NE (bus, nullptr) << expected.name;
        EXPECT_EQ (bus->getName(), expected.name);
        EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo()) << expected.name;

        if (expectEnabled)
        {
            EXPECT_TRUE (bus->isEnabled()) << expected.name << " is active by default";
        }
    }
}
} // namespace hostfixtures
