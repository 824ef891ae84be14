#include "ParameterRange.h"

namespace parameterrange
{
namespace
{
juce::NormalisableRange<float> makeRange (ParameterIndex index)
{
    const auto& spec = parameterTable[(size_t) index];

    if (index != modeIndex)
        return { spec.minimum, spec.maximum, spec.step };

    // A choice parameter's own range (its three functions), so that its values snap and
    // convert as the framework's choice does: to the nearest index, ties to even.
    juce::NormalisableRange<float> range { spec.minimum, spec.maximum,
                                           [] (float, float end, float v)
                                           { return juce::jlimit (0.0f, end, v * end); },
                                           [] (float, float end, float v)
                                           { return juce::jlimit (0.0f, 1.0f, v / end); },
                                           [] (float start, float end, float v)
                                           { return (float) juce::roundToInt (juce::jlimit (start, end, v)); } };
    range.interval = spec.step;
    return range;
}

const std::array<juce::NormalisableRange<float>, parameterCount>& ranges()
{
    static const auto table = []
    {
        std::array<juce::NormalisableRange<float>, parameterCount> made;

        for (int i = 0; i < parameterCount; ++i)
            made[(size_t) i] = makeRange ((ParameterIndex) i);

        return made;
    }();

    return table;
}
} // namespace

const juce::NormalisableRange<float>& of (ParameterIndex index) { return ranges()[(size_t) index]; }

float normalised (ParameterIndex index, float plainValue)
{
    const auto& range = of (index);
    return range.convertTo0to1 (range.snapToLegalValue (plainValue));
}

float plain (ParameterIndex index, float normalisedValue)
{
    const auto& range = of (index);
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue)));
}

float heldAfterSetting (ParameterIndex index, float normalisedValue)
{
    // The parameter keeps plain (n); the value read back is plain (normalised (that)).
    return plain (index, normalised (index, plain (index, normalisedValue)));
}

float defaultValue (ParameterIndex index)
{
    return plain (index, normalised (index, parameterTable[(size_t) index].defaultValue));
}
} // namespace parameterrange
