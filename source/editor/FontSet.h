#pragma once

#include <juce_graphics/juce_graphics.h>

/** The four typefaces embedded in the program, and the two font makers built on them.
    Owned by the editor and lent to everything that draws text. */
struct FontSet
{
    juce::Typeface::Ptr interMedium;
    juce::Typeface::Ptr interExtraBold;
    juce::Typeface::Ptr monoRegular;
    juce::Typeface::Ptr monoBold;

    /** Fills the four typefaces from the embedded font data. */
    static FontSet createEmbedded();

    /** Inter Medium at the given height: buttons, combo box, menus and help texts. */
    juce::Font ui (float height) const;

    /** Space Mono Regular at the given height: numbers, captions and status lines. */
    juce::Font mono (float height) const;

    /** A font on any typeface of the set (Inter ExtraBold for the title, Space Mono Bold
        for readouts). */
    static juce::Font make (const juce::Typeface::Ptr& typeface, float height);
};
