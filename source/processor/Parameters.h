#pragma once

#include "ParameterTable.h"

#include <engine/EngineSettings.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

/** The eleven parameter IDs in host order. They are part of saved state and of hosts'
    automation data, so they never change. */
inline constexpr std::array<const char*, 11> parameterIdTable {
    "target", "up", "down", "speed", "floor", "quiet", "beat", "output", "tovel", "mode", "deess"
};

/** Positions in parameterIdTable and rawParameterValues. */
enum ParameterIndex
{
    targetIndex, upIndex, downIndex, speedIndex, floorIndex, quietIndex,
    beatIndex, outputIndex, tovelIndex, modeIndex, deessIndex,
    parameterCount
};

namespace parametertable
{
constexpr bool sameText (const char* a, const char* b)
{
    return *a == *b && (*a == '\0' || sameText (a + 1, b + 1));
}

constexpr bool idsMatch()
{
    for (size_t i = 0; i < parameterIdTable.size(); ++i)
        if (! sameText (parameterIdTable[i], parameterTable[i].id))
            return false;

    return parameterIdTable.size() == parameterTable.size();
}
} // namespace parametertable

static_assert (parametertable::idsMatch(), "parameterTable and parameterIdTable list the parameters in one order");

/** The parameters of parameterTable, in its order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Every write of a parameter by the program: snap the plain value to the range and
    step, normalise it and notify the host. Does nothing for a missing parameter. */
void setParameterPlainValue (juce::RangedAudioParameter* parameter, float plainValue);
