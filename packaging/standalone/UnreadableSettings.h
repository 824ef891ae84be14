#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{
/** Moves a settings file that the program cannot read safely aside to NAME.unreadable, so
    that the program starts with its defaults instead of hanging, crashing or silently
    writing over it, and says so on stderr: a file larger than any Tovel writes, one that
    is not well-formed UTF-8 XML with the properties root within the state limits (or
    text that would send the XML parser into a loop), and one whose saved state
    ("filterState") the plug-in would not take, which is the test tovel-render --state
    applies to the same file. Returns where the file went, or an empty File when it was
    readable or absent. */
juce::File setAsideUnreadableSettings (const juce::File& settingsFile);

} // namespace tovel
