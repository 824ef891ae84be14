// processBlock cost per sample frame, and how many times real time that is at 48 kHz.
//
// Arguments: block size, vocal channels (1 or 2), de-ess (0 or 100 %), beat channels
// (0 = Beat bus disabled, 2 = stereo beat). Each iteration copies one block of a sung
// phrase with hiss (and a beat) into the processor's buffer and processes it, so the
// gate opens and closes, the gain moves and Learn-free riding is measured as a host
// would run it. processBlockInFlushingHost runs the same with the host's thread already
// flushing denormals, which spares processBlock switching the mode on and off per block.
// processBlockDuringLearn runs it while a Learn measures (restarted whenever it
// completes), which adds Learn's count to every voiced sample.
// hostPartAlone runs the same loop without calling processBlock: the host's own share of
// each block (its samples copied into the buffer, the loop around the call), so that
// processBlock's own cost per frame is the difference between the two.
// The baseline does the least any lookahead gain has to do: a delay line per channel and
// a gain ramped every 16 samples, with the same copying; once more with the denormal
// mode switched around each block.

#include <processor/TovelProcessor.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int sourceLength = 96000; // 2 s, walked through block by block

/** Two seconds of a phrase with a pause, hiss, and a beat, per channel. */
struct Material
{
    Material()
    {
        juce::Random random (1234);
        vocal.assign (2, std::vector<float> (sourceLength));
        beat.assign (2, std::vector<float> (sourceLength));

        for (int i = 0; i < sourceLength; ++i)
        {
            const double t = i / sampleRate;
            const bool sung = std::fmod (t, 1.0) < 0.7;
            const float voice = sung ? 0.2f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * t) : 0.0f;
            const float kick = 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 60.0 * t)
                               * (float) std::exp (-8.0 * std::fmod (t, 0.5));

            for (int ch = 0; ch < 2; ++ch)
            {
                vocal[(size_t) ch][(size_t) i] = voice + 0.003f * (random.nextFloat() - 0.5f);
                beat[(size_t) ch][(size_t) i] = kick + 0.05f * (random.nextFloat() - 0.5f);
            }
        }
    }

    std::vector<std::vector<float>> vocal, beat;
};

const Material& material()
{
    static const Material m;
    return m;
}

void setCounters (benchmark::State& state, int blockSize)
{
    state.counters["ns_per_frame"] = benchmark::Counter ((double) blockSize * 1e-9,
                                                         benchmark::Counter::kIsIterationInvariantRate
                                                             | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter ((double) blockSize / sampleRate,
                                                       benchmark::Counter::kIsIterationInvariantRate);
}

/** The host's part of a block: its samples arrive in the buffer. */
inline void copySamples (float* to, const float* from, int count) noexcept
{
    if (count < 16)
        for (int i = 0; i < count; ++i)
            to[i] = from[i];
    else
        std::memcpy (to, from, (size_t) count * sizeof (float));
}

juce::AudioChannelSet setFor (int channels)
{
    return channels == 0 ? juce::AudioChannelSet::disabled()
                         : (channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
}

//==============================================================================
/** hostFlushesDenormals: the host's audio thread already runs with flush-to-zero and
    denormals-are-zero set, as many hosts' do, so processBlock need not switch them on
    and back off around each block. callsProcessBlock false leaves only the host's part. */
void rideBlocks (benchmark::State& state, bool hostFlushesDenormals, bool learning, bool callsProcessBlock = true)
{
    const int blockSize = (int) state.range (0);
    const int vocalChannels = (int) state.range (1);
    const float deess = (float) state.range (2);
    const int beatChannels = (int) state.range (3);

    // On the heap, where a host creates its plug-ins.
    const auto processorOnTheHeap = std::make_unique<TovelProcessor>();
    auto& processor = *processorOnTheHeap;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (setFor (vocalChannels));
    layout.inputBuses.add (setFor (beatChannels));
    layout.outputBuses.add (setFor (vocalChannels));

    if (! processor.setBusesLayout (layout))
    {
        state.SkipWithError ("layout refused");
        return;
    }

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto set = [&processor] (const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    set ("deess", deess);
    set ("beat", beatChannels > 0 ? 50.0f : 0.0f);
    set ("quiet", 3.0f);

    juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;
    const auto& source = material();
    int position = 0;

    // Where each source channel goes, worked out once, as a host's routing would be.
    std::vector<std::pair<const std::vector<float>*, float*>> routes;

    for (int ch = 0; ch < vocalChannels; ++ch)
        routes.emplace_back (&source.vocal[(size_t) ch],
                             buffer.getWritePointer (processor.getChannelIndexInProcessBlockBuffer (true, 0, ch)));

    for (int ch = 0; ch < beatChannels; ++ch)
        routes.emplace_back (&source.beat[(size_t) ch],
                             buffer.getWritePointer (processor.getChannelIndexInProcessBlockBuffer (true, 1, ch)));

    std::optional<juce::ScopedNoDenormals> hostMode;

    if (hostFlushesDenormals)
        hostMode.emplace();

    for (auto _ : state)
    {
        if (position + blockSize > sourceLength)
            position = 0;

        if (learning && ! processor.rideState.learnActive.load())
            processor.startLearn();

        for (const auto& route : routes)
            copySamples (route.second, route.first->data() + position, blockSize);

        if (callsProcessBlock)
            processor.processBlock (buffer, midi);

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
        position += blockSize;
    }

    setCounters (state, blockSize);
}

void processBlockArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "block", "channels", "deess", "beat" });

    for (int beat : { 0, 2 })
        for (int deess : { 0, 100 })
            for (int channels : { 1, 2 })
                for (int block : { 1, 16, 64, 512, 4096 })
                    b->Args ({ block, channels, deess, beat });
}

void processBlockBenchmark (benchmark::State& state) { rideBlocks (state, false, false); }
void processBlockInFlushingHost (benchmark::State& state) { rideBlocks (state, true, false); }
void processBlockDuringLearn (benchmark::State& state) { rideBlocks (state, false, true); }
void hostPartAlone (benchmark::State& state) { rideBlocks (state, true, false, false); }

BENCHMARK (processBlockBenchmark)->Apply (processBlockArguments);
BENCHMARK (processBlockInFlushingHost)
    ->ArgNames ({ "block", "channels", "deess", "beat" })
    ->ArgsProduct ({ { 1, 512 }, { 2 }, { 100 }, { 0, 2 } });
BENCHMARK (processBlockDuringLearn)
    ->ArgNames ({ "block", "channels", "deess", "beat" })
    ->ArgsProduct ({ { 1, 512 }, { 2 }, { 100 }, { 2 } });
BENCHMARK (hostPartAlone)
    ->ArgNames ({ "block", "channels", "deess", "beat" })
    ->ArgsProduct ({ { 1, 512 }, { 2 }, { 100 }, { 2 } });

//==============================================================================
/** The floor for any lookahead gain: per channel a delay line, and one gain for all
    channels ramped linearly to a new target every 16 samples. */
class DelayAndRampBaseline
{
public:
    DelayAndRampBaseline (int channels, int lookahead)
        : lines ((size_t) channels, std::vector<float> ((size_t) lookahead + 1, 0.0f)), gains (4096)
    {
    }

    void process (juce::AudioBuffer<float>& buffer, int channels)
    {
        const int n = buffer.getNumSamples();
        const int lineLength = (int) lines.front().size();

        for (int i = 0; i < n; ++i)
        {
            if (--countdown <= 0)
            {
                countdown = 16;
                target = target > 1.0f ? 0.9f : 1.1f;
                step = (target - gain) * 0.0625f;
            }

            gain += step;
            gains[(size_t) i] = gain;
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            float* x = buffer.getWritePointer (ch);
            float* line = lines[(size_t) ch].data();
            int w = writeIndex;

            for (int i = 0; i < n; ++i)
            {
                const int r = w + 1 == lineLength ? 0 : w + 1;
                line[w] = x[i];
                x[i] = line[r] * gains[(size_t) i];
                w = r;
            }
        }

        writeIndex = (writeIndex + n) % lineLength;
    }

private:
    std::vector<std::vector<float>> lines;
    std::vector<float> gains;
    int writeIndex = 0;
    int countdown = 0;
    float gain = 1.0f, step = 0.0f, target = 1.0f;
};

/** switchesDenormalMode: each block runs under juce::ScopedNoDenormals, as processBlock's
    do in a host whose thread does not flush denormals already; the difference to the
    plain baseline is what switching the mode on and off costs per block. */
void rideBaseline (benchmark::State& state, bool switchesDenormalMode)
{
    const int blockSize = (int) state.range (0);
    const int channels = (int) state.range (1);

    DelayAndRampBaseline baseline (channels, (int) std::round (sampleRate * 0.025));
    juce::AudioBuffer<float> buffer (channels, blockSize);
    const auto& source = material();
    int position = 0;

    for (auto _ : state)
    {
        if (position + blockSize > sourceLength)
            position = 0;

        for (int ch = 0; ch < channels; ++ch)
            copySamples (buffer.getWritePointer (ch), source.vocal[(size_t) ch].data() + position, blockSize);

        if (switchesDenormalMode)
        {
            const juce::ScopedNoDenormals noDenormals;
            baseline.process (buffer, channels);
        }
        else
        {
            baseline.process (buffer, channels);
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
        position += blockSize;
    }

    setCounters (state, blockSize);
}

void delayAndRampBaseline (benchmark::State& state) { rideBaseline (state, false); }
void delayAndRampBaselineSwitchingDenormalMode (benchmark::State& state) { rideBaseline (state, true); }

BENCHMARK (delayAndRampBaseline)
    ->ArgNames ({ "block", "channels" })
    ->ArgsProduct ({ { 1, 16, 64, 512, 4096 }, { 1, 2 } });
BENCHMARK (delayAndRampBaselineSwitchingDenormalMode)
    ->ArgNames ({ "block", "channels" })
    ->ArgsProduct ({ { 1, 512 }, { 2 } });
} // namespace
