// Follow Beat: the beat on the sidechain sets a reference over its first 5 audible
// seconds, and its later rise or fall against that reference lifts the target.

#include "EngineHarness.h"

#include <gtest/gtest.h>

using namespace testsignals;
using testsupport::EngineHarness;

namespace
{
constexpr double rate = 48000.0;
constexpr double beatFrequency = 150.0;
constexpr float beatAmplitude = 0.1f;

Signal voiceFor (double seconds)
{
    return sine (rate, seconds, 1000.0, 0.1f);
}
} // namespace

TEST (BeatFollower, LiftFollowsTheBeatsStepAgainstItsReferenceWithinSixDecibels)
{
    struct Case
    {
        double stepDb;
        float follow;
        float expectedLift;
    };

    const Case cases[] = {
        { 4.0, 100.0f, 4.0f },
        { 10.0, 100.0f, 6.0f },
        { -10.0, 100.0f, -6.0f },
        { 4.0, 50.0f, 2.0f },
        { 4.0, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "beat step " << c.stepDb << " dB, Follow Beat " << c.follow);
        EngineHarness harness (2, 2);
        harness.setParameter ("beat", c.follow);
        harness.setParameter ("target", -20.0f);
        harness.setParameter ("up", 24.0f);
        harness.setParameter ("down", 24.0f);

        // A steady beat: the reference completes after 5 s, with no lift before that; by
        // 10 s the 1.5 s beat meter has settled on it.
        const auto steady = sine (rate, 10.0, beatFrequency, beatAmplitude);
        const auto reference = harness.run (voiceFor (10.0), 512, &steady);
        EXPECT_EQ (reference.at (harness.seconds (4.9)).beatLiftDb, 0.0f);
        EXPECT_NEAR (reference.last().beatLiftDb, 0.0f, 0.01f);
        EXPECT_TRUE (reference.last().beatPresent);

        // Then the step, long enough for the 1.5 s beat meter to settle.
        const auto stepped = sine (rate, 12.0, beatFrequency, beatAmplitude * amplitudeForDb (c.stepDb));
        const auto after = harness.run (voiceFor (12.0), 512, &stepped).last();

        EXPECT_NEAR (after.beatLiftDb, c.expectedLift, 0.05f);
        EXPECT_NEAR (after.beatLevelDb - reference.last().beatLevelDb, c.stepDb, 0.1);
        EXPECT_NEAR (after.currentGainDb, -20.0f + after.beatLiftDb - after.vocalLevelDb, 0.05f);
    }
}

TEST (BeatFollower, MonoAndStereoBeatsGiveTheSameLevel)
{
    const auto beat = sine (rate, 2.0, beatFrequency, beatAmplitude);

    EngineHarness mono (1, 1);
    EngineHarness stereo (1, 2);
    const float monoLevel = mono.run (voiceFor (2.0), 512, &beat).last().beatLevelDb;
    const float stereoLevel = stereo.run (voiceFor (2.0), 512, &beat).last().beatLevelDb;

    EXPECT_EQ (monoLevel, stereoLevel);
    EXPECT_GT (monoLevel, -30.0f);

    // The two channels of a stereo beat are averaged: opposite channels cancel.
    auto inverted = beat;
    for (auto& x : inverted)
        x = -x;

    EngineHarness cancelling (1, 2);
    const auto result = cancelling.runBlocks ({ voiceFor (2.0) }, { beat, inverted }, { 512 });
    EXPECT_LT (result.last().beatLevelDb, -90.0f);
    EXPECT_FALSE (result.last().beatPresent);
}

TEST (BeatFollower, BeatPresentNeedsAnAudibleBeatOnAnEnabledBus)
{
    EngineHarness harness (2, 2);
    harness.setParameter ("beat", 100.0f);

    // A connected but silent beat is not present.
    const auto silentBeat = silence (rate, 0.2);
    const auto silent = harness.run (voiceFor (0.2), 512, &silentBeat);
    EXPECT_FALSE (silent.last().beatPresent);
    EXPECT_LT (silent.last().beatLevelDb, -90.0f);

    // An audible beat is, and once its reference is complete a louder beat lifts.
    const auto steady = sine (rate, 5.5, beatFrequency, beatAmplitude);
    const auto louder = sine (rate, 3.0, beatFrequency, beatAmplitude * amplitudeForDb (6.0));
    harness.run (voiceFor (5.5), 512, &steady);
    const auto lifted = harness.run (voiceFor (3.0), 512, &louder).last();
    EXPECT_TRUE (lifted.beatPresent);
    ASSERT_GT (lifted.beatLiftDb, 3.0f);

    // Disabling the bus: not present from the next block on; the beat meters keep their
    // last values and the lift no longer reaches the gain.
    harness.setBeatChannels (0);
    const auto disabled = harness.run (voiceFor (2.0), 512);
    EXPECT_FALSE (disabled.snapshots.front().beatPresent);
    EXPECT_EQ (disabled.last().beatLiftDb, lifted.beatLiftDb);
    EXPECT_EQ (disabled.last().beatLevelDb, lifted.beatLevelDb);
    EXPECT_NEAR (disabled.last().currentGainDb,
                 harness.settings.target - disabled.last().vocalLevelDb, 0.05f);
}

TEST (BeatFollower, ALearnRestartsTheBeatReference)
{
    EngineHarness harness (1, 1);
    harness.setParameter ("beat", 100.0f);

    const auto quiet = sine (rate, 6.0, beatFrequency, beatAmplitude);
    harness.run (voiceFor (6.0), 512, &quiet);

    // The beat is 6 dB louder from here on; a Learn makes that the new reference.
    harness.startLearn();
    const auto loud = sine (rate, 4.0, beatFrequency, beatAmplitude * amplitudeForDb (6.0));
    const auto measuring = harness.run (voiceFor (4.0), 512, &loud);
    EXPECT_EQ (measuring.last().beatLiftDb, 0.0f) << "a reference being measured gives no lift";

    const auto more = sine (rate, 6.0, beatFrequency, beatAmplitude * amplitudeForDb (6.0));
    const auto after = harness.run (voiceFor (6.0), 512, &more).last();
    EXPECT_NEAR (after.beatLiftDb, 0.0f, 0.1f);
}
