// The command line of tovel-render as words in, options or one error line out.

#include <options/RenderOptions.h>

#include <processor/TovelProcessor.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// One command line and what must come of it. An empty errorPart selects the success path, where
// check inspects the options; otherwise errorPart is searched for inside the error, so a row need
// not quote the whole message.
struct ParseCase
{
    const char* name;
    std::vector<juce::String> arguments;
    const char* errorPart; // empty: the arguments must parse
    std::function<void (const RenderOptions&)> check;
};

// Fills the check of rows that expect an error. The test does not call it for them, but a callable
// keeps the field from being an empty std::function, which throws when called.
void checkNothing (const RenderOptions&) {}

ParameterSetting onlySetting (const RenderOptions& options)
{
    EXPECT_EQ (options.settings.size(), 1u);
    // front() on an empty vector is undefined, so a missing setting becomes index -1 and value 0,
    // which the rows using this helper do not expect. They fail with a readable message instead of
    // crashing.
    return options.settings.empty() ? ParameterSetting { -1, 0.0f } : options.settings.front();
}

const std::vector<ParseCase> parseCases {
    { "defaults", { "take.wav" }, "", [] (const RenderOptions& o)
      {
          // ASSERT returns from the lambda when the count is wrong, which keeps the index on the
          // next line within the vector.
          ASSERT_EQ (o.inputs.size(), 1u);
          EXPECT_EQ (o.inputs[0], "take.wav");
          // -1 stands for no preset chosen, the same value findPreset returns when nothing
          // matches; 0 is already a valid program index.
          EXPECT_EQ (o.presetIndex, -1);
          EXPECT_EQ (o.bits, OutputBits::sameAsInput);
          EXPECT_EQ (o.blockSize, 512);
          // 0 can only mean that --jobs was not given, because the parser refuses an explicit
          // "--jobs 0": its range starts at 1.
          EXPECT_EQ (o.jobs, 0);
          EXPECT_FALSE (o.learn || o.force || o.quiet || o.json);
      } },
    { "delivery options", { "--format", "MP3", "--bitrate", "128k", "--loudness", "-16", "--true-peak=-1.5dBTP", "-" }, "", [] (const RenderOptions& o)
      {
          // Given as "MP3" and stored in lower case, so code that compares the format needs only
          // one spelling.
          EXPECT_EQ (o.format, "mp3");
          // The k multiplies by 1000, not 1024: "128k" becomes 128000 bits per second.
          EXPECT_EQ (o.bitRate, 128000);
          ASSERT_TRUE (o.loudness.has_value());
          // "-16" is a word of its own that begins with a dash, yet it has to be taken as the
          // value of --loudness and not as an unknown option.
          EXPECT_DOUBLE_EQ (*o.loudness, -16.0);
          // Covers two things at once: the value joined with "=" and the unit "dBTP" dropped from
          // the number.
          EXPECT_DOUBLE_EQ (o.truePeak, -1.5);
          // A lone "-" counts as an input name, not as an option, so the "no input file" error
          // must not appear.
          EXPECT_EQ (o.inputs, std::vector<juce::String> { "-" });
      } },
    { "loudness with its unit, no target by default", { "--loudness", "-23 LUFS", "a.wav" }, "", [] (const RenderOptions& o)
      { EXPECT_DOUBLE_EQ (o.loudness.value_or (0.0), -23.0); } },
    { "unknown format", { "--format", "wma", "a.wav" }, "--format must be wav, aiff, flac, mp3, m4a, opus or ogg", checkNothing },
    { "bit rate too low", { "--bitrate", "2k", "a.wav" }, "--bitrate must be from 6k to 512k", checkNothing },
    { "bit rate not a number", { "--bitrate", "fast", "a.wav" }, "--bitrate must be from 6k to 512k", checkNothing },
    { "loudness above full scale", { "--loudness", "3", "a.wav" }, "--loudness must be from -70 to 0 LUFS", checkNothing },
    { "loudness not a number", { "--loudness", "-1-6", "a.wav" }, "--loudness must be from -70 to 0 LUFS", checkNothing },
    { "true peak out of range", { "--true-peak", "-30", "a.wav" }, "--true-peak must be from -20 to 0 dBTP", checkNothing },
    { "preset by name", { "--preset", "Talk / podcast", "a.wav" }, "", [] (const RenderOptions& o)
      { EXPECT_EQ (o.presetIndex, 5); } },
    { "preset name ignores case", { "--preset=rap - TIGHT", "a.wav" }, "", [] (const RenderOptions& o)
      { EXPECT_EQ (o.presetIndex, 1); } },
    { "preset by index", { "--preset", "6", "a.wav" }, "", [] (const RenderOptions& o)
      { EXPECT_EQ (o.presetIndex, 6); } },
    { "preset index past the last", { "--preset", "7", "a.wav" }, "unknown preset \"7\"", checkNothing },
    { "preset unknown name", { "--preset", "Shouting", "a.wav" }, "unknown preset \"Shouting\"", checkNothing },
    { "set in dB", { "--set", "target=-20", "a.wav" }, "", [] (const RenderOptions& o)
      {
          const auto s = onlySetting (o);
          EXPECT_EQ (s.index, targetIndex);
          // The value stays in the parameter's own unit, here dB, and is not scaled to 0..1.
          EXPECT_FLOAT_EQ (s.value, -20.0f);
      } },
    { "set with its unit", { "--set", "speed=75%", "--set", "output=-1.5dB", "a.wav" }, "", [] (const RenderOptions& o)
      {
          // Settings keep the order of the command line, so the checks below can go by position:
          // speed first, then output.
          ASSERT_EQ (o.settings.size(), 2u);
          EXPECT_EQ (o.settings[0].index, speedIndex);
          // The percent sign is dropped and the number kept as written: "75%" is 75, not 0.75.
          EXPECT_FLOAT_EQ (o.settings[0].value, 75.0f);
          EXPECT_EQ (o.settings[1].index, outputIndex);
          EXPECT_FLOAT_EQ (o.settings[1].value, -1.5f);
      } },
    { "set at both ends of a range", { "--set", "floor=-80", "--set", "floor=-20", "a.wav" }, "", [] (const RenderOptions& o)
      {
          // Both limits are themselves allowed. Setting the same parameter twice also yields two
          // entries: the parser neither merges them nor drops the first.
          ASSERT_EQ (o.settings.size(), 2u);
          EXPECT_FLOAT_EQ (o.settings[0].value, -80.0f);
          EXPECT_FLOAT_EQ (o.settings[1].value, -20.0f);
      } },
    { "mode by name", { "--set", "mode=write", "a.wav" }, "", [] (const RenderOptions& o)
      { EXPECT_FLOAT_EQ (onlySetting (o).value, 1.0f); } },
    { "mode by number", { "--set", "mode=2", "a.wav" }, "", [] (const RenderOptions& o)
      { EXPECT_FLOAT_EQ (onlySetting (o).value, 2.0f); } },
    { "mode unknown", { "--set", "mode=Loud", "a.wav" }, "mode must be Ride, Write, Read", checkNothing },
    { "mode out of range", { "--set", "mode=3", "a.wav" }, "mode must be Ride, Write, Read", checkNothing },
    { "value above the range", { "--set", "target=5", "a.wav" }, "target=5 is outside -42 .. 0 dB", checkNothing },
    { "value below the range", { "--set", "up=-0.1", "a.wav" }, "up=-0.1 is outside 0 .. 24 dB", checkNothing },
    { "unknown parameter", { "--set", "volume=3", "a.wav" }, "unknown parameter \"volume\"", checkNothing },
    { "setting without a value", { "--set", "target", "a.wav" }, "--set needs ID=VALUE", checkNothing },
    { "number with trailing junk", { "--set", "target=-12abc", "a.wav" }, "target needs a number in dB", checkNothing },
    { "not a number", { "--set", "speed=nan", "a.wav" }, "speed needs a number in %", checkNothing },
    { "empty value", { "--set", "speed=", "a.wav" }, "speed needs a number in %", checkNothing },
    { "bits 24", { "--bits", "24", "a.wav" }, "", [] (const RenderOptions& o)
      { EXPECT_EQ (o.bits, OutputBits::int24); } },
    { "bits float", { "--bits", "32f", "a.wav" }, "", [] (const RenderOptions& o)
      { EXPECT_EQ (o.bits, OutputBits::float32); } },
    { "bits 32 integer", { "--bits", "32", "a.wav" }, "--bits must be 16, 24 or 32f", checkNothing },
    { "jobs", { "-j", "4", "a.wav", "b.wav" }, "", [] (const RenderOptions& o)
      {
          // Four jobs for two inputs is accepted: the parser does not tie the job count to the
          // number of files.
          EXPECT_EQ (o.jobs, 4);
          EXPECT_EQ (o.inputs.size(), 2u);
      } },
    { "jobs zero", { "--jobs", "0", "a.wav" }, "--jobs: Value 0 not in range 1 to 256", checkNothing },
    { "jobs negative", { "--jobs", "-2", "a.wav" }, "--jobs: Value -2 not in range 1 to 256", checkNothing },
    { "jobs not a number", { "--jobs", "4x", "a.wav" }, "--jobs: Value 4x not in range 1 to 256", checkNothing },
    { "block too large", { "--block=65537", "a.wav" }, "--block: Value 65537 not in range 1 to 65536", checkNothing },
    { "short flags together", { "-fq", "a.wav" }, "", [] (const RenderOptions& o)
      { EXPECT_TRUE (o.force && o.quiet); } },
    { "a value joined to its short option", { "-j4", "-oout.wav", "a.wav" }, "", [] (const RenderOptions& o)
      {
          // The rest of the word after a short option is its value, so "-j4" reads as "-j 4" and
          // "-oout.wav" as "-o out.wav". Flags without a value can share a word instead, as in
          // "-fq".
          EXPECT_EQ (o.jobs, 4);
          EXPECT_EQ (o.output, "out.wav");
      } },
    { "an empty value", { "-o", "", "a.wav" }, "--output needs a value", checkNothing },
    { "an empty input name", { "", "a.wav" }, "an input file name is empty", checkNothing },
    { "help with a bad option", { "--help", "--frobnicate" }, "", [] (const RenderOptions& o)
      { EXPECT_TRUE (o.help); } },
    { "option value missing", { "a.wav", "-o" }, "--output: 1 required PATH missing", checkNothing },
    { "learn and a target", { "--learn", "--set", "target=-20", "a.wav" }, "--learn sets the target itself", checkNothing },
    { "csv for a batch", { "--csv", "ride.csv", "a.wav", "b.wav" }, "--csv and --plot take a single input", checkNothing },
    { "no input", { "--force" }, "no input file", checkNothing },
    { "help needs no input", { "--help" }, "", [] (const RenderOptions& o)
      { EXPECT_TRUE (o.help); } },
    { "unknown option", { "--frobnicate", "a.wav" }, "unknown option --frobnicate", checkNothing },
    { "flag given a value", { "--learn=yes", "a.wav" }, "learn was given a disallowed flag override", checkNothing },
    { "after -- every word is a file", { "--", "--odd.wav" }, "", [] (const RenderOptions& o)
      {
          ASSERT_EQ (o.inputs.size(), 1u);
          // Without the "--" before it, this word would be read as an option, as "--frobnicate" is
          // in the row for unknown options.
          EXPECT_EQ (o.inputs[0], "--odd.wav");
      } },
    { "everything at once", { "-o", "out", "--state", "s.tovel", "--beat", "b.wav", "--learn", "--json", "-f", "-q", "--block", "256", "a.wav" }, "", [] (const RenderOptions& o)
      {
          EXPECT_EQ (o.output, "out");
          EXPECT_EQ (o.stateFile, "s.tovel");
          EXPECT_EQ (o.beatFile, "b.wav");
          EXPECT_EQ (o.blockSize, 256);
          // Joined with && so that each flag must be set; the defaults row joins its flags with ||
          // so that one set by mistake is enough to fail.
          EXPECT_TRUE (o.learn && o.json && o.force && o.quiet);
      } },
};
} // namespace

TEST (RenderOptions, ParsesTheCommandLine)
{
    for (const auto& c : parseCases)
    {
        SCOPED_TRACE (c.name);
        const auto result = parseRenderArguments (c.arguments);

        // The branch depends on what the row expects, not on what the parser returned, so an
        // unexpected success or failure is reported under the row's name.
        if (juce::String (c.errorPart).isEmpty())
        {
            EXPECT_TRUE (result.ok()) << result.error;
            // Runs even when the parse failed, since EXPECT does not return. Checks that index
            // into a vector therefore assert its size first.
            c.check (result.options);
        }
        else
        {
            EXPECT_FALSE (result.ok());
            EXPECT_TRUE (result.error.contains (c.errorPart)) << "error was: " << result.error;
            // Callers print the error as a single line, so a message from the option library must
            // not bring its own line breaks along.
            EXPECT_FALSE (result.error.containsChar ('\n'));
        }
    }
}

// The parser checks ranges without a processor; its table must agree with the real
// parameters, or the command line would accept values the processor clamps silently.
TEST (RenderOptions, RangeTableMatchesTheProcessorsParameters)
{
    TovelProcessor processor;

    // The two tables are matched by position, so they must list the parameters in the same order,
    // and parameterRangeTable needs an entry for each id. A parameter added to one has to be added
    // at the same place in the other.
    for (size_t i = 0; i < parameterIdTable.size(); ++i)
    {
        const auto& range = parameterRangeTable[i];
        SCOPED_TRACE (range.id);
        EXPECT_STREQ (range.id, parameterIdTable[i]);

        auto* parameter = processor.parameters.getParameter (range.id);
        // ASSERT, because the lines below dereference the pointer.
        ASSERT_NE (parameter, nullptr);
        // The range's start and end are in the parameter's own unit, as in the table; for target
        // the parser's message gives them as -42 .. 0 dB.
        EXPECT_FLOAT_EQ (range.minimum, parameter->getNormalisableRange().start);
        EXPECT_FLOAT_EQ (range.maximum, parameter->getNormalisableRange().end);
        // The parser prints this unit in its messages, such as "speed needs a number in %", so it
        // has to match the label the processor shows.
        EXPECT_EQ (juce::String (range.unit), parameter->getLabel());
    }
}

TEST (RenderOptions, PresetsAreFoundByEveryProgramName)
{
    TovelProcessor processor;

    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        // Each name must lead back to its own index, so two programs sharing a name would fail
        // here: at most one of them could be found.
        EXPECT_EQ (findPreset (processor.getProgramName (i)), i);
        // The index written as digits works as well, which means a program named with a bare
        // number could clash with another one's index.
        EXPECT_EQ (findPreset (juce::String (i)), i);
    }

    EXPECT_EQ (findPreset (""), -1);
    // A negative number is treated like an unknown name and does not become an index.
    EXPECT_EQ (findPreset ("-1"), -1);
}
