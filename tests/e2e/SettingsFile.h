#pragma once

#include <juce_core/juce_core.h>

namespace tovel::e2e
{
/** Writes the standalone program's settings file as the framework's properties file
    would: the JACK device "system" at 48 kHz with both channels in and out, the input
    unmuted, and a saved state that holds only a few parameters (see SettingsFile.cpp). */
juce::Result writeStartSettings (const juce::File& file);

/** Checks the settings file that the program left behind when it quit: XML, every key
    the program keeps, the input still unmuted, and a saved state in the processor's own
    format that holds all parameters, with the values written before the first start
    and the defaults for the rest. Prints the window position it finds. */
juce::Result checkSavedSettings (const juce::File& file);

/** Sets the window position that the next start should restore. */
juce::Result writeWindowPosition (const juce::File& file, int x, int y);

/** Sets whether the next start mutes the audio input. */
juce::Result writeInputMuted (const juce::File& file, bool muted);

/** Reads one parameter's value from the saved state in the settings file (the file must
    be the framework's whole XML properties file and the state a valid block). */
juce::Result readSavedValue (const juce::File& file, const juce::String& id, double& value);

} // namespace tovel::e2e
