#pragma once

#include <settings/ParameterTable.h>

#include <engine/EngineSettings.h>

#include <juce_audio_processors/juce_audio_processors.h>

/** The parameters of parameterTable, in its order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Every write of a parameter by the program: snap the plain value to the range and
    step, normalise it and notify the host. Does nothing for a missing parameter. */
void setParameterPlainValue (juce::RangedAudioParameter* parameter, float plainValue);
