// The ride engine with real signals: the lookahead delay, where the gain settles, the
// gate and its hold, Breaths, Read mode, Speed, de-ess and Output.

#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace testsignals;
using testsupport::EngineHarness;
using testsupport::RunResult;

namespace
{
constexpr double rate = 48000.0;
constexpr double voiceFrequency = 1000.0;
constexpr float voiceAmplitude = 0.1f;
const double oneTimeConstant = std::exp (-1.0);

/** The detector level of a steady sine, measured the way the editor sees it. */
float measureLevel (EngineHarness& harness, const Signal& signal)
{
    return harness.run (signal, 512).last().vocalLevelDb;
}

/** Where a one-pole move from start toward goal should be after exactly one time constant. */
double afterOneTimeConstant (double start, double goal)
{
    return goal + (start - goal) * oneTimeConstant;
}
} // namespace

//==============================================================================
TEST (RideEngine, AtZeroDecibelsTheOutputIsTheInputDelayedByExactlyTheLookahead)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        int vocalChannels;
        int blockSize;
        bool readMode; // Read at tovel 0 holds the gain at 0 dB whatever the input
        float noiseAmplitude;
    };

    // Quiet noise stays under Ignore Below, so Ride mode never moves the gain either.
    const Case cases[] = {
        { "ride, quiet, mono, 48k", 48000.0, 1, 512, false, 0.001f },
        { "ride, quiet, stereo, 44.1k, odd blocks", 44100.0, 2, 97, false, 0.001f },
        { "read, loud, stereo, 48k", 48000.0, 2, 64, true, 0.5f },
        { "read, loud, mono, 96k, single samples", 96000.0, 1, 1, true, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineHarness harness (c.vocalChannels, 0, c.sampleRate);

        if (c.readMode)
            harness.setParameter ("mode", 2.0f);

        SeededNoise noise (SeededNoise::freshSeed());
        SCOPED_TRACE (noise.describe());

        // Each channel gets its own noise, so a mix-up between channels shows.
        std::vector<Signal> input;
        for (int ch = 0; ch < c.vocalChannels; ++ch)
            input.push_back (noise.make (harness.seconds (0.2), c.noiseAmplitude));

        const auto result = harness.runBlocks (input, {}, { c.blockSize });
        const int lookahead = harness.engine.getLookaheadSamples();

        for (int ch = 0; ch < c.vocalChannels; ++ch)
        {
            const auto& out = result.output[(size_t) ch];

            for (int i = 0; i < lookahead; ++i)
                ASSERT_EQ (out[(size_t) i], 0.0f) << "channel " << ch << " sample " << i;

            for (size_t i = (size_t) lookahead; i < out.size(); ++i)
                ASSERT_EQ (out[i], input[(size_t) ch][i - (size_t) lookahead]) << "channel " << ch << " sample " << i;
        }

        EXPECT_EQ (result.last().currentGainDb, 0.0f);
    }
}

TEST (RideEngine, GainSettlesAtTargetMinusLevelWithinTheRange)
{
    struct Case
    {
        float targetAboveLevel;
        float up, down;
        float expectedGain;
    };

    const Case cases[] = {
        { 6.0f, 9.0f, 9.0f, 6.0f },
        { 6.0f, 3.0f, 9.0f, 3.0f },
        { -6.0f, 9.0f, 9.0f, -6.0f },
        { -6.0f, 9.0f, 2.0f, -2.0f },
        { 0.0f, 9.0f, 9.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "target " << c.targetAboveLevel << " dB above the level, up " << c.up
                                           << ", down " << c.down);
        EngineHarness harness;
        const auto voice = sine (rate, 1.0, voiceFrequency, voiceAmplitude);
        const float level = measureLevel (harness, voice);

        harness.setParameter ("target", level + c.targetAboveLevel);
        harness.setParameter ("up", c.up);
        harness.setParameter ("down", c.down);

        const auto after = harness.run (sine (rate, 3.0, voiceFrequency, voiceAmplitude), 512).last();
        const float target = harness.settings.target;

        // The gain computer works from the level as it is now; Target snaps to 0.1 dB.
        const float expected = std::clamp (target - after.vocalLevelDb, -c.down, c.up);
        EXPECT_NEAR (after.currentGainDb, expected, 0.05f);
        EXPECT_NEAR (after.currentGainDb, c.expectedGain, 0.1f);
        EXPECT_TRUE (after.vocalActive);
    }
}

//==============================================================================
namespace
{
/** A voice ridden up by about 6 dB, then silence; the runs are in blocks of 16 so every
    control step is seen. */
struct VoiceThenSilence
{
    explicit VoiceThenSilence (float quiet)
    {
        const auto voice = sine (rate, 1.0, voiceFrequency, voiceAmplitude);
        level = measureLevel (harness, voice);
        harness.setParameter ("target", level + 6.0f);
        harness.setParameter ("floor", level - 10.0f);
        harness.setParameter ("quiet", quiet);
        voiced = harness.run (sine (rate, 2.0, voiceFrequency, voiceAmplitude), 16);
        silent = harness.run (silence (rate, 6.0), 16);
    }

    /** The first sample of the silent run after which vocalActive is false. */
    int firstInactiveSample() const
    {
        for (const auto& snap : silent.snapshots)
            if (! snap.vocalActive)
                return snap.endSample;

        return -1;
    }

    EngineHarness harness;
    float level = 0.0f;
    RunResult voiced, silent;
};
} // namespace

TEST (RideEngine, GateHoldsTheVoiceForOnePointOneFiveSecondsAndSilenceLeavesTheLevelAlone)
{
    VoiceThenSilence run (0.0f);
    const auto& silent = run.silent;

    EXPECT_TRUE (run.voiced.last().vocalActive);

    // With the floor 10 dB under the voice, the 10 ms gate power falls through it about
    // 23 ms into the silence; the hold then keeps the voice active for 0.15 s more.
    const int inactive = run.firstInactiveSample();
    ASSERT_GT (inactive, 0);
    EXPECT_GE (inactive, run.harness.seconds (0.15 + 0.015));
    EXPECT_LE (inactive, run.harness.seconds (0.15 + 0.03));

    // Once the gate is shut the level envelope holds exactly.
    const float heldLevel = silent.at (run.harness.seconds (0.1)).vocalLevelDb;
    EXPECT_EQ (silent.at (run.harness.seconds (1.0)).vocalLevelDb, heldLevel);
    EXPECT_EQ (silent.last().vocalLevelDb, heldLevel);
    EXPECT_GT (heldLevel, run.level - 3.0f);
}

TEST (RideEngine, BetweenWordsTheGainReturnsToZeroOrSinksToMinusBreaths)
{
    struct Case
    {
        float quiet;
        double goal;
        double timeConstant;
    };

    const Case cases[] = {
        { 0.0f, 0.0, 2.0 },   // gaps drift back to 0 dB
        { 0.1f, -0.1, 0.06 }, // even a tiny Breaths sinks the gaps
        { 6.0f, -6.0, 0.06 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "Breaths " << c.quiet);
        VoiceThenSilence run (c.quiet);

        const int start = run.firstInactiveSample();
        ASSERT_GT (start, 0);

        const double gainAtStart = run.silent.at (start - 1).currentGainDb;
        ASSERT_GT (gainAtStart, 4.0) << "the voice should have been ridden up";

        const auto& later = run.silent.at (start - 1 + run.harness.seconds (c.timeConstant));
        EXPECT_NEAR (later.currentGainDb, afterOneTimeConstant (gainAtStart, c.goal), 0.02 * gainAtStart);

        // The move continues to the goal itself.
        if (c.timeConstant < 1.0)
        {
            EXPECT_NEAR (run.silent.last().currentGainDb, c.goal, 1e-3);
        }
    }
}

TEST (RideEngine, LevelEnvelopeAttacksWithinThirtyMillisecondsAndReleasesWithHalfTheSpeedTimeConstant)
{
    struct Case
    {
        float speed;
        double release;
    };

    for (const auto& c : { Case { 0.0f, 0.5 }, Case { 100.0f, 0.06 }, Case { 60.0f, 0.5 * std::pow (0.12, 0.6) } })
    {
        SCOPED_TRACE (::testing::Message() << "speed " << c.speed);
        EngineHarness harness;
        harness.setParameter ("speed", c.speed);
        harness.setParameter ("floor", -80.0f);

        // From the fresh envelope (-60 dB) the 30 ms attack is most of the way up
        // after 10 ms and near the steady level after 0.15 s.
        const auto rising = harness.run (sine (rate, 3.0, voiceFrequency, voiceAmplitude), 16);
        const float steady = rising.last().vocalLevelDb;
        EXPECT_LT (rising.at (harness.seconds (0.01)).vocalLevelDb, steady - 1.5f);
        EXPECT_GT (rising.at (harness.seconds (0.01)).vocalLevelDb, steady - 12.0f);
        EXPECT_NEAR (rising.at (harness.seconds (0.15)).vocalLevelDb, steady, 1.0f);

        // When the voice stops, the gate stays open for a while (the 10 ms gate power
        // needs about 140 ms to fall 60 dB) and the envelope releases toward silence:
        // a pure exponential, so the level falls linearly in dB.
        const auto stopped = harness.run (silence (rate, 0.05), 16);
        const int first = harness.seconds (0.01);
        const int second = harness.seconds (0.05);
        ASSERT_TRUE (stopped.at (second - 1).vocalActive);

        const double drop = stopped.at (second - 1).vocalLevelDb - stopped.at (first - 1).vocalLevelDb;
        const double expected = -10.0 * std::log10 (std::exp (1.0)) * (second - first) / (c.release * rate);
        EXPECT_NEAR (drop, expected, 0.03 * std::abs (expected));
    }
}

//==============================================================================
TEST (RideEngine, ReadModeFollowsTovelWithAFifteenMillisecondTimeConstantWhateverTheInput)
{
    SeededNoise noise (SeededNoise::freshSeed());
    SCOPED_TRACE (noise.describe());

    struct Case
    {
        const char* name;
        Signal input;
        bool voiced;
    };

    const Case cases[] = {
        { "silence", silence (rate, 0.5), false },
        { "voice", sine (rate, 0.5, voiceFrequency, voiceAmplitude), true },
        { "loud noise", noise.make (testsignals::secondsToSamples (rate, 0.5), 0.9f), true },
    };

    std::vector<float> firstTrajectory;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineHarness harness;
        harness.setParameter ("mode", 2.0f);
        harness.setParameter ("tovel", 10.0f);
        harness.startLearn();

        const auto result = harness.run (c.input, 16);

        // 15 ms is 45 control steps: the gain has come 1 - 1/e of the way.
        EXPECT_NEAR (result.at (harness.seconds (0.015) - 1).currentGainDb, 10.0 * (1.0 - oneTimeConstant), 1e-3);
        EXPECT_NEAR (result.last().currentGainDb, 10.0f, 1e-4);

        std::vector<float> trajectory;
        for (const auto& snap : result.snapshots)
            trajectory.push_back (snap.currentGainDb);

        if (firstTrajectory.empty())
            firstTrajectory = trajectory;
        else
            EXPECT_EQ (trajectory, firstTrajectory) << "the input must not move the gain in Read mode";

        // The detector, the gate and Learn keep running underneath.
        if (! c.voiced)
        {
            EXPECT_EQ (result.last().learnCount, 0);
            EXPECT_FALSE (result.last().vocalActive);
        }
        else
        {
            EXPECT_GT (result.last().vocalLevelDb, -40.0f);
            EXPECT_TRUE (result.last().vocalActive);
            EXPECT_GT (result.last().learnCount, harness.seconds (0.45));
        }
    }
}

TEST (RideEngine, SpeedSetsTheRisingAndFallingTimeConstants)
{
    struct Case
    {
        float speed;
        float targetStep;
        double timeConstant;
    };

    const Case cases[] = {
        { 100.0f, 6.0f, 0.12 },
        { 0.0f, 6.0f, 1.0 },
        { 100.0f, -6.0f, 0.048 },
        { 0.0f, -6.0f, 0.4 },
        { 50.0f, 6.0f, std::pow (0.12, 0.5) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "speed " << c.speed << ", target step " << c.targetStep);
        EngineHarness harness;
        harness.setParameter ("speed", c.speed);
        harness.setParameter ("up", 24.0f);
        harness.setParameter ("down", 24.0f);

        // Let the level settle with the target on it, so the gain rests near 0 dB.
        const float level = measureLevel (harness, sine (rate, 1.0, voiceFrequency, voiceAmplitude));
        harness.setParameter ("target", level);
        auto settled = harness.run (sine (rate, 5.0, voiceFrequency, voiceAmplitude), 16).last();
        ASSERT_NEAR (settled.currentGainDb, 0.0f, 0.1f);

        harness.setParameter ("target", level + c.targetStep);
        const double target = harness.settings.target;
        const auto moved = harness.run (sine (rate, c.timeConstant, voiceFrequency, voiceAmplitude), 16).last();
        const double goal = target - moved.vocalLevelDb;

        EXPECT_NEAR (moved.currentGainDb, afterOneTimeConstant (settled.currentGainDb, goal), 0.06);
    }
}

//==============================================================================
TEST (RideEngine, DeEssChangesWhatTheDetectorHearsButNeverTheAudio)
{
    SeededNoise noise (SeededNoise::freshSeed());
    SCOPED_TRACE (noise.describe());

    // A voice with hiss and a strong 8 kHz "s".
    const int length = secondsToSamples (rate, 1.0);
    auto voice = sine (rate, 1.0, 300.0, 0.1f);
    const auto hiss = noise.make (length, 0.05f);
    const auto sibilant = sine (rate, 1.0, 8000.0, 0.3f);
    for (size_t i = 0; i < voice.size(); ++i)
        voice[i] += hiss[i] + sibilant[i];

    std::vector<float> firstOutput;

    for (float deess : { 0.0f, 37.0f, 100.0f })
    {
        SCOPED_TRACE (::testing::Message() << "de-ess " << deess);
        EngineHarness harness;
        harness.setParameter ("deess", deess);
        harness.setParameter ("mode", 2.0f);
        harness.setParameter ("tovel", 3.0f);

        const auto out = harness.run (voice, 512).output[0];

        if (firstOutput.empty())
            firstOutput = out;
        else
            EXPECT_EQ (out, firstOutput);
    }
}

TEST (RideEngine, DeEssLowersTheMeasuredLevelOfSibilanceOnly)
{
    struct Case
    {
        double frequency;
        double minimumDrop, maximumDrop;
    };

    // The 5 kHz low-pass takes an 8 kHz "s" down by several dB and leaves a 300 Hz voice.
    const Case cases[] = {
        { 8000.0, 6.0, 20.0 },
        { 300.0, -0.1, 0.1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.frequency << " Hz");
        const auto signal = sine (rate, 1.0, c.frequency, 0.1f);

        EngineHarness withoutDeEss;
        withoutDeEss.setParameter ("deess", 0.0f);
        const float levelWithout = measureLevel (withoutDeEss, signal);

        // With de-ess off the low-pass never runs: its state stays clean.
        EXPECT_EQ (withoutDeEss.engine.getVocalFilters()[2].z1, 0.0f);
        EXPECT_EQ (withoutDeEss.engine.getVocalFilters()[2].z2, 0.0f);

        EngineHarness halfDeEss;
        halfDeEss.setParameter ("deess", 50.0f);
        const float levelHalf = measureLevel (halfDeEss, signal);

        EngineHarness fullDeEss;
        const float levelFull = measureLevel (fullDeEss, signal); // 100 % is the default

        EXPECT_GE (levelWithout - levelFull, c.minimumDrop);
        EXPECT_LE (levelWithout - levelFull, c.maximumDrop);

        if (c.minimumDrop > 0.0)
        {
            EXPECT_LT (levelHalf, levelWithout);
            EXPECT_GT (levelHalf, levelFull);
        }
    }
}

//==============================================================================
TEST (RideEngine, OutputGainIsFoldedIntoTheRampAndMovesOverSixteenSamples)
{
    EngineHarness harness;
    harness.setParameter ("mode", 2.0f); // Read at tovel 0: the ride gain stays at 0 dB
    const float level = 0.1f;

    // Two blocks whose lengths are multiples of 16, so the change meets a control step.
    const auto before = harness.run (constant (harness.seconds (0.1) / 16 * 16, level), 64);
    ASSERT_EQ (before.output[0].back(), level);

    harness.setParameter ("output", 12.0f);
    const auto after = harness.run (constant (512, level), 64).output[0];

    const float full = level * std::pow (10.0f, 12.0f / 20.0f);
    EXPECT_NEAR (full / level, 3.98f, 0.01f);

    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR (after[(size_t) i], level + (full - level) * (float) (i + 1) / 16.0f, 1e-5f) << "ramp sample " << i;

    for (size_t i = 16; i < after.size(); ++i)
        ASSERT_NEAR (after[i], full, 1e-5f) << i;

    // Output is not part of the published ride gain.
    EXPECT_EQ (harness.snapshot().currentGainDb, 0.0f);
}
