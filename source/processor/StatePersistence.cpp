// Saved state: the parameter tree as XML inside the framework's binary wrapper. The rules
// of a restore (settings/SavedState.h) are shared with tovel-render; bad blocks are
// ignored silently and the parameters stay as they were.

#include "TovelProcessor.h"

#include <settings/SavedState.h>

void TovelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        destData = savedstate::toBlock (*xml);
}

void TovelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    std::array<float, parameterCount> current;

    for (size_t i = 0; i < current.size(); ++i)
        current[i] = rawParameterValues[i]->load();

    if (auto xml = savedstate::restoredTree (data, sizeInBytes, current))
        parameters.replaceState (juce::ValueTree::fromXml (*xml));
}
