/*
 * Checks the help dot from the outside: the size of its callout text, its tooltip and cursor, its
 * painted pixels, and what a click opens. The fixture's fonts serve both the dot and the measuring
 * code, so compared widths come from the same typeface. The click test builds a window, sends a
 * mouse press by hand, then follows the callout from its creation to its deletion, which needs a
 * running message loop.
 */
#include <editor/FontSet.h>
#include <editor/HelpDot.h>
#include <editor/HelpTexts.h>
#include <editor/JuceCompat.h>
#include <editor/Palette.h>

#include <state/StateTestSupport.h>

#include <gtest/gtest.h>

namespace
{
// Builds a press at the component's centre without a real mouse. The component is both event
// target and originator, so the position is in its own coordinates, and the down position equals
// the position, so there is no drag distance.
juce::MouseEvent clickOn (juce::Component& component)
{
    const auto now = juce::Time::getCurrentTime();
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, centre, now, 1, false);
}

/** A line of text in the help font that is at least the given number of pixels wide. */
juce::String textAtLeast (const FontSet& fonts, float width)
{
    // The text grows by whole words, so it may overshoot the width by up to one "word "; callers
    // must allow for that. A width of 0 gives an empty string, because the loop never runs.
    juce::String text;

    while (compat::stringWidth (fonts.ui (15.0f), text) < width)
        text << "word ";

    return text;
}

const char* const allHelpTexts[] = {
    HelpTexts::preset,
    HelpTexts::mode,
    HelpTexts::learn,
    HelpTexts::graph,
    HelpTexts::fader,
    HelpTexts::target,
    HelpTexts::speed,
    HelpTexts::output,
    HelpTexts::up,
    HelpTexts::down,
    HelpTexts::floor,
    HelpTexts::quiet,
    HelpTexts::deess,
    HelpTexts::beat,
};

class HelpDotTest : public ::testing::Test
{
protected:
    FontSet fonts = FontSet::createEmbedded();
};
} // namespace

//==============================================================================
TEST_F (HelpDotTest, CalloutLabelGrowsOneLineForEvery280Pixels)
{
    struct Case
    {
        float atLeast;
        float below;
        int height;
    };

    // The height is 14 + 21 per line, and the lines are the width divided by 280, rounded up, with
    // at least one. A text just over 1200 px wide gives 1200 / 280 = 4.3, so five lines and 14 +
    // 105 = 119; an empty text still gets one line and 35.
    const Case cases[] = {
        { 0.0f, 1.0f, 35 },
        { 100.0f, 280.0f, 35 },
        { 281.0f, 560.0f, 56 },
        { 600.0f, 840.0f, 77 },
        { 1200.0f, 1400.0f, 14 + 21 * 5 },
    };

    for (const auto& c : cases)
    {
        const auto text = textAtLeast (fonts, c.atLeast);
        const auto width = compat::stringWidth (fonts.ui (15.0f), text);
        // Overshooting into the next line's range would make the expected height wrong, so the
        // fixture text is checked first.
        ASSERT_LT (width, c.below) << "fixture text too long for the case";

        EXPECT_EQ (HelpDot::calloutLabelSize (fonts, text), juce::Rectangle<int> (0, 0, 300, c.height)) << width;
    }
}

TEST_F (HelpDotTest, EveryHelpTextIsPlainAsciiAndGetsALabel)
{
    for (const auto* text : allHelpTexts)
    {
        const juce::String help (text);
        ASSERT_TRUE (help.isNotEmpty());

        for (auto c : help)
            EXPECT_TRUE (c >= 32 && c < 127) << text;

        const auto size = HelpDot::calloutLabelSize (fonts, help);
        EXPECT_EQ (size.getWidth(), 300);
        EXPECT_EQ ((size.getHeight() - 14) % 21, 0) << text;
    }

    // The longest text needs several lines, the shortest only one.
    EXPECT_GT (HelpDot::calloutLabelSize (fonts, HelpTexts::beat).getHeight(), 77);
    EXPECT_EQ (HelpDot::calloutLabelSize (fonts, HelpTexts::up).getHeight(), 35);
}

TEST_F (HelpDotTest, TooltipIsTheHelpTextAndTheCursorAHand)
{
    HelpDot dot (fonts, HelpTexts::learn);
    EXPECT_EQ (dot.getTooltip(), juce::String (HelpTexts::learn));
    EXPECT_TRUE (dot.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
}

TEST_F (HelpDotTest, PaintsADimRingAndMarkWhenNotHovered)
{
    HelpDot dot (fonts, HelpTexts::graph);
    dot.setSize (18, 18);

    juce::Image image (juce::Image::RGB, 18, 18, true);
    {
        juce::Graphics g (image);
        g.fillAll (Palette::background);
        dot.paint (g);
    }

    // The ring of (1.5, 1.5, 15, 15): its leftmost point is at x = 1.5, y = 9.
    const auto ring = image.getPixelAt (1, 9);
    EXPECT_GT (ring.getRed(), Palette::background.getRed());
    EXPECT_LE (ring.getRed(), Palette::border.getRed());

    // The mark: dim grey, never the bright colour of a hovered dot.
    int markPixels = 0;

    // This window of 8 by 10 pixels lies wholly inside the ring, so whatever is brighter than the
    // border colour here belongs to the mark.
    for (int y = 4; y < 14; ++y)
        for (int x = 5; x < 13; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            EXPECT_LE (pixel.getRed(), Palette::textSecondary.getRed()) << x << ", " << y;

            if (pixel.getRed() > Palette::border.getRed())
                ++markPixels;
        }

    EXPECT_GT (markPixels, 5);

    // The corners outside the ring stay untouched.
    EXPECT_EQ (image.getPixelAt (0, 0), Palette::background);
    EXPECT_EQ (image.getPixelAt (17, 17), Palette::background);
}

TEST_F (HelpDotTest, ClickOpensTheTextInACalloutOnTheTopLevelComponent)
{
    // The window is never put on the desktop, so it is itself the top-level component, and the
    // callout must be found among its children rather than the editor's.
    juce::Component window;
    juce::Component editor;
    window.setSize (800, 600);
    editor.setBounds (20, 30, 700, 500);
    window.addAndMakeVisible (editor);

    HelpDot dot (fonts, HelpTexts::mode);
    dot.setBounds (400, 100, 18, 18);
    editor.addAndMakeVisible (dot);

    dot.mouseDown (clickOn (dot));

    juce::CallOutBox* callout = nullptr;

    for (auto* child : window.getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
            callout = box;

    ASSERT_NE (callout, nullptr);
    EXPECT_TRUE (window.getLocalBounds().contains (callout->getBounds()));

    juce::Label* label = nullptr;

    for (auto* child : callout->getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            label = l;

    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), juce::String (HelpTexts::mode));
    EXPECT_EQ (label->getWidth(), 300);
    EXPECT_EQ (label->getHeight(), HelpDot::calloutLabelSize (fonts, HelpTexts::mode).getHeight());
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 15.0f);
    EXPECT_EQ (label->findColour (juce::Label::textColourId), Palette::text);
    EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::topLeft));
    EXPECT_EQ (label->getBorderSize(), juce::BorderSize<int> (4, 6, 4, 6));

    // The callout is filled with the surface colour around the label, whatever the look
    // of the component it lives in.
    juce::Image picture (juce::Image::ARGB, callout->getWidth(), callout->getHeight(), true);
    {
        juce::Graphics g (picture);
        callout->paintEntireComponent (g, false);
    }
    EXPECT_EQ (picture.getPixelAt (label->getX() - 2, label->getBounds().getCentreY()), Palette::surface);
    EXPECT_EQ (picture.getPixelAt (label->getBounds().getCentreX(), label->getBottom() + 2), Palette::surface);

    // The callout points at the dot: the dot's centre, in window coordinates, lies next to it.
    const auto dotCentre = window.getLocalPoint (&dot, dot.getLocalBounds().getCentre());
    // The centre is at (20 + 400 + 9, 30 + 100 + 9) = (429, 139). The 24 px margin allows for the
    // callout standing a little off its target.
    const auto expanded = callout->getBounds().expanded (24);
    EXPECT_TRUE (expanded.contains (dotCentre));

    // Dismissing it (as a click outside or escape does) deletes the callout and its label.
    juce::Component::SafePointer<juce::CallOutBox> watchCallout (callout);
    // Safe pointers turn null when their component is deleted, so they can still be read
    // afterwards, while the raw callout and label pointers can't.
    juce::Component::SafePointer<juce::Label> watchLabel (label);
    // Ending the modal state does not delete at once: the deletion comes through the message loop,
    // which therefore has to run until both pointers are null.
    callout->exitModalState (0);
    EXPECT_TRUE (tovel::test::runMessageLoopUntil ([&]
                                                   { return watchCallout == nullptr && watchLabel == nullptr; }));
}
