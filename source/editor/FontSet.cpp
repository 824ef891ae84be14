/*
 * Wraps the font bytes linked into the program as typefaces once; later fonts of any height share
 * those reference-counted typefaces instead of loading the data again.
 */
#include "FontSet.h"

#include "JuceCompat.h"

#include <BinaryData.h>

namespace
{
juce::Typeface::Ptr loadTypeface (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}
} // namespace

FontSet FontSet::createEmbedded()
{
    FontSet fonts;
    fonts.interMedium = loadTypeface (BinaryData::InterMedium_ttf, BinaryData::InterMedium_ttfSize);
    fonts.interExtraBold = loadTypeface (BinaryData::InterExtraBold_ttf, BinaryData::InterExtraBold_ttfSize);
    fonts.monoRegular = loadTypeface (BinaryData::SpaceMonoRegular_ttf, BinaryData::SpaceMonoRegular_ttfSize);
    fonts.monoBold = loadTypeface (BinaryData::SpaceMonoBold_ttf, BinaryData::SpaceMonoBold_ttfSize);
    return fonts;
}

juce::Font FontSet::make (const juce::Typeface::Ptr& typeface, float height)
{
    // Goes through compat because JUCE 7 and JUCE 8 construct fonts differently.
    return compat::makeFont (typeface, height);
}

// Needs a set filled by createEmbedded(); a default-constructed one holds null typefaces.
juce::Font FontSet::ui (float height) const { return make (interMedium, height); }

juce::Font FontSet::mono (float height) const { return make (monoRegular, height); }
