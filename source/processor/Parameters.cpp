#include "Parameters.h"

namespace
{
constexpr int parameterVersion = 1;
}

std::unique_ptr<juce::AudioParameterFloat> makeDecibelParameter (const juce::String& id, const juce::String& name,
                                                                 float minimum, float maximum, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, parameterVersion },
                                                        name,
                                                        juce::NormalisableRange<float> (minimum, maximum, 0.1f),
                                                        defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel ("dB"));
}

std::unique_ptr<juce::AudioParameterFloat> makePercentParameter (const juce::String& id, const juce::String& name,
                                                                 float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, parameterVersion },
                                                        name,
                                                        juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f),
                                                        defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel ("%"));
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeDecibelParameter ("target", "Target", -42.0f, 0.0f, -18.0f),
                makeDecibelParameter ("up", "Range Up", 0.0f, 24.0f, 9.0f),
                makeDecibelParameter ("down", "Range Down", 0.0f, 24.0f, 9.0f),
                makePercentParameter ("speed", "Speed", 60.0f),
                makeDecibelParameter ("floor", "Ignore Below", -80.0f, -20.0f, -45.0f),
                makeDecibelParameter ("quiet", "Breaths", 0.0f, 12.0f, 0.0f),
                makePercentParameter ("beat", "Follow Beat", 0.0f),
                makeDecibelParameter ("output", "Output", -12.0f, 12.0f, 0.0f),
                makeDecibelParameter ("tovel", "Tovel", -24.0f, 24.0f, 0.0f),
                std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", parameterVersion },
                                                              "Mode",
                                                              juce::StringArray { "Ride", "Write", "Read" },
                                                              0),
                makePercentParameter ("deess", "De-ess", 100.0f));
    return layout;
}

void setParameterPlainValue (juce::RangedAudioParameter* parameter, float plainValue)
{
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (range.snapToLegalValue (plainValue)));
}
