#pragma once

#include <settings/ParameterTable.h>

#include <juce_core/juce_core.h>

/** The numbers of the parameters as the plug-in's parameter objects hold them, without
    those objects: the range of each, and the conversions between plain and normalised
    values that every write of a parameter goes through. The processor's parameters are
    made from these ranges; tovel-render keeps its values with them. */
namespace parameterrange
{
/** The range and step of a parameter. The mode's is a choice's: three steps, rounded as
    the framework rounds a choice. */
const juce::NormalisableRange<float>& of (ParameterIndex index);

/** A plain value snapped to its range and step, as a normalised value (0 .. 1). */
float normalised (ParameterIndex index, float plainValue);

/** A normalised value (clamped to 0 .. 1) as the plain value it stands for, snapped. */
float plain (ParameterIndex index, float normalisedValue);

/** The plain value a parameter holds after it is set to a normalised value, and so what
    the processor's raw value reads: it goes through the range three times. */
float heldAfterSetting (ParameterIndex index, float normalisedValue);

/** The value a parameter holds before anything sets it. */
float defaultValue (ParameterIndex index);
} // namespace parameterrange
