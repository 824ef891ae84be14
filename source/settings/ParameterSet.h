#pragma once

#include <settings/ParameterTable.h>

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

/** The eleven parameters and their tree as the processor keeps them, without the
    framework's processor: what a fresh processor holds, what a saved state, a preset or
    a single write leaves in it, and the state it saves. tovel-render rides with it.

    Every value is the one the processor's raw parameter value would read after the same
    writes, and saveState() the processor's getStateInformation(), byte for byte. */
class ParameterSet
{
public:
    /** The defaults, as a fresh processor holds them. */
    ParameterSet();
    ParameterSet (const ParameterSet& other);
    ParameterSet& operator= (const ParameterSet& other);

    /** The value the engine reads (in plain units). */
    float value (ParameterIndex index) const noexcept { return values[(size_t) index]; }

    /** The normalised value the parameter reports (as the host sees it). */
    float normalisedValue (ParameterIndex index) const;

    /** A write in plain units: snapped to the range and step, as setParameterPlainValue does. */
    void setPlainValue (ParameterIndex index, float plainValue);

    /** A write of a normalised value, as the host or the timer writes one. */
    void setNormalisedValue (ParameterIndex index, float normalised);

    /** The factory preset's values, as the processor's setCurrentProgram writes them
        (index clamped to the table). */
    void applyPreset (int index);

    /** Restores a saved state block. False when the block is bad: it is ignored then, and
        the values and the tree stay as they were. */
    bool restoreState (const void* data, int sizeInBytes);

    /** The state block the processor would save. */
    juce::MemoryBlock saveState() const;

private:
    std::unique_ptr<juce::XmlElement> tree; // the parameter tree, as the XML it saves
    std::array<float, parameterCount> values {};
    std::array<float, parameterCount> held {}; // what each parameter object itself keeps
};
