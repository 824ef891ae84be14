#pragma once

#include "FontSet.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's one dark style: recolours the framework's standard controls and redraws
    text buttons as pills, toggle buttons with a rounded tick box, the combo box as a pill
    with a chevron and rotary sliders as a ring with a pointer. Set on the editor, so every
    child inherits it. */
class TovelLook final : public juce::LookAndFeel_V4
{
public:
    explicit TovelLook (FontSet& fonts);

    //==============================================================================
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h, bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    //==============================================================================
    juce::Font getPopupMenuFont() override;

    //==============================================================================
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    //==============================================================================
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    //==============================================================================
    /** The outline of a control under the mouse: the border colour brightened by 0.4. */
    static juce::Colour highlightBorder();

private:
    FontSet* fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovelLook)
};
