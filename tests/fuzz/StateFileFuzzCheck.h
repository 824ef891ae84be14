#pragma once

// The property the --state reader's fuzz target checks (see FuzzChecks.h): it needs
// tovel-render's state reader, so it is built only with the tools.

#include "FuzzChecks.h"

#include <StateFile.h>

namespace fuzzchecks
{
/** Arbitrary bytes given to tovel-render's --state reader: it accepts only what the
    processor takes as its state (and then the parameters stay valid), refuses the rest
    with one line, and a preset written from an accepted state reads back to that state. */
inline std::string checkStateFile (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock bytes (data, std::min<size_t> (size, 1 << 20));
    juce::MemoryBlock state;
    StateFileKind kind {};
    juce::String error;

    if (! extractState (bytes, state, kind, error))
    {
        if (error.isEmpty() || error.containsChar ('\n'))
            return "a refusal must be one line, not \"" + describe (error) + "\"";

        return {};
    }

    TovelProcessor processor;
    const auto before = processor.parameters.state;
    processor.setStateInformation (state.getData(), (int) state.getSize());

    if (processor.parameters.state == before)
        return "the reader accepted a block that the processor ignores";

    if (auto problem = checkParameters (processor); ! problem.empty())
        return "after the accepted state: " + problem;

    juce::MemoryBlock again;

    if (! extractState (makeTovelPreset (state), again, kind, error) || again != state || kind != StateFileKind::vstPreset)
        return "a preset written from the accepted state does not read back to it: " + describe (error);

    return {};
}
} // namespace fuzzchecks
