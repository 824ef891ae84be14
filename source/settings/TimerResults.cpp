#include "TimerResults.h"

#include "ParameterRange.h"

#include <cmath>

namespace timerresults
{
namespace
{
// Just under a quarter of one 0.1 dB step (0.1 / 48 in normalised units): any real move
// is written, repeated identical values are not.
constexpr float writeBackThreshold = 0.0005f;
} // namespace

float learnedTarget (float learnedLevelDb)
{
    const float learned = learnedLevelDb < -42.0f ? -42.0f : juce::jmin (learnedLevelDb, 0.0f);
    return parameterrange::normalised (targetIndex, parameterrange::of (targetIndex).snapToLegalValue (learned));
}

std::optional<float> writeBack (float rideGainDb, float currentNormalised)
{
    const float gain = rideGainDb < -24.0f ? -24.0f : juce::jmin (rideGainDb, 24.0f);
    const float normalised = parameterrange::normalised (tovelIndex, parameterrange::of (tovelIndex).snapToLegalValue (gain));

    if (std::abs (normalised - currentNormalised) > writeBackThreshold)
        return normalised;

    return std::nullopt;
}
} // namespace timerresults
