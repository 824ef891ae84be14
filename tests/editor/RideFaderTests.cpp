/*
 * Checks how a vertical gain fader maps pointer heights to decibels and writes them to a parameter
 * as host gestures. The geometry tests call static functions with plain sizes and need no
 * component. The others feed made-up mouse events straight into a real fader joined to a real
 * processor, then read the outcome from recorded parameter events, the processor's raw value or
 * painted pixels. Where events are recorded, the starting mode and value are set before the
 * recorder exists, so set-up writes stay out of its list.
 */
#include "EditorTestSupport.h"

#include <editor/FontSet.h>
#include <editor/Palette.h>
#include <editor/RideFader.h>

#include <gtest/gtest.h>

#include <cmath>

using editortest::ParameterEvent;
using editortest::ParameterRecorder;

namespace
{
using Kind = ParameterEvent::Kind;

/** A processor and the editor's 110 x 560 fader, in the mode given. */
struct FaderFixture : public ::testing::Test
{
    FaderFixture()
    {
        // At this height the scale runs from y 34 (+24 dB) to y 520 (-24 dB), and the pointer
        // positions used with this fixture count on it unless a test sets another size.
        fader.setSize (110, 560);
    }

    // The enumerator's integer is passed as the parameter's plain value, so the order of
    // AutomationMode must match the order of the mode parameter's values.
    void setMode (AutomationMode mode) { editortest::setPlain (processor, "mode", (float) (int) mode); }

    juce::RangedAudioParameter& ride() { return *processor.parameters.getParameter ("tovel"); }

    // The handlers are called directly, without a window or message loop. x stays at the middle of
    // the 110 px width because only y varies here.
    void press (int y) { fader.mouseDown (editortest::mouseAt (fader, 55, y)); }
    void drag (int y) { fader.mouseDrag (editortest::mouseAt (fader, 55, y)); }
    void release (int y) { fader.mouseUp (editortest::mouseAt (fader, 55, y)); }

    TovelProcessor processor;
    FontSet fonts = FontSet::createEmbedded();
    // Built from the two members above, so it must stay below them: members are constructed in
    // this order and destroyed in reverse, which removes the fader before the processor it works
    // on.
    RideFader fader { processor, fonts };
};
} // namespace

TEST (RideFaderGeometry, EditorFaderScale)
{
    const auto geometry = RideFader::computeGeometry (110.0f, 560.0f);
    EXPECT_FLOAT_EQ (geometry.centreX, 55.0f);
    // 560 px less 34 above and 40 below leaves 486, so each half of the scale is 243 px and 0 dB
    // sits at 34 + 243 = 277.
    EXPECT_FLOAT_EQ (geometry.scaleLength, 486.0f);
    EXPECT_FLOAT_EQ (geometry.zeroY, 277.0f);
    EXPECT_FLOAT_EQ (geometry.yFor (24.0f), 34.0f);
    EXPECT_FLOAT_EQ (geometry.yFor (-24.0f), 520.0f);
    EXPECT_FLOAT_EQ (geometry.yFor (9.0f), 277.0f - 9.0f / 24.0f * 243.0f);
}

TEST (RideFaderGeometry, PointerMapping)
{
    struct Case
    {
        int y;
        float height;
        float expected;
    };

    // Positions past either end clamp to the end value. y 216 is 61 px above zero, so 61 / 243 *
    // 24 gives about 6.02 dB; the rounding to 0.1 dB seen in the mouse tests is not part of this
    // function.
    const Case cases[] = {
        { 277, 560.0f, 0.0f },
        { 216, 560.0f, 61.0f / 243.0f * 24.0f },
        { 34, 560.0f, 24.0f },
        { -50, 560.0f, 24.0f },
        { 520, 560.0f, -24.0f },
        { 900, 560.0f, -24.0f },
        // The smallest fader with a scale: 1 px long, 0 dB at y 34.5.
        { 34, 75.0f, 24.0f },
        { 35, 75.0f, -24.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("y " + std::to_string (c.y) + " height " + std::to_string (c.height));
        const auto value = RideFader::valueForPointer (c.y, c.height);
        // Stops here on an empty result, since the next check dereferences it.
        ASSERT_TRUE (value.has_value());
        EXPECT_NEAR (*value, c.expected, 1.0e-5f);
    }
}

TEST (RideFaderGeometry, FaderWithoutScaleGivesNoValue)
{
    // 74 px and less leave no scale; every pointer position, including the one that
    // would divide zero by zero, must give nothing rather than an infinite or NaN value.
    for (const float height : { 0.0f, 40.0f, 68.0f, 74.0f })
        for (const int y : { -10, 0, 34, 37, 100 })
            EXPECT_FALSE (RideFader::valueForPointer (y, height).has_value()) << "height " << height << " y " << y;
}

TEST_F (FaderFixture, ReadModePressDragReleaseIsOneGesture)
{
    setMode (AutomationMode::read);
    // Differs from the 0 dB the press will write, so the first value event is a real change.
    editortest::setPlain (processor, "tovel", -3.0f);
    ParameterRecorder recorder (ride());

    press (277);
    drag (216);
    drag (10);
    release (10);

    // A hard stop, because the checks below index all five events. The release adds only the end,
    // not a fourth value, and the drag to y 10 lies above the scale and so gives its top value.
    ASSERT_EQ (recorder.events.size(), 5u);
    EXPECT_EQ (recorder.events[0].kind, Kind::begin);
    EXPECT_EQ (recorder.events[1].kind, Kind::value);
    EXPECT_EQ (recorder.events[2].kind, Kind::value);
    EXPECT_EQ (recorder.events[3].kind, Kind::value);
    EXPECT_EQ (recorder.events[4].kind, Kind::end);

    EXPECT_NEAR (recorder.events[1].plainValue, 0.0f, 1.0e-4f);
    EXPECT_NEAR (recorder.events[2].plainValue, 6.0f, 1.0e-4f); // 6.02 snapped to the 0.1 dB step
    EXPECT_NEAR (recorder.events[3].plainValue, 24.0f, 1.0e-4f);
    EXPECT_NEAR (ride().convertFrom0to1 (ride().getValue()), 24.0f, 1.0e-4f);
}

TEST_F (FaderFixture, PressMovesValueToPointerAtOnce)
{
    struct Case
    {
        int y;
        float expected;
    };

    // y 398 is 121 px below zero: -121 / 243 * 24 is about -11.95, which snaps to -12.0 in 0.1 dB
    // steps.
    const Case cases[] = { { 277, 0.0f }, { 216, 6.0f }, { 34, 24.0f }, { 0, 24.0f }, { 520, -24.0f }, { 398, -12.0f } };

    setMode (AutomationMode::read);

    for (const auto& c : cases)
    {
        editortest::setPlain (processor, "tovel", 3.3f); // so every press is a change
        press (c.y);
        release (c.y);
        EXPECT_NEAR (ride().convertFrom0to1 (ride().getValue()), c.expected, 1.0e-4f) << "y " << c.y;
        EXPECT_NEAR (processor.getRawValue (tovelIndex), c.expected, 1.0e-4f) << "y " << c.y;
    }
}

TEST_F (FaderFixture, OutsideReadModeTheMouseDoesNothing)
{
    for (const auto mode : { AutomationMode::ride, AutomationMode::write })
    {
        setMode (mode);
        editortest::setPlain (processor, "tovel", 2.0f);
        // A new recorder for each mode starts empty and misses the two set-up writes above, so a
        // single event is enough to fail.
        ParameterRecorder recorder (ride());

        press (100);
        drag (300);
        release (300);

        EXPECT_TRUE (recorder.events.empty()) << "mode " << (int) mode;
        EXPECT_NEAR (processor.getRawValue (tovelIndex), 2.0f, 1.0e-4f);
    }
}

TEST_F (FaderFixture, TinyFaderWritesNothingAndOpensNoGesture)
{
    setMode (AutomationMode::read);
    editortest::setPlain (processor, "tovel", -5.0f);

    for (const int height : { 74, 40 })
    {
        fader.setSize (110, height);
        ParameterRecorder recorder (ride());

        // At height 74 the scale has no length and y 34 is exactly its zero point, the 0 / 0 case.
        // The drags then show that a press without a value leaves no gesture for them to write
        // into.
        press (34);
        drag (20);
        drag (60);
        release (60);

        EXPECT_TRUE (recorder.events.empty()) << "height " << height;
        const float value = processor.getRawValue (tovelIndex);
        EXPECT_TRUE (std::isfinite (value));
        EXPECT_NEAR (value, -5.0f, 1.0e-4f);
    }
}

TEST_F (FaderFixture, HandleShowsParameterInReadModeAndGainOtherwise)
{
    // The handle shows the parameter in Read mode (so it stays under the pointer) and
    // the processor's gain otherwise.
    for (const auto mode : { AutomationMode::ride, AutomationMode::read })
    {
        setMode (mode);
        editortest::setPlain (processor, "tovel", 12.0f);
        // The gain and the parameter are 18 dB apart, so the place of the handle tells which of
        // the two was drawn.
        processor.rideState.currentGainDb = -6.0f;

        juce::Image image (juce::Image::ARGB, 110, 560, true);
        juce::Graphics g (image);
        fader.setSize (110, 560);
        fader.paintEntireComponent (g, false);

        const auto geometry = RideFader::computeGeometry (110.0f, 560.0f);
        const float expected = mode == AutomationMode::read ? 12.0f : -6.0f;
        // 12 dB lies at 155.5 and rounds to row 156; -6 dB lies at 337.75 and rounds to row 338.
        const int handleY = juce::roundToInt (geometry.yFor (expected));
        const auto pixel = image.getPixelAt (55 + 15, handleY);
        EXPECT_EQ (pixel.getARGB(), Palette::gold.getARGB()) << "mode " << (int) mode;
    }
}

TEST_F (FaderFixture, ReleaseClosesTheGestureEvenIfTheModeLeftReadDuringTheDrag)
{
    setMode (AutomationMode::read);
    ParameterRecorder recorder (ride());

    press (277);
    setMode (AutomationMode::ride); // the host switches the mode mid-drag
    drag (100);
    release (100);

    // The begin sent by the press needs its end whatever the mode is by then, or the host would be
    // left with an open gesture.
    ASSERT_EQ (recorder.events.size(), 3u);
    EXPECT_EQ (recorder.events[0].kind, Kind::begin);
    EXPECT_EQ (recorder.events[1].kind, Kind::value);
    EXPECT_EQ (recorder.events[2].kind, Kind::end); // the drag outside Read wrote nothing

    // A later press in Ride mode opens nothing, so its release closes nothing.
    recorder.events.clear();
    press (200);
    release (200);
    EXPECT_TRUE (recorder.events.empty());
}
