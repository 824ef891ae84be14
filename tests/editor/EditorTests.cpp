/*
 * Tests the editor against a real processor, without a host or running audio. Most checks go one
 * way round: a test writes a parameter, the shared rideState or the history, lets the message loop
 * run so that the editor's timer can tick, and then reads what the editor shows. Clicks go the
 * other way and reach the processor at once, while the buttons follow at a tick. The repaint tests
 * put a recorder in place of the window's buffer, first to see which areas a change asks for, then
 * to prove that painting just those areas gives the same pixels as a whole frame.
 */
#include "EditorTestSupport.h"

#include <editor/JuceCompat.h>
#include <editor/TovelEditor.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>

using editortest::ParameterEvent;
using editortest::ParameterRecorder;

namespace
{
using editortest::runMessageLoopFor;
using editortest::runMessageLoopUntil;

// The editor holds on to the processor it is built from, so the processor is declared first: it is
// constructed before the editor and destroyed after it. Each test gets a fresh pair.
struct EditorFixture : public ::testing::Test
{
    EditorFixture()
        : editor (std::make_unique<TovelEditor> (processor)) {}

    TovelProcessor processor;
    std::unique_ptr<TovelEditor> editor;
};

// Maps the child's own rectangle through its position and transform into the editor's pixels.
// getBounds() would not do, as it leaves the child's transform out.
juce::Rectangle<float> windowBounds (TovelEditor& editor, juce::Component& child)
{
    return editor.getLocalArea (&child, child.getLocalBounds().toFloat());
}
} // namespace

//==============================================================================
TEST_F (EditorFixture, NewEditorIsDesignSizeWithFixedRatioAndLimits)
{
    // The limits are the design size times 0.75 and times 2: 1120 x 680 becomes 840 x 510 and 2240
    // x 1360, so both ends keep the same ratio.
    EXPECT_EQ (editor->getWidth(), 1120);
    EXPECT_EQ (editor->getHeight(), 680);
    EXPECT_FLOAT_EQ (editor->getUiScale(), 1.0f);
    EXPECT_TRUE (editor->isResizable());

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 840);
    EXPECT_EQ (constrainer->getMinimumHeight(), 510);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2240);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1360);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1120.0 / 680.0);

    // What a host asking for other sizes gets.
    struct Case
    {
        juce::Rectangle<int> request;
        int expectedWidth, expectedHeight;
    };

    // Too small and too large requests land on the limits. The third is within them but has the
    // wrong ratio: the width is kept and the height follows, 1680 * 680 / 1120 = 1020.
    const Case cases[] = {
        { { 0, 0, 400, 300 }, 840, 510 },
        { { 0, 0, 5000, 3000 }, 2240, 1360 },
        { { 0, 0, 1680, 680 }, 1680, 1020 },
    };

    // Large enough that the constrainer's rules for staying on screen have no part in the result.
    const juce::Rectangle<int> anywhere (-10000, -10000, 20000, 20000);

    for (const auto& c : cases)
    {
        auto bounds = c.request;
        // checkBounds changes bounds in place. The last four flags are top, left, bottom and
        // right; with just the right edge being dragged, the width leads and the height is
        // adjusted to the ratio.
        constrainer->checkBounds (bounds, editor->getBounds(), anywhere, false, false, false, true);
        EXPECT_EQ (bounds.getWidth(), c.expectedWidth) << c.request.toString();
        EXPECT_EQ (bounds.getHeight(), c.expectedHeight) << c.request.toString();
    }
}

TEST_F (EditorFixture, ChildrenKeepTheirDesignBoundsAndScaleWithTheWindow)
{
    // The graph's help dot sits 24 px after the caption the graph draws at x 16.
    const FontSet fonts = FontSet::createEmbedded();
    const int captionWidth = (int) compat::stringWidth (fonts.mono (11.0f), "LAST 10 SECONDS");
    // A caption with hardly any width would mean that the font or the measuring failed, and the
    // help dot's expected position below would then be worthless.
    ASSERT_GT (captionWidth, 50);

    // Bounds in design pixels, the same at each window size. The graph's help dot is given from
    // the graph's left edge at 150; its place depends on the measured caption, so it cannot be a
    // fixed number.
    const std::map<juce::String, juce::Rectangle<int>> design {
        { "graphHelp", { 150 + captionWidth + 24, 90, 18, 18 } },
        { "learnHelp", { 1077, 29, 18, 18 } },
        { "learnButton", { 940, 18, 130, 40 } },
        { "modeHelp", { 903, 29, 18, 18 } },
        { "ride", { 596, 18, 96, 40 } },
        { "write", { 698, 18, 96, 40 } },
        { "read", { 800, 18, 96, 40 } },
        { "presetHelp", { 559, 29, 18, 18 } },
        { "presetBox", { 332, 18, 220, 40 } },
        { "rideFader", { 24, 76, 110, 560 } },
        { "faderHelp", { 102, 86, 18, 18 } },
        { "rideGraph", { 150, 76, 540, 560 } },
        { "knob target", { 706, 76, 130, 186 } },
        { "knob speed", { 836, 76, 130, 186 } },
        { "knob output", { 966, 76, 130, 186 } },
        { "knob up", { 706, 262, 130, 186 } },
        { "knob down", { 836, 262, 130, 186 } },
        { "knob floor", { 966, 262, 130, 186 } },
        { "knob quiet", { 706, 448, 130, 186 } },
        { "knob deess", { 836, 448, 130, 186 } },
        { "knob beat", { 966, 448, 130, 186 } },
    };

    // The smallest, the design and the largest size, all with the exact ratio, so the scale comes
    // out without rounding.
    for (const float scale : { 0.75f, 1.0f, 2.0f })
    {
        editor->setSize (juce::roundToInt (1120 * scale), juce::roundToInt (680 * scale));
        EXPECT_FLOAT_EQ (editor->getUiScale(), scale);

        const auto children = editor->getLaidOutChildren();
        // The count together with the lookup by name below catches both a child missing from the
        // layout and one missing from the table.
        EXPECT_EQ (children.size(), design.size());

        for (const auto& [name, child] : children)
        {
            SCOPED_TRACE (name + " at scale " + juce::String (scale));
            EXPECT_EQ (child->getParentComponent(), editor.get());

            const auto it = design.find (name);
            ASSERT_NE (it, design.end());
            // The bounds stay in design pixels whatever the scale; the transform alone makes the
            // child larger or smaller in the window. A layout that scaled the bounds as well would
            // pass at scale 1 and fail at the other two.
            EXPECT_EQ (child->getBounds(), it->second);
            EXPECT_EQ (windowBounds (*editor, *child), it->second.toFloat() * scale);
        }
    }

    editor->setSize (840, 510);
    // The design bounds 940, 18, 130, 40 times 0.75. The half pixels show that the scaled position
    // is not rounded.
    EXPECT_EQ (windowBounds (*editor, editor->getLearnButton()), juce::Rectangle<float> (705.0f, 13.5f, 97.5f, 30.0f));
}

TEST_F (EditorFixture, EditorsShareTheEmbeddedTypefaces)
{
    // The framework's text cache keeps the typefaces of recently drawn text alive; were
    // they made anew for each editor, every closed editor's fonts would stay behind.
    const FontSet first = editor->getFonts();
    ASSERT_NE (first.interMedium, nullptr);
    ASSERT_NE (first.monoBold, nullptr);
    // Distinct faces, so the comparisons below cannot pass just because all fonts fell back to a
    // single typeface.
    EXPECT_NE (first.interMedium, first.monoRegular);

    // The first editor is gone before the second is built, so the typefaces have to be shared
    // between editors that never exist at the same time.
    editor.reset();
    TovelEditor second (processor);
    EXPECT_EQ (second.getFonts().interMedium, first.interMedium);
    EXPECT_EQ (second.getFonts().interExtraBold, first.interExtraBold);
    EXPECT_EQ (second.getFonts().monoRegular, first.monoRegular);
    EXPECT_EQ (second.getFonts().monoBold, first.monoBold);
}

TEST_F (EditorFixture, TooltipWindowIsAChildWithoutTransform)
{
    // The tooltip window is not among the named children of the layout, so it is found by its type
    // among the editor's direct children.
    juce::TooltipWindow* tooltip = nullptr;

    for (auto* child : editor->getChildren())
        if (auto* window = dynamic_cast<juce::TooltipWindow*> (child))
            tooltip = window;

    ASSERT_NE (tooltip, nullptr);
    // At twice the design size the laid-out children are scaled by 2; the tooltip window must not
    // be, hence the identity transform.
    editor->setSize (2240, 1360);
    EXPECT_TRUE (tooltip->getTransform().isIdentity());
    EXPECT_EQ (editor->getModeButton (1).getTooltip(), "Rides live and records the moves into FL as automation");
    EXPECT_TRUE (editor->getLearnButton().getTooltip().isEmpty());
}

//==============================================================================
TEST (EditorStatusLine, TableOfStates)
{
    using V = TovelEditor::StatusValues;

    // The values in order, as the expected texts show: input level, ride gain, beat lift, beat
    // amount, a gain that is added to OUT, voice active, beat present in the sidechain.
    struct Case
    {
        V values;
        const char* expected;
    };

    // OUT is summed before rounding and before the floor of -60: -23.44 + 2.06 = -21.38 shows
    // -21.4, though the rounded parts would give -21.3, and -70 + 24 + 6 shows -40.0 while IN
    // shows -60.0. A gain of -0.04 keeps its sign as -0.0. For the beat, an amount of 0.4 still
    // counts as off and 1 as on; once on, a missing sidechain beat replaces the lift, even a lift
    // of 4 dB.
    const Case cases[] = {
        { { -23.44f, 2.06f, 0.0f, 0.0f, 0.0f, true, false }, "IN -23.4   RIDE +2.1   OUT -21.4   VOCAL   BEAT OFF" },
        { { -20.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, true }, "IN -20.0   RIDE +0.0   OUT -20.0   QUIET   BEAT OFF" },
        { { -20.0f, -0.04f, 0.0f, 0.0f, 0.0f, true, false }, "IN -20.0   RIDE -0.0   OUT -20.0   VOCAL   BEAT OFF" },
        { { -100.0f, 3.5f, 0.0f, 0.0f, 0.0f, false, false }, "IN -60.0   RIDE +3.5   OUT -60.0   QUIET   BEAT OFF" },
        { { -70.0f, 24.0f, 0.0f, 0.0f, 6.0f, false, false }, "IN -60.0   RIDE +24.0   OUT -40.0   QUIET   BEAT OFF" },
        { { -30.0f, -32.0f, 0.0f, 0.0f, 0.0f, true, false }, "IN -30.0   RIDE -32.0   OUT -60.0   VOCAL   BEAT OFF" },
        { { 3.0f, -9.0f, 0.0f, 0.0f, -2.5f, true, false }, "IN 3.0   RIDE -9.0   OUT -8.5   VOCAL   BEAT OFF" },
        { { -18.0f, 1.0f, 2.25f, 1.0f, 0.0f, true, true }, "IN -18.0   RIDE +1.0   OUT -17.0   VOCAL   BEAT LIFT +2.3 dB" },
        { { -18.0f, 1.0f, 0.0f, 50.0f, 0.0f, true, true }, "IN -18.0   RIDE +1.0   OUT -17.0   VOCAL   BEAT LIFT +0.0 dB" },
        { { -18.0f, 1.0f, -1.5f, 100.0f, 0.0f, true, true }, "IN -18.0   RIDE +1.0   OUT -17.0   VOCAL   BEAT LIFT -1.5 dB" },
        { { -18.0f, 1.0f, 4.0f, 1.0f, 0.0f, true, false }, "IN -18.0   RIDE +1.0   OUT -17.0   VOCAL   NO BEAT IN SIDECHAIN" },
        { { -18.0f, 1.0f, 4.0f, 0.4f, 0.0f, true, true }, "IN -18.0   RIDE +1.0   OUT -17.0   VOCAL   BEAT OFF" },
        { { -0.25f, 0.05f, 0.0f, 0.0f, 0.0f, true, false }, "IN -0.3   RIDE +0.1   OUT -0.2   VOCAL   BEAT OFF" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TovelEditor::buildStatusText (c.values), juce::String (c.expected));
}

TEST (EditorStatusLine, StripAreaIsTheBottomOfTheWindow)
{
    struct Case
    {
        int width, height;
        float scale;
        juce::Rectangle<int> expected;
    };

    // The tops are 636 * scale - 2, where 636 is the design bottom of the fader and the graph: 477
    // - 2 = 475, then 634 and 1270. The height is what remains, so it does not scale exactly (35,
    // 46, 90). A window only 20 high would start its strip below its own bottom; there the strip
    // is the whole window.
    const Case cases[] = {
        { 840, 510, 0.75f, { 0, 475, 840, 35 } },
        { 1120, 680, 1.0f, { 0, 634, 1120, 46 } },
        { 2240, 1360, 2.0f, { 0, 1270, 2240, 90 } },
        { 100, 20, 1.0f, { 0, 0, 100, 20 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TovelEditor::statusStripArea (c.width, c.height, c.scale), c.expected) << c.width << " x " << c.height;
}

//==============================================================================
TEST_F (EditorFixture, ModeButtonsFollowTheProcessorAtTheNextTick)
{
    for (const int mode : { 2, 1, 0 })
    {
        editortest::setPlain (processor, "mode", (float) mode);

        // The parameter is set at once but the button changes at a tick, so the test polls. It
        // stops here on a timeout, since the checks below would then just repeat the failure.
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return editor->getModeButton (mode).getToggleState(); }))
            << mode;

        // Checks the other two buttons as well: the mode before must have been switched off along
        // with the new one being switched on.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (editor->getModeButton (i).getToggleState(), i == mode) << "mode " << mode << " button " << i;
    }
}

TEST_F (EditorFixture, ClickingWriteSetsModeInsideOneGestureAndTheButtonFollowsLater)
{
    auto& mode = *processor.parameters.getParameter ("mode");
    ParameterRecorder recorder (mode);

    // One click: begin, "mode" = Write, end; nothing else.
    const auto expectOneGestureSettingWrite = [&recorder]
    {
        // Guards the indexing below. A failed ASSERT leaves this lambda, not the test around it.
        ASSERT_EQ (recorder.events.size(), 3u);
        EXPECT_EQ (recorder.events[0].kind, ParameterEvent::Kind::begin);
        EXPECT_EQ (recorder.events[1].kind, ParameterEvent::Kind::value);
        EXPECT_FLOAT_EQ (recorder.events[1].plainValue, 1.0f);
        EXPECT_EQ (recorder.events[2].kind, ParameterEvent::Kind::end);
    };

    // Runs the click handler directly and synchronously, so the events are recorded by the time it
    // returns and no message loop is needed.
    editor->getModeButton (1).onClick();
    expectOneGestureSettingWrite();
    EXPECT_EQ ((int) processor.getRawValue (modeIndex), 1);

    // The click itself does not toggle the button; the tick does.
    EXPECT_FALSE (editor->getModeButton (1).getToggleState());
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return editor->getModeButton (1).getToggleState(); }));

    // Clicking the button that is on sends the value again in a gesture of its own.
    recorder.events.clear();
    // The value does not change this time, yet a host recording automation still has to see the
    // whole gesture. The list was cleared, so the same three events are expected again.
    editor->getModeButton (1).onClick();
    expectOneGestureSettingWrite();
}

TEST_F (EditorFixture, LearnButtonShowsProgressAndReturnsToLearn)
{
    auto& learn = editor->getLearnButton();
    // Gives the first ticks time to arrive, so the idle text is what a tick leaves and not just
    // what the constructor set.
    runMessageLoopFor (40);
    EXPECT_EQ (learn.getButtonText(), "Learn");
    EXPECT_FALSE (learn.getToggleState());

    learn.onClick();
    // The flag is set inside the click handler; the button's own state waits for a tick like the
    // mode buttons.
    EXPECT_TRUE (processor.rideState.learnActive.load());
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return learn.getToggleState(); }));
    EXPECT_EQ (learn.getButtonText(), "Listening 0%");

    // The number of samples that counts as 100%. No audio runs in this test, so learnCount stays
    // where the loop below puts it.
    const double samplesForLearn = processor.rideState.learnSeconds * processor.rideState.sampleRate.load();

    struct Case
    {
        double share;
        const char* text;
    };

    // The percentage is cut off, not rounded: 0.999 shows 99%, so 100% appears only once the full
    // count is reached. A count beyond the end, 1.7, is held at 100%.
    const Case cases[] = { { 0.5, "Listening 50%" }, { 0.999, "Listening 99%" }, { 1.0, "Listening 100%" }, { 1.7, "Listening 100%" } };

    for (const auto& c : cases)
    {
        processor.rideState.learnCount = (int) (samplesForLearn * c.share);
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          { return learn.getButtonText() == c.text; }))
            << c.text << " shows " << learn.getButtonText();
        EXPECT_TRUE (learn.getToggleState());
    }

    // Ending the learning from the processor's side must reset both the text and the toggle,
    // without another click.
    processor.rideState.learnActive = false;
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return learn.getButtonText() == "Learn"; }));
    EXPECT_FALSE (learn.getToggleState());
}

TEST_F (EditorFixture, PresetBoxFollowsAHostProgramChangeWithoutSettingItAgain)
{
    auto& box = editor->getPresetBox();
    ASSERT_EQ (box.getNumItems(), processor.getNumPrograms());
    EXPECT_EQ (box.getItemText (2), processor.getProgramName (2));
    // Item ids are the program number plus 1, because a combo box keeps id 0 for "nothing
    // selected".
    EXPECT_EQ (box.getSelectedId(), processor.getCurrentProgram() + 1);

    int boxChanges = 0;
    const auto choose = box.onChange;
    // Wraps the editor's own handler to count its calls and still lets it do its work. The lambda
    // refers to local variables, so it must not run after this test's body.
    box.onChange = [&]
    { ++boxChanges; choose(); };

    processor.setCurrentProgram (3);
    // A knob moved after the host's change: selecting the program again would undo it.
    editortest::setPlain (processor, "target", -33.0f);

    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return box.getSelectedId() == 4; }));
    // A change message from the box could arrive after the new selection is visible; this wait
    // gives it the chance to be counted.
    runMessageLoopFor (40);
    EXPECT_EQ (boxChanges, 0);
    EXPECT_NEAR (processor.getRawValue (targetIndex), -33.0f, 1.0e-4f);
    EXPECT_EQ (processor.getCurrentProgram(), 3);

    // The user's own choice goes to the processor.
    box.setSelectedId (2, juce::sendNotificationSync);
    // The synchronous notification ran the handler before setSelectedId returned, so the result
    // can be checked at once: id 2 is program 1.
    EXPECT_EQ (boxChanges, 1);
    EXPECT_EQ (processor.getCurrentProgram(), 1);
}

TEST_F (EditorFixture, StatusLineFollowsTheExchangeValues)
{
    // Written straight into the shared state, where the audio side would leave them. OUT is then
    // -24 + 3 = -21.
    processor.rideState.vocalLevelDb = -24.0f;
    processor.rideState.currentGainDb = 3.0f;
    processor.rideState.vocalActive = true;
    editortest::setPlain (processor, "beat", 0.0f);

    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return editor->getStatusText() == "IN -24.0   RIDE +3.0   OUT -21.0   VOCAL   BEAT OFF"; }))
        << editor->getStatusText();

    // Just the amount is raised. With no audio there is no beat in the sidechain, so the line must
    // say so instead of showing a lift.
    editortest::setPlain (processor, "beat", 40.0f);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return editor->getStatusText().endsWith ("   NO BEAT IN SIDECHAIN"); }))
        << editor->getStatusText();
}

TEST_F (EditorFixture, PaintsAtEverySizeWithoutADisplay)
{
    // The title is drawn in light text in the top left, the status line in the bottom strip.
    processor.rideState.vocalLevelDb = -24.0f;
    // Without a first tick the status text could still be empty, and the strip would have no light
    // pixels to count.
    runMessageLoopUntil ([&]
                         { return editor->getStatusText().isNotEmpty(); });

    for (const float scale : { 0.75f, 1.0f, 2.0f })
    {
        editor->setSize (juce::roundToInt (1120 * scale), juce::roundToInt (680 * scale));
        // Renders into an image, so no window is needed. The factor 1 keeps image pixels equal to
        // editor pixels, which the scaled coordinates below rely on.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        ASSERT_EQ (image.getWidth(), editor->getWidth());

        const auto strip = TovelEditor::statusStripArea (editor->getWidth(), editor->getHeight(), scale);
        int lightInTitle = 0, lightInStatus = 0;

        // The title's place in design pixels is x 24..134, above the fader's top at 76.
        for (int y = 0; y < juce::roundToInt (76 * scale); ++y)
            for (int x = juce::roundToInt (24 * scale); x < juce::roundToInt (134 * scale); ++x)
                lightInTitle += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;

        // Searches the left half of the strip, where the line starts, with a lower threshold than
        // for the title: 0.3 instead of 0.5.
        for (int y = strip.getY(); y < strip.getBottom(); ++y)
            for (int x = 0; x < strip.getWidth() / 2; ++x)
                lightInStatus += image.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;

        EXPECT_GT (lightInTitle, 0) << scale;
        EXPECT_GT (lightInStatus, 0) << scale;
    }
}

//==============================================================================
namespace
{
/** The editor shown as a host shows it, with every area it asks to repaint recorded. */
struct RepaintFixture : public EditorFixture
{
    RepaintFixture()
    {
        editor->setVisible (true); // repaints of hidden components go nowhere
        processor.rideState.vocalLevelDb = -30.0f;
        runMessageLoopFor (80); // the first ticks bring everything up to date

        recorder = new editortest::RepaintRecorder();
        editor->setCachedComponentImage (recorder); // owned by the editor from here
        recorder->areas.clear();                    // installing it asks for one whole repaint
    }

    /** Puts a point of the given levels and gain into the history and moves on to it. */
    void addHistoryPoint (float inDb, float gainDb, bool active)
    {
        // The history is a ring and the write index names the newest point, so the new one goes
        // into the slot after it, wrapping to 0 at historySize.
        const int index = (processor.historyWriteIndex.load() + 1) % historySize;
        auto& point = processor.history[(size_t) index];
        point.inDb = inDb;
        point.outDb = inDb + gainDb;
        point.gainDb = gainDb;
        point.active = active;
        // Moves the index last, so a reader that follows it finds the point already filled in.
        processor.historyWriteIndex = index;
    }

    // The editor owns the object; this pointer is valid for as long as the editor lives.
    editortest::RepaintRecorder* recorder = nullptr;
};

/** The areas as one list; an empty one stands for the whole component. */
juce::RectangleList<int> listOf (const std::vector<juce::Rectangle<int>>& areas, juce::Rectangle<int> whole)
{
    // The list splits overlapping rectangles as they are added, so a pixel asked for twice is
    // painted and counted once.
    juce::RectangleList<int> list;

    for (const auto& area : areas)
        list.add (area.isEmpty() ? whole : area);

    return list;
}
} // namespace

TEST_F (RepaintFixture, TicksRepaintOnlyWhatChanged)
{
    editor->setSize (2240, 1360);
    runMessageLoopFor (50);
    recorder->areas.clear();

    // The design bounds times 2, for example the fader's 24, 76, 110, 560. The strip starts at
    // 1270 and so overlaps the last two rows of the fader and the graph, which end at 1272.
    const juce::Rectangle<int> strip (0, 1270, 2240, 90);
    const juce::Rectangle<int> fader (48, 152, 220, 1120);
    const juce::Rectangle<int> graph (300, 152, 1080, 1120);

    struct Step
    {
        const char* name;
        std::function<void()> change;
        bool strip, fader, graph, exchangeOnly; // outside exchange-only steps: the fader and graph whole
    };

    // These helpers return a function that runs later, in the loop over the steps, so the
    // arguments are captured by value.
    const auto level = [this] (float db)
    { return [this, db]
      { processor.rideState.vocalLevelDb = db; }; };
    const auto point = [this] (float inDb, float gainDb, bool active)
    { return [=]
      { addHistoryPoint (inDb, gainDb, active); }; };
    const auto twoVoicedPoints = [this]
    { addHistoryPoint (-22.0f, 0.0f, true); addHistoryPoint (-21.0f, 0.0f, true); };
    const auto parameter = [this] (const char* id, float value)
    { return [this, id, value]
      { editortest::setPlain (processor, id, value); }; };
    const auto gainAndPoint = [this]
    { processor.rideState.currentGainDb = 2.0f; addHistoryPoint (-20.0f, 2.0f, true); };

    // The steps build on one another, as the state is never reset. The level goes from the
    // fixture's -30 to -31, which changes the IN number and nothing else. The two voiced points
    // carry no gain change, so the graph moves alone; a new current gain also moves the fader and
    // the RIDE number.
    const Step steps[] = {
        // name                                        change                          strip  fader  graph  exchange only
        { "nothing changed", [] {}, false, false, false, true },
        { "only the level", level (-31.0f), true, false, false, true },
        { "a new history point as silent as the rest", point (0.0f, 0.0f, false), false, false, false, true },
        { "two voiced points", twoVoicedPoints, false, false, true, true },
        { "the gain and a history point", gainAndPoint, true, true, true, true },
        { "target", parameter ("target", -20.0f), false, true, true, false },
        { "range down", parameter ("down", 4.0f), false, true, true, false },
        { "ride automation", parameter ("tovel", 3.0f), false, true, true, false },
        { "speed, which neither shows", parameter ("speed", 20.0f), false, false, false, false },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.change();
        // Long enough for several ticks, so a repaint that comes late is still charged to the step
        // that caused it.
        runMessageLoopFor (80);

        const auto& areas = recorder->areas;
        const auto holds = [&] (const juce::Rectangle<int>& area)
        { return std::find (areas.begin(), areas.end(), area) != areas.end(); };
        // Accepts any area that lies wholly inside the part, however small, while holds wants the
        // part's exact rectangle.
        const auto anyWithin = [&] (const juce::Rectangle<int>& part)
        { return std::any_of (areas.begin(), areas.end(), [&] (const auto& r)
                              { return part.contains (r); }); };

        if (step.exchangeOnly)
        {
            // Only the parts whose picture moved, and in them less than the whole part.
            EXPECT_EQ (anyWithin (strip), step.strip);
            EXPECT_EQ (anyWithin (fader), step.fader);
            EXPECT_EQ (anyWithin (graph), step.graph);

            for (const auto& area : areas)
            {
                // A request for the whole editor is recorded as an empty rectangle at 0, 0. That
                // lies in none of the three parts, so it fails here as well.
                EXPECT_TRUE (strip.contains (area) || fader.contains (area) || graph.contains (area)) << area.toString();
                EXPECT_TRUE (area != strip && area != fader && area != graph) << area.toString();
            }
        }
        else
        {
            // A setting the still parts show repaints the fader and the graph whole.
            EXPECT_EQ (holds (fader), step.fader);
            EXPECT_EQ (holds (graph), step.graph);
        }

        // Requests must not carry over, or the next step would be blamed for them.
        recorder->areas.clear();
    }
}

TEST_F (RepaintFixture, WhatTheTicksRepaintKeepsTheWindowEqualToAWholeFrame)
{
    // The window's buffer keeps what it last showed outside the areas asked for; painting
    // only those areas, frame after frame, must give the picture of a whole new frame. At
    // a scale below one, one and two, with voice, gaps and a moving ride and status line.
    for (const int width : { 840, 1120, 2240 })
    {
        SCOPED_TRACE (width);
        editor->setSize (width, width * 680 / 1120);
        runMessageLoopFor (50);

        juce::Image shown (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

        {
            // The picture the window starts with. The Graphics ends with its block, so drawing is
            // finished before the image is used again.
            juce::Graphics g (shown);
            editor->paintEntireComponent (g, true);
        }

        double repaintedPixels = 0.0;
        constexpr int frames = 40;

        for (int frame = 0; frame < frames; ++frame)
        {
            const float t = (float) frame / 10.0f;
            // Nine voiced frames, then four silent ones: the gaps are frames 9 to 12, 22 to 25 and
            // 35 to 38, so the curve is both broken off and taken up again several times.
            const bool voiced = frame % 13 < 9;
            processor.rideState.currentGainDb = 6.0f * std::sin (t);
            processor.rideState.vocalLevelDb = -24.0f + 8.0f * std::sin (2.3f * t);
            addHistoryPoint (-24.0f + 8.0f * std::sin (2.3f * t), 6.0f * std::sin (t), voiced);

            recorder->areas.clear();
            // Waits for the first request instead of a fixed time; if none comes, the assertion on
            // the empty list below ends the test.
            runMessageLoopUntil ([&]
                                 { return ! recorder->areas.empty(); });
            const auto areas = listOf (recorder->areas, editor->getLocalBounds());
            ASSERT_FALSE (areas.isEmpty());

            // As the window's own buffer does: the areas are cleared, then painted.
            for (const auto& area : areas)
            {
                // Clearing first keeps translucent drawing from building up over the old frame,
                // and leaves a hole wherever painting misses part of an area it asked for.
                shown.clear (area);
                repaintedPixels += (double) area.getWidth() * area.getHeight();
            }

            {
                juce::Graphics g (shown);
                // Outside the clip the old pixels stay. If a change there was not asked for, they
                // are out of date and the comparison finds them.
                g.reduceClipRegion (areas);
                editor->paintEntireComponent (g, true);
            }

            // The message loop does not run between the two paintings, so no tick can change the
            // editor and both show the same state.
            juce::Image whole (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

            {
                juce::Graphics g (whole);
                editor->paintEntireComponent (g, true);
            }

            int different = 0;
            juce::Rectangle<int> differing;
            const juce::Image::BitmapData shownPixels (shown, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData wholePixels (whole, juce::Image::BitmapData::readOnly);

            for (int y = 0; y < whole.getHeight(); ++y)
            {
                // Most rows are equal, so whole rows are compared first. The length is width times
                // pixel stride, which leaves out any padding at the end of a row.
                if (std::memcmp (shownPixels.getLinePointer (y), wholePixels.getLinePointer (y), (size_t) (whole.getWidth() * wholePixels.pixelStride)) == 0)
                    continue;

                for (int x = 0; x < whole.getWidth(); ++x)
                {
                    if (shownPixels.getPixelColour (x, y) != wholePixels.getPixelColour (x, y))
                    {
                        ++different;
                        // The union starts from an empty rectangle and grows to enclose all
                        // differing pixels, so a failure tells where to look.
                        differing = differing.getUnion ({ x, y, 1, 1 });
                    }
                }
            }

            ASSERT_EQ (different, 0) << "frame " << frame << ", within " << differing.toString();
        }

        // The parts that move every frame are the fader, the graph and the status strip;
        // a frame repaints well under their whole area.
        const double parts = ((double) 110 * 560 + (double) 540 * 560 + (double) 1120 * 46) * juce::square ((double) width / 1120.0);
        // At width 1120 the parts hold 61600 + 302400 + 51520 = 415520 pixels, so a frame may
        // repaint 290864 on average. Without this limit, repainting everything would pass the
        // comparison above.
        EXPECT_LT (repaintedPixels / frames, 0.7 * parts);
    }
}
