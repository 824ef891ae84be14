#pragma once

// A small harness around one RideEngine, the way ProcessorHarness is one around the
// processor, without parameter tree or message loop.
//
//   EngineHarness harness (vocalChannels, beatChannels, sampleRate);
//       makes an engine with its exchange values and prepares it
//   harness.setParameter ("target", -20.0f);   a setting by its parameter ID
//   auto result = harness.run (vocal, blockSize [, &beat]);
//       feeds the mono vocal to every vocal channel (and the beat to every beat channel)
//       in blocks of blockSize and collects the output and the exchange values after
//       every block (support/RideRun.h)
//   harness.runBlocks (vocalChannels, beatChannels, blockPattern)
//   harness.setBeatChannels (n)   connects (or, with 0, disconnects) the beat without
//                                 preparing again, as a host may between blocks
//   harness.snapshot()            the exchange values now
//
// Runs continue from the engine's state.

#include <support/EngineWithExchange.h>
#include <support/RideRun.h>

namespace testsupport
{
class EngineHarness : public EngineWithExchange
{
public:
    EngineHarness (int vocalChannels = 1, int beatChannels = 0, double sampleRate = 48000.0);

    void prepare (double sampleRate);
    void setParameter (const char* id, float value);
    void setBeatChannels (int channels) { beatChannels = channels; }
    void startLearn() { requestLearn (rideState); }

    RunResult run (const Signal& vocal, int blockSize, const Signal* beat = nullptr);
    RunResult runBlocks (const std::vector<Signal>& vocalChannels, const std::vector<Signal>& beatChannels,
                         const std::vector<int>& blockPattern);

    ExchangeSnapshot snapshot() const;

    double getSampleRate() const noexcept { return sampleRate; }
    int seconds (double s) const { return testsignals::secondsToSamples (sampleRate, s); }

    EngineSettings settings;

private:
    int vocalChannels, beatChannels;
    double sampleRate;
};
} // namespace testsupport
