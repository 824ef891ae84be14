#pragma once

#include <processor/ParameterTable.h>

#include <juce_data_structures/juce_data_structures.h>

#include <array>

/** Saved state without the plug-in framework: the parameter tree as XML inside the
    framework's binary wrapper ("VC2!", length, single-line XML, zero byte), and the rules
    a restored block is read by. The processor and tovel-render both go through these. */
namespace savedstate
{
/** The parameter tree's state type, and so the root of every saved state. */
extern const juce::Identifier stateType;

/** The parameter tree's names for one parameter's child and its attributes. */
extern const juce::Identifier paramType;
extern const juce::Identifier idProperty;
extern const juce::Identifier valueProperty;

/** The tree as a saved state block, as the framework's copyXmlToBinary writes one. */
juce::MemoryBlock toBlock (const juce::ValueTree& tree);

/** The tree a state block restores, with every value brought into its parameter's range
    and onto its step, each parameter the block does not mention appended with its current
    value (currentValues, in parameterIdTable order), and only the first of any repeated
    attribute kept. An invalid tree for a bad block: it is ignored, and the parameters
    keep their values. */
juce::ValueTree restoredTree (const void* data, int sizeInBytes, const std::array<float, parameterCount>& currentValues);
} // namespace savedstate
