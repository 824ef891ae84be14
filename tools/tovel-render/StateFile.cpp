// What --state reads: a VST3 preset, the standalone program's settings file or the raw
// state block, told apart by their first bytes and checked before the processor sees them.

#include "StateFile.h"

#include "VstPresetFile.h"

#include <settings/SafeXmlText.h>
#include <settings/ParameterSet.h>
#include <settings/StateBounds.h>
#include <settings/WrapperState.h>

#include <algorithm>
#include <cstring>

namespace
{
const char* const acceptedKinds = "a VST3 preset of Tovel (.vstpreset), the program's settings file (Tovel.settings) "
                                  "or a state block saved by the plug-in or the program";

/** True when the plug-in takes the bytes as its state (and ignores anything else), also
    through its VST3 wrapper. */
bool isStateBlock (const juce::MemoryBlock& block)
{
    // This check comes first, so that bytes it rejects never reach restoreState().
    if (! wrapperstate::isSafeForTheWrapper (block.getData(), block.getSize()))
        return false;

    // A throwaway set does the restoring: its verdict is the answer, and the restored values are
    // dropped.
    ParameterSet parameters;
    return parameters.restoreState (block.getData(), (int) block.getSize());
}

bool fromPreset (const juce::MemoryBlock& bytes, juce::MemoryBlock& state, juce::String& error)
{
    vstPreset::Contents contents;

    if (! vstPreset::read (bytes, contents, error))
    {
        error = "a damaged VST3 preset: " + error;
        return false;
    }

    // Compared before the state is examined, so that another plug-in's preset is named as such
    // rather than reported as damaged.
    if (contents.classId != vstPreset::tovelClassId())
    {
        error = "a VST3 preset of another plug-in (class ID " + contents.classId + "; Tovel's is " + vstPreset::tovelClassId() + ")";
        return false;
    }

    // Hosts store the wrapper's trailer behind the processor's block; the check below and the
    // caller both get the block alone.
    state = vstPreset::withoutWrapperTrailer (contents.componentState);

    if (! isStateBlock (state))
    {
        error = "a VST3 preset of Tovel whose state is damaged";
        return false;
    }

    return true;
}

// Skips leading blanks and line ends, so "\n <PROPERTIES" counts as XML. Empty or all-blank input
// does not.
bool looksLikeXml (const juce::MemoryBlock& bytes)
{
    const auto* text = static_cast<const char*> (bytes.getData());
    const auto* end = text + bytes.getSize();
    const auto* first = std::find_if (text, end, [] (char c)
                                      { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; });
    return first != end && *first == '<';
}

// False has two meanings, told apart by error. Left empty, the bytes are not a settings file and
// extractState() gives its general message; filled, they are one, but without a usable state.
bool fromSettingsFile (const juce::MemoryBlock& bytes, juce::MemoryBlock& state, juce::String& error)
{
    const auto* text = static_cast<const char*> (bytes.getData());
    std::unique_ptr<juce::XmlElement> document;

    if (isSafeXmlText (text, bytes.getSize()))
        document = juce::parseXML (juce::String::fromUTF8 (text, (int) bytes.getSize()));

    if (document == nullptr || ! document->hasTagName ("PROPERTIES"))
        return false;

    // The first VALUE named filterState decides; later ones are not looked at.
    for (auto* value : document->getChildWithTagNameIterator ("VALUE"))
    {
        if (value->getStringAttribute ("name") != "filterState")
            continue;

        // Decoding writes into state before the check, so its content counts only when true is
        // returned.
        if (! statebounds::decodeBase64 (value->getStringAttribute ("val"), state) || ! isStateBlock (state))
        {
            error = "a settings file whose saved state (filterState) is damaged";
            return false;
        }

        return true;
    }

    error = "a settings file without a saved state (no filterState: the program has not yet saved one)";
    return false;
}
} // namespace

// Tries the preset first, then the raw block, then XML. Bytes that start like a preset are judged
// as one for good, so a damaged preset keeps its specific message. kind may be set even when the
// result is false, and means something only on true.
bool extractState (const juce::MemoryBlock& bytes, juce::MemoryBlock& state, StateFileKind& kind, juce::String& error)
{
    // The emptiness test after fromSettingsFile() relies on this: text left over from the caller
    // would pass for a specific error.
    error.clear();

    if (vstPreset::looksLikePreset (bytes))
    {
        kind = StateFileKind::vstPreset;
        return fromPreset (bytes, state, error);
    }

    if (isStateBlock (bytes))
    {
        kind = StateFileKind::stateBlock;
        state = bytes;
        return true;
    }

    if (looksLikeXml (bytes))
    {
        kind = StateFileKind::settingsFile;

        if (fromSettingsFile (bytes, state, error))
            return true;

        if (error.isNotEmpty())
            return false;
    }

    error = juce::String ("not a Tovel state: expected ") + acceptedKinds;
    return false;
}

// Mirrors fromPreset(): the trailer added here is the part that is stripped there.
juce::MemoryBlock makeTovelPreset (const juce::MemoryBlock& state)
{
    return vstPreset::write (vstPreset::tovelClassId(), vstPreset::withWrapperTrailer (state));
}
