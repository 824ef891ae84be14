#pragma once

#include "StandaloneWindow.h"

namespace tovel
{
//==============================================================================
/** Keeps the standalone program's settings file up to date while it runs, so that a
    crash, a power cut or a killed process loses at most the last two seconds. The
    framework itself writes the plug-in's state ("filterState") and the window position
    only when the window is closed.

    Looks at the processor's state and the window position a few times a second on the
    message thread (the audio thread is never involved) and, once they have been still
    for a moment or have waited long enough, writes them and saves the whole file. The
    properties file writes a temporary file beside the settings, flushes it to disk and
    renames it over them, so the file on disk is always whole. */
class SettingsSaver final : private juce::Timer
{
public:
    SettingsSaver (juce::PropertiesFile& settings, juce::StandaloneFilterWindow& window);
    ~SettingsSaver() override;

    /** Writes anything that changed and saves the file now. */
    void saveNow();

private:
    void timerCallback() override;
    bool noteChanges();
    void write();

    static juce::MemoryBlock stateOf (juce::StandaloneFilterWindow& window);

    juce::PropertiesFile& settings;
    juce::StandaloneFilterWindow& window;
    juce::MemoryBlock writtenState;
    juce::Point<int> writtenPosition;
    juce::uint32 lastChange = 0;
    juce::uint32 firstUnsaved = 0;
    bool unsaved = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsSaver)
};

} // namespace tovel
