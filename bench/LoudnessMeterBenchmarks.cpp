// The loudness meter of tovel-render's report, frames per second of one meter (add) and of
// the input and output meters of a ride side by side (addBoth), fed in the ride's 512-frame
// blocks at 48 kHz.
//
// Arguments: channels (1 or 2), paired (0 = one meter, 1 = input and output together).
// The material is two seconds of noise stepping through speech-like levels, a different
// stream for input and output, walked through block by block so that the 100 ms sums and
// their hand-over to the gated blocks run as in a file.

#include <ride/LoudnessMeter.h>

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int sourceLength = 96000;
constexpr int blockSize = 512;

juce::AudioBuffer<float> steps (int channels, int seed)
{
    juce::AudioBuffer<float> audio (channels, sourceLength);
    juce::Random random (seed);
    const float levelsDb[] = { -12.0f, -30.0f, -20.0f, -45.0f, -8.0f, -80.0f };

    for (int i = 0; i < sourceLength; ++i)
    {
        const float level = juce::Decibels::decibelsToGain (levelsDb[(i / 16800) % 6]);

        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, level * (random.nextFloat() * 2.0f - 1.0f));
    }

    return audio;
}

void meterBlocks (benchmark::State& state)
{
    const int channels = (int) state.range (0);
    const bool paired = state.range (1) != 0;
    const auto input = steps (channels, 1);
    const auto output = steps (channels, 2);
    LoudnessMeter inputMeter (channels, sampleRate);
    LoudnessMeter outputMeter (channels, sampleRate);
    int start = 0;
    int64_t frames = 0;

    for (auto _ : state)
    {
        const int n = juce::jmin (blockSize, sourceLength - start);

        if (paired)
            LoudnessMeter::addBoth (inputMeter, input, start, &outputMeter, output, start, n);
        else
            inputMeter.add (input, start, n);

        frames += n;
        start = start + n == sourceLength ? 0 : start + n;
    }

    benchmark::DoNotOptimize (inputMeter.integratedLoudness());
    benchmark::DoNotOptimize (outputMeter.integratedLoudness());
    state.SetItemsProcessed (frames);
    state.counters["x_realtime"] = benchmark::Counter ((double) frames / sampleRate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (meterBlocks)->ArgNames ({ "channels", "paired" })->Args ({ 2, 1 })->Args ({ 2, 0 })->Args ({ 1, 1 })->Args ({ 1, 0 });
