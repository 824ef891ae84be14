/*
 * Paints the editor's buttons, tick boxes, combo boxes and rotary sliders as vector shapes. The
 * constructor registers colours for the parts the framework still draws itself, such as popup
 * menus, slider text boxes and the caret. The drawing methods read Palette directly, so a colour
 * set on a single control does not alter these shapes. The framework calls them while painting and
 * passes in the control's current state; the only thing kept here between calls is the pointer to
 * the shared font set.
 */
#include "TovelLook.h"

#include "Palette.h"

namespace
{
/** The local bounds of a control inset by half a pixel, so 1 px outlines fall on whole
    pixels; sizes never go below zero. */
juce::Rectangle<float> innerRectangle (int width, int height)
{
    // A width of 100 gives edges at 0.5 and 99.5, so a 1 px outline centred on them covers exactly
    // the first and last pixel columns.
    return { 0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1) };
}
} // namespace

// Only the address of the font set is kept, so it must outlive this object and any painting done
// through it.
TovelLook::TovelLook (FontSet& fontSet)
    : fonts (&fontSet)
{
    setColour (juce::ComboBox::textColourId, Palette::text);
    setColour (juce::ComboBox::arrowColourId, Palette::textSecondary);
    setColour (juce::PopupMenu::backgroundColourId, Palette::surface);
    setColour (juce::PopupMenu::textColourId, Palette::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::border);
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::text);
    setColour (juce::Slider::textBoxTextColourId, Palette::text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxHighlightColourId, Palette::border);
    setColour (juce::TextEditor::textColourId, Palette::text);
    setColour (juce::CaretComponent::caretColourId, Palette::text);
    setColour (juce::ToggleButton::textColourId, Palette::textSecondary);
}

juce::Colour TovelLook::highlightBorder()
{
    // Brightening moves each channel towards white: one at 45 would rise to about 105, while one
    // already at 255 stays put.
    return Palette::border.brighter (0.4f);
}

//==============================================================================
void TovelLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto r = innerRectangle (button.getWidth(), button.getHeight());

    // The pressed look shrinks the pill by 3% about its centre; the button's bounds and its text
    // stay where they are.
    if (shouldDrawButtonAsDown)
        r = r.withSizeKeepingCentre (r.getWidth() * 0.97f, r.getHeight() * 0.97f);

    // Taken after the shrink, so the ends stay true half circles: a button 31 px high has a corner
    // of 15, or 14.55 while pressed.
    const auto corner = r.getHeight() / 2.0f;
    const auto on = button.getToggleState();

    // The on state swaps light and dark. drawButtonText picks its colour from the same toggle
    // state, so change both together or the label loses its contrast.
    g.setColour (on ? Palette::text : Palette::surface);
    g.fillRoundedRectangle (r, corner);

    // A button that is on keeps its light outline whether or not the mouse is over it.
    g.setColour (on ? Palette::text : (shouldDrawButtonAsHighlighted ? highlightBorder() : Palette::border));
    g.drawRoundedRectangle (r, corner, 1.0f);

    // Passing false asks about the button itself and leaves out focus held by a child.
    if (button.hasKeyboardFocus (false))
    {
        g.setColour (Palette::text);
        g.drawRoundedRectangle (r.expanded (2.0f), corner + 2.0f, 1.5f);
    }
}

void TovelLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (fonts->ui (14.0f));
    g.setColour (button.getToggleState() ? Palette::background : Palette::text);
    // The final true lets text too wide for the button end in an ellipsis.
    g.drawText (button.getButtonText(), juce::Rectangle<int> (0, 0, button.getWidth(), button.getHeight()), juce::Justification::centred, true);
}

void TovelLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto height = button.getHeight();

    // The 18 px box is centred vertically: in a button 24 px high it starts at y = 3. The label
    // starts at x = 26, which leaves a gap of 8 px.
    drawTickBox (g, button, 0.0f, (float) height / 2.0f - 9.0f, 18.0f, 18.0f, button.getToggleState(), true, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setFont (fonts->mono (12.0f));
    g.setColour (Palette::textSecondary);
    g.drawText (button.getButtonText().toUpperCase(),
                juce::Rectangle<int> (26, 0, juce::jmax (0, button.getWidth() - 26), height),
                juce::Justification::centredLeft,
                true);
}

void TovelLook::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h, bool ticked, bool, bool shouldDrawButtonAsHighlighted, bool)
{
    // The inset leaves room for the outline, which straddles this edge, inside the box the caller
    // gave.
    const juce::Rectangle<float> b (x + 1.0f, y + 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f));

    g.setColour (ticked ? Palette::text : Palette::surface);
    g.fillRoundedRectangle (b, 4.0f);

    g.setColour (shouldDrawButtonAsHighlighted ? Palette::textSecondary : Palette::border);
    g.drawRoundedRectangle (b, 4.0f, 1.0f);

    if (ticked)
    {
        // The tick keeps the proportions of the full box, not of the inset one.
        juce::Path tick;
        // For an 18 px box at the origin the inset box spans 1 to 17, and the tick runs from (5.5,
        // 9) down to (8.56, 11.96) and up to (13.04, 6.04).
        tick.startNewSubPath (b.getX() + 0.25f * w, b.getY() + 0.5f * b.getHeight());
        tick.lineTo (b.getX() + 0.42f * w, b.getBottom() - 0.28f * h);
        tick.lineTo (b.getRight() - 0.22f * w, b.getY() + 0.28f * h);

        g.setColour (Palette::background);
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

//==============================================================================
juce::Font TovelLook::getPopupMenuFont()
{
    return fonts->ui (14.0f);
}

//==============================================================================
void TovelLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto r = innerRectangle (width, height);
    const auto corner = r.getHeight() / 2.0f;

    g.setColour (Palette::surface);
    g.fillRoundedRectangle (r, corner);

    // Passing true counts the child label that shows the text; without it the highlight would drop
    // out while the mouse is over that label.
    g.setColour (box.isMouseOver (true) ? highlightBorder() : Palette::border);
    g.drawRoundedRectangle (r, corner, 1.0f);

    const auto w = (float) width;
    const auto midY = (float) height / 2.0f;

    juce::Path chevron;
    // The chevron is placed from the right edge and ignores the button rectangle passed in: at a
    // width of 120 it runs from x = 94 through its tip at 98 to 102.
    chevron.startNewSubPath (w - 26.0f, midY - 2.0f);
    chevron.lineTo (w - 22.0f, midY + 2.0f);
    chevron.lineTo (w - 18.0f, midY - 2.0f);

    g.setColour (Palette::textSecondary);
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font TovelLook::getComboBoxFont (juce::ComboBox&)
{
    return fonts->ui (14.0f);
}

//==============================================================================
void TovelLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto b = juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height).reduced (6.0f);
    const auto cx = b.getCentreX();
    const auto cy = b.getCentreY();
    // The smaller side decides, so the knob stays round in an oblong area. For 60 by 60 the radius
    // is 24, the arc's is 21, and its 4 px stroke covers 19 to 23.
    const auto radius = juce::jmin (b.getWidth(), b.getHeight()) / 2.0f;

    // A knob smaller than its insets keeps every size at zero rather than negative.
    const auto arcRadius = juce::jmax (0.0f, radius - 3.0f);
    // Angles are in radians, clockwise from twelve o'clock. With a start of 1.25 pi and an end of
    // 2.75 pi, a position of 0.5 gives 2 pi, straight up.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const juce::PathStrokeType ringStroke (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    // The final true starts a new sub-path; otherwise a line would join the path's origin to the
    // arc.
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (Palette::border);
    g.strokePath (track, ringStroke);

    // At the minimum the value arc is empty; stroking it would leave a round cap at the start.
    if (angle != rotaryStartAngle)
    {
        juce::Path valueArc;
        valueArc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
        // At rest the value arc lets a little of the track show through; hovering or dragging
        // makes it solid.
        g.setColour (slider.isMouseOverOrDragging() ? Palette::text : Palette::text.withAlpha (0.85f));
        g.strokePath (valueArc, ringStroke);
    }

    const auto bodyRadius = 0.65f * radius;
    g.setColour (Palette::surface);
    g.fillEllipse (cx - bodyRadius, cy - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);

    // Since zero points up and y grows downwards, x takes the sine and y the negated cosine. The
    // pointer ends at 0.62 of the radius, just inside the body's 0.65.
    const auto sine = std::sin (angle);
    const auto cosine = std::cos (angle);
    g.setColour (Palette::text);
    g.drawLine (cx + 0.30f * radius * sine, cy - 0.30f * radius * cosine, cx + 0.62f * radius * sine, cy - 0.62f * radius * cosine, 2.5f);
}
