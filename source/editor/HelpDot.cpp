#include "HelpDot.h"

#include "JuceCompat.h"
#include "Palette.h"

namespace
{
/** The callout's label. It owns the look that fills the callout with Palette::surface:
    the framework deletes a callout before its content, so the look outlives the callout
    even when the editor (and with it the editor's look) is gone first. */
class HelpCalloutLabel final : public juce::Label
{
public:
    juce::LookAndFeel& calloutLook() noexcept { return look; }

private:
    /** The framework's callout drawing (its shadow and outline) with the editor's fill. */
    struct CalloutLook final : public juce::LookAndFeel_V4
    {
        void drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path, juce::Image& cachedImage) override
        {
            if (cachedImage.isNull())
            {
                cachedImage = juce::Image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
                juce::Graphics shadow (cachedImage);
                juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 8, { 0, 2 }).drawForPath (shadow, path);
            }

            g.setColour (juce::Colours::black);
            g.drawImageAt (cachedImage, 0, 0);

            g.setColour (Palette::surface);
            g.fillPath (path);

            g.setColour (getCurrentColourScheme().getUIColour (ColourScheme::UIColour::outline).withAlpha (0.8f));
            g.strokePath (path, juce::PathStrokeType (2.0f));
        }
    };

    CalloutLook look;
};
} // namespace

HelpDot::HelpDot (FontSet& fontSet, const juce::String& helpText)
    : fonts (&fontSet), text (helpText)
{
    setTooltip (text);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void HelpDot::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void HelpDot::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

juce::Rectangle<int> HelpDot::calloutLabelSize (const FontSet& fontSet, const juce::String& helpText)
{
    const auto textWidth = compat::stringWidth (fontSet.ui (15.0f), helpText);
    const auto lines = (int) (1.0f + textWidth / 280.0f);
    return { 0, 0, 300, 14 + 21 * lines };
}

void HelpDot::mouseDown (const juce::MouseEvent&)
{
    auto label = std::make_unique<HelpCalloutLabel>();
    auto& look = label->calloutLook();
    label->setText (text, juce::dontSendNotification);
    label->setFont (fonts->ui (15.0f));
    label->setColour (juce::Label::textColourId, Palette::text);
    label->setJustificationType (juce::Justification::topLeft);
    label->setBorderSize (juce::BorderSize<int> (4, 6, 4, 6));
    const auto labelSize = calloutLabelSize (*fonts, text);
    label->setSize (labelSize.getWidth(), labelSize.getHeight());

    // The callout lives in the outermost component of the window, so it can be placed
    // anywhere inside it rather than being clipped by the editor's children.
    juce::Component* topLevel = this;

    while (topLevel->getParentComponent() != nullptr)
        topLevel = topLevel->getParentComponent();

    const auto targetArea = topLevel->getLocalArea (this, getLocalBounds());

    auto& callout = juce::CallOutBox::launchAsynchronously (std::move (label), targetArea, topLevel);
    callout.setLookAndFeel (&look);
}

void HelpDot::paint (juce::Graphics& g)
{
    if (! drawnElsewhere)
        paintDot (g);
}

LayerKey HelpDot::layerKey() const
{
    return { isMouseOver (false) ? 1.0f : 0.0f, 0.0f, 0.0f };
}

void HelpDot::paintDot (juce::Graphics& g)
{
    const auto w = (float) juce::jmax (0, getWidth() - 2);
    const auto h = (float) juce::jmax (0, getHeight() - 2);
    const auto over = isMouseOver (false);

    g.setColour (over ? Palette::text : Palette::border);
    g.drawEllipse (1.5f, 1.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 1.2f);

    g.setColour (over ? Palette::text : Palette::textSecondary);
    g.setFont (FontSet::make (fonts->monoBold, 0.72f * h));
    g.drawText ("?", juce::Rectangle<float> (1.0f, 1.5f, w, h), juce::Justification::centred, true);
}
