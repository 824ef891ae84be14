#include "ParameterSet.h"

#include "ParameterRange.h"
#include "SavedState.h"

#include <processor/Presets.h>

#include <algorithm>
#include <cstring>

namespace
{
/** The child of the tree that a parameter writes its value into: the last one with its
    "id", as the parameter tree connects each child in turn. */
juce::ValueTree childFor (const juce::ValueTree& tree, ParameterIndex index)
{
    juce::ValueTree found;

    for (const auto& child : tree)
        if (child.getProperty (savedstate::idProperty).toString() == parameterIdTable[(size_t) index])
            found = child;

    return found;
}
} // namespace

ParameterSet::ParameterSet() : tree (savedstate::stateType)
{
    // A fresh parameter tree holds one child a parameter, in ascending order of the IDs.
    std::array<int, parameterCount> order;

    for (int i = 0; i < parameterCount; ++i)
        order[(size_t) i] = i;

    std::sort (order.begin(), order.end(), [] (int a, int b)
               { return std::strcmp (parameterIdTable[(size_t) a], parameterIdTable[(size_t) b]) < 0; });

    for (const int i : order)
    {
        const auto index = (ParameterIndex) i;
        held[(size_t) i] = parameterTable[(size_t) i].defaultValue;
        values[(size_t) i] = parameterrange::defaultValue (index);

        juce::ValueTree child { savedstate::paramType };
        child.setProperty (savedstate::idProperty, parameterIdTable[(size_t) i], nullptr);
        child.setProperty (savedstate::valueProperty, values[(size_t) i], nullptr);
        tree.appendChild (child, nullptr);
    }
}

float ParameterSet::normalisedValue (ParameterIndex index) const
{
    return parameterrange::normalised (index, held[(size_t) index]);
}

void ParameterSet::setNormalisedValue (ParameterIndex index, float normalised)
{
    held[(size_t) index] = parameterrange::plain (index, normalised);
    values[(size_t) index] = parameterrange::heldAfterSetting (index, normalised);
}

void ParameterSet::setPlainValue (ParameterIndex index, float plainValue)
{
    setNormalisedValue (index, parameterrange::normalised (index, parameterrange::of (index).snapToLegalValue (plainValue)));
}

void ParameterSet::applyPreset (int index)
{
    const auto& preset = presetTable[(size_t) juce::jlimit (0, (int) presetTable.size() - 1, index)];

    for (const auto& [parameter, value] : presetValues (preset))
        setPlainValue (parameter, value);
}

bool ParameterSet::restoreState (const void* data, int sizeInBytes)
{
    auto restored = savedstate::restoredTree (data, sizeInBytes, values);

    if (! restored.isValid())
        return false;

    tree = restored;

    // Each child with a parameter's ID sets it in turn (the last one wins); a value equal
    // to the one held is no change.
    for (const auto& child : tree)
    {
        for (int i = 0; i < parameterCount; ++i)
        {
            if (child.getProperty (savedstate::idProperty).toString() != parameterIdTable[(size_t) i])
                continue;

            const auto index = (ParameterIndex) i;
            const auto restoredValue = (float) child.getProperty (savedstate::valueProperty, parameterrange::defaultValue (index));

            if (restoredValue != values[(size_t) i])
                setNormalisedValue (index, parameterrange::normalised (index, restoredValue));
        }
    }

    return true;
}

juce::MemoryBlock ParameterSet::saveState() const
{
    auto copy = tree.createCopy();

    for (int i = 0; i < parameterCount; ++i)
    {
        auto child = childFor (copy, (ParameterIndex) i);
        const auto* current = child.getPropertyPointer (savedstate::valueProperty);

        if (current == nullptr || (float) *current != values[(size_t) i])
            child.setProperty (savedstate::valueProperty, values[(size_t) i], nullptr);
    }

    return savedstate::toBlock (copy);
}
