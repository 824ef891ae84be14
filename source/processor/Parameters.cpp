/*
 * Builds the host's parameter list from parameterTable, one row at a time, and gives the program
 * one way to write a plain value back to a parameter.
 */
#include "Parameters.h"

#include <settings/ParameterRange.h>

namespace
{
constexpr int parameterVersion = 1;

std::unique_ptr<juce::RangedAudioParameter> makeParameter (ParameterIndex index)
{
    const auto& spec = parameterTable[(size_t) index];
    const juce::ParameterID id { spec.id, parameterVersion };

    // The choice makes its own range; parameterrange::of (modeIndex) is the same one.
    if (index == modeIndex)
        return std::make_unique<juce::AudioParameterChoice> (id, spec.name, juce::StringArray { "Ride", "Write", "Read" },
                                                             (int) spec.defaultValue);

    return std::make_unique<juce::AudioParameterFloat> (id, spec.name, parameterrange::of (index), spec.defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel (spec.unit));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Each enum value doubles as a table row, so a row added without its enum entry would never
    // reach the layout.
    for (int i = 0; i < parameterCount; ++i)
        layout.add (makeParameter ((ParameterIndex) i));

    return layout;
}

void setParameterPlainValue (juce::RangedAudioParameter* parameter, float plainValue)
{
    if (parameter == nullptr)
        return;

    // Snapping happens in plain units, before the conversion to the 0 to 1 the host call takes:
    // for the mode, 1.2 snaps to 1 and goes out as 0.5.
    const auto& range = parameter->getNormalisableRange();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (range.snapToLegalValue (plainValue)));
}
