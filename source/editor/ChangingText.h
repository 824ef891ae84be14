#pragma once

#include <juce_graphics/juce_graphics.h>

/** Draws one line of text the way Graphics::drawText does (cut with an ellipsis when too
    long), but without putting it into the framework's cache of recently drawn texts.

    That cache keeps its last 128 texts, with their fonts, for the rest of the process. A
    text that changes on every frame, like the status line or the fader's readout, would
    only fill it with entries that are never drawn again and push out the fixed labels. */
inline void drawChangingText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification)
{
    if (text.isEmpty() || !g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;

    juce::GlyphArrangement arrangement;
    arrangement.addCurtailedLineOfText (g.getCurrentFont(), text, 0.0f, 0.0f, area.getWidth(), true);
    arrangement.justifyGlyphs (0, arrangement.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification);
    arrangement.draw (g);
}
