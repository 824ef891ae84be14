#pragma once

// What a hosted plug-in is compared with, made without the plug-in's processor: its
// parameters from the parameter table, its ride from the ride engine, and the state a
// plug-in holds from tovel-render, which writes it into its presets.

#include <engine/EngineSettings.h>
#include <settings/ParameterTable.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace pluginreference
{
/** A plain value for each of parameterTable's parameters, in its order. */
using PlainValues = std::array<float, parameterTable.size()>;

/** The table's defaults: a new plug-in's parameters. */
PlainValues defaults();

/** The defaults with the factory program of this index (its six values). */
PlainValues program (size_t index);

/** The defaults with hostfixtures::applyComparisonSettings's normalised values. */
PlainValues comparisonValues();

/** A parameter's normalised value as the plug-in's parameter turns it into a plain one
    (into the range and onto the step), and a plain value into the normalised one a host
    reads back. */
float plainOf (size_t index, float normalised);
float normalisedOf (size_t index, float plain);

/** The settings the plug-in hands its ride engine for these values. */
EngineSettings engineSettingsOf (const PlainValues& values);

/** The plug-in's latency at this rate: the engine's lookahead for a stereo vocal. */
int latencyAt (double sampleRate);

/** input (hostfixtures' four channels) ridden by the engine as the plug-in rides it, in
    blocks of blockSize: the two output channels. */
juce::AudioBuffer<float> ride (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                               const EngineSettings& settings);

/** The "--set ID=VALUE" options of tovel-render for these values. */
juce::StringArray setOptionsFor (const PlainValues& values);

/** Runs tovel-render; its exit status, with what it printed kept in output. */
int runTovelRender (const juce::StringArray& arguments, juce::String& output);

/** The component state ("Comp" chunk) of a preset file; empty when there is none. */
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& preset);
} // namespace pluginreference
