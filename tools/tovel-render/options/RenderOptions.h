#pragma once

#include <settings/ParameterTable.h>

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

/** Sample format of the written files. */
enum class OutputBits
{
    sameAsInput,
    int16,
    int24,
    float32
};

/** One --set ID=VALUE, resolved to its parameter and checked against its range. */
struct ParameterSetting
{
    int index = 0;      // position in parameterIdTable
    float value = 0.0f; // plain value in the parameter's own units
};

/** The ranges --set checks against: the parameters' own (in parameterIdTable order). */
inline constexpr const auto& parameterRangeTable = parameterTable;

/** Everything the command line asks for. */
struct RenderOptions
{
    std::vector<juce::String> inputs;
    juce::String output; // -o: a folder, or a file for a single input
    OutputBits bits = OutputBits::sameAsInput;
    int presetIndex = -1; // -1: no preset
    std::vector<ParameterSetting> settings;
    juce::String stateFile;
    juce::String beatFile;
    juce::String csvFile;
    juce::String plotFile;
    juce::String presetFile;        // --save-preset: writes the settings and rides nothing
    juce::String format;            // --format: the output's file type by extension ("wav", "mp3", ...)
    int bitRate = 0;                // --bitrate, in bits per second; 0: the input's or the format's default
    std::optional<double> loudness; // --loudness, in LUFS
    double truePeak = -1.0;         // --true-peak, in dBTP
    std::optional<double> limit;    // --limit: the limiter's true-peak ceiling, in dBTP
    bool learn = false;
    bool json = false;
    bool force = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    int jobs = 0; // 0: one per core
    int blockSize = 512;
};

/** The outcome of parsing: the options, or one line saying what is wrong. */
struct ParseResult
{
    RenderOptions options;
    juce::String error;

    bool ok() const noexcept { return error.isEmpty(); }
};

/** Parses the arguments (without the program name). Pure: touches no file. */
ParseResult parseRenderArguments (const std::vector<juce::String>& arguments);

/** Parses one ID=VALUE. On failure returns false and sets error to one line. A number may
    carry its unit ("-20dB", "60%"); "mode" also takes Ride, Write or Read. */
bool parseParameterSetting (const juce::String& text, ParameterSetting& setting, juce::String& error);

/** Finds a preset by its name (case ignored) or by its index 0..6; -1 when none matches. */
int findPreset (const juce::String& nameOrIndex);

/** The --help text. */
juce::String renderUsageText();
