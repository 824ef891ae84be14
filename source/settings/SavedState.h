#pragma once

#include <settings/ParameterTable.h>

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

/** Saved state without the plug-in framework: the parameter tree as XML inside the
    framework's binary wrapper ("VC2!", length, single-line XML, zero byte), and the rules
    a restored block is read by. The processor and tovel-render both go through these, on
    the tree's XML (juce_core only). */
namespace savedstate
{
/** The parameter tree's state type, and so the root of every saved state. */
extern const juce::Identifier stateType;

/** The parameter tree's names for one parameter's child and its attributes. */
extern const juce::Identifier paramType;
extern const juce::Identifier idProperty;
extern const juce::Identifier valueProperty;

/** The tree's XML as a saved state block, as the framework's copyXmlToBinary writes one. */
juce::MemoryBlock toBlock (const juce::XmlElement& tree);

/** The tree a state block restores, as XML, with every value brought into its
    parameter's range and onto its step, each parameter the block does not mention
    appended with its current value (currentValues, in parameterIdTable order), and only
    the first of any repeated attribute kept. It is already what the parameter tree made
    from it saves (text elements dropped, repeated and base64 attributes as the tree
    writes them). Null for a bad block: it is ignored, and the parameters keep their
    values. */
std::unique_ptr<juce::XmlElement> restoredTree (const void* data, int sizeInBytes, const std::array<float, parameterCount>& currentValues);

/** The parameters in the order the tree creates their children: ascending IDs. */
std::array<ParameterIndex, parameterCount> treeOrder();

/** The text a value of the tree is saved as (a float, written as the tree writes it). */
juce::String valueText (float value);
} // namespace savedstate
