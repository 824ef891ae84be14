#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

/** Numbers as the editor writes them: exactly one digit after the point, the magnitude
    rounded half up, and a minus sign for any negative value (so -0.04 reads -0.0).
    Written out here because the framework's double-to-text conversion rounds ties
    differently from one JUCE version to the next. */
namespace NumberText
{
inline juce::String oneDecimal (double value)
{
    if (! std::isfinite (value))
        return juce::String (value);

    const auto tenths = (juce::int64) (std::abs (value) * 10.0 + 0.5);
    return juce::String (value < 0.0 ? "-" : "") + juce::String (tenths / 10) + "." + juce::String (tenths % 10);
}

/** The same with a "+" in front of zero and positive values. */
inline juce::String signedOneDecimal (double value)
{
    return (value >= 0.0 ? "+" : "") + oneDecimal (value);
}
} // namespace NumberText
