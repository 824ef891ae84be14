// The eleven parameters as a host lists, shows and edits them.

#include "StateTestSupport.h"

#include <gtest/gtest.h>

using namespace tovel::test;

namespace
{
// The position of a row is the host index its parameter must have, because the first test pairs
// row i with getParameters()[i]. Moving a parameter in the processor therefore means moving its
// row here.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* defaultText;
    const char* label;
    // All four are plain values in the unit of the label, not the 0 to 1 values a host sends. For
    // a choice they are choice indices: the mode runs from 0 to 2 in steps of 1.
    float minimum, maximum, step, defaultPlain;
};

constexpr ExpectedParameter expectedParameters[] = {
    { "target", "Target", "-18.0", "dB", -42.0f, 0.0f, 0.1f, -18.0f },
    { "up", "Range Up", "9.0", "dB", 0.0f, 24.0f, 0.1f, 9.0f },
    { "down", "Range Down", "9.0", "dB", 0.0f, 24.0f, 0.1f, 9.0f },
    { "speed", "Speed", "60", "%", 0.0f, 100.0f, 1.0f, 60.0f },
    { "floor", "Ignore Below", "-45.0", "dB", -80.0f, -20.0f, 0.1f, -45.0f },
    { "quiet", "Breaths", "0.0", "dB", 0.0f, 12.0f, 0.1f, 0.0f },
    { "beat", "Follow Beat", "0", "%", 0.0f, 100.0f, 1.0f, 0.0f },
    { "output", "Output", "0.0", "dB", -12.0f, 12.0f, 0.1f, 0.0f },
    { "tovel", "Tovel", "0.0", "dB", -24.0f, 24.0f, 0.1f, 0.0f },
    { "mode", "Mode", "Ride", "", 0.0f, 2.0f, 1.0f, 0.0f },
    { "deess", "De-ess", "100", "%", 0.0f, 100.0f, 1.0f, 100.0f },
};
} // namespace

TEST (ParameterSet, FreshInstanceReportsEveryParameterInHostOrder)
{
    TovelProcessor processor;
    const auto& parameters = processor.getParameters();
    // This has to stop the test, because the loop runs to the processor's count and would read
    // past the end of expectedParameters if that were larger.
    ASSERT_EQ (parameters.size(), (int) std::size (expectedParameters));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), expected.id);
        EXPECT_EQ (ranged->getParameterIndex(), i);
        EXPECT_EQ (ranged->getName (100), expected.name);
        EXPECT_EQ (ranged->getLabel(), expected.label);
        EXPECT_EQ (ranged->getCurrentValueAsText(), expected.defaultText);
        // getDefaultValue() is normalised, so this formats a value that has been through the 0 to
        // 1 scale. For the target, -18 is (-18 + 42) / 42, about 0.5714, and must still print as
        // "-18.0" after the trip back.
        EXPECT_EQ (ranged->getText (ranged->getDefaultValue(), 100), expected.defaultText);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_FALSE (ranged->isOrientationInverted());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.minimum);
        EXPECT_FLOAT_EQ (range.end, expected.maximum);
        EXPECT_FLOAT_EQ (range.interval, expected.step);
        // A skew of 1 without symmetry makes the range linear, which is what lets
        // NumberParametersMapLinearlyOverTheirRange expect a quarter of the range at 0.25.
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), expected.defaultPlain);
        // Exactly the default, not a float's rounding off it: the ride reads this value.
        EXPECT_EQ (processor.getRawValue ((ParameterIndex) i), expected.defaultPlain);
        // This compares addresses, not values: the entry kept under this index must be the very
        // one the tree hands out for the id. Two ids swapped between indices would fail here even
        // if their values were equal.
        EXPECT_EQ (processor.rawParameterValues[(size_t) i], processor.parameters.getRawParameterValue (expected.id));
    }

    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (parameters[modeIndex]);
    ASSERT_NE (mode, nullptr);
    // The order gives the plain values their meaning: 0 is Ride, 1 is Write, 2 is Read. Reordering
    // the names would change what a stored number selects.
    EXPECT_EQ (mode->choices, juce::StringArray ({ "Ride", "Write", "Read" }));
}

TEST (ParameterSet, NumberParametersMapLinearlyOverTheirRange)
{
    TovelProcessor processor;

    // The quarter points are -31.5 for the target, -65 for the floor, -12 for tovel and 25 for the
    // speed. An off-grid point would be moved by the snapping in convertFrom0to1 and miss the
    // expected value.
    for (const auto index : { targetIndex, floorIndex, tovelIndex, speedIndex })
    {
        auto& parameter = parameterFor (processor, index);
        const auto& range = parameter.getNormalisableRange();
        SCOPED_TRACE (parameter.getParameterID());

        // A quarter of the way up the range, on the step grid for every one of these.
        const float quarter = range.start + (range.end - range.start) * 0.25f;
        EXPECT_NEAR (parameter.convertTo0to1 (quarter), 0.25f, 1e-6f);
        EXPECT_NEAR (parameter.convertFrom0to1 (0.25f), quarter, 1e-4f);
    }
}

// One text as a host passes it on, with the text and the plain value the parameter must hold
// afterwards.
struct TypedText
{
    ParameterIndex index;
    const char* typed;
    const char* shown;
    float plain;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// TypedText. Without it a failing case would be printed as raw bytes.
void PrintTo (const TypedText& c, std::ostream* os)
{
    *os << parameterIdTable[(size_t) c.index] << " typed " << c.typed;
}

class TypedHostText : public ::testing::TestWithParam<TypedText>
{
};

TEST_P (TypedHostText, IsReadSnappedAndClamped)
{
    const auto& c = GetParam();
    TovelProcessor processor;
    auto& parameter = parameterFor (processor, c.index);

    // getValueForText gives a normalised value, which is what setValueNotifyingHost takes. Reading
    // the parameter back then shows parsing, snapping and clamping together: "-20.04 dB" ends as
    // -20.0.
    parameter.setValueNotifyingHost (parameter.getValueForText (c.typed));

    EXPECT_EQ (parameter.getCurrentValueAsText(), c.shown);
    EXPECT_NEAR (plainValueOf (processor, c.index), c.plain, 1e-4f);
}

// Text without a number counts as 0 and is then clamped: the output keeps 0.0, but the floor,
// whose maximum is -20, ends there. The mode is matched by choice name instead.
INSTANTIATE_TEST_SUITE_P (ParameterSet,
                          TypedHostText,
                          ::testing::Values (TypedText { targetIndex, "-50", "-42.0", -42.0f },
                                             TypedText { upIndex, "30", "24.0", 24.0f },
                                             TypedText { outputIndex, "12.34", "12.0", 12.0f },
                                             TypedText { outputIndex, "3.14", "3.1", 3.1f },
                                             TypedText { targetIndex, "-20.04 dB", "-20.0", -20.0f },
                                             TypedText { outputIndex, "no number", "0.0", 0.0f },
                                             TypedText { floorIndex, "no number", "-20.0", -20.0f },
                                             TypedText { speedIndex, "42.6 %", "43", 43.0f },
                                             TypedText { deessIndex, "-5", "0", 0.0f },
                                             TypedText { modeIndex, "Read", "Read", 2.0f },
                                             TypedText { modeIndex, "Write", "Write", 1.0f }));

TEST (ParameterSet, ModeAtHalfReadsWrite)
{
    TovelProcessor processor;
    auto& mode = parameterFor (processor, modeIndex);

    // With three choices the middle is 0.5 * 2 = 1, Write, and index 1 normalises back to exactly
    // 0.5, so the value the host reads is the one it sent.
    mode.setValueNotifyingHost (0.5f);

    EXPECT_EQ (mode.getCurrentValueAsText(), "Write");
    EXPECT_FLOAT_EQ (plainValueOf (processor, modeIndex), 1.0f);
    EXPECT_FLOAT_EQ (mode.getValue(), 0.5f);
}

TEST (ParameterSet, HostTextIsCutToTheMaximumLength)
{
    TovelProcessor processor;
    auto& target = parameterFor (processor, targetIndex);
    auto& speed = parameterFor (processor, speedIndex);
    const float targetValue = target.convertTo0to1 (-18.0f);

    EXPECT_EQ (target.getText (targetValue, 3), "-18");
    EXPECT_EQ (target.getText (targetValue, 4), "-18.");
    // A maximum length of 0 means no limit, not an empty text.
    EXPECT_EQ (target.getText (targetValue, 0), "-18.0");
    EXPECT_EQ (speed.getText (speed.convertTo0to1 (100.0f), 2), "10");
}

TEST (ParameterSet, LookupsFindEveryIdAndNothingElse)
{
    TovelProcessor processor;

    for (const auto* id : parameterIdTable)
    {
        SCOPED_TRACE (id);
        EXPECT_NE (processor.parameters.getParameter (id), nullptr);
        EXPECT_NE (processor.parameters.getRawParameterValue (id), nullptr);
    }

    // Ids are matched exactly, including case: "Target" is a display name and "TOVEL" differs from
    // the id "tovel" only in its capitals.
    for (const auto* id : { "gain", "Target", "TOVEL", "" })
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (processor.parameters.getParameter (id), nullptr);
        EXPECT_EQ (processor.parameters.getRawParameterValue (id), nullptr);
    }
}

TEST (ParameterSet, ProgramWriteSnapsClampsAndNotifies)
{
    TovelProcessor processor;
    ParameterRecorder recorder;
    recorder.listenTo (processor);

    // The first case snaps to -18.0, which a fresh target already holds, and must still produce an
    // event. 49.5 lies halfway between two speed steps and goes up to 50.
    const struct
    {
        ParameterIndex index;
        float written, stored;
    } cases[] = {
        { targetIndex, -17.96f, -18.0f },
        { targetIndex, -60.0f, -42.0f },
        { tovelIndex, 3.04f, 3.0f },
        { tovelIndex, 30.0f, 24.0f },
        { speedIndex, 49.5f, 50.0f },
    };

    for (const auto& c : cases)
    {
        // Clearing before each write makes the count below belong to this case alone.
        recorder.events.clear();
        setParameterPlainValue (&parameterFor (processor, c.index), c.written);

        EXPECT_NEAR (plainValueOf (processor, c.index), c.stored, 1e-4f) << c.written;
        // The two checks below read events[0], so an empty list has to end the test here.
        ASSERT_EQ (recorder.events.size(), 1u);
        EXPECT_EQ (recorder.events[0].kind, ParameterRecorder::Kind::value);
        EXPECT_EQ (recorder.events[0].parameterIndex, (int) c.index);
    }

    // A missing parameter is skipped without a fault.
    recorder.events.clear();
    setParameterPlainValue (nullptr, 1.0f);
    EXPECT_TRUE (recorder.events.empty());
}
