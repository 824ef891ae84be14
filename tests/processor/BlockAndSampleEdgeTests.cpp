// The processor frame at the block edges: an empty block from the host does nothing,
// and blocks larger than the one the host prepared for ride as any others. (How the
// engine cuts blocks, and what a bad sample does, are the engine's tests:
// tests/engine/BlockAndSampleEdgeTests.cpp.)

#include <support/ExchangeExpectations.h>
#include <support/ProcessorHarness.h>

#include <gtest/gtest.h>

using namespace testsignals;
using testsupport::expectSameExchange;
using testsupport::expectSameRide;
using testsupport::ProcessorHarness;

namespace
{
constexpr double rate = 48000.0;
} // namespace

TEST (BlockEdges, BlocksLargerThanPreparedGiveTheSameAudioMetersAndHistory)
{
    const StereoTake material (SeededNoise::freshSeed(),
                               phrase (rate, { { 0.4, 0.1f }, { 0.3, 0.0f }, { 0.6, 0.3f }, { 0.2, 0.0f } }, 440.0));
    SCOPED_TRACE (material.noise.describe());

    const auto runIn = [&material] (ProcessorHarness& harness, const std::vector<int>& blockPattern)
    {
        harness.setParameter ("beat", 100.0f);
        harness.setParameter ("quiet", 4.0f);
        harness.processor.startLearn();
        return harness.runBlocks ({ material.left, material.right }, { material.beat, material.beat }, blockPattern);
    };

    ProcessorHarness reference (2, 2, rate, 16);
    const auto expected = runIn (reference, { 16 });

    ProcessorHarness harness (2, 2, rate, 512);
    const auto result = runIn (harness, { 500, 4096, 5000, 3 });

    expectSameRide (result, harness.processor, expected, reference.processor);
}

TEST (BlockEdges, AnEmptyBlockChangesAndPublishesNothing)
{
    const auto voice = sine (rate, 0.5, 1000.0, 0.1f);
    const auto beat = sine (rate, 0.5, 100.0, 0.1f);
    const Signal beatFirst (beat.begin(), beat.begin() + 4000);
    const Signal beatSecond (beat.begin() + 4000, beat.end());
    const Signal voiceFirst (voice.begin(), voice.begin() + 4000);
    const Signal voiceSecond (voice.begin() + 4000, voice.end());

    ProcessorHarness plain (2, 2);
    ProcessorHarness withEmptyBlocks (2, 2);
    plain.run (voiceFirst, 512, &beatFirst);
    withEmptyBlocks.run (voiceFirst, 512, &beatFirst);

    // A Learn request waits for real audio: empty blocks do not take it.
    plain.processor.startLearn();
    withEmptyBlocks.processor.startLearn();
    const auto published = withEmptyBlocks.snapshot();
    juce::MidiBuffer midi;

    for (int i = 0; i < 3; ++i)
    {
        auto empty = withEmptyBlocks.makeBuffer (0);
        withEmptyBlocks.processor.processBlock (empty, midi);
    }

    expectSameExchange (withEmptyBlocks.snapshot(), published);
    EXPECT_TRUE (withEmptyBlocks.processor.rideState.learnRestart.load());
    EXPECT_TRUE (withEmptyBlocks.processor.rideState.beatReferenceReset.load());

    // Carrying on gives exactly what an uninterrupted run gives.
    const auto expected = plain.run (voiceSecond, 512, &beatSecond);
    const auto result = withEmptyBlocks.run (voiceSecond, 512, &beatSecond);

    expectSameRide (result, withEmptyBlocks.processor, expected, plain.processor);
}
