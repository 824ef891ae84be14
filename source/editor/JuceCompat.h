#pragma once

// The few places where JUCE 7 and JUCE 8 differ for this editor, kept in one spot.

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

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

/** Sets the fill of a callout box. JUCE 7 has no colour id for it and always draws its
    own grey, so there this does nothing. */
inline void setCallOutBoxBackground ([[maybe_unused]] juce::CallOutBox& box, [[maybe_unused]] juce::Colour colour)
{
   #if JUCE_MAJOR_VERSION >= 8
    box.setColour (juce::CallOutBox::backgroundColourId, colour);
   #endif
}
} // namespace compat
