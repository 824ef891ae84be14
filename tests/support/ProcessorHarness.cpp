/*
 * Drives one processor block by block, as a host would. Preparation follows a layout change, then
 * each run cuts its signals into blocks, places them at the buffer channels the bus layout
 * assigns, processes in place and copies the vocal channels back out. After every block the
 * exchange values are recorded with the sample position reached. Nothing is reset between runs, so
 * the processor's state carries over.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace testsupport
{
namespace
{
juce::AudioChannelSet setFor (int channels)
{
    switch (channels)
    {
        case 0: return juce::AudioChannelSet::disabled();
        case 1: return juce::AudioChannelSet::mono();
        case 2: return juce::AudioChannelSet::stereo();
        default: return juce::AudioChannelSet::discreteChannels (channels);
    }
}
} // namespace

juce::AudioProcessor::BusesLayout makeLayout (int vocalChannels, int beatChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (setFor (vocalChannels));
    layout.inputBuses.add (setFor (beatChannels));
    layout.outputBuses.add (setFor (vocalChannels));
    return layout;
}

//==============================================================================
ProcessorHarness::ProcessorHarness (int vocalChannels, int beatChannels, double rate, int blockSize)
{
    // A refused layout is recorded as a test failure but construction goes on: a fatal gtest
    // assertion returns from its function and can't be used in a constructor.
    EXPECT_TRUE (processor.setBusesLayout (makeLayout (vocalChannels, beatChannels)));
    prepare (rate, blockSize);
}

bool ProcessorHarness::setLayout (int vocalChannels, int beatChannels)
{
    if (! setLayoutWithoutPreparing (vocalChannels, beatChannels))
        return false;

    // Reuses the stored rate and block size, so only the layout changes. After a refusal this
    // isn't reached and the processor isn't prepared again.
    prepare (sampleRate, maximumBlockSize);
    return true;
}

bool ProcessorHarness::setLayoutWithoutPreparing (int vocalChannels, int beatChannels)
{
    return processor.setBusesLayout (makeLayout (vocalChannels, beatChannels));
}

void ProcessorHarness::prepare (double rate, int blockSize)
{
    sampleRate = rate;
    maximumBlockSize = blockSize;
    // The base class must hold the new rate and block size before prepareToPlay, so that
    // getSampleRate() and getBlockSize() already agree with its arguments.
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

void ProcessorHarness::setParameter (const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    // An unknown id fails the test and leaves this method before the null pointer is used; the
    // calling test still carries on.
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

int ProcessorHarness::vocalChannelIndex (int channel) const
{
    return processor.getChannelIndexInProcessBlockBuffer (true, 0, channel);
}

int ProcessorHarness::beatChannelIndex (int channel) const
{
    return processor.getChannelIndexInProcessBlockBuffer (true, 1, channel);
}

int ProcessorHarness::numVocalChannels() const
{
    return processor.getChannelCountOfBus (true, 0);
}

int ProcessorHarness::numBeatChannels() const
{
    const auto* bus = processor.getBus (true, 1);
    return bus != nullptr && bus->isEnabled() ? bus->getNumberOfChannels() : 0;
}

juce::AudioBuffer<float> ProcessorHarness::makeBuffer (int numSamples) const
{
    // Processing is in place, so the buffer must hold the larger side: stereo vocal with a mono
    // beat has 3 inputs and 2 outputs, giving 3 channels.
    const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, numSamples);
    buffer.clear();
    return buffer;
}

ExchangeSnapshot ProcessorHarness::snapshot() const
{
    return snapshotOf (processor.rideState, processor.beatPresent, processor.historyWriteIndex);
}

//==============================================================================
RunResult ProcessorHarness::run (const Signal& vocal, int blockSize, const Signal* beat)
{
    const std::vector<Signal> vocalChannels ((size_t) numVocalChannels(), vocal);
    std::vector<Signal> beatChannels;

    // Without a beat the list stays empty, so an enabled Beat bus receives silence.
    if (beat != nullptr)
        beatChannels.assign ((size_t) numBeatChannels(), *beat);

    return runBlocks (vocalChannels, beatChannels, { blockSize });
}

RunResult ProcessorHarness::runBlocks (const std::vector<Signal>& vocalChannels,
                                       const std::vector<Signal>& beatChannels,
                                       const std::vector<int>& blockPattern)
{
    RunResult result;
    // The first vocal signal sets the length for all channels, so the other signals must be at
    // least as long. With no vocal signal, or an empty one, no block runs and no snapshot is
    // taken.
    const int length = vocalChannels.empty() ? 0 : (int) vocalChannels.front().size();
    // Surplus signals are ignored, and channels without a signal keep the zeros from makeBuffer.
    const int vocalCount = juce::jmin ((int) vocalChannels.size(), numVocalChannels());
    const int beatCount = juce::jmin ((int) beatChannels.size(), numBeatChannels());
    result.output.assign ((size_t) numVocalChannels(), Signal ((size_t) length, 0.0f));

    juce::MidiBuffer midi;
    size_t patternIndex = 0;

    for (int offset = 0; offset < length;)
    {
        // Sizes below 1 become 1 so the loop always advances, and the last block is cut to fit.
        // With 200 samples and the pattern 64, 0, 100 the blocks are 64, 1, 100 and 35. The
        // pattern needs at least one entry.
        const int blockSize = juce::jmin (length - offset, juce::jmax (1, blockPattern[patternIndex]));
        patternIndex = (patternIndex + 1) % blockPattern.size();

        auto buffer = makeBuffer (blockSize);

        for (int c = 0; c < vocalCount; ++c)
            buffer.copyFrom (vocalChannelIndex (c), 0, vocalChannels[(size_t) c].data() + offset, blockSize);

        for (int c = 0; c < beatCount; ++c)
            buffer.copyFrom (beatChannelIndex (c), 0, beatChannels[(size_t) c].data() + offset, blockSize);

        processor.processBlock (buffer, midi);

        // Output is read at the vocal input indices, which works because makeLayout gives the
        // first input and output buses equal widths and both start at channel 0.
        for (int c = 0; c < numVocalChannels(); ++c)
            std::copy_n (buffer.getReadPointer (vocalChannelIndex (c)), blockSize,
                         result.output[(size_t) c].data() + offset);

        offset += blockSize;
        auto snap = snapshot();
        snap.endSample = offset;
        result.snapshots.push_back (snap);
    }

    return result;
}
} // namespace testsupport
