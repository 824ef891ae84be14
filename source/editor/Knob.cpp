#include "Knob.h"

#include "JuceCompat.h"
#include "Palette.h"

#include <cmath>

Knob::Knob (TovelProcessor& processor, const juce::String& parameterId, const juce::String& captionText, const juce::String& helpText, FontSet& fontSet)
    : caption (captionText), fonts (&fontSet), helpDot (fontSet, helpText)
{
    auto* parameter = processor.parameters.getParameter (parameterId);

    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 120, 26);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxTextColourId, Palette::text);
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);

    if (parameter != nullptr)
    {
        const auto defaultValue = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue()));
        slider.setDoubleClickReturnValue (true, (double) defaultValue);
    }

    slider.setMouseDragSensitivity (500);
    slider.setScrollWheelEnabled (true);
    addAndMakeVisible (slider);

    juce::String label;

    // Without a parameter the knob stays a plain slider with no attachment.
    if (parameter != nullptr)
    {
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters,
                                                                                             parameterId,
                                                                                             slider);
        label = parameter->getLabel();
    }

    // The attachment installs the parameter's own text conversions; the knob shows its own.
    slider.textFromValueFunction = [parameterId, label] (double value)
    { return formatValue (parameterId, label, value); };
    slider.valueFromTextFunction = [parameterId] (const juce::String& text)
    { return readTypedValue (parameterId, text); };
    slider.updateText();

    addAndMakeVisible (helpDot);
}

//==============================================================================
juce::String Knob::formatValue (const juce::String& parameterId, const juce::String& label, double value)
{
    if (parameterId == "quiet")
    {
        // The parameter holds a positive depth that the knob shows as a cut.
        if (value < 0.05)
            return "Off";

        return "-" + juce::String (value, 1) + " dB";
    }

    if (parameterId == "beat")
    {
        if (value < 0.5)
            return "Off";

        return juce::String (value) + "%";
    }

    if (label == "%")
        return juce::String (value) + "%";

    return juce::String (value, 1) + " " + label;
}

double Knob::readTypedValue (const juce::String& parameterId, const juce::String& text)
{
    if (text.trim().startsWithIgnoreCase ("off"))
        return 0.0;

    const auto value = text.retainCharacters ("-.0123456789").getDoubleValue();

    // Breaths reads a depth: typing -3 or 3 both mean 3 dB down.
    return parameterId == "quiet" ? std::abs (value) : value;
}

//==============================================================================
void Knob::paint (juce::Graphics& g)
{
    if (! drawnElsewhere)
        paintCaption (g);
}

void Knob::paintCaption (juce::Graphics& g)
{
    g.setColour (Palette::textSecondary);
    g.setFont (fonts->mono (12.0f));
    g.drawText (caption.toUpperCase(), juce::Rectangle<int> (0, 0, getWidth(), juce::jmin (getHeight(), 22)), juce::Justification::centred, true);
}

void Knob::paintStaticParts (juce::Graphics& g)
{
    paintCaption (g);

    // The children as the framework paints them: each clipped to its bounds, in its own
    // coordinates, in z-order (the slider's text box is not part of this picture).
    for (auto* child : { static_cast<juce::Component*> (&slider), static_cast<juce::Component*> (&helpDot) })
    {
        if (! child->isVisible() || ! g.clipRegionIntersects (child->getBounds()))
            continue;

        juce::Graphics::ScopedSaveState state (g);

        if (g.reduceClipRegion (child->getBounds()))
        {
            g.setOrigin (child->getPosition());

            if (child == &slider)
                slider.paintRing (g);
            else
                helpDot.paintDot (g);
        }
    }
}

LayerKey Knob::layerKey()
{
    return { (float) slider.valueToProportionOfLength (slider.getValue()),
             slider.isMouseOverOrDragging() ? 1.0f : 0.0f,
             helpDot.layerKey()[0] };
}

void Knob::setDrawnByWindow (bool drawnByWindow) noexcept
{
    drawnElsewhere = drawnByWindow;
    slider.drawnElsewhere = drawnByWindow;
    helpDot.setDrawnByWindow (drawnByWindow);
}

void Knob::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto top = juce::jmin (height, 22);
    const auto captionWidth = (int) compat::stringWidth (fonts->mono (12.0f), caption.toUpperCase());

    // The dot sits 6 px right of where the centred caption ends, even when that is
    // outside a knob narrower than its caption.
    helpDot.setBounds (width / 2 + captionWidth / 2 + 6, top / 2 - 9, 18, 18);
    slider.setBounds (0, top + 4, width, juce::jmin (height - top - 10, width + 14));
}
