// Saved state: the parameter tree as XML inside the framework's binary wrapper. The rules
// of a restore (settings/SavedState.h) are shared with tovel-render; bad blocks are
// ignored silently and the parameters stay as they were.

#include "TovelProcessor.h"

#include <settings/SavedState.h>

void TovelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto block = savedstate::toBlock (parameters.copyState());

    if (block.getSize() > 0)
        destData = std::move (block);
}

void TovelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    std::array<float, parameterCount> current;

    for (size_t i = 0; i < current.size(); ++i)
        current[i] = rawParameterValues[i]->load();

    auto state = savedstate::restoredTree (data, sizeInBytes, current);

    if (state.isValid())
        parameters.replaceState (state);
}
