// The command line as a plain function from words to options, so that it can be tested
// (and fuzzed) without any file, processor or terminal.

#include "options/RenderOptions.h"

#include "io/OutputTypes.h"

#include <processor/Parameters.h>
#include <settings/Presets.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
const char* const modeNames[] = { "Ride", "Write", "Read" };

/** A whole decimal number with nothing before or after it (no "12abc", no "1e3x"). */
bool parseNumber (juce::String text, double& value)
{
    text = text.trim();

    if (text.isEmpty())
        return false;

    const auto* start = text.toRawUTF8();
    char* end = nullptr;
    value = std::strtod (start, &end);

    return end != start && *end == '\0' && std::isfinite (value);
}

bool parseWholeNumber (const juce::String& text, int& value)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return false;

    if (text.length() > 6)
        return false;

    value = text.getIntValue();
    return true;
}

juce::String formatRangeValue (float value)
{
    return juce::String (value, value == std::floor (value) ? 0 : 1);
}
} // namespace

bool parseParameterSetting (const juce::String& text, ParameterSetting& setting, juce::String& error)
{
    const int equals = text.indexOfChar ('=');

    if (equals <= 0)
    {
        error = "--set needs ID=VALUE, got \"" + text + "\"";
        return false;
    }

    const auto id = text.substring (0, equals).trim();
    auto valueText = text.substring (equals + 1).trim();

    int index = -1;

    for (size_t i = 0; i < parameterIdTable.size(); ++i)
        if (id == parameterIdTable[i])
            index = (int) i;

    if (index < 0)
    {
        error = "unknown parameter \"" + id + "\" (known: " + juce::StringArray (parameterIdTable.data(), (int) parameterIdTable.size()).joinIntoString (", ") + ")";
        return false;
    }

    const auto& range = parameterRangeTable[(size_t) index];

    if (index == modeIndex)
    {
        for (int m = 0; m < 3; ++m)
        {
            if (valueText.equalsIgnoreCase (modeNames[m]) || valueText == juce::String (m))
            {
                setting = { index, (float) m };
                return true;
            }
        }

        error = "mode must be Ride, Write, Read or 0, 1, 2, got \"" + valueText + "\"";
        return false;
    }

    const juce::String unit (range.unit);

    if (valueText.endsWithIgnoreCase (unit))
        valueText = valueText.dropLastCharacters (unit.length());

    double value = 0.0;

    if (! parseNumber (valueText, value))
    {
        error = juce::String (range.id) + " needs a number in " + unit + ", got \"" + text.substring (equals + 1).trim() + "\"";
        return false;
    }

    if (value < range.minimum || value > range.maximum)
    {
        error = juce::String (range.id) + "=" + text.substring (equals + 1).trim() + " is outside " + formatRangeValue (range.minimum)
                + " .. " + formatRangeValue (range.maximum) + " " + unit;
        return false;
    }

    setting = { index, (float) value };
    return true;
}

int findPreset (const juce::String& nameOrIndex)
{
    int index = -1;

    if (parseWholeNumber (nameOrIndex, index))
        return index < (int) presetTable.size() ? index : -1;

    for (size_t i = 0; i < presetTable.size(); ++i)
        if (nameOrIndex.trim().equalsIgnoreCase (presetTable[i].name))
            return (int) i;

    return -1;
}

ParseResult parseRenderArguments (const std::vector<juce::String>& arguments)
{
    ParseResult result;
    auto& options = result.options;
    bool optionsEnded = false;

    for (size_t i = 0; i < arguments.size() && result.ok(); ++i)
    {
        const auto& arg = arguments[i];

        if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
        {
            if (arg.isEmpty())
                result.error = "an input file name is empty";
            else
                options.inputs.push_back (arg);

            continue;
        }

        // "--name=value" is the same as "--name value".
        juce::String name = arg;
        juce::String inlineValue;
        bool hasInlineValue = false;

        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            name = arg.upToFirstOccurrenceOf ("=", false, false);
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        auto takeValue = [&] (juce::String& value) -> bool
        {
            if (hasInlineValue)
            {
                value = inlineValue;
            }
            else if (i + 1 < arguments.size())
            {
                value = arguments[++i];
            }
            else
            {
                result.error = name + " needs a value";
                return false;
            }

            if (value.isEmpty())
            {
                result.error = name + " needs a value";
                return false;
            }

            return true;
        };

        auto isFlag = [&] (const char* flagName)
        { return name == flagName && ! hasInlineValue; };

        juce::String value;

        if (arg == "--")
            optionsEnded = true;
        else if (isFlag ("-h") || isFlag ("--help"))
            options.help = true;
        else if (isFlag ("--version"))
            options.version = true;
        else if (isFlag ("--learn"))
            options.learn = true;
        else if (isFlag ("--json"))
            options.json = true;
        else if (isFlag ("--force") || isFlag ("-f"))
            options.force = true;
        else if (isFlag ("--quiet") || isFlag ("-q"))
            options.quiet = true;
        else if (name == "-o" || name == "--output")
        {
            if (takeValue (value))
                options.output = value;
        }
        else if (name == "--bits")
        {
            if (takeValue (value))
            {
                if (value == "16")
                    options.bits = OutputBits::int16;
                else if (value == "24")
                    options.bits = OutputBits::int24;
                else if (value == "32f")
                    options.bits = OutputBits::float32;
                else
                    result.error = "--bits must be 16, 24 or 32f, got \"" + value + "\"";
            }
        }
        else if (name == "--preset")
        {
            if (takeValue (value))
            {
                options.presetIndex = findPreset (value);

                if (options.presetIndex < 0)
                    result.error = "unknown preset \"" + value + "\" (use a name from --help or 0.." + juce::String ((int) presetTable.size() - 1) + ")";
            }
        }
        else if (name == "--set")
        {
            ParameterSetting setting;

            if (takeValue (value) && parseParameterSetting (value, setting, result.error))
                options.settings.push_back (setting);
        }
        else if (name == "--state" || name == "--beat" || name == "--csv" || name == "--plot" || name == "--save-preset")
        {
            if (takeValue (value))
            {
                auto& target = name == "--state"         ? options.stateFile
                               : name == "--beat"        ? options.beatFile
                               : name == "--csv"         ? options.csvFile
                               : name == "--save-preset" ? options.presetFile
                                                         : options.plotFile;
                target = value;
            }
        }
        else if (name == "--format" || name == "--bitrate" || name == "--loudness" || name == "--true-peak")
        {
            if (takeValue (value))
                result.error = parseDeliveryOption (name, value, options);
        }
        else if (name == "--jobs" || name == "-j" || name == "--block")
        {
            int number = 0;

            if (takeValue (value))
            {
                const bool isJobs = name != "--block";
                const int limit = isJobs ? 256 : 65536;

                if (! parseWholeNumber (value, number) || number < 1 || number > limit)
                    result.error = name + " must be a whole number from 1 to " + juce::String (limit) + ", got \"" + value + "\"";
                else if (isJobs)
                    options.jobs = number;
                else
                    options.blockSize = number;
            }
        }
        else
        {
            result.error = "unknown option " + arg + " (see --help)";
        }
    }

    if (! result.ok() || options.help || options.version)
        return result;

    const bool ridesFiles = options.presetFile.isEmpty();
    const bool presetOutputOptions = options.output.isNotEmpty() || options.csvFile.isNotEmpty() || options.plotFile.isNotEmpty()
                                     || options.bits != OutputBits::sameAsInput;

    if (! ridesFiles && ! options.presetFile.endsWithIgnoreCase (".vstpreset"))
        result.error = "--save-preset writes a VST3 preset; name it .vstpreset";
    else if (! ridesFiles && presetOutputOptions)
        result.error = "--save-preset rides nothing; leave out -o, --bits, --csv and --plot";
    else if (! ridesFiles && ! options.learn && ! options.inputs.empty())
        result.error = "--save-preset rides nothing; an input file is only taken with --learn, to learn the target from";
    else if (! ridesFiles && options.learn && options.inputs.size() != 1)
        result.error = "--save-preset with --learn learns from exactly one input file";
    else if (ridesFiles && options.inputs.empty())
        result.error = "no input file (see --help)";
    else if (options.learn && std::any_of (options.settings.begin(), options.settings.end(), [] (const ParameterSetting& s)
                                           { return s.index == targetIndex; }))
        result.error = "--learn sets the target itself; leave out --set target";
    else if (options.inputs.size() > 1 && (options.csvFile.isNotEmpty() || options.plotFile.isNotEmpty()))
        result.error = "--csv and --plot take a single input";

    return result;
}

juce::String renderUsageText()
{
    juce::String presets;

    for (size_t i = 0; i < presetTable.size(); ++i)
        presets << "                      " << (int) i << "  " << presetTable[i].name << "\n";

    juce::String ranges;

    for (const auto& range : parameterRangeTable)
    {
        if (juce::String (range.id) == "mode")
            ranges << "                      mode    Ride, Write or Read (0, 1, 2)\n";
        else
            ranges << "                      " << juce::String (range.id).paddedRight (' ', 8) << formatRangeValue (range.minimum)
                   << " .. " << formatRangeValue (range.maximum) << " " << range.unit << "\n";
    }

    return "Usage: tovel-render [options] INPUT...\n"
           "       tovel-render [settings] --save-preset FILE.vstpreset [--learn INPUT]\n"
           "Rides the level of each audio file with the Tovel processor and writes\n"
           "NAME.ridden.EXT beside it, with the input's length, timing, rate and channels.\n"
           "Reads every format FFmpeg reads (WAV, AIFF, FLAC, MP3, M4A, Opus, Ogg, the audio of a\n"
           "video); writes WAV, AIFF, FLAC, MP3, M4A, Opus and Ogg, by the output's extension.\n"
           "An INPUT of - is standard input, -o - standard output (the report then goes to\n"
           "standard error). Both stream: the ride is heard while the input arrives, except\n"
           "that --loudness, --learn and MP3 or M4A input ride from a temporary copy of\n"
           "standard input, and output types other than WAV are copied out when complete.\n"
           "\n"
           "  -o, --output PATH   write into the folder PATH, or to the file PATH (one input)\n"
           "  --bits 16|24|32f    sample format of the output (default: the input's)\n"
           "  --preset NAME|N     start from a preset:\n"
           + presets + "  --set ID=VALUE      set a parameter in its own units (repeatable):\n"
           + ranges + "  --state FILE        start from a VST3 preset (.vstpreset), the program's settings\n"
                      "                      file (Tovel.settings) or a state saved by the plug-in or program\n"
                      "  --beat FILE         feed FILE to the beat sidechain (resampled when needed)\n"
                      "  --learn             set the Target from the file itself, as the Learn button does\n"
                      "  --csv FILE          write the ride, 60 points a second (one input)\n"
                      "  --plot FILE.png     draw the whole ride (one input)\n"
                      "  --save-preset FILE  write the settings as a VST3 preset for any host and ride\n"
                      "                      nothing (with --learn: the target learned from INPUT)\n"
                      "  --json              print the loudness report as JSON\n"
           + outputTypeUsageText() + "  -j, --jobs N        files ridden at once (default: one per core)\n"
                                     "  --block N           samples per processing block (default 512)\n"
                                     "  -f, --force         replace existing output files\n"
                                     "  -q, --quiet         no progress and no table (nor its measurement), only errors\n"
                                     "  -h, --help          this text\n"
                                     "  --version           the version\n"
                                     "\n"
                                     "Settings apply in this order: --state, --preset, --set, --learn.\n"
                                     "Exit status: 0 when every file was ridden, 1 when any failed, 2 for bad options.\n";
}
