#pragma once

#include <juce_graphics/juce_graphics.h>

/** Draws one line of text the way Graphics::drawText does (cut with an ellipsis when too
    long), but without putting it into the framework's cache of recently drawn texts.

    That cache keeps its last 128 texts, with their fonts, for the rest of the process. A
    text that changes on every frame, like the status line or the fader's readout, would
    only fill it with entries that are never drawn again and push out the fixed labels. */
inline juce::GlyphArrangement arrangeChangingText (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification)
{
    juce::GlyphArrangement arrangement;
    arrangement.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), true);
    arrangement.justifyGlyphs (0, arrangement.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification);
    return arrangement;
}

/** Where a glyph of such a line may draw: its advance and line, with two pixels to spare
    each way for glyphs that reach past them. */
inline juce::Rectangle<float> changingGlyphExtent (const juce::PositionedGlyph& glyph)
{
    return glyph.getBounds().expanded (2.0f);
}

inline void drawChangingText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification)
{
    if (text.isEmpty() || ! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;

    auto arrangement = arrangeChangingText (g.getCurrentFont(), text, area, justification);

    // A repaint of the few glyphs that changed leaves the others out of the clip; they are
    // not drawn at all rather than drawn and clipped away.
    for (int i = arrangement.getNumGlyphs(); --i >= 0;)
        if (! g.clipRegionIntersects (changingGlyphExtent (arrangement.getGlyph (i)).getSmallestIntegerContainer()))
            arrangement.removeRangeOfGlyphs (i, 1);

    arrangement.draw (g);
}
