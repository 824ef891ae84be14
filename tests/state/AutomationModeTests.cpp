// Ride, Write and Read as a host sees them: the processor's timer runs through the message
// loop and the host's view is what the parameter listeners receive.

#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace tovel::test;
using Kind = ParameterRecorder::Kind;

namespace
{
// Sets both the pitch of the test sine and the rate given to prepareToPlay; the sample counts
// below rely on it, 480 samples being 10 ms.
constexpr double sampleRate = 48000.0;

// Maps -24..24 dB onto 0..1, the form in which listeners receive values: 0 dB becomes 0.5 and 3 dB
// becomes 0.5625.
float normalisedTovel (float gainDb) { return (gainDb + 24.0f) / 48.0f; }

/** Runs the given number of samples through processBlock in 10 ms blocks: silence, or a
    sine on both vocal channels at the given peak. The beat bus stays silent. */
std::vector<float> processAudio (TovelProcessor& processor, int numSamples, float sinePeak = 0.0f)
{
    constexpr int blockSize = 480;
    juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;
    std::vector<float> output;
    int phase = 0;

    for (int done = 0; done < numSamples; done += blockSize)
    {
        // The last block may be short: 720 samples go through as 480 and then 240.
        const int length = juce::jmin (blockSize, numSamples - done);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), length);
        // The previous output is still in the buffer, since processing is in place. Clearing it
        // also keeps the channels after the first two silent.
        block.clear();

        // The phase runs on across blocks, so the sine has no jumps within a call; a new call
        // starts again at phase 0.
        for (int i = 0; i < length; ++i, ++phase)
        {
            const auto v = sinePeak * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * phase / sampleRate);
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }

        processor.processBlock (block, midi);
        // Only the first channel is returned.
        output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + length);
    }

    return output;
}

// Drops the value events and keeps the begins and ends in the order they arrived.
std::vector<Kind> gestureKindsFor (const ParameterRecorder& recorder, ParameterIndex index)
{
    std::vector<Kind> kinds;

    for (const auto& e : recorder.eventsFor (index))
        if (e.kind != Kind::value)
            kinds.push_back (e.kind);

    return kinds;
}

/** Every value change of the parameter lies inside an open gesture. */
bool valuesOnlyInsideGestures (const ParameterRecorder& recorder, ParameterIndex index)
{
    // A gesture still open at the end is accepted, as it must be for a processor that is still in
    // Write.
    bool open = false;

    for (const auto& e : recorder.eventsFor (index))
    {
        if (e.kind == Kind::gestureBegin)
            open = true;
        else if (e.kind == Kind::gestureEnd)
            open = false;
        else if (! open)
            return false;
    }

    return true;
}

// Most tests here set rideState.currentGainDb by hand in place of the audio engine and then run
// timer ticks; one that processes audio must call prepareToPlay first.
class AutomationModes : public ::testing::Test
{
protected:
    void SetUp() override { recorder.listenTo (processor); }

    void setMode (AutomationMode mode) { setPlainAsHost (processor, modeIndex, (float) mode); }

    // A failed ASSERT in here returns from tick only; the calling test is marked as failed but
    // carries on.
    void tick (int ticks = 1) { ASSERT_TRUE (runProcessorTimerTicks (processor, ticks)) << "timer did not run"; }

    std::vector<float> tovelWrites() const
    {
        std::vector<float> values;

        for (const auto& e : recorder.eventsFor (tovelIndex))
            if (e.kind == Kind::value)
                values.push_back (e.value);

        return values;
    }

    ParameterRecorder recorder; // outlives the processor
    TovelProcessor processor;
};
} // namespace

TEST_F (AutomationModes, WriteRecordsEachStepOfTheGainOnce)
{
    // Gains are rounded to 0.1 dB and limited to 24 dB either way. So 2.96 lands on the 3.0
    // already held and sends nothing, 3.06 moves to 3.1, and -25 after -30 stays at -24.
    struct Step
    {
        float gainDb;
        bool written;
        float parameterDb;
    };

    // One timer tick per step. Values that snap to the value already held are not sent again.
    const Step steps[] = {
        { 3.04f, true, 3.0f },
        { 3.04f, false, 3.0f },
        { 3.04f, false, 3.0f },
        { 2.96f, false, 3.0f },
        { 3.06f, true, 3.1f },
        { 3.12f, false, 3.1f },
        { -30.0f, true, -24.0f },
        { -25.0f, false, -24.0f },
        { 30.0f, true, 24.0f },
        { -0.04f, true, 0.0f },
    };

    setMode (AutomationMode::write);
    // Drops the events of the mode change. The gesture opens only at the first tick, so its begin
    // is still recorded.
    recorder.events.clear();

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.gainDb);
        const auto before = tovelWrites().size();
        processor.rideState.currentGainDb = step.gainDb;

        tick();

        const auto writes = tovelWrites();
        // Fatal on purpose: writes.back() below needs at least one entry when a write was
        // expected.
        ASSERT_EQ (writes.size(), before + (step.written ? 1 : 0));

        if (step.written)
        {
            EXPECT_NEAR (writes.back(), normalisedTovel (step.parameterDb), 1e-6f);
        }

        EXPECT_NEAR (plainValueOf (processor, tovelIndex), step.parameterDb, 1e-4f);
    }

    // The last gain rounds to zero from below, and the text must not show it as "-0.0".
    EXPECT_EQ (parameterFor (processor, tovelIndex).getCurrentValueAsText(), "0.0");
    EXPECT_EQ (gestureKindsFor (recorder, tovelIndex), std::vector<Kind> { Kind::gestureBegin });
    EXPECT_TRUE (valuesOnlyInsideGestures (recorder, tovelIndex));
}

TEST_F (AutomationModes, OneGesturePerStayInWrite)
{
    setMode (AutomationMode::write);

    // The parameter starts at 0 dB, so the first four gains are each a change and the repeated
    // -4.0 is not: four writes under one gesture.
    for (const float gain : { 1.0f, 2.0f, 2.5f, -4.0f, -4.0f })
    {
        processor.rideState.currentGainDb = gain;
        tick();
    }

    EXPECT_EQ (gestureKindsFor (recorder, tovelIndex), std::vector<Kind> { Kind::gestureBegin });
    EXPECT_EQ (tovelWrites().size(), 4u);

    setMode (AutomationMode::ride);
    // One tick is enough to close the gesture; the extra ones show that it is not closed twice.
    tick (3);
    EXPECT_EQ (gestureKindsFor (recorder, tovelIndex), (std::vector<Kind> { Kind::gestureBegin, Kind::gestureEnd }));

    setMode (AutomationMode::write);
    // Three ticks at the same gain add one write, which makes five in total.
    processor.rideState.currentGainDb = 6.0f;
    tick (3);
    EXPECT_EQ (gestureKindsFor (recorder, tovelIndex),
               (std::vector<Kind> { Kind::gestureBegin, Kind::gestureEnd, Kind::gestureBegin }));

    setMode (AutomationMode::read);
    tick (3);
    EXPECT_EQ (gestureKindsFor (recorder, tovelIndex),
               (std::vector<Kind> { Kind::gestureBegin, Kind::gestureEnd, Kind::gestureBegin, Kind::gestureEnd }));

    EXPECT_EQ (tovelWrites().size(), 5u);
    EXPECT_TRUE (valuesOnlyInsideGestures (recorder, tovelIndex));
}

TEST_F (AutomationModes, RideAndReadLeaveTheRideGainParameterAlone)
{
    for (const auto mode : { AutomationMode::ride, AutomationMode::read })
    {
        setMode (mode);
        recorder.events.clear();

        // Both gains differ from the 0 dB the parameter holds, so a stray write would show.
        for (const float gain : { 5.0f, -7.5f })
        {
            processor.rideState.currentGainDb = gain;
            tick();
        }

        EXPECT_TRUE (recorder.eventsFor (tovelIndex).empty()) << (int) mode;
        EXPECT_FLOAT_EQ (plainValueOf (processor, tovelIndex), 0.0f);
    }
}

TEST_F (AutomationModes, ModeValuesOtherThanWriteAreNotWrite)
{
    // A raw value is read by truncation; 1.0 is Write, anything the host can set to the
    // left or right of it is not.
    auto& mode = parameterFor (processor, modeIndex);
    processor.rideState.currentGainDb = 4.0f;

    mode.setValueNotifyingHost (0.2f); // index 0
    tick (2);
    EXPECT_TRUE (recorder.eventsFor (tovelIndex).empty());

    mode.setValueNotifyingHost (0.6f); // index 1
    tick (2);
    // The second tick finds 4.0 already held and sends nothing.
    EXPECT_EQ (tovelWrites().size(), 1u);

    // On the scale of 0 to 2 this is 1.8, which truncation alone would turn into 1, Write. The
    // gesture's end shows that the parameter had settled on 2 first.
    mode.setValueNotifyingHost (0.9f); // index 2
    tick (2);
    EXPECT_EQ (gestureKindsFor (recorder, tovelIndex), (std::vector<Kind> { Kind::gestureBegin, Kind::gestureEnd }));
}

TEST_F (AutomationModes, LearnResultSetsTargetWithinATickLimitedAndSnapped)
{
    // With no editor open, the learned value has to reach Target through the processor itself.
    ASSERT_EQ (processor.getActiveEditor(), nullptr);

    // Learned values are limited to -42..0 and rounded to 0.1 dB: -60 becomes -42, 3 becomes 0 and
    // -17.96 becomes -18.
    const struct
    {
        float learnedDb;
        const char* targetText;
        float targetDb;
    } cases[] = {
        { -60.0f, "-42.0", -42.0f },
        { 3.0f, "0.0", 0.0f },
        { -17.96f, "-18.0", -18.0f },
        { -30.04f, "-30.0", -30.0f },
        { -42.04f, "-42.0", -42.0f },
        { -0.06f, "-0.1", -0.1f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.learnedDb);
        // None of the cases ends at -25, so each one must produce a change. Clearing afterwards
        // leaves only the events caused by the learn.
        setPlainAsHost (processor, targetIndex, -25.0f);
        recorder.events.clear();

        // The value goes in before the flag that announces it; the flag turning false again shows
        // that the result was taken.
        processor.rideState.learnedTargetDb = c.learnedDb;
        processor.rideState.learnReady = true;
        ASSERT_TRUE (runMessageLoopUntil ([this]
                                          { return ! processor.rideState.learnReady.load(); }));

        EXPECT_EQ (parameterFor (processor, targetIndex).getCurrentValueAsText(), c.targetText);
        EXPECT_NEAR (plainValueOf (processor, targetIndex), c.targetDb, 1e-4f);

        const auto events = recorder.eventsFor (targetIndex);
        // Exactly one value event, with no gesture around it.
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].kind, Kind::value);
    }
}

TEST_F (AutomationModes, NoLearnResultLeavesTargetAlone)
{
    // Write mode makes the ticks visible: the first write of "tovel" proves the timer ran.
    setPlainAsHost (processor, targetIndex, -25.0f);
    // A learned value is present but learnReady is never raised, so Target must stay at -25 and
    // not move to -10.
    processor.rideState.learnedTargetDb = -10.0f;
    setMode (AutomationMode::write);
    processor.rideState.currentGainDb = 2.0f;
    recorder.events.clear();

    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return ! tovelWrites().empty(); }));
    // Gives later ticks time to touch Target as well, not just the one that wrote the gain.
    runMessageLoopFor (100);

    EXPECT_TRUE (recorder.eventsFor (targetIndex).empty());
    EXPECT_FLOAT_EQ (plainValueOf (processor, targetIndex), -25.0f);
}

TEST (AutomationModesLifetime, DestroyingTheProcessorClosesAnOpenWriteGesture)
{
    // Both cases end with one gesture end, for different reasons: in Write the destructor must
    // send it, while in Ride the tick already has and the destructor must not send another.
    const struct
    {
        AutomationMode finalMode;
        int expectedEnds;
    } cases[] = { { AutomationMode::write, 1 }, { AutomationMode::ride, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.finalMode);
        // Declared before the processor because it must still be listening while the destructor
        // runs.
        ParameterRecorder recorder;
        auto processor = std::make_unique<TovelProcessor>();
        recorder.listenTo (*processor);

        setPlainAsHost (*processor, modeIndex, (float) AutomationMode::write);
        processor->rideState.currentGainDb = 1.5f;
        ASSERT_TRUE (runProcessorTimerTicks (*processor, 1));
        ASSERT_EQ (recorder.count (tovelIndex, Kind::gestureBegin), 1);

        setPlainAsHost (*processor, modeIndex, (float) c.finalMode);

        if (c.finalMode != AutomationMode::write)
        {
            ASSERT_TRUE (runProcessorTimerTicks (*processor, 1));
        }

        processor.reset();

        EXPECT_EQ (recorder.count (tovelIndex, Kind::gestureBegin), 1);
        EXPECT_EQ (recorder.count (tovelIndex, Kind::gestureEnd), c.expectedEnds);
        // No event of any parameter may follow the closing of the gesture.
        EXPECT_EQ (recorder.events.back().kind, Kind::gestureEnd);
    }
}

//==============================================================================
class ReadMode : public ::testing::TestWithParam<float>
{
};

TEST_P (ReadMode, FollowsTheRideGainParameterWithA15msTimeConstant)
{
    // Silence, a loud sine and a quiet one must give the same result: in Read the gain follows the
    // parameter and not the vocal.
    const float vocalPeak = GetParam();
    TovelProcessor processor;
    processor.prepareToPlay (sampleRate, 480);

    setPlainAsHost (processor, modeIndex, (float) AutomationMode::read);
    setPlainAsHost (processor, tovelIndex, -6.0f);

    // 15 ms is 45 control steps of 16 samples: one time constant.
    processAudio (processor, 720, vocalPeak);
    // After one time constant about 63% of the way is done: -6 * (1 - 0.368) is about -3.79 dB.
    EXPECT_NEAR (processor.rideState.currentGainDb.load(), -6.0 * (1.0 - std::exp (-1.0)), 0.1);

    // Brings the total to 7200 samples, 150 ms or ten time constants, after which less than 0.001
    // dB of the move is left.
    processAudio (processor, 7200 - 720, vocalPeak);
    EXPECT_NEAR (processor.rideState.currentGainDb.load(), -6.0f, 0.01f);

    setPlainAsHost (processor, tovelIndex, 4.5f);
    processAudio (processor, 7200, vocalPeak);
    EXPECT_NEAR (processor.rideState.currentGainDb.load(), 4.5f, 0.01f);
}

INSTANTIATE_TEST_SUITE_P (AutomationModes, ReadMode, ::testing::Values (0.0f, 0.5f, 0.01f));

TEST (AutomationModesEngine, RideAndWriteIgnoreTheRideGainParameter)
{
    // A vocal that the ride turns up (a sine at about -30 dB against a Target of -18):
    // in Ride and in Write the sound is the same whatever "tovel" holds.
    const auto ride = [] (AutomationMode mode, float tovelDb, float& gainDb)
    {
        TovelProcessor processor;
        processor.prepareToPlay (sampleRate, 480);
        setPlainAsHost (processor, modeIndex, (float) mode);
        setPlainAsHost (processor, tovelIndex, tovelDb);
        // A peak of 0.045 is an RMS of about 0.032, close to -30 dB. The run lasts half a second.
        auto output = processAudio (processor, 24000, 0.045f);
        gainDb = processor.rideState.currentGainDb.load();
        return output;
    };

    float referenceGain = 0.0f;
    const auto reference = ride (AutomationMode::ride, 0.0f, referenceGain);
    // Makes sure the ride really moved; with a gain stuck at 0 dB the comparisons below would
    // prove nothing.
    ASSERT_GT (referenceGain, 3.0f);

    const std::pair<AutomationMode, float> cases[] = {
        { AutomationMode::ride, -6.0f },
        { AutomationMode::ride, 24.0f },
        { AutomationMode::write, -6.0f },
        { AutomationMode::write, 0.0f },
    };

    for (const auto& [mode, tovelDb] : cases)
    {
        float gain = 0.0f;
        // Compares the outputs sample for sample with no tolerance, so even a slight influence of
        // the parameter fails the test.
        EXPECT_EQ (ride (mode, tovelDb, gain), reference) << (int) mode << " " << tovelDb;
        EXPECT_EQ (gain, referenceGain);
    }
}

TEST_F (AutomationModes, ReadThenWriteHandsTheHostTheEngineGain)
{
    processor.prepareToPlay (sampleRate, 480);
    setMode (AutomationMode::read);
    setPlainAsHost (processor, tovelIndex, -4.5f);
    // 200 ms of silence, more than 13 time constants, so the gain has settled on the parameter
    // before the mode changes.
    processAudio (processor, 9600);
    ASSERT_NEAR (processor.rideState.currentGainDb.load(), -4.5f, 0.01f);

    // In Write the engine rides again; the gain still equals the parameter, so the first
    // tick only opens the gesture.
    setMode (AutomationMode::write);
    // Removes the host's own change to -4.5, which would otherwise count as a write.
    recorder.events.clear();
    tick();
    EXPECT_EQ (gestureKindsFor (recorder, tovelIndex), std::vector<Kind> { Kind::gestureBegin });
    EXPECT_TRUE (tovelWrites().empty());

    // Silence lets the ride return toward 0 dB (2 s time constant); the host gets the move.
    processAudio (processor, 48000);
    // One second is half the time constant: -4.5 * exp (-0.5) is about -2.7 dB, inside the bounds
    // below.
    const float gain = processor.rideState.currentGainDb.load();
    ASSERT_GT (gain, -3.5f);
    ASSERT_LT (gain, -2.0f);
    tick();

    ASSERT_EQ (tovelWrites().size(), 1u);
    // The host receives the gain rounded to 0.1 dB, not the exact engine value.
    EXPECT_NEAR (plainValueOf (processor, tovelIndex), std::round (gain * 10.0f) / 10.0f, 1e-4f);
}

TEST_F (AutomationModes, ModeFromARestoredStateActsLikeAnyOther)
{
    // The source processor is gone when this returns; only the saved bytes carry the mode over.
    const auto stateWithMode = [] (AutomationMode mode)
    {
        TovelProcessor source;
        setPlainAsHost (source, modeIndex, (float) mode);
        juce::MemoryBlock block;
        source.getStateInformation (block);
        return block;
    };

    processor.rideState.currentGainDb = 2.0f;

    const auto write = stateWithMode (AutomationMode::write);
    // The mode arrives through the state alone, with no setMode call, and the next tick must still
    // open the gesture and write the gain.
    processor.setStateInformation (write.getData(), (int) write.getSize());
    tick();
    EXPECT_EQ (gestureKindsFor (recorder, tovelIndex), std::vector<Kind> { Kind::gestureBegin });
    EXPECT_NEAR (plainValueOf (processor, tovelIndex), 2.0f, 1e-4f);

    const auto ride = stateWithMode (AutomationMode::ride);
    processor.setStateInformation (ride.getData(), (int) ride.getSize());
    // A restored Ride must end the gesture just as a mode change by the host does.
    tick();
    EXPECT_EQ (gestureKindsFor (recorder, tovelIndex), (std::vector<Kind> { Kind::gestureBegin, Kind::gestureEnd }));
}
