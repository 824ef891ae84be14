#pragma once

// The property the parameter-setting fuzz target checks (see FuzzChecks.h): it needs
// tovel-render's option parser, so it is built only with the tools.

#include "FuzzChecks.h"

#include <options/RenderOptions.h>

namespace fuzzchecks
{
/** The command line's ID=VALUE reader on arbitrary text, and the whole argument parser on
    the text split into words at line breaks: an accepted setting names one of the eleven
    parameters with a finite value inside its range; a refusal says why. */
inline std::string checkParameterSetting (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);

    if (! isWellFormedUtf8 (data, size) || std::memchr (text, 0, size) != nullptr)
        return {};

    const auto input = juce::String::fromUTF8 (text, (int) size);

    auto checkSetting = [] (const ParameterSetting& setting) -> std::string
    {
        if (setting.index < 0 || setting.index >= (int) parameterRangeTable.size())
            return "an accepted setting has the index " + std::to_string (setting.index);

        const auto& range = parameterRangeTable[(size_t) setting.index];
        if (! std::isfinite (setting.value) || setting.value < range.minimum || setting.value > range.maximum)
            return std::string ("an accepted setting of ") + range.id + " has the value " + std::to_string (setting.value);

        if (setting.index == modeIndex && setting.value != std::floor (setting.value))
            return "an accepted mode is not a whole choice";

        return {};
    };

    ParameterSetting setting;
    setting.index = -1;
    juce::String error;

    if (parseParameterSetting (input, setting, error))
    {
        if (error.isNotEmpty())
            return "an accepted setting came with an error";
        if (auto problem = checkSetting (setting); ! problem.empty())
            return problem;
    }
    else if (error.isEmpty())
    {
        return "a refused setting came without an error";
    }

    std::vector<juce::String> arguments;
    for (const auto& word : juce::StringArray::fromLines (input))
        arguments.push_back (word);

    const auto result = parseRenderArguments (arguments);

    if (result.ok())
    {
        for (const auto& s : result.options.settings)
            if (auto problem = checkSetting (s); ! problem.empty())
                return "the argument parser accepted it: " + problem;

        if (result.options.blockSize < 1 || result.options.blockSize > 65536 || result.options.jobs < 0 || result.options.jobs > 256)
            return "the argument parser accepted a block size or job count out of range";

        if (result.options.presetIndex < -1)
            return "the argument parser accepted a preset index below -1";
    }

    return {};
}
} // namespace fuzzchecks
