#pragma once

#include <juce_core/juce_core.h>

/** VST3 preset files (.vstpreset), the format of the VST3 SDK's vstpresetfile.h: the
    header ("VST3", format version 1, the processor's class ID as 32 hex characters, the
    offset of the chunk list), the chunks' data, then the chunk list ("List", a count,
    and per chunk its ID, offset and size). Integers are little-endian. The component
    state sits in the "Comp" chunk; hosts keep there what the plug-in's VST3 wrapper
    returns, which for a JUCE plug-in is the processor's state block followed by the
    wrapper's own trailer ("JUCEPrivateData"). */
namespace vstPreset
{
/** Tovel's audio processor class, as a preset file writes it. */
juce::String tovelClassId();

/** A whole preset file holding the component state (and no other chunk). */
juce::MemoryBlock write (const juce::String& classId, const juce::MemoryBlock& componentState);

/** True when the bytes start like a preset file. */
bool looksLikePreset (const juce::MemoryBlock& bytes);

/** What a preset file holds. */
struct Contents
{
    juce::String classId;
    juce::MemoryBlock componentState;
};

/** Reads a preset file; false with one line in error when it is damaged: truncated, a
    chunk list or chunk outside the file, or no component state. */
bool read (const juce::MemoryBlock& bytes, Contents& contents, juce::String& error);

/** The processor's state block followed by the JUCE VST3 wrapper's trailer, as the
    wrapper hands it to a host (a plug-in without a bypass parameter of its own: the
    trailer holds the wrapper's bypass, off). */
juce::MemoryBlock withWrapperTrailer (const juce::MemoryBlock& state);

/** The component state without the wrapper's trailer, taken off the way the wrapper does
    before it restores a state; unchanged when there is none. Never reads outside. */
juce::MemoryBlock withoutWrapperTrailer (const juce::MemoryBlock& componentState);

} // namespace vstPreset
