/*
 * Drives a knob both ways between its slider and the processor's parameters: typed text, mouse
 * gestures and host changes go in, and parameter values, shown text, layout and painted pixels
 * come out. The two static text functions are tested alone first, then through the slider's value
 * box, where snapping and range limits are added. Fixture tests share one processor with the knobs
 * they make, and a value set on one side is expected on the other at once, with no message loop in
 * between.
 */
#include <editor/FontSet.h>
#include <editor/HelpTexts.h>
#include <editor/JuceCompat.h>
#include <editor/Knob.h>
#include <editor/Palette.h>
#include <processor/TovelProcessor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// The press position is separate from the current one, so one helper can describe a press, a drag
// step, a release or a double click. Both are in the component's own coordinates, as it is passed
// as target and originator.
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition, int clicks, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, downPosition, now, clicks, dragged);
}

// The slider's editable text box is a Label among its children. The first one found is returned,
// or null if there is none, so callers assert on the result before using it.
juce::Label* findValueBox (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

float plainValue (TovelProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// The host call takes a value from 0 to 1, so the plain value is converted first. The parameter
// pointer is used unchecked: the id must be one the processor has.
void setPlainValue (TovelProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

const juce::StringArray knobIds { "target", "speed", "output", "up", "down", "floor", "quiet", "deess", "beat" };

class KnobTest : public ::testing::Test
{
protected:
    FontSet fonts = FontSet::createEmbedded();
    TovelProcessor processor;

    std::unique_ptr<Knob> makeKnob (const juce::String& id, const juce::String& caption = "Caption")
    {
        auto knob = std::make_unique<Knob> (processor, id, caption, "Help for " + id, fonts);
        knob->setBounds (0, 0, 130, 186);
        return knob;
    }
};
} // namespace

//==============================================================================
struct FormatCase
{
    const char* id;
    const char* label;
    double value;
    const char* expected;
};

TEST (KnobText, FormatsEachKindOfParameter)
{
    // "quiet" is a positive amount shown with a minus. "quiet" and "beat" show "Off" once the
    // value would round to zero: 0.049 dB is below half of the 0.1 step and 0.49 % below half of
    // 1, while 0.1 still shows "-0.1 dB". For the other ids in the table zero stays a number, as
    // in "0.0 dB" and "0%".
    const FormatCase cases[] = {
        { "quiet", "dB", 0.1, "-0.1 dB" },
        { "quiet", "dB", 3.0, "-3.0 dB" },
        { "quiet", "dB", 12.0, "-12.0 dB" },
        { "quiet", "dB", 0.0, "Off" },
        { "quiet", "dB", 0.049, "Off" },
        { "beat", "%", 1.0, "1%" },
        { "beat", "%", 50.0, "50%" },
        { "beat", "%", 0.0, "Off" },
        { "beat", "%", 0.49, "Off" },
        { "target", "dB", -18.0, "-18.0 dB" },
        { "target", "dB", 0.0, "0.0 dB" },
        { "output", "dB", 3.14, "3.1 dB" },
        { "floor", "dB", -80.0, "-80.0 dB" },
        { "speed", "%", 60.0, "60%" },
        { "speed", "%", 0.0, "0%" },
        { "deess", "%", 100.0, "100%" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Knob::formatValue (c.id, c.label, c.value), juce::String (c.expected))
            << c.id << " at " << c.value;
}

struct ReadCase
{
    const char* id;
    const char* text;
    double expected;
};

TEST (KnobText, ReadsTypedValues)
{
    // Text that begins with "off", in upper or lower case and after leading white space, reads as
    // zero whatever follows. In other text the letters and spaces drop out and the digits join:
    // "1e5" is 15, not an exponent, and "o ff 7" is 7. Text without digits gives 0. For "quiet"
    // the sign is lost, so "-3 dB" and "3" both read 3. Range limits are not applied here: "floor"
    // can read 0, above its top of -20.
    const ReadCase cases[] = {
        { "target", "Off", 0.0 },
        { "speed", "oFf", 0.0 },
        { "up", "   off  ", 0.0 },
        { "up", "\t Off 5", 0.0 },
        { "down", "Offset", 0.0 },
        { "output", "OFF now", 0.0 },
        { "floor", "off -40", 0.0 },
        { "quiet", "-3 dB", 3.0 },
        { "quiet", "3", 3.0 },
        { "target", "-3 dB", -3.0 },
        { "speed", "abc", 0.0 },
        { "speed", "", 0.0 },
        { "speed", "1e5", 15.0 },
        { "output", "+2.5dB", 2.5 },
        { "beat", "50 %", 50.0 },
        { "target", "level -12.5 dB", -12.5 },
        { "speed", "of", 0.0 },
        { "down", "no off", 0.0 },
        { "up", "o ff 7", 7.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (Knob::readTypedValue (c.id, c.text), c.expected) << c.id << " <- \"" << c.text << "\"";
}

TEST_F (KnobTest, EveryLegalValueSurvivesItsOwnText)
{
    for (const auto& id : knobIds)
    {
        auto knob = makeKnob (id);
        auto& slider = knob->getSlider();
        const auto interval = slider.getInterval();
        // The quotient may land just under a whole number in floating point, so it is rounded
        // rather than cut off, or the top value would be missed.
        const auto steps = juce::roundToInt ((slider.getMaximum() - slider.getMinimum()) / interval);

        for (int i = 0; i <= steps; ++i)
        {
            const auto value = slider.getMinimum() + interval * i;
            const auto text = slider.getTextFromValue (value);
            // The text carries only the digits shown, so the value read back is snapped to the
            // slider's grid before comparing. The tolerance of 1 % of a step is far too small to
            // accept a neighbouring value.
            const auto readBack = slider.snapValue (slider.getValueFromText (text), juce::Slider::notDragging);
            ASSERT_NEAR (readBack, value, interval * 0.01) << id << " shows " << text;
        }
    }
}

TEST_F (KnobTest, RandomTypedTextStaysInsideTheRange)
{
    // The fixed seed repeats the same texts on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random (20261221u);
    const juce::String alphabet ("-.0123456789eEoOfF +%dBx");
    auto knob = makeKnob ("output");
    auto* valueBox = findValueBox (knob->getSlider());
    ASSERT_NE (valueBox, nullptr);

    for (int i = 0; i < 2000; ++i)
    {
        juce::String text;
        const auto length = std::uniform_int_distribution<int> (0, 40) (random);

        for (int c = 0; c < length; ++c)
            text += alphabet[std::uniform_int_distribution<int> (0, alphabet.length() - 1) (random)];

        const auto read = Knob::readTypedValue ("output", text);
        ASSERT_FALSE (std::isnan (read)) << text;

        // The synchronous notification passes the edit through the slider to the parameter before
        // the next line reads it.
        valueBox->setText (text, juce::sendNotificationSync);
        const auto value = plainValue (processor, "output");
        ASSERT_TRUE (value >= -12.0f && value <= 12.0f) << text << " gave " << value;
    }
}

//==============================================================================
struct TypedCase
{
    const char* id;
    float start;
    const char* typed;
    float expected;
    const char* shown;
};

TEST_F (KnobTest, TypedTextSetsTheParameter)
{
    // Each start differs from its result, so a box that ignored the edit would fail. The number is
    // read, then limited and snapped: " OFF now" reads 0, which "floor" limits to its top of -20;
    // "-50" stops at -42 for "target"; "3.14" snaps to 3.1 and "55.6%" to 56.
    const TypedCase cases[] = {
        { "quiet", 0.0f, "-3 dB", 3.0f, "-3.0 dB" },
        { "quiet", 6.0f, "abc", 0.0f, "Off" },
        { "speed", 60.0f, "1e5", 15.0f, "15%" },
        { "target", -18.0f, "Off", 0.0f, "0.0 dB" },
        { "floor", -45.0f, " OFF now", -20.0f, "-20.0 dB" },
        { "beat", 50.0f, "Offset", 0.0f, "Off" },
        { "output", 0.0f, "12.34", 12.0f, "12.0 dB" },
        { "output", 0.0f, "3.14", 3.1f, "3.1 dB" },
        { "target", -18.0f, "-50", -42.0f, "-42.0 dB" },
        { "deess", 100.0f, "55.6%", 56.0f, "56%" },
    };

    for (const auto& c : cases)
    {
        auto knob = makeKnob (c.id);
        setPlainValue (processor, c.id, c.start);

        auto* valueBox = findValueBox (knob->getSlider());
        ASSERT_NE (valueBox, nullptr);
        valueBox->setText (c.typed, juce::sendNotificationSync);

        EXPECT_NEAR (plainValue (processor, c.id), c.expected, 1.0e-4f) << c.id << " <- " << c.typed;
        EXPECT_EQ (valueBox->getText(), juce::String (c.shown)) << c.id << " <- " << c.typed;
    }
}

TEST_F (KnobTest, HostChangesShowInTheKnobText)
{
    auto knob = makeKnob ("quiet");
    auto* valueBox = findValueBox (knob->getSlider());
    ASSERT_NE (valueBox, nullptr);
    EXPECT_EQ (valueBox->getText(), juce::String ("Off"));

    // No message loop runs here, so the text has to change within this call.
    setPlainValue (processor, "quiet", 4.5f);
    EXPECT_EQ (valueBox->getText(), juce::String ("-4.5 dB"));
}

//==============================================================================
TEST_F (KnobTest, SliderIsARotaryWithItsTextBelow)
{
    for (const auto& id : knobIds)
    {
        auto knob = makeKnob (id);
        auto& slider = knob->getSlider();
        const auto rotary = slider.getRotaryParameters();

        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryVerticalDrag) << id;
        // The angles are 1.25 pi and 2.75 pi, a clockwise sweep of 270 degrees; the end passes 2
        // pi so that it stays above the start.
        EXPECT_NEAR (rotary.startAngleRadians, 3.926991f, 1.0e-5f) << id;
        EXPECT_NEAR (rotary.endAngleRadians, 8.63938f, 1.0e-5f) << id;
        EXPECT_TRUE (rotary.stopAtEnd) << id;
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow) << id;
        EXPECT_TRUE (slider.isTextBoxEditable()) << id;
        EXPECT_EQ (slider.getTextBoxWidth(), 120) << id;
        EXPECT_EQ (slider.getTextBoxHeight(), 26) << id;
        EXPECT_EQ (slider.findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack) << id;
        EXPECT_EQ (slider.findColour (juce::Slider::textBoxTextColourId), Palette::text) << id;
        EXPECT_TRUE (slider.isScrollWheelEnabled()) << id;
        EXPECT_EQ (slider.getMouseDragSensitivity(), 500) << id;
    }
}

struct DefaultCase
{
    const char* id;
    float awayFrom;
    double defaultValue;
};

TEST_F (KnobTest, DoubleClickReturnsToTheDefault)
{
    const DefaultCase cases[] = {
        { "speed", 10.0f, 60.0 },
        { "deess", 20.0f, 100.0 },
        { "target", -30.0f, -18.0 },
        { "floor", -70.0f, -45.0 },
        { "quiet", 5.0f, 0.0 },
    };

    for (const auto& c : cases)
    {
        auto knob = makeKnob (c.id);
        auto& slider = knob->getSlider();
        // Moving off the default first gives the double click something to undo, and shows that
        // the slider follows the parameter.
        setPlainValue (processor, c.id, c.awayFrom);
        ASSERT_NEAR (slider.getValue(), c.awayFrom, 1.0e-4) << c.id;

        EXPECT_TRUE (slider.isDoubleClickReturnEnabled()) << c.id;
        EXPECT_EQ (slider.getDoubleClickReturnValue(), c.defaultValue) << c.id;

        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        slider.mouseDoubleClick (mouseEventAt (slider, centre, centre, 2, false));
        EXPECT_NEAR (plainValue (processor, c.id), (float) c.defaultValue, 1.0e-4f) << c.id;
    }
}

TEST_F (KnobTest, VerticalDragOf500PixelsCoversTheWholeRange)
{
    auto knob = makeKnob ("speed");
    auto& slider = knob->getSlider();
    setPlainValue (processor, "speed", 0.0f);

    const juce::Point<float> start (65.0f, 100.0f);
    // The press records the value the drag starts from, so it has to come first. Upward is
    // negative y: 125 of 500 px is a quarter of 0 to 100, thus 25, and 250 px gives 50, counted
    // from the press and not from the last step. At 900 px the value stops at 100.
    slider.mouseDown (mouseEventAt (slider, start, start, 1, false));
    slider.mouseDrag (mouseEventAt (slider, start.translated (0.0f, -125.0f), start, 1, true));
    EXPECT_NEAR (plainValue (processor, "speed"), 25.0f, 1.0e-4f);

    slider.mouseDrag (mouseEventAt (slider, start.translated (0.0f, -250.0f), start, 1, true));
    EXPECT_NEAR (plainValue (processor, "speed"), 50.0f, 1.0e-4f);

    slider.mouseDrag (mouseEventAt (slider, start.translated (0.0f, -900.0f), start, 1, true));
    slider.mouseUp (mouseEventAt (slider, start.translated (0.0f, -900.0f), start, 1, true));
    EXPECT_NEAR (plainValue (processor, "speed"), 100.0f, 1.0e-4f);
}

TEST_F (KnobTest, HelpDotCarriesTheKnobsHelpText)
{
    Knob knob (processor, "beat", "Follow beat", HelpTexts::beat, fonts);
    EXPECT_EQ (knob.getHelpDot().getTooltip(), juce::String (HelpTexts::beat));
    EXPECT_EQ (knob.getHelpDot().getParentComponent(), &knob);
    EXPECT_EQ (knob.getSlider().getParentComponent(), &knob);

    // The dot is added after the slider, so it lies on top of it.
    EXPECT_GT (knob.getIndexOfChildComponent (&knob.getHelpDot()), knob.getIndexOfChildComponent (&knob.getSlider()));
}

TEST_F (KnobTest, UnknownParameterLeavesAPlainSlider)
{
    // With an id no parameter has, the slider still takes values but stays unconnected: it has no
    // default to return to, and the processor's parameters keep theirs.
    Knob knob (processor, "nothing", "Nothing", "", fonts);
    knob.getSlider().setValue (5.0);
    EXPECT_EQ (knob.getSlider().getValue(), 5.0);
    EXPECT_FALSE (knob.getSlider().isDoubleClickReturnEnabled());

    for (auto* parameter : processor.getParameters())
        EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (20);
}

//==============================================================================
struct LayoutCase
{
    int width, height;
    juce::Rectangle<int> slider;
    int dotY;
};

TEST_F (KnobTest, LaysOutCaptionSliderAndDot)
{
    // The caption strip is 22 px high with a 4 px gap below, so the slider starts at 26. Its
    // height is the smaller of width + 14 and height - 32: a width of 130 gives 144 at height 186,
    // but 120 - 32 = 88 at height 120. A knob 16 px high has only a 16 px strip, so the slider
    // sits at 20 with no height, and the 18 px dot is centred at (16 - 18) / 2 = -1.
    const LayoutCase cases[] = {
        { 130, 186, { 0, 26, 130, 144 }, 2 },
        { 130, 120, { 0, 26, 130, 88 }, 2 },
        { 60, 200, { 0, 26, 60, 74 }, 2 },
        { 40, 16, { 0, 20, 40, 0 }, -1 },
    };

    for (const auto& c : cases)
    {
        Knob knob (processor, "target", "Target", HelpTexts::target, fonts);
        knob.setSize (c.width, c.height);

        const auto captionWidth = (int) compat::stringWidth (fonts.mono (12.0f), "TARGET");
        EXPECT_EQ (knob.getSlider().getBounds(), c.slider) << c.width << " x " << c.height;
        EXPECT_EQ (knob.getHelpDot().getBounds(),
                   juce::Rectangle<int> (c.width / 2 + captionWidth / 2 + 6, c.dotY, 18, 18))
            << c.width << " x " << c.height;
    }
}

namespace
{
/** The rightmost column of the caption strip where the knob's own painting left ink. */
int rightmostCaptionInk (Knob& knob)
{
    // The image is only as high as the caption strip, so lower drawing is clipped. Calling paint
    // directly leaves out the child components, so the slider and dot add no ink.
    juce::Image image (juce::Image::ARGB, knob.getWidth(), 22, true);
    juce::Graphics g (image);
    knob.paint (g);

    // Columns are searched from the right, so the first hit is the answer; alpha up to 40 counts
    // as a faint edge, not ink. Without ink the result is -1.
    for (int x = image.getWidth() - 1; x >= 0; --x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 40)
                return x;

    return -1;
}
} // namespace

TEST_F (KnobTest, HelpDotSitsJustRightOfTheUpperCaseCaption)
{
    Knob knob (processor, "speed", "Speed", HelpTexts::speed, fonts);
    knob.setSize (130, 186);
    const auto inkRight = rightmostCaptionInk (knob);
    ASSERT_GT (inkRight, 65);

    // The last glyph's ink ends a little inside its advance, so the gap is 6 px or a bit more.
    const auto gap = knob.getHelpDot().getX() - (inkRight + 1);
    EXPECT_GE (gap, 5);
    EXPECT_LE (gap, 9);
}

TEST_F (KnobTest, NarrowKnobStillPlacesTheDotAfterTheFullCaption)
{
    Knob knob (processor, "floor", "Ignore below", HelpTexts::floor, fonts);
    knob.setSize (40, 186);

    const auto captionWidth = compat::stringWidth (fonts.mono (12.0f), "IGNORE BELOW");
    ASSERT_GT (captionWidth, 40.0f);

    const auto& dot = knob.getHelpDot().getBounds();
    // The cast comes before the division, so both halves are whole numbers, as in the layout test
    // above. The dot is not pulled back inside: it ends beyond the knob's 40 px.
    EXPECT_EQ (dot.getX(), 20 + (int) captionWidth / 2 + 6);
    EXPECT_GT (dot.getRight(), knob.getWidth());
    EXPECT_EQ (knob.getSlider().getBounds(), juce::Rectangle<int> (0, 26, 40, 54));
}

TEST_F (KnobTest, CaptionIsDrawnInUpperCase)
{
    auto draw = [this] (const juce::String& caption)
    {
        Knob knob (processor, "speed", caption, HelpTexts::speed, fonts);
        knob.setSize (130, 186);
        juce::Image image (juce::Image::ARGB, 130, 22, true);
        juce::Graphics g (image);
        knob.paint (g);
        return image;
    };

    const auto lower = draw ("speed");
    const auto upper = draw ("SPEED");

    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 130; ++x)
            ASSERT_EQ (lower.getPixelAt (x, y), upper.getPixelAt (x, y)) << x << ", " << y;

    // Pixels mostly covered by a stroke. How much of its edge pixels a stroke covers is
    // the framework's rasteriser's: JUCE 7 moves glyphs' horizontal strokes onto whole
    // pixels, JUCE 8 draws the outline where it lies, so the same caption has fewer
    // fully inked pixels there (23 at JUCE 7, 1 at JUCE 8 above 200; 64 and 51 above 128).
    int inked = 0;

    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 130; ++x)
        {
            const auto pixel = upper.getPixelAt (x, y);

            if (pixel.getAlpha() > 128 && std::abs (pixel.getRed() - Palette::textSecondary.getRed()) < 4
                && std::abs (pixel.getBlue() - Palette::textSecondary.getBlue()) < 4)
                ++inked;
        }

    // A limit of 10 stays far below the 64 and 51 counted above, so small differences in
    // rasterising don't fail the test.
    EXPECT_GT (inked, 10);
}
