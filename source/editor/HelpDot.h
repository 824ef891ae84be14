#pragma once

#include "FontSet.h"
#include "StaticLayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A small "?" in a ring that carries one help text: hovering shows the text as a
    tooltip, a click opens it in a callout box pointing at the dot. */
class HelpDot final : public juce::Component,
                      public juce::SettableTooltipClient
{
public:
    HelpDot (FontSet& fonts, const juce::String& helpText);

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    /** The ring and the mark, as paint() draws them. */
    void paintDot (juce::Graphics& g);

    /** Whether the dot is drawn lit (under the mouse): what its picture depends on. */
    LayerKey layerKey() const;

    /** Set when the window draws the dot into its static layer: paint() then draws nothing. */
    void setDrawnByWindow (bool drawnByWindow) noexcept { drawnElsewhere = drawnByWindow; }

    /** Size of the callout's label for a help text: 300 px wide, and one 21 px line for
        every started 280 px of the text set on one line in Inter Medium at 15. */
    static juce::Rectangle<int> calloutLabelSize (const FontSet& fonts, const juce::String& helpText);

private:
    FontSet* fonts;
    juce::String text;
    bool drawnElsewhere = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpDot)
};
