#pragma once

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

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

std::unique_ptr<juce::AudioParameterFloat> makeDecibelParameter (const juce::String& id, const juce::String& name,
                                                                 float minimum, float maximum, float defaultValue);
std::unique_ptr<juce::AudioParameterFloat> makePercentParameter (const juce::String& id, const juce::String& name,
                                                                 float defaultValue);

/** Every write of a parameter by the program: snap the plain value to the range and
    step, normalise it and notify the host. Does nothing for a missing parameter. */
void setParameterPlainValue (juce::RangedAudioParameter* parameter, float plainValue);
