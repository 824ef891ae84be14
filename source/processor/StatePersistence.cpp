// Saved state: the parameter tree as XML inside the framework's binary wrapper
// ("VC2!", length, single-line XML, zero byte). Bad blocks are ignored silently and the
// parameters stay as they were.

#include "TovelProcessor.h"

#include <algorithm>
#include <cstring>

namespace
{
// The parameter tree's state type, and so the root of every saved state.
const juce::Identifier stateType { "TOVEL" };

// The parameter tree's names for one parameter's child and its attributes.
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
} // namespace

void TovelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TovelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);

    // The root's name is compared ignoring case, so a root of "tovel" is accepted too.
    // (XmlElement::hasTagName asserts on a match that differs only in case.)
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return;

    // The restored tree takes the root's name as its type; keep the tree's own name so
    // that the next save writes "TOVEL" again.
    xml->setTagName (stateType);
    auto state = juce::ValueTree::fromXml (*xml);

    // A parameter the block does not mention keeps its current value. The parameter tree
    // would append an empty child for it after the swap and read that as "reset to the
    // default", so the child is appended here already, holding the current value. IDs in
    // ascending order, as the tree itself creates them.
    auto ids = parameterIdTable;
    std::sort (ids.begin(), ids.end(), [] (const char* a, const char* b) { return std::strcmp (a, b) < 0; });

    for (const auto* id : ids)
    {
        if (state.getChildWithProperty (idProperty, id).isValid())
            continue;

        if (const auto* value = parameters.getRawParameterValue (id))
        {
            juce::ValueTree child { paramType };
            child.setProperty (idProperty, id, nullptr);
            child.setProperty (valueProperty, value->load(), nullptr);
            state.appendChild (child, nullptr);
        }
    }

    parameters.replaceState (state);
}
