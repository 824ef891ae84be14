// The processor as a host first meets it: identity, buses, accepted layouts, latency,
// and what prepareToPlay sizes.

#include <support/ProcessorHarness.h>

#include <engine/RideEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using testsupport::makeLayout;
using testsupport::ProcessorHarness;

namespace
{
// Counts the notifications that carry the latency flag, so a test can tell a prepare that
// announced a new latency from one that repeated the old one.
struct LatencyListener final : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // The same callback also reports other kinds of change, such as the current program.
        // Counting those would break the tests that expect exactly one latency change.
        if (details.latencyChanged)
            ++latencyChanges;
    }

    int latencyChanges = 0;
};
} // namespace

TEST (ProcessorFrame, NewProcessorIdentity)
{
    // Built directly, without the harness and without prepareToPlay, so the checks see what the
    // constructor alone sets up.
    TovelProcessor processor;

    EXPECT_EQ (processor.getName(), "Tovel");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());

    // The flag picks the direction: true counts inputs, false counts outputs.
    ASSERT_EQ (processor.getBusCount (true), 2);
    ASSERT_EQ (processor.getBusCount (false), 1);

    struct ExpectedBus
    {
        bool isInput;
        int index;
        const char* name;
    };

    for (const auto& expected : { ExpectedBus { true, 0, "Vocal" }, ExpectedBus { true, 1, "Beat" },
                                  ExpectedBus { false, 0, "Output" } })
    {
        const auto* bus = processor.getBus (expected.isInput, expected.index);
        ASSERT_NE (bus, nullptr);
        EXPECT_EQ (bus->getName(), expected.name);
        // No layout has been applied yet, so current and default must agree. The beat bus starts
        // enabled and stereo too, although a layout may later disable it.
        EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo()) << expected.name;
        EXPECT_EQ (bus->getDefaultLayout(), juce::AudioChannelSet::stereo()) << expected.name;
        EXPECT_TRUE (bus->isEnabled()) << expected.name;
    }
}

// Only asks whether each layout would be accepted and applies none of them, so one processor
// serves every row. The input and output vocal sets must match: mono and stereo are each fine
// alone, yet stereo in with mono out is refused.
TEST (ProcessorFrame, AcceptsExactlyMonoOrStereoVocalWithAnOptionalMonoOrStereoBeat)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* name;
        Set vocalIn, vocalOut, beat;
        // False leaves the second input out of the layout altogether. That differs from a disabled
        // beat, where the bus is present with no channels; both must be accepted.
        bool hasBeatBus;
        bool accepted;
    };

    const Case cases[] = {
        { "mono, beat disabled", Set::mono(), Set::mono(), Set::disabled(), true, true },
        { "mono, beat mono", Set::mono(), Set::mono(), Set::mono(), true, true },
        { "mono, beat stereo", Set::mono(), Set::mono(), Set::stereo(), true, true },
        { "stereo, beat disabled", Set::stereo(), Set::stereo(), Set::disabled(), true, true },
        { "stereo, beat mono", Set::stereo(), Set::stereo(), Set::mono(), true, true },
        { "stereo, beat stereo", Set::stereo(), Set::stereo(), Set::stereo(), true, true },
        { "stereo, no beat bus", Set::stereo(), Set::stereo(), Set::disabled(), false, true },
        { "stereo in, mono out", Set::stereo(), Set::mono(), Set::disabled(), true, false },
        { "mono in, stereo out", Set::mono(), Set::stereo(), Set::disabled(), true, false },
        { "5.1 in and out", Set::create5point1(), Set::create5point1(), Set::disabled(), true, false },
        { "stereo with a 5.1 beat", Set::stereo(), Set::stereo(), Set::create5point1(), true, false },
        { "stereo with a 3-channel beat", Set::stereo(), Set::stereo(), Set::discreteChannels (3), true, false },
        { "vocal disabled", Set::disabled(), Set::disabled(), Set::stereo(), true, false },
        { "vocal in only", Set::stereo(), Set::disabled(), Set::disabled(), true, false },
    };

    TovelProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // Order matters: buses are told apart by index, so the vocal goes in first and the beat
        // second.
        layout.inputBuses.add (c.vocalIn);
        if (c.hasBeatBus)
            layout.inputBuses.add (c.beat);
        layout.outputBuses.add (c.vocalOut);

        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

// The expected values are 25 ms of samples. At 48000 Hz that is exactly 1200; at 44100 Hz it is
// 1102.5, which must become 1103, so truncating or rounding to even would fail here.
TEST (ProcessorFrame, LatencyIsTheRoundedLookaheadAndASecondIdenticalPrepareReportsNoChange)
{
    struct Case
    {
        double sampleRate;
        int latency;
    };

    for (const auto& c : { Case { 44100.0, 1103 }, Case { 48000.0, 1200 }, Case { 96000.0, 2400 } })
    {
        TovelProcessor processor;
        LatencyListener listener;
        processor.addListener (&listener);

        processor.prepareToPlay (c.sampleRate, 512);
        EXPECT_EQ (processor.getLatencySamples(), c.latency) << c.sampleRate;
        EXPECT_EQ (processor.getEngine().getLookaheadSamples(), c.latency) << c.sampleRate;
        // The listener joined before the first prepare, so the move to the new latency is seen
        // once.
        EXPECT_EQ (listener.latencyChanges, 1) << c.sampleRate;

        // Only the block size differs. Latency follows the sample rate, so the value stays and the
        // count must remain at one.
        processor.prepareToPlay (c.sampleRate, 1024);
        EXPECT_EQ (processor.getLatencySamples(), c.latency) << c.sampleRate;
        EXPECT_EQ (listener.latencyChanges, 1) << "second identical prepare at " << c.sampleRate;

        // The listener is declared after the processor and so is destroyed first; removing it here
        // keeps the processor from holding a dangling pointer.
        processor.removeListener (&listener);
    }
}

// Each line is one sample longer than the latency: 1200 + 1 at 48000 Hz, 1103 + 1 at 44100 Hz. A
// ring needs that extra slot to hold the current sample together with the one a full lookahead
// older.
TEST (ProcessorFrame, PrepareMakesOneCleanDelayLinePerVocalChannel)
{
    struct Case
    {
        int vocalChannels;
        double sampleRate;
        size_t lines;
        size_t length;
    };

    for (const auto& c : { Case { 1, 48000.0, 1, 1201 }, Case { 2, 48000.0, 2, 1201 }, Case { 2, 44100.0, 2, 1104 } })
    {
        ProcessorHarness harness (c.vocalChannels, 0, c.sampleRate);
        const auto& lines = harness.processor.getEngine().getDelayLines();
        ASSERT_EQ (lines.size(), c.lines) << c.vocalChannels << " channels";

        for (const auto& line : lines)
            EXPECT_EQ (line.size(), c.length) << c.sampleRate;
    }

    // A second prepare after audio starts the lines from silence again.
    ProcessorHarness harness (2, 0);
    // 5000 samples go round a 1201-slot line four times and 196 slots further, so neither silence
    // nor a zero write index could be left over by chance.
    harness.run (testsignals::constant (5000, 0.5f), 512);
    harness.prepare (48000.0, 512);

    EXPECT_EQ (harness.processor.getEngine().getDelayWriteIndex(), 0);
    for (const auto& line : harness.processor.getEngine().getDelayLines())
        for (auto x : line)
            ASSERT_EQ (x, 0.0f);
}

// A host may add a vocal channel and go on without preparing again: the channels beyond
// the prepared lines share the last one, whatever the block sizes, and nothing is read
// or written outside the lines.
TEST (ProcessorFrame, ChannelsAddedWithoutPreparingShareTheLastDelayLine)
{
    const int length = 4000;
    const int lookahead = 1200;
    // The two channels differ in position and height, so the output shows which one the shared
    // line kept.
    const auto first = testsignals::impulse (length, 100, 0.25f);
    const auto second = testsignals::impulse (length, 300, 0.5f);
    std::vector<std::vector<testsignals::Signal>> outputs;

    for (const auto& blocks : { std::vector<int> { 512 }, std::vector<int> { 1 }, std::vector<int> { 3, 1, 700, 2, 64 } })
    {
        ProcessorHarness harness (1, 0);
        // Widens the vocal to stereo while the engine keeps what it prepared for mono. The check
        // for a single line below confirms that the test really is in that state.
        ASSERT_TRUE (harness.setLayoutWithoutPreparing (2, 0));
        ASSERT_EQ (harness.processor.getEngine().getDelayLines().size(), 1u);

        auto output = harness.runBlocks ({ first, second }, {}, blocks).output;
        ASSERT_EQ (output.size(), 2u);

        // The line holds the channel written last; it comes out of both.
        for (const auto& channel : output)
        {
            // Finds the sample of largest magnitude whatever its sign, since the comparison is on
            // absolute values.
            const auto peak = std::max_element (channel.begin(), channel.end(), [] (float a, float b)
                                                { return std::abs (a) < std::abs (b); });
            // 300 + 1200 = 1500 for both outputs. Had the first channel's impulse at 100 survived,
            // its peak would be at 1300.
            EXPECT_EQ (peak - channel.begin(), 300 + lookahead);
            // Only a lower bound, because the processor may change the level of the 0.5 impulse;
            // the exact samples are compared between block patterns below.
            EXPECT_GT (std::abs (*peak), 0.1f);
        }

        outputs.push_back (std::move (output));
    }

    // The 512-sample run is the reference. Both channels are compared sample by sample with no
    // tolerance, because the way blocks are cut must not alter the result.
    EXPECT_EQ (outputs[1], outputs[0]) << "one-sample blocks";
    EXPECT_EQ (outputs[2], outputs[0]) << "mixed blocks";
}

// The period is the sample rate divided by 60 with the fraction dropped: 119 / 60 is 1.98 and
// gives 1, while 121 / 60 is 2.02 and gives 2. Very low rates therefore get more than sixty points
// a second; at 100 Hz every sample is a point.
TEST (ProcessorFrame, HistoryPeriodGivesSixtyPointsPerSecond)
{
    struct Case
    {
        double sampleRate;
        int period;
    };

    for (const auto& c : { Case { 44100.0, 735 }, Case { 48000.0, 800 }, Case { 96000.0, 1600 }, Case { 100.0, 1 },
                           Case { 119.0, 1 }, Case { 121.0, 2 } })
    {
        TovelProcessor processor;
        processor.prepareToPlay (c.sampleRate, 512);
        EXPECT_EQ (processor.getHistoryPeriod(), c.period) << c.sampleRate;
    }
}

// Reads the shared values before any prepare or audio, which is what a reader sees if it looks
// before the first block. Levels start at -100 dB, gains at 0 dB, meaning no change.
TEST (ProcessorFrame, PublishedValuesStartAtTheirInitialValues)
{
    TovelProcessor processor;
    const auto& s = processor.rideState;

    EXPECT_EQ (s.currentGainDb.load(), 0.0f);
    EXPECT_EQ (s.vocalLevelDb.load(), -100.0f);
    EXPECT_EQ (s.beatLevelDb.load(), -100.0f);
    EXPECT_EQ (s.beatLiftDb.load(), 0.0f);
    // Equal to the target in the default preset, so the learned value starts out in agreement with
    // it.
    EXPECT_EQ (s.learnedTargetDb.load(), -18.0f);
    EXPECT_FALSE (s.vocalActive.load());
    EXPECT_FALSE (s.learnReady.load());
    EXPECT_FALSE (s.learnActive.load());
    EXPECT_FALSE (processor.beatPresent.load());
    EXPECT_EQ (processor.historyWriteIndex.load(), 0);
    EXPECT_EQ (processor.learnProgress(), 0.0);

    // Walks the whole history, not just the points near the write index, since a reader may look
    // at points that have not been written yet. The fatal checks stop at the first bad point
    // instead of repeating the failure for each one.
    for (const auto& point : processor.history)
    {
        ASSERT_EQ (point.inDb.load(), -100.0f);
        ASSERT_EQ (point.outDb.load(), -100.0f);
        ASSERT_EQ (point.gainDb.load(), 0.0f);
        ASSERT_EQ (point.beatDb.load(), -100.0f);
        ASSERT_FALSE (point.active.load());
    }
}
