#pragma once

// The few places where JUCE 7 and JUCE 8 differ for this editor, kept in one spot.

#include <juce_graphics/juce_graphics.h>

namespace compat
{
/** A font on the given typeface with the given height (the point height stays unset). */
inline juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (typeface).withHeight (height));
   #else
    return juce::Font (typeface).withHeight (height);
   #endif
}

/** The width of a line of text in a font, in pixels. */
inline float stringWidth (const juce::Font& font, const juce::String& text)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
   #else
    return font.getStringWidthFloat (text);
   #endif
}
} // namespace compat
