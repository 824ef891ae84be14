#include "ParameterSet.h"

#include "ParameterRange.h"
#include "SavedState.h"

#include <settings/Presets.h>

#include <algorithm>
#include <cstring>

namespace
{
/** The child of the tree that a parameter writes its value into: the last one with its
    "id", as the parameter tree connects each child in turn. */
juce::XmlElement* childFor (juce::XmlElement& tree, ParameterIndex index)
{
    juce::XmlElement* found = nullptr;

    for (auto* child : tree.getChildIterator())
        if (child->getStringAttribute (savedstate::idProperty) == parameterIdTable[(size_t) index])
            found = child;

    return found;
}
} // namespace

ParameterSet::ParameterSet() : tree (std::make_unique<juce::XmlElement> (savedstate::stateType))
{
    // A fresh parameter tree holds one child a parameter.
    for (const auto index : savedstate::treeOrder())
    {
        const auto i = (size_t) index;
        held[i] = parameterTable[i].defaultValue;
        values[i] = parameterrange::defaultValue (index);

        auto* child = tree->createNewChildElement (savedstate::paramType);
        child->setAttribute (savedstate::idProperty, parameterIdTable[i]);
        child->setAttribute (savedstate::valueProperty, savedstate::valueText (values[i]));
    }
}

ParameterSet::ParameterSet (const ParameterSet& other)
    : tree (std::make_unique<juce::XmlElement> (*other.tree)), values (other.values), held (other.held)
{
}

ParameterSet& ParameterSet::operator= (const ParameterSet& other)
{
    tree = std::make_unique<juce::XmlElement> (*other.tree);
    values = other.values;
    held = other.held;
    return *this;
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

    if (restored == nullptr)
        return false;

    tree = std::move (restored);

    // Each child with a parameter's ID sets it in turn (the last one wins); a value equal
    // to the one held is no change.
    for (const auto* child : tree->getChildIterator())
    {
        for (int i = 0; i < parameterCount; ++i)
        {
            if (child->getStringAttribute (savedstate::idProperty) != parameterIdTable[(size_t) i])
                continue;

            const auto index = (ParameterIndex) i;
            const auto restoredValue = (float) child->getDoubleAttribute (savedstate::valueProperty, parameterrange::defaultValue (index));

            if (restoredValue != values[(size_t) i])
                setNormalisedValue (index, parameterrange::normalised (index, restoredValue));
        }
    }

    return true;
}

juce::MemoryBlock ParameterSet::saveState() const
{
    // What the parameter tree does before it saves: each parameter's value written into
    // its child where the child holds another.
    juce::XmlElement copy (*tree);

    for (int i = 0; i < parameterCount; ++i)
    {
        auto* child = childFor (copy, (ParameterIndex) i);

        if (child == nullptr)
            continue;

        if (! child->hasAttribute (savedstate::valueProperty)
            || (float) child->getDoubleAttribute (savedstate::valueProperty) != values[(size_t) i])
            child->setAttribute (savedstate::valueProperty, savedstate::valueText (values[(size_t) i]));
    }

    return savedstate::toBlock (copy);
}
