/*
 * Paints controls with the look into small images and reads pixels back, by calling its drawing
 * methods directly or through a component snapshot. Blank images start in a magenta, so a pixel
 * can be proved empty as well as drawn. The helpers compare one pixel with a tolerance or two
 * whole images exactly; the second way shows that a state or spelling makes no difference.
 * Expected positions follow from the geometry of each control, so a changed inset or radius in the
 * look calls for new coordinates here.
 */
#include <editor/FontSet.h>
#include <editor/Palette.h>
#include <editor/TovelLook.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** A colour the look never uses, so every pixel it touches shows. */
const juce::Colour untouched { 0xffff00ff };

// The image is created uncleared because the fill covers it at once. The temporary Graphics is
// gone by the end of its statement, before the caller makes its own.
juce::Image blankImage (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Graphics (image).fillAll (untouched);
    return image;
}

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// Channels are compared one by one and alpha is ignored. A tolerance of 3 absorbs rounding in
// blending, and 0 demands the exact colour.
bool near (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
           && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 3)
{
    const auto actual = image.getPixelAt (x, y);

    if (near (actual, expected, tolerance))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (false)
                                         << ", expected " << expected.toDisplayString (false);
}

class LookTest : public ::testing::Test
{
protected:
    // Members are built in this order, and the look is given the fonts, so the fonts must come
    // first.
    FontSet fonts = FontSet::createEmbedded();
    TovelLook look { fonts };
};
} // namespace

//==============================================================================
TEST_F (LookTest, RecoloursTheStandardControls)
{
    const struct
    {
        int id;
        juce::Colour colour;
    } table[] = {
        { juce::ComboBox::textColourId, Palette::text },
        { juce::ComboBox::arrowColourId, Palette::textSecondary },
        { juce::PopupMenu::backgroundColourId, Palette::surface },
        { juce::PopupMenu::textColourId, Palette::text },
        { juce::PopupMenu::highlightedBackgroundColourId, Palette::border },
        { juce::PopupMenu::highlightedTextColourId, Palette::text },
        { juce::Slider::textBoxTextColourId, Palette::text },
        { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack },
        { juce::Slider::textBoxHighlightColourId, Palette::border },
        { juce::TextEditor::textColourId, Palette::text },
        { juce::CaretComponent::caretColourId, Palette::text },
        { juce::ToggleButton::textColourId, Palette::textSecondary },
    };

    for (const auto& entry : table)
        EXPECT_EQ (look.findColour (entry.id).getARGB(), entry.colour.getARGB()) << std::hex << entry.id;

    EXPECT_EQ (TovelLook::highlightBorder().getARGB(), 0xff666666u);
}

TEST_F (LookTest, MenusAndComboBoxesUseInterMediumAt14)
{
    juce::ComboBox box;

    for (const auto& font : { look.getPopupMenuFont(), look.getComboBoxFont (box) })
    {
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
        EXPECT_EQ (font.getTypefaceName(), fonts.interMedium->getName());
        EXPECT_EQ (font.getTypefaceStyle(), fonts.interMedium->getStyle());
    }
}

//==============================================================================
TEST_F (LookTest, TextButtonIsAPillLightWhenOn)
{
    // Hovering changes the outline only while the button is off; when on, fill and outline are
    // both the text colour in either state.
    const struct
    {
        bool on, highlighted;
        juce::Colour fill, outline;
    } cases[] = {
        { false, false, Palette::surface, Palette::border },
        { false, true, Palette::surface, juce::Colour (0xff666666) },
        { true, false, Palette::text, Palette::text },
        { true, true, Palette::text, Palette::text },
    };

    for (const auto& c : cases)
    {
        juce::TextButton button ("Write");
        button.setSize (120, 40);
        button.setToggleState (c.on, juce::dontSendNotification);

        auto image = blankImage (120, 40);
        juce::Graphics g (image);
        // Red is passed as the background colour and must not show, since the fill is expected
        // from the palette and the toggle state.
        look.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, false);

        SCOPED_TRACE (juce::String ("on ") + (c.on ? "1" : "0") + " highlighted " + (c.highlighted ? "1" : "0"));
        EXPECT_TRUE (pixelIs (image, 20, 20, c.fill));
        EXPECT_TRUE (pixelIs (image, 60, 0, c.outline));
        EXPECT_TRUE (pixelIs (image, 60, 39, c.outline));

        // Rounded ends: the corners stay empty.
        EXPECT_TRUE (pixelIs (image, 0, 0, untouched, 0));
        EXPECT_TRUE (pixelIs (image, 119, 39, untouched, 0));
    }
}

TEST_F (LookTest, ButtonTextIsDarkOnALightPill)
{
    auto brightnessRange = [this] (bool on)
    {
        juce::TextButton button ("WWWW");
        button.setSize (120, 40);
        button.setToggleState (on, juce::dontSendNotification);

        auto image = blankImage (120, 40);
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, {}, false, false);
        look.drawButtonText (g, button, false, false);

        auto darkest = 1.0f, brightest = 0.0f;

        // The window stays well inside the pill. It must not reach the corners, because the
        // magenta there has full brightness and would count as the brightest pixel.
        for (int y = 10; y < 30; ++y)
            for (int x = 30; x < 90; ++x)
            {
                darkest = juce::jmin (darkest, image.getPixelAt (x, y).getBrightness());
                brightest = juce::jmax (brightest, image.getPixelAt (x, y).getBrightness());
            }

        return std::make_pair (darkest, brightest);
    };

    const auto [onDarkest, onBrightest] = brightnessRange (true);
    // A lit pill supplies the bright pixels and its text the dark ones; when off, the roles swap.
    // The bright limit is then a little lower, 0.85, as thin strokes may not fill a pixel.
    EXPECT_LT (onDarkest, 0.1f);
    EXPECT_GT (onBrightest, 0.9f);

    const auto [offDarkest, offBrightest] = brightnessRange (false);
    EXPECT_LT (offDarkest, 0.1f);
    EXPECT_GT (offBrightest, 0.85f);
}

TEST_F (LookTest, ButtonHeldDownShrinksButItsTextStays)
{
    juce::TextButton button ("Ride");
    button.setSize (200, 40);

    auto draw = [&] (bool down, bool withText)
    {
        auto image = blankImage (200, 40);
        juce::Graphics g (image);

        if (withText)
            look.drawButtonText (g, button, false, down);
        else
            look.drawButtonBackground (g, button, {}, false, down);

        return image;
    };

    // 3 % of 199 px is about 6 px, half of it on each side.
    const auto up = draw (false, false);
    const auto down = draw (true, false);
    // The left edge moves in by about 3 px, so column 1 shows the outline when up and nothing when
    // down, and column 3 takes the outline instead. The tolerance of 40 allows for partly covered
    // pixels at the curved end.
    EXPECT_TRUE (pixelIs (up, 1, 20, Palette::border, 40));
    EXPECT_TRUE (pixelIs (down, 1, 20, untouched, 0));
    EXPECT_TRUE (pixelIs (down, 3, 20, Palette::border, 40));
    EXPECT_TRUE (pixelIs (down, 100, 20, Palette::surface));

    EXPECT_TRUE (sameImages (draw (false, true), draw (true, true)));
}

TEST_F (LookTest, DisabledControlsAreNotDimmed)
{
    // Snapshots go through the component's whole paint path, where a disabled state could dim it.
    // The look is taken off again before returning, so the component doesn't keep pointing at a
    // look that may be destroyed first.
    auto snapshot = [this] (juce::Component& component, bool enabled)
    {
        component.setLookAndFeel (&look);
        component.setEnabled (enabled);
        auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
        component.setLookAndFeel (nullptr);
        return image;
    };

    juce::TextButton textButton ("Learn");
    textButton.setSize (130, 40);
    EXPECT_TRUE (sameImages (snapshot (textButton, true), snapshot (textButton, false)));

    juce::ToggleButton toggle ("Bypass");
    toggle.setSize (120, 24);
    toggle.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (sameImages (snapshot (toggle, true), snapshot (toggle, false)));
}

//==============================================================================
TEST_F (LookTest, ToggleLabelsAreAlwaysUpperCase)
{
    auto draw = [this] (const juce::String& text)
    {
        juce::ToggleButton toggle (text);
        toggle.setSize (140, 24);
        auto image = blankImage (140, 24);
        juce::Graphics g (image);
        look.drawToggleButton (g, toggle, false, false);
        return image;
    };

    // The last comparison differs by one letter and must not match, which proves that the image
    // test can see the label at all.
    const auto lower = draw ("auto gain");
    EXPECT_TRUE (sameImages (lower, draw ("AUTO GAIN")));
    EXPECT_TRUE (sameImages (lower, draw ("Auto Gain")));
    EXPECT_FALSE (sameImages (lower, draw ("AUTO GAIM")));

    // The label starts at x = 26, right of the 18 px tick box.
    bool inkLeftOfLabel = false;

    for (int y = 0; y < 24; ++y)
        for (int x = 19; x < 26; ++x)
            inkLeftOfLabel = inkLeftOfLabel || ! near (lower.getPixelAt (x, y), untouched, 0);

    EXPECT_FALSE (inkLeftOfLabel);
}

TEST_F (LookTest, TickBoxIsLightWithADarkTickWhenTicked)
{
    // The fill follows the tick and the outline follows the mouse, independently of each other.
    const struct
    {
        bool ticked, highlighted;
        juce::Colour fill, outline;
    } cases[] = {
        { false, false, Palette::surface, Palette::border },
        { false, true, Palette::surface, Palette::textSecondary },
        { true, false, Palette::text, Palette::border },
        { true, true, Palette::text, Palette::textSecondary },
    };

    for (const auto& c : cases)
    {
        juce::ToggleButton toggle ("x");
        auto image = blankImage (24, 24);
        juce::Graphics g (image);

        // The box (3, 3, 18, 18) is drawn inset to (4, 4, 16, 16).
        look.drawTickBox (g, toggle, 3.0f, 3.0f, 18.0f, 18.0f, c.ticked, false, c.highlighted, true);

        SCOPED_TRACE (juce::String ("ticked ") + (c.ticked ? "1" : "0") + " highlighted " + (c.highlighted ? "1" : "0"));
        EXPECT_TRUE (pixelIs (image, 7, 7, c.fill));
        // The 1 px outline is centred on y = 4, so half of row 4 is outline, half fill.
        EXPECT_TRUE (pixelIs (image, 12, 4, c.fill.interpolatedWith (c.outline, 0.5f)));
        // The outline, centred on x = 4, reaches out to 3.5, so column 2 must be untouched.
        EXPECT_TRUE (pixelIs (image, 2, 12, untouched, 0));

        // The tick's corner lies at (4 + 0.42 * 18, 20 - 0.28 * 18) = (11.56, 14.96).
        EXPECT_TRUE (pixelIs (image, 11, 14, c.ticked ? Palette::background : Palette::surface, c.ticked ? 60 : 3));
    }
}

//==============================================================================
TEST_F (LookTest, ComboBoxIsAPillWithAChevron)
{
    juce::ComboBox box;
    box.setSize (220, 40);

    auto image = blankImage (220, 40);
    juce::Graphics g (image);
    look.drawComboBox (g, 220, 40, true, 180, 0, 40, 40, box);

    EXPECT_TRUE (pixelIs (image, 100, 20, Palette::surface));
    EXPECT_TRUE (pixelIs (image, 100, 0, Palette::border));
    EXPECT_TRUE (pixelIs (image, 0, 0, untouched, 0));

    // The chevron's lowest point is (W - 22, H / 2 + 2); the pixel just above-left of it
    // lies on both strokes.
    EXPECT_GT (image.getPixelAt (197, 21).getBrightness(), Palette::surface.getBrightness() + 0.3f);
    // For 220 by 40 the chevron's tip is at (198, 22), the lower right corner of pixel (197, 21)
    // tested above. This pixel, 9 rows higher, lies clear of the strokes and shows plain fill.
    EXPECT_TRUE (pixelIs (image, 197, 12, Palette::surface));
}

//==============================================================================
namespace
{
// Angles run clockwise from straight up. 1.25 pi is 225 degrees, lower left; 2.75 pi is 495, the
// same direction as 135, lower right, so the sweep is 270 degrees.
constexpr float startAngle = juce::MathConstants<float>::pi * 1.25f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.75f;

/** The pixel on the middle of the ring (radius 41 in a 100 x 100 knob) at an angle. */
juce::Point<int> ringPixel (float angle)
{
    // Sine gives x and minus cosine gives y, as y runs downwards. The start angle gives 50 - 28.99
    // = 21.01 and 50 + 28.99 = 78.99, and rounding down picks the pixel holding that point, (21,
    // 78).
    return { (int) std::floor (50.0f + 41.0f * std::sin (angle)), (int) std::floor (50.0f - 41.0f * std::cos (angle)) };
}
} // namespace

TEST_F (LookTest, RotaryShowsTrackValueArcBodyAndPointer)
{
    juce::Slider slider;
    slider.setSize (100, 100);
    const auto valueColour = Palette::text.withAlpha (0.85f);
    // The arc is translucent and lies over the track, so the colour to expect is the blend. Its
    // alpha, 0.85 * 255, rounds to 217.
    const auto valueOverTrack = Palette::border.overlaidWith (valueColour);
    ASSERT_EQ (valueColour.getAlpha(), 217);

    auto draw = [&] (float position)
    {
        auto image = blankImage (100, 100);
        juce::Graphics g (image);
        look.drawRotarySlider (g, 0, 0, 100, 100, position, startAngle, endAngle, slider);
        return image;
    };

    // 0.08 radians at radius 41 is about 3.3 px along the ring: far enough from an end to be clear
    // of a 2 px round cap, close enough to show which arc covers that end.
    const auto nearStart = ringPixel (startAngle + 0.08f);
    const auto nearEnd = ringPixel (endAngle - 0.08f);

    // At the minimum there is no value arc at all, not even a round cap at its start.
    const auto atMinimum = draw (0.0f);
    EXPECT_TRUE (pixelIs (atMinimum, ringPixel (startAngle).x, ringPixel (startAngle).y, Palette::border));
    EXPECT_TRUE (pixelIs (atMinimum, nearStart.x, nearStart.y, Palette::border));
    EXPECT_TRUE (pixelIs (atMinimum, nearEnd.x, nearEnd.y, Palette::border));

    const auto halfway = draw (0.5f);
    EXPECT_TRUE (pixelIs (halfway, nearStart.x, nearStart.y, valueOverTrack));
    EXPECT_TRUE (pixelIs (halfway, nearEnd.x, nearEnd.y, Palette::border));

    // Halfway the pointer stands straight up, from 0.30 R to 0.62 R (R = 44) above the centre.
    EXPECT_TRUE (pixelIs (halfway, 49, 29, Palette::text));
    // With R = 44 the pointer covers y from 50 - 27.3 = 22.7 to 50 - 13.2 = 36.8, so row 29 is
    // within it. The other two pixels, below the centre and beside the pointer, must show the
    // body.
    EXPECT_TRUE (pixelIs (halfway, 49, 60, Palette::surface));
    EXPECT_TRUE (pixelIs (halfway, 60, 36, Palette::surface));

    const auto atMaximum = draw (1.0f);
    EXPECT_TRUE (pixelIs (atMaximum, nearEnd.x, nearEnd.y, valueOverTrack));

    // The gap at the bottom between the arc's ends stays empty.
    EXPECT_TRUE (pixelIs (atMaximum, 50, 92, untouched, 0));
}

TEST_F (LookTest, TinyRotaryStaysInsideItsClampedBounds)
{
    juce::Slider slider;

    // The sizes go up to 12, twice the 6 px inset, so the reduced box has no extent. Its corner
    // stays at (6, 6), which makes that point the centre for each size, even for 0.
    for (const auto size : { 0, 6, 10, 12 })
        for (const auto position : { 0.0f, 0.5f, 1.0f })
        {
            slider.setSize (size, size);
            auto image = blankImage (24, 24);
            juce::Graphics g (image);
            look.drawRotarySlider (g, 0, 0, size, size, position, startAngle, endAngle, slider);

            // Insets of 6 px leave no room for the ring, so its radius is zero: at most
            // the round caps of the 4 px strokes show around the centre of the clamped box.
            const auto centre = juce::Rectangle<float> (0.0f, 0.0f, (float) size, (float) size).reduced (6.0f).getCentre();

            for (int y = 0; y < 24; ++y)
            {
                for (int x = 0; x < 24; ++x)
                {
                    if (! near (image.getPixelAt (x, y), untouched, 0))
                    {
                        // Distance is taken from the pixel's middle. A cap of a 4 px stroke has
                        // radius 2, and a pixel it just touches has its middle up to 0.71 farther
                        // out, so 3.2 leaves a small margin.
                        EXPECT_LE (centre.getDistanceFrom ({ x + 0.5f, y + 0.5f }), 3.2f)
                            << "size " << size << " position " << position << " pixel " << x << ", " << y;
                    }
                }
            }
        }
}
