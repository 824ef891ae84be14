#pragma once

#include <optional>

/** What the processor's 33 ms timer writes into the parameters, as plain functions: the
    plug-in's timer and tovel-render (after every block) both apply them. */
namespace timerresults
{
/** The normalised Target that a finished Learn writes: the measured level clamped to
    Target's range and snapped to its step. */
float learnedTarget (float learnedLevelDb);

/** In Write mode, the normalised "tovel" value that records the ride gain, or nothing
    when it is within a quarter of a step of what the parameter holds (normalised). */
std::optional<float> writeBack (float rideGainDb, float currentNormalised);
} // namespace timerresults
