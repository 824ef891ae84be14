#pragma once

#include <juce_core/juce_core.h>

/** The kinds of file that --state takes, told apart by their content. */
enum class StateFileKind
{
    vstPreset,    // a VST3 preset file (.vstpreset) of Tovel
    settingsFile, // the standalone program's settings file, with its "filterState"
    stateBlock    // the processor's state block as the plug-in or the program saves it
};

/** Finds the processor's state block in the bytes of a file. False with one line in
    error when the bytes are none of the three kinds, or are one of them but damaged,
    belong to another plug-in, or hold no state that the processor accepts. */
bool extractState (const juce::MemoryBlock& bytes, juce::MemoryBlock& state, StateFileKind& kind, juce::String& error);

/** The whole .vstpreset that a VST3 host loads into Tovel with the given state block. */
juce::MemoryBlock makeTovelPreset (const juce::MemoryBlock& state);
