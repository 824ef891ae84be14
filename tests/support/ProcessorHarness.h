#pragma once

// A small harness around one TovelProcessor for tests and tools.
//
//   ProcessorHarness harness (vocalChannels, beatChannels, sampleRate, maximumBlockSize);
//       makes a processor, sets the layout (vocal in = out; beatChannels 0 disables the
//       Beat bus) and prepares it.
//   harness.setParameter ("target", -20.0f);      plain value, the way a host sets it
//   auto result = harness.run (vocal, blockSize [, &beat]);
//       feeds the mono vocal to every vocal channel (and the beat to every beat channel)
//       in blocks of blockSize (the last one may be shorter) and collects the output
//       and the exchange values after every block (RideRun.h)
//   harness.runBlocks (vocalChannels, beatChannels, blockPattern)
//       the general form: one signal per channel and a cycle of block sizes
//   harness.snapshot()   the exchange values now
//
// Runs continue from the processor's state: a second run carries on where the first
// stopped, so a test can change parameters between runs.

#include "RideRun.h"

#include <processor/TovelProcessor.h>

#include <vector>

namespace testsupport
{

/** A bus layout: vocal in and out with the given channel count, the Beat bus with
    beatChannels (0 = disabled). */
juce::AudioProcessor::BusesLayout makeLayout (int vocalChannels, int beatChannels);

class ProcessorHarness
{
public:
    ProcessorHarness (int vocalChannels = 1, int beatChannels = 0, double sampleRate = 48000.0,
                      int maximumBlockSize = 512);

    /** Changes the layout and prepares again; false if the processor refuses it. */
    bool setLayout (int vocalChannels, int beatChannels);

    /** Changes the layout without preparing, as a host may do between blocks. */
    bool setLayoutWithoutPreparing (int vocalChannels, int beatChannels);

    void prepare (double sampleRate, int maximumBlockSize);

    /** Sets a parameter from its plain value through the host's path. */
    void setParameter (const char* id, float plainValue);

    RunResult run (const Signal& vocal, int blockSize, const Signal* beat = nullptr);
    RunResult runBlocks (const std::vector<Signal>& vocalChannels, const std::vector<Signal>& beatChannels,
                         const std::vector<int>& blockPattern);

    ExchangeSnapshot snapshot() const;

    /** A buffer shaped for the current layout (all channels zero). */
    juce::AudioBuffer<float> makeBuffer (int numSamples) const;

    int vocalChannelIndex (int channel) const;
    int beatChannelIndex (int channel) const;
    int numVocalChannels() const;
    int numBeatChannels() const;

    double getSampleRate() const noexcept { return sampleRate; }
    int seconds (double s) const { return testsignals::secondsToSamples (sampleRate, s); }

    TovelProcessor processor;

private:
    double sampleRate = 48000.0;
    int maximumBlockSize = 512;
};
} // namespace testsupport
