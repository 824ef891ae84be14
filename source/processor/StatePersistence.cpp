// Saved state: the parameter tree as XML inside the framework's binary wrapper
// ("VC2!", length, single-line XML, zero byte). Bad blocks are ignored silently and the
// parameters stay as they were.

#include "TovelProcessor.h"

void TovelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TovelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // The root's name is compared ignoring case, so a root of "tovel" is accepted too.
    if (xml != nullptr && xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        parameters.replaceState (juce::ValueTree::fromXml (*xml));
}
