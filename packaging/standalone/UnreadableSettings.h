#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{
/** Moves a settings file that the framework's properties file cannot read safely (not
    well-formed UTF-8 XML with the properties root, or text that would send the XML
    parser into a loop) aside to NAME.unreadable, so that the program starts with its
    defaults instead of hanging, crashing or silently writing over it, and says so on
    stderr. Returns where the file went, or an empty File when it was readable or absent. */
juce::File setAsideUnreadableSettings (const juce::File& settingsFile);

} // namespace tovel
