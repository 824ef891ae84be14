// The seven factory presets as the host's program list.

#include "StateTestSupport.h"

#include "settings/Presets.h"

#include <gtest/gtest.h>

#include <climits>

using namespace tovel::test;

namespace
{
// The order is a contract. Selection::values and the arrays built from preset fields below are
// matched to this list by position, and the selection test also expects change notifications in
// this order.
constexpr ParameterIndex presetParameters[] = { targetIndex, upIndex, downIndex, speedIndex, floorIndex, quietIndex };
// Together with the list above, this covers the eleven parameters given unusual values below. A
// parameter missing from both lists would not have its value compared.
constexpr ParameterIndex untouchedParameters[] = { beatIndex, outputIndex, tovelIndex, modeIndex, deessIndex };

/** Every parameter off its default and off every preset's value. */
void setUnusualValues (TovelProcessor& processor)
{
    // A value that already equalled the preset's would hide a write that never happened, and an
    // untouched parameter at its default would hide an unwanted reset. Speed 3, for example, is
    // far from the presets' 25 to 80.
    const std::pair<ParameterIndex, float> values[] = {
        { targetIndex, -33.3f },
        { upIndex, 17.7f },
        { downIndex, 1.1f },
        { speedIndex, 3.0f },
        { floorIndex, -77.7f },
        { quietIndex, 9.9f },
        { beatIndex, 71.0f },
        { outputIndex, -5.5f },
        { tovelIndex, -13.3f },
        { modeIndex, 2.0f },
        { deessIndex, 12.0f },
    };

    for (const auto& [index, value] : values)
        setPlainAsHost (processor, index, value);
}

// One row of the table: the number the host asks for, the program it must land on after clamping,
// and that program's name and values. Asking for 9, for instance, selects 6.
struct Selection
{
    int requested;
    int selected;
    const char* name;
    std::array<float, 6> values; // target, up, down, speed, floor, quiet
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Selection. Without it a failing case would be printed as raw bytes.
void PrintTo (const Selection& c, std::ostream* os) { *os << "program " << c.requested; }

// Holds no state; each case builds its own processor in the test body, so no selection carries
// over to the next.
class PresetSelection : public ::testing::TestWithParam<Selection>
{
};
} // namespace

TEST_P (PresetSelection, SetsTheSixRideParametersAndNothingElse)
{
    const auto& c = GetParam();
    TovelProcessor processor;
    setUnusualValues (processor);

    // Read back from the processor rather than copied from the table above, so any rounding in the
    // parameter's range is already included.
    std::vector<float> before;
    for (const auto index : untouchedParameters)
        before.push_back (plainValueOf (processor, index));

    ParameterRecorder recorder;
    // Listening starts only after the unusual values are set; otherwise their changes would be
    // recorded too and the exact count of six would fail.
    recorder.listenTo (processor);
    processor.setCurrentProgram (c.requested);

    EXPECT_EQ (processor.getCurrentProgram(), c.selected);
    // The name lookup must clamp the same way as the selection, so the requested and the selected
    // number give one name: 9 and 6 are both "Live tracking".
    EXPECT_EQ (processor.getProgramName (c.requested), c.name);
    EXPECT_EQ (processor.getProgramName (c.selected), c.name);

    // The tolerance covers the float rounding of converting each value to the 0 to 1 range and
    // back.
    for (size_t i = 0; i < std::size (presetParameters); ++i)
        EXPECT_NEAR (plainValueOf (processor, presetParameters[i]), c.values[i], 1e-4f) << parameterIdTable[presetParameters[i]];

    for (size_t i = 0; i < std::size (untouchedParameters); ++i)
        EXPECT_FLOAT_EQ (plainValueOf (processor, untouchedParameters[i]), before[i]) << parameterIdTable[untouchedParameters[i]];

    // What the host sees: one plain notified change per ride parameter, in order, no gesture.
    ASSERT_EQ (recorder.events.size(), std::size (presetParameters));

    // The fatal size check above keeps these indexes within the recorded events.
    for (size_t i = 0; i < std::size (presetParameters); ++i)
    {
        EXPECT_EQ (recorder.events[i].kind, ParameterRecorder::Kind::value);
        EXPECT_EQ (recorder.events[i].parameterIndex, (int) presetParameters[i]);
    }
}

// Rows 0 to 6 select themselves; the last five clamp, negatives to 0 and anything above 6 to 6.
// The int limits would expose index arithmetic that overflows. Adding a preset means changing the
// rows for 7, 9 and INT_MAX, as well as the program count below.
INSTANTIATE_TEST_SUITE_P (
    Presets,
    PresetSelection,
    ::testing::Values (Selection { 0, 0, "Default", { -18.0f, 9.0f, 9.0f, 60.0f, -45.0f, 0.0f } },
                       Selection { 1, 1, "Rap - tight", { -16.0f, 6.0f, 9.0f, 80.0f, -42.0f, 3.0f } },
                       Selection { 2, 2, "Singing - smooth", { -18.0f, 9.0f, 9.0f, 40.0f, -48.0f, 0.0f } },
                       Selection { 3, 3, "Ballad - gentle", { -20.0f, 6.0f, 6.0f, 25.0f, -50.0f, 0.0f } },
                       Selection { 4, 4, "Ad-libs + doubles", { -22.0f, 6.0f, 12.0f, 60.0f, -40.0f, 4.0f } },
                       Selection { 5, 5, "Talk / podcast", { -18.0f, 12.0f, 12.0f, 55.0f, -45.0f, 6.0f } },
                       Selection { 6, 6, "Live tracking", { -18.0f, 6.0f, 6.0f, 65.0f, -38.0f, 0.0f } },
                       Selection { -1, 0, "Default", { -18.0f, 9.0f, 9.0f, 60.0f, -45.0f, 0.0f } },
                       Selection { INT_MIN, 0, "Default", { -18.0f, 9.0f, 9.0f, 60.0f, -45.0f, 0.0f } },
                       Selection { 7, 6, "Live tracking", { -18.0f, 6.0f, 6.0f, 65.0f, -38.0f, 0.0f } },
                       Selection { 9, 6, "Live tracking", { -18.0f, 6.0f, 6.0f, 65.0f, -38.0f, 0.0f } },
                       Selection { INT_MAX, 6, "Live tracking", { -18.0f, 6.0f, 6.0f, 65.0f, -38.0f, 0.0f } }));

TEST (Presets, ProgramListAndNames)
{
    TovelProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 7);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // Looking up a name clamps as selecting does: -3 gives the first name, 100 the last.
    const std::pair<int, const char*> names[] = {
        { -3, "Default" },
        { 0, "Default" },
        { 1, "Rap - tight" },
        { 4, "Ad-libs + doubles" },
        { 5, "Talk / podcast" },
        { 7, "Live tracking" },
        { 100, "Live tracking" },
    };

    for (const auto& [index, name] : names)
        EXPECT_EQ (processor.getProgramName (index), name) << index;

    // Names are fixed.
    processor.changeProgramName (1, "Mine");
    // The rename request is accepted without effect, so the host still reads the original name.
    EXPECT_EQ (processor.getProgramName (1), "Rap - tight");
}

// The defaults are held both by the parameters and by the first preset, so changing one without
// the other fails here.
TEST (Presets, DefaultPresetHoldsTheParameterDefaults)
{
    TovelProcessor processor;
    const auto& preset = presetTable[0];
    const float values[] = { preset.target, preset.up, preset.down, preset.speed, preset.floor, preset.quiet };

    for (size_t i = 0; i < std::size (presetParameters); ++i)
    {
        auto& parameter = parameterFor (processor, presetParameters[i]);
        // The parameter reports its default on the 0 to 1 scale; converting it gives the plain
        // units the preset table uses.
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getDefaultValue()), values[i]) << parameterIdTable[presetParameters[i]];
    }
}

TEST (Presets, EveryPresetValueIsInRangeAndOnItsStep)
{
    TovelProcessor processor;

    for (const auto& preset : presetTable)
    {
        const float values[] = { preset.target, preset.up, preset.down, preset.speed, preset.floor, preset.quiet };

        for (size_t i = 0; i < std::size (presetParameters); ++i)
        {
            const auto& range = parameterFor (processor, presetParameters[i]).getNormalisableRange();
            // Snapping clamps to the range and rounds to the step, so a legal value comes back
            // unchanged, while one outside the range or between steps comes back moved.
            EXPECT_NEAR (range.snapToLegalValue (values[i]), values[i], 1e-4f) << preset.name << " " << parameterIdTable[presetParameters[i]];
        }
    }
}

TEST (Presets, ReselectingTheCurrentProgramReappliesIt)
{
    TovelProcessor processor;
    processor.setCurrentProgram (4);
    setPlainAsHost (processor, targetIndex, -30.0f);
    setPlainAsHost (processor, quietIndex, 11.0f);

    // The same number as before, so a shortcut that skipped an unchanged program would leave -30
    // and 11 in place of preset 4's -22 and 4.
    processor.setCurrentProgram (4);

    EXPECT_FLOAT_EQ (plainValueOf (processor, targetIndex), -22.0f);
    EXPECT_FLOAT_EQ (plainValueOf (processor, quietIndex), 4.0f);
    EXPECT_EQ (processor.getCurrentProgram(), 4);
}

// The program number records the last selection, not a description of the current values, so
// restoring a state changes the parameters and leaves the number alone.
TEST (Presets, ConstructionAppliesNoPresetAndRestoringKeepsTheProgramNumber)
{
    TovelProcessor source;
    source.setCurrentProgram (3);
    juce::MemoryBlock ballad;
    source.getStateInformation (ballad);

    // A fresh instance restoring a state that matches preset 3 still reports 0.
    TovelProcessor fresh;
    fresh.setStateInformation (ballad.getData(), (int) ballad.getSize());
    EXPECT_EQ (fresh.getCurrentProgram(), 0);
    // Preset 3's target instead of the default -18, which proves the restore took effect and the 0
    // above is not just a failed load.
    EXPECT_FLOAT_EQ (plainValueOf (fresh, targetIndex), -20.0f);

    // An instance on preset 5 keeps reporting 5 after restoring the same state.
    TovelProcessor other;
    other.setCurrentProgram (5);
    other.setStateInformation (ballad.getData(), (int) ballad.getSize());
    EXPECT_EQ (other.getCurrentProgram(), 5);
    // The speed is now preset 3's 25 rather than preset 5's 55, although the reported number is
    // still 5.
    EXPECT_FLOAT_EQ (plainValueOf (other, speedIndex), 25.0f);
}
