#include "Parameters.h"

namespace
{
constexpr int parameterVersion = 1;

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterSpec& spec)
{
    const juce::ParameterID id { spec.id, parameterVersion };

    if (juce::String (spec.id) == parameterIdTable[modeIndex])
        return std::make_unique<juce::AudioParameterChoice> (id, spec.name, juce::StringArray { "Ride", "Write", "Read" },
                                                             (int) spec.defaultValue);

    return std::make_unique<juce::AudioParameterFloat> (id, spec.name,
                                                        juce::NormalisableRange<float> (spec.minimum, spec.maximum, spec.step),
                                                        spec.defaultValue, juce::AudioParameterFloatAttributes().withLabel (spec.unit));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : parameterTable)
        layout.add (makeParameter (spec));

    return layout;
}

void setParameterPlainValue (juce::RangedAudioParameter* parameter, float plainValue)
{
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (range.snapToLegalValue (plainValue)));
}
