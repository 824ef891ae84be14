// The command line as a plain function from words to options, so that it can be tested
// (and fuzzed) without any file, processor or terminal.

#include "options/RenderOptions.h"

#include "io/OutputTypes.h"

#include <processor/Parameters.h>
#include <settings/Presets.h>

#include <CLI/CLI.hpp>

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

    // start points into text's own storage, so text must not change until end has been compared
    // with it.
    const auto* start = text.toRawUTF8();
    char* end = nullptr;
    value = std::strtod (start, &end);

    // strtod also reads "nan" and "inf", and turns 1e999 into infinity. They must be refused here:
    // NaN is neither below a minimum nor above a maximum, so it would pass the range check in
    // parseParameterSetting().
    return end != start && *end == '\0' && std::isfinite (value);
}

// A whole bound is shown without decimals and any other with one: -20 gives "-20", 0.5 gives
// "0.5".
juce::String formatRangeValue (float value)
{
    return juce::String (value, value == std::floor (value) ? 0 : 1);
}

/** Thrown by a check with the one line the user reads; the option library lets it through. */
struct Refused final : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** A check in the option library's terms from one that gives an error line or nothing. */
CLI::Validator refusing (std::function<juce::String (const juce::String&)> check)
{
    // To the option library an empty returned string means the value passed. A failure leaves by
    // the exception instead, because the library would put its own words around a returned
    // message.
    return CLI::Validator (
        [check = std::move (check)] (std::string& value)
        {
            const auto error = check (juce::String::fromUTF8 (value.c_str()));

            if (error.isNotEmpty())
                throw Refused (error.toStdString());

            return std::string();
        },
        "");
}

/** --limit's ceiling read as --true-peak's is, or the error line. */
std::pair<double, juce::String> limitCeiling (const juce::String& value)
{
    // The value is parsed into options that are thrown away, under the name --true-peak, and the
    // error then has that name replaced: what follows "--true-peak" in it is kept and put after
    // "--limit". The number means something only when the error is empty.
    RenderOptions scratch;
    const auto error = parseDeliveryOption ("--true-peak", value, scratch);
    return { scratch.truePeak, error.isEmpty() ? error : "--limit" + error.fromFirstOccurrenceOf ("--true-peak", false, false) };
}

/** The words as the option library reads them, before they become RenderOptions. */
struct Words
{
    // An empty string here means the option was not given, which is why the checks refuse empty
    // values for the file options.
    std::vector<std::string> inputs, settings;
    std::string output, bits, preset, state, beat, csv, plot, savePreset, format, bitRate, loudness, truePeak, limit;
    // optionsFrom() copies both numbers whether or not they were given, so these defaults are the
    // ones a run gets, not those in RenderOptions. The check on --jobs starts at 1, which leaves 0
    // free to mean one per core.
    int jobs = 0, blockSize = 512;
    bool learn = false, json = false, force = false, quiet = false, version = false;
};

// Each entry begins with its line break, so the list starts on a new line below the description it
// is appended to. The index shown is the one findPreset() accepts.
juce::String presetList()
{
    juce::String text;

    for (size_t i = 0; i < presetTable.size(); ++i)
        text << "\n"
             << (int) i << "  " << presetTable[i].name;

    return text;
}

// Built from the table that parseParameterSetting() checks against, so the help shows the limits
// that are enforced.
juce::String rangeList()
{
    juce::String ranges;

    for (const auto& range : parameterRangeTable)
    {
        // The mode's values have names, so its row is written out by hand and has to agree with
        // modeNames and with the three values parseParameterSetting() tries.
        if (juce::String (range.id) == "mode")
            ranges << "\nmode    Ride, Write or Read (0, 1, 2)";
        else
            ranges << "\n"
                   << juce::String (range.id).paddedRight (' ', 8) << formatRangeValue (range.minimum) << " .. "
                   << formatRangeValue (range.maximum) << " " << range.unit;
    }

    return ranges;
}

// Refuses a value such as the one in --csv "", which would otherwise look later as if the option
// had been left out.
juce::String notEmpty (const juce::String& name, const juce::String& value)
{
    return value.isEmpty() ? name + " needs a value" : juce::String();
}

void addFileOptions (CLI::App& app, Words& words)
{
    // target is bound by reference and written during the parse, so the Words passed in must
    // outlive it.
    const auto file = [&] (const char* names, std::string& target, const char* text, const char* description)
    {
        // The error names the long form: "-o,--output" gives "--output", and a name without a
        // comma is kept whole. The check holds its own copy, since it runs after this function has
        // returned.
        const juce::String name (juce::String (names).fromLastOccurrenceOf (",", false, false));
        app.add_option (names, target, description)->option_text (text)->type_name (text)->check (refusing ([name] (const juce::String& v)
                                                                                                            { return notEmpty (name, v); }));
    };

    file ("-o,--output", words.output, "PATH", "write into the folder PATH, or to the file PATH (one input)");
    file ("--state", words.state, "FILE", "start from a VST3 preset (.vstpreset), the program's settings\nfile (Tovel.settings) or a state saved by the plug-in or program");
    file ("--beat", words.beat, "FILE", "feed FILE to the beat sidechain (resampled when needed)");
    file ("--csv", words.csv, "FILE", "write the ride, 60 points a second (one input)");
    file ("--plot", words.plot, "FILE.png", "draw the whole ride (one input)");
    file ("--save-preset", words.savePreset, "FILE.vstpreset", "write the settings as a VST3 preset for any host and ride\nnothing (with --learn: the target learned from INPUT)");
}

void addSettingOptions (CLI::App& app, Words& words)
{
    // The check uses the same lookup as optionsFrom(), so a preset that was asked for always has
    // an index there, and -1 is left to mean that none was.
    app.add_option ("--preset", words.preset, ("start from a preset:" + presetList()).toStdString())
        ->option_text ("NAME|N")
        ->type_name ("NAME|N")
        ->check (refusing ([] (const juce::String& v)
                           { return findPreset (v) >= 0 ? juce::String() : "unknown preset \"" + v + "\" (use a name from --help or 0.." + juce::String ((int) presetTable.size() - 1) + ")"; }));
    // The target is a list, which by default would also take the words that follow. Without extra
    // arguments each --set takes one value, so in "--set mode=Ride song.wav" the file still goes
    // to INPUT.
    app.add_option ("--set", words.settings, ("set a parameter in its own units (repeatable):" + rangeList()).toStdString())
        ->option_text ("ID=VALUE")
        ->type_name ("ID=VALUE")
        ->allow_extra_args (false)
        ->check (refusing ([] (const juce::String& v)
                           {
                               // Only the error matters here; the setting is parsed again in
                               // optionsFrom().
                               ParameterSetting setting;
                               juce::String error;
                               parseParameterSetting (v, setting, error);
                               return error; }));
    // With the override disabled, --learn=false is an error instead of a second way to leave the
    // flag off.
    app.add_flag ("--learn", words.learn, "set the Target from the file itself, as the Learn button does")->disable_flag_override();
}

void addDeliveryOptions (CLI::App& app, Words& words)
{
    // name is kept as a bare pointer until the parse, so it has to be a string literal or
    // something else that lives as long.
    const auto delivery = [&] (const char* name, std::string& target, const char* text, const std::string& description)
    {
        app.add_option (name, target, description)->option_text (text)->type_name (text)->check (refusing ([name] (const juce::String& v)
                                                                                                           {
                                                                                             // The check parses into options that are dropped.
                                                                                             // optionsFrom() repeats the call on the real ones,
                                                                                             // so an accepted value must not depend on what other
                                                                                             // options were given.
                                                                                             RenderOptions scratch;
                                                                                             return parseDeliveryOption (name, v, scratch); }));
    };

    // These three words are matched again in optionsFrom(). One added only here would pass the
    // check and then silently mean the input's own format.
    app.add_option ("--bits", words.bits, "sample format of the output (default: the input's)")
        ->option_text ("16|24|32f")
        ->type_name ("16|24|32f")
        ->check (refusing ([] (const juce::String& v)
                           { return v == "16" || v == "24" || v == "32f" ? juce::String() : "--bits must be 16, 24 or 32f, got \"" + v + "\""; }));
    delivery ("--loudness", words.loudness, "LUFS", "bring the ridden output to this integrated loudness with one\nstatic gain (-16 podcasts, -23 broadcast, -14 streaming)");
    delivery ("--true-peak", words.truePeak, "DBTP", "the true-peak ceiling that gain keeps to (default -1.0)");
    app.add_option ("--limit", words.limit, "hold the output's true peak under DBTP with a limiter after the ride\n(lookahead, the output stays aligned); --loudness then reaches its\ntarget through it instead of lowering its gain to --true-peak")
        ->option_text ("DBTP")
        ->type_name ("DBTP")
        ->check (refusing ([] (const juce::String& v)
                           { return limitCeiling (v).second; }));
    delivery ("--format", words.format, "TYPE", "the output's type where its name gives none (standard output,\nother extensions): wav (default on standard output), aiff, flac,\nmp3, m4a, opus, ogg");
    delivery ("--bitrate", words.bitRate, "N[k]", ("bit rate of a lossy output (default: the input's when it is lossy,\nelse " + defaultBitRateList() + ")").toStdString());
}

void addRunOptions (CLI::App& app, Words& words)
{
    app.add_flag ("--json", words.json, "print the loudness report as JSON")->disable_flag_override();
    // Files are counted from 1, so a 0 typed by the user is refused instead of being taken for the
    // default.
    app.add_option ("-j,--jobs", words.jobs, "files ridden at once (default: one per core)")->option_text ("N")->type_name ("N")->check (CLI::Range (1, 256));
    app.add_option ("--block", words.blockSize, "samples per processing block (default 512)")->option_text ("N")->type_name ("N")->check (CLI::Range (1, 65536));
    app.add_flag ("-f,--force", words.force, "replace existing output files")->disable_flag_override();
    app.add_flag ("-q,--quiet", words.quiet, "no progress and no table (nor its measurement), only errors")->disable_flag_override();
    app.set_help_flag ("-h,--help", "this text");
    // An ordinary flag, unlike help: the parse runs to its end and the caller finds version set in
    // the options.
    app.add_flag ("--version", words.version, "the version")->disable_flag_override();
}

/** The whole command line in the option library: names, values, checks and the help text. */
void describeCommandLine (CLI::App& app, Words& words)
{
    app.name ("tovel-render");
    app.description ("Rides the level of each audio file with the Tovel processor and writes\n"
                     "NAME.ridden.EXT beside it, with the input's length, timing, rate and channels.\n"
                     "Also: tovel-render [settings] --save-preset FILE.vstpreset [--learn INPUT]");
    app.footer ("Reads every format FFmpeg reads (WAV, AIFF, FLAC, MP3, M4A, Opus, Ogg, the audio of a\n"
                "video); writes WAV, AIFF, FLAC, MP3, M4A, Opus and Ogg, by the output's extension.\n"
                "An INPUT of - is standard input, -o - standard output (the report then goes to\n"
                "standard error). Both stream: the ride is heard while the input arrives, except\n"
                "that --loudness, --learn and MP3 or M4A input ride from a temporary copy of\n"
                "standard input, and output types other than WAV are copied out when complete.\n"
                "Settings apply in this order: --state, --preset, --set, --learn.\n"
                "Exit status: 0 when every file was ridden, 1 when any failed, 2 for bad options.");
    app.get_formatter()->column_width (24);
    app.add_option ("INPUT", words.inputs, "an audio file, or - for standard input")->option_text ("...")->check (refusing ([] (const juce::String& v)
                                                                                                                            { return v.isEmpty() ? "an input file name is empty" : juce::String(); }));
    addFileOptions (app, words);
    addSettingOptions (app, words);
    addDeliveryOptions (app, words);
    addRunOptions (app, words);
}

/** The option library's refusals as one line in the tool's words. */
juce::String describeParseError (const CLI::Error& error, const CLI::App& app)
{
    // Plain words go to INPUT, so a word left over is one that looks like an option but is not
    // known. Only the first is named.
    if (dynamic_cast<const CLI::ExtrasError*> (&error) != nullptr && ! app.remaining().empty())
        return "unknown option " + juce::String::fromUTF8 (app.remaining().front().c_str()) + " (see --help)";

    // The library's messages can span several lines, while ParseResult promises one.
    return juce::String::fromUTF8 (error.what()).replace ("\n", " ").trim();
}

/** Checks across options, once each has been read. */
juce::String checkCombination (const RenderOptions& options)
{
    // --save-preset turns the run into one that writes settings only, and the rules differ between
    // the two kinds. The first rule broken gives the error, so the order below decides which line
    // the user sees.
    const bool ridesFiles = options.presetFile.isEmpty();
    // These options describe the ridden output, so they have no meaning when nothing is ridden.
    const bool presetOutputOptions = options.output.isNotEmpty() || options.csvFile.isNotEmpty() || options.plotFile.isNotEmpty()
                                     || options.bits != OutputBits::sameAsInput;

    if (! ridesFiles && ! options.presetFile.endsWithIgnoreCase (".vstpreset"))
        return "--save-preset writes a VST3 preset; name it .vstpreset";
    if (! ridesFiles && presetOutputOptions)
        return "--save-preset rides nothing; leave out -o, --bits, --csv and --plot";
    if (! ridesFiles && ! options.learn && ! options.inputs.empty())
        return "--save-preset rides nothing; an input file is only taken with --learn, to learn the target from";
    // No input at all is refused here too: with --learn there must be one to learn from.
    if (! ridesFiles && options.learn && options.inputs.size() != 1)
        return "--save-preset with --learn learns from exactly one input file";
    if (ridesFiles && options.inputs.empty())
        return "no input file (see --help)";
    // Both would set the same parameter, and --learn is applied after --set, so the typed value
    // would be lost.
    if (options.learn && std::any_of (options.settings.begin(), options.settings.end(), [] (const ParameterSetting& s)
                                      { return s.index == targetIndex; }))
        return "--learn sets the target itself; leave out --set target";
    // Each path names one file, which several inputs would have to share.
    if (options.inputs.size() > 1 && (options.csvFile.isNotEmpty() || options.plotFile.isNotEmpty()))
        return "--csv and --plot take a single input";

    return {};
}

juce::String fromWords (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str());
}

/** The words, each already checked, as the options the run takes. */
RenderOptions optionsFrom (const Words& words)
{
    RenderOptions options;

    for (const auto& input : words.inputs)
        options.inputs.push_back (fromWords (input));

    for (const auto& text : words.settings)
    {
        ParameterSetting setting;
        juce::String error;
        // The result and the error are ignored because the option's check has already accepted
        // this same text. A repeated ID is kept as a second entry, in the order typed.
        parseParameterSetting (fromWords (text), setting, error);
        options.settings.push_back (setting);
    }

    options.output = fromWords (words.output);
    // An empty word, for --bits not given, falls through to the input's format.
    options.bits = words.bits == "16" ? OutputBits::int16 : words.bits == "24" ? OutputBits::int24
                                                        : words.bits == "32f"  ? OutputBits::float32
                                                                               : OutputBits::sameAsInput;
    options.presetIndex = words.preset.empty() ? -1 : findPreset (fromWords (words.preset));
    options.stateFile = fromWords (words.state);
    options.beatFile = fromWords (words.beat);
    options.csvFile = fromWords (words.csv);
    options.plotFile = fromWords (words.plot);
    options.presetFile = fromWords (words.savePreset);

    // Options that were not given are skipped, so that their defaults in RenderOptions stand: a
    // true peak of -1.0, a bit rate of 0 and no loudness target.
    for (const auto& [name, value] : { std::pair { "--format", &words.format }, { "--bitrate", &words.bitRate }, { "--loudness", &words.loudness }, { "--true-peak", &words.truePeak } })
        if (! value->empty())
            parseDeliveryOption (name, fromWords (*value), options);

    // Left unset when the option is absent. Unlike --true-peak, the limit has no default, so an
    // unset value is what tells a run without a limiter.
    if (! words.limit.empty())
        options.limit = limitCeiling (fromWords (words.limit)).first;

    options.learn = words.learn;
    options.json = words.json;
    options.force = words.force;
    options.quiet = words.quiet;
    options.version = words.version;
    options.jobs = words.jobs;
    options.blockSize = words.blockSize;
    return options;
}

// Takes digits only, so a sign, a space or a decimal point makes it fail, and value is then left
// as it was.
bool parseWholeNumber (const juce::String& text, int& value)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return false;

    // Six digits reach 999999 at most, well inside an int, so the conversion below cannot
    // overflow. Leading zeros count towards the six.
    if (text.length() > 6)
        return false;

    value = text.getIntValue();
    return true;
}

} // namespace

bool parseParameterSetting (const juce::String& text, ParameterSetting& setting, juce::String& error)
{
    const int equals = text.indexOfChar ('=');

    // Covers both a missing sign (-1) and an empty ID before it (0). Only the first sign splits
    // the text, so a later one stays in the value and fails there.
    if (equals <= 0)
    {
        error = "--set needs ID=VALUE, got \"" + text + "\"";
        return false;
    }

    const auto id = text.substring (0, equals).trim();
    auto valueText = text.substring (equals + 1).trim();

    int index = -1;

    // IDs must match exactly, case included, unlike the mode names and units below.
    for (size_t i = 0; i < parameterIdTable.size(); ++i)
        if (id == parameterIdTable[i])
            index = (int) i;

    if (index < 0)
    {
        error = "unknown parameter \"" + id + "\" (known: " + juce::StringArray (parameterIdTable.data(), (int) parameterIdTable.size()).joinIntoString (", ") + ")";
        return false;
    }

    // The index was found in parameterIdTable, so both tables must keep the same order or a value
    // would be checked against another parameter's range.
    const auto& range = parameterRangeTable[(size_t) index];

    // Handled before the numeric path because it takes names and only whole steps: "write" and "1"
    // both give 1, while "1.0" is refused.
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

    // "-20dB" becomes "-20" for a parameter in dB. With "-20 dB" a space is left at the end, which
    // parseNumber() trims. Another parameter's unit stays in place and makes the number fail.
    if (valueText.endsWithIgnoreCase (unit))
        valueText = valueText.dropLastCharacters (unit.length());

    double value = 0.0;

    if (! parseNumber (valueText, value))
    {
        // Quotes the value as it was typed, since valueText may have lost its unit by now.
        error = juce::String (range.id) + " needs a number in " + unit + ", got \"" + text.substring (equals + 1).trim() + "\"";
        return false;
    }

    // Both bounds are allowed. The comparison is made on the double, before the value is narrowed
    // to float.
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

    // Text made only of digits, up to six of them, is taken as an index and is never tried as a
    // name. An index past the table gives -1 rather than falling through to the names.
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
    CLI::App app;
    Words words;
    // Ties the options to words by reference, so words has to stay in place until the parse is
    // done and optionsFrom() has read it.
    describeCommandLine (app, words);

    // The library takes the words last first.
    std::vector<std::string> reversed;

    for (auto word = arguments.rbegin(); word != arguments.rend(); ++word)
        reversed.push_back (word->toStdString());

    try
    {
        // Fills words and runs the checks on the values. It reports failure only by throwing, so
        // the code after the handlers can rely on values that have passed.
        app.parse (reversed);
    }
    catch (const CLI::CallForHelp&)
    {
        // CallForHelp is itself a CLI::Error, so it has to be caught before that type, or asking
        // for help would come back as a parse error. The other options keep their defaults.
        result.options.help = true;
        return result;
    }
    catch (const CLI::Error& error)
    {
        result.error = describeParseError (error, app);
        return result;
    }
    catch (const Refused& refused)
    {
        // Refused is no CLI::Error, so it arrives here with the check's own line, which needs no
        // rewording.
        result.error = juce::String::fromUTF8 (refused.what());
        return result;
    }

    result.options = optionsFrom (words);

    // --version alone names no input, which checkCombination() would refuse.
    if (! result.options.version)
        result.error = checkCombination (result.options);

    return result;
}

// Describes the command line with the same function the parser uses, so the help and the accepted
// options cannot drift apart. Nothing is parsed, and words only gives the options something to
// bind to.
juce::String renderUsageText()
{
    CLI::App app;
    Words words;
    describeCommandLine (app, words);
    return juce::String::fromUTF8 (app.help().c_str());
}
