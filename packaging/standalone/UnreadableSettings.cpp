#include "UnreadableSettings.h"

#include <settings/ParameterSet.h>
#include <settings/SafeXmlText.h>
#include <settings/StateBounds.h>

#include <cstdio>

namespace tovel
{
namespace
{
/** True unless the document holds a saved state that the plug-in would ignore: the
    framework's standalone holder decodes it without checking its size prefix. */
bool holdsReadableState (const juce::XmlElement& document)
{
    for (auto* value : document.getChildWithTagNameIterator ("VALUE"))
    {
        if (value->getStringAttribute ("name") != "filterState")
            continue;

        juce::MemoryBlock state;
        ParameterSet parameters;
        return statebounds::decodeBase64 (value->getStringAttribute ("val"), state)
               && state.getSize() <= (size_t) std::numeric_limits<int>::max()
               && parameters.restoreState (state.getData(), (int) state.getSize());
    }

    return true;
}

bool isReadableSettings (const juce::MemoryBlock& bytes)
{
    const auto* text = static_cast<const char*> (bytes.getData());

    if (! isSafeXmlText (text, bytes.getSize()))
        return false;

    const auto document = juce::parseXML (juce::String::fromUTF8 (text, (int) bytes.getSize()));
    return document != nullptr && document->hasTagName ("PROPERTIES") && holdsReadableState (*document);
}
} // namespace

juce::File setAsideUnreadableSettings (const juce::File& settingsFile)
{
    juce::MemoryBlock bytes;

    if (! settingsFile.existsAsFile())
        return {};

    // A file too large is set aside unread: the properties file would load it whole.
    if (settingsFile.getSize() <= statebounds::maxStateFileBytes && (! settingsFile.loadFileAsData (bytes) || isReadableSettings (bytes)))
        return {};

    const auto keptAs = settingsFile.getSiblingFile (settingsFile.getFileName() + ".unreadable");

    if (! settingsFile.moveFileTo (keptAs))
        return {};

    std::fprintf (stderr, "Tovel: the settings file %s cannot be read; it is kept as %s and the program starts with its defaults\n", settingsFile.getFullPathName().toRawUTF8(), keptAs.getFullPathName().toRawUTF8());
    return keptAs;
}

} // namespace tovel
