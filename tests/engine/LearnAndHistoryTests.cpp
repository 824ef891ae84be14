// What the audio thread hands to the message thread: Learn and its progress, and the
// 60-points-per-second history.

#include "EngineHarness.h"

#include <gtest/gtest.h>

using namespace testsignals;
using testsupport::EngineHarness;

namespace
{
// Signals are generated at this rate, so the sample positions checked below hold only while the
// harness runs at it too.
constexpr double rate = 48000.0;
constexpr double voiceFrequency = 1000.0;
constexpr float voiceAmplitude = 0.1f;

// Returns the level published after the last block. The run advances the harness's state, so the
// Learn tests measure on a separate one.
float measureLevel (EngineHarness& harness, const Signal& signal)
{
    return harness.run (signal, 512).last().vocalLevelDb;
}
} // namespace

//==============================================================================
TEST (Learn, CountsOnlyVoicedSamplesSoAPauseNeitherCountsNorDilutes)
{
    EngineHarness reference;
    const float level = measureLevel (reference, sine (rate, 2.0, voiceFrequency, voiceAmplitude));

    EngineHarness harness;
    EXPECT_EQ (learnProgressOf (harness.rideState), 0.0);
    harness.startLearn();
    EXPECT_EQ (learnProgressOf (harness.rideState), 0.0);

    // With Ignore Below 10 dB under the voice the gate shuts about 23 ms into a pause.
    harness.setParameter ("floor", level - 10.0f);

    // 2 s sung, 3 s pause, then singing on: 6 voiced seconds end about 9 s in. Counting
    // the 0.15 s hold as voiced would end 0.15 s early, counting the pause 3 s early.
    const auto voice = phrase (rate, { { 2.0, voiceAmplitude }, { 3.0, 0.0f }, { 5.0, voiceAmplitude } }, voiceFrequency);
    const auto result = harness.run (voice, 256);

    const auto& inPause = result.at (harness.seconds (4.0));
    EXPECT_FALSE (inPause.learnReady);
    // Only the 23 ms gate tail joins the 2 s sung. Counting the 0.15 s hold as well would give
    // about 2.17 s, well outside the tolerance.
    EXPECT_NEAR (inPause.learnCount, harness.seconds (2.023), harness.seconds (0.02));

    // About 2.023 s are counted before singing resumes at 5 s, so the remaining 3.977 s end near
    // 8.98 s, between these two checks. With the hold counted, Learn would already be ready here.
    EXPECT_FALSE (result.at (harness.seconds (8.92)).learnReady);
    EXPECT_TRUE (result.at (harness.seconds (9.03)).learnReady);

    const auto& done = result.last();
    EXPECT_TRUE (done.learnReady);
    EXPECT_FALSE (done.learnActive);
    EXPECT_EQ (done.learnCount, harness.seconds (6.0)) << "nothing is counted after completion";
    // With the pause in a power average, only 3 of 6 seconds would carry voice and the result
    // would read about 3 dB low.
    EXPECT_NEAR (done.learnedTargetDb, level, 0.1f);
    // Progress falls back to 0 on completion while learnCount stays full, so learnReady is what
    // tells finished from not started.
    EXPECT_EQ (learnProgressOf (harness.rideState), 0.0);
}

TEST (Learn, PressingAgainHalfwayRestartsFromZeroAndAveragesOnlyWhatFollows)
{
    EngineHarness reference;
    const float loudLevel = measureLevel (reference, sine (rate, 2.0, voiceFrequency, voiceAmplitude));

    EngineHarness harness;
    harness.startLearn();

    // The first 3 s are 10 dB quieter than what follows the second press.
    const auto quiet = sine (rate, 3.0, voiceFrequency, voiceAmplitude * amplitudeForDb (-10.0));
    harness.run (quiet, 512);
    // 3 of 6 seconds. The 0.01 tolerance allows 60 ms for the gate to open.
    EXPECT_NEAR (learnProgressOf (harness.rideState), 0.5, 0.01);

    harness.startLearn();
    // The reset must show before the engine processes another block.
    EXPECT_EQ (learnProgressOf (harness.rideState), 0.0);

    const auto loud = sine (rate, 7.0, voiceFrequency, voiceAmplitude);
    const auto result = harness.run (loud, 512);

    EXPECT_NEAR (result.at (harness.seconds (3.0)).learnCount, harness.seconds (3.0), 1024);
    EXPECT_FALSE (result.at (harness.seconds (5.9)).learnReady);
    EXPECT_TRUE (result.at (harness.seconds (6.1)).learnReady);
    // Had the quiet 3 s stayed in, a power average would be (0.1 + 1) / 2 = 0.55, about 2.6 dB too
    // low.
    EXPECT_NEAR (result.last().learnedTargetDb, loudLevel, 0.1f);
}

TEST (Learn, SilenceNeverFinishes)
{
    EngineHarness harness;
    harness.startLearn();

    // More than three times the six seconds needed, so a count of elapsed time would have
    // finished.
    const auto result = harness.run (silence (rate, 20.0), 4096);

    EXPECT_EQ (learnProgressOf (harness.rideState), 0.0);
    EXPECT_TRUE (result.last().learnActive);
    EXPECT_FALSE (result.last().learnReady);
    EXPECT_EQ (result.last().learnCount, 0);
}

TEST (Learn, ProgressIsTheVoicedShareOfSixSecondsAtTheCurrentRate)
{
    struct Case
    {
        double sampleRate;
        double sungSeconds;
    };

    // The second case catches a fixed 48 kHz divisor: 4.5 s at 44.1 kHz would then show 0.69
    // instead of 0.75.
    for (const auto& c : { Case { 48000.0, 1.5 }, Case { 44100.0, 4.5 } })
    {
        SCOPED_TRACE (c.sampleRate);
        EngineHarness harness (1, 0, c.sampleRate);
        harness.startLearn();
        harness.run (sine (c.sampleRate, c.sungSeconds, voiceFrequency, voiceAmplitude), 512);

        const double expected = harness.rideState.learnCount.load() / (6.0 * c.sampleRate);
        EXPECT_DOUBLE_EQ (learnProgressOf (harness.rideState), expected);
        EXPECT_NEAR (learnProgressOf (harness.rideState), c.sungSeconds / 6.0, 0.01);
    }
}

//==============================================================================
TEST (History, APointPerPeriodWrappingAfterSixHundred)
{
    EngineHarness harness;
    const int period = harness.engine.getHistoryPeriod();
    const auto voice = sine (rate, 1.0, voiceFrequency, voiceAmplitude);

    harness.run (Signal (voice.begin(), voice.begin() + period - 1), 64);
    EXPECT_EQ (harness.historyWriteIndex.load(), 0) << "one sample short of a period";

    // A one-sample block completes the period, so this snapshot and the history point describe the
    // same instant and can be compared exactly.
    const auto one = harness.run (Signal (1, voice[(size_t) period - 1]), 1).last();
    ASSERT_EQ (harness.historyWriteIndex.load(), 1);

    // The write index names the newest point, not the next free slot, so the first point lands in
    // slot 1.
    const auto& point = harness.history[1];
    EXPECT_EQ (point.inDb.load(), one.vocalLevelDb);
    EXPECT_EQ (point.gainDb.load(), one.currentGainDb);
    EXPECT_EQ (point.beatDb.load(), one.beatLevelDb);
    EXPECT_EQ (point.active.load(), one.vocalActive);
    EXPECT_EQ (harness.history[2].inDb.load(), -100.0f) << "only one point written";

    // 599 more periods bring the index from 1 to 600, which wraps to 0. Blocks of 4096 also make
    // one block write several points.
    harness.run (Signal ((size_t) (599 * period), 0.0f), 4096);
    EXPECT_EQ (harness.historyWriteIndex.load(), 0);
}

TEST (History, APointHoldsInputGainAndOutputLevels)
{
    // Scale a voice so its detector level is -20 dB, ride it at +3 dB in Read mode with
    // Output at -2 dB: the point shows -20 in, +3 gain, -19 out.
    EngineHarness probe;
    const float probeLevel = measureLevel (probe, sine (rate, 1.0, voiceFrequency, voiceAmplitude));
    // Scaling the amplitude shifts the detector level by the same decibels: a probe reading of -23
    // dB would call for +3 dB.
    const float amplitude = voiceAmplitude * amplitudeForDb (-20.0 - probeLevel);

    EngineHarness harness;
    harness.setParameter ("mode", 2.0f);
    harness.setParameter ("tovel", 3.0f);
    harness.setParameter ("output", -2.0f);
    // At 60 points per second a period is 800 samples, so the last block ends on a point and its
    // snapshot matches that point exactly.
    const auto snap = harness.run (sine (rate, 1.0, voiceFrequency, amplitude), 800).last();

    const auto& point = harness.history[(size_t) harness.historyWriteIndex.load()];
    EXPECT_NEAR (point.inDb.load(), -20.0f, 0.1f);
    EXPECT_NEAR (point.gainDb.load(), 3.0f, 1e-4f);
    // The sum keeps this order because float addition rounds differently when regrouped, and the
    // comparison is exact.
    EXPECT_EQ (point.outDb.load(), (point.gainDb.load() + point.inDb.load()) + -2.0f);
    EXPECT_NEAR (point.outDb.load(), -19.0f, 0.1f);
    EXPECT_EQ (point.inDb.load(), snap.vocalLevelDb);
    EXPECT_TRUE (point.active.load());
    EXPECT_EQ (point.beatDb.load(), -100.0f) << "no beat bus: the beat meter keeps its initial value";
}
