#include "UnreadableSettings.h"

#include <settings/SafeXmlText.h>

#include <cstdio>

namespace tovel
{
namespace
{
bool isReadableSettings (const juce::MemoryBlock& bytes)
{
    const auto* text = static_cast<const char*> (bytes.getData());

    if (! isSafeXmlText (text, bytes.getSize()))
        return false;

    const auto document = juce::parseXML (juce::String::fromUTF8 (text, (int) bytes.getSize()));
    return document != nullptr && document->hasTagName ("PROPERTIES");
}
} // namespace

juce::File setAsideUnreadableSettings (const juce::File& settingsFile)
{
    juce::MemoryBlock bytes;

    if (! settingsFile.existsAsFile() || ! settingsFile.loadFileAsData (bytes) || isReadableSettings (bytes))
        return {};

    const auto keptAs = settingsFile.getSiblingFile (settingsFile.getFileName() + ".unreadable");

    if (! settingsFile.moveFileTo (keptAs))
        return {};

    std::fprintf (stderr, "Tovel: the settings file %s cannot be read; it is kept as %s and the program starts with its defaults\n", settingsFile.getFullPathName().toRawUTF8(), keptAs.getFullPathName().toRawUTF8());
    return keptAs;
}

} // namespace tovel
