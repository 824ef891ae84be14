/*
 * Builds the values, settings and audio that the host tests expect, straight from the parameter
 * table, the preset table and the ride engine. A test usually starts from defaults, program or
 * comparisonValues, turns the values into EngineSettings with engineSettingsOf and passes these to
 * ride, or turns them into command-line options with setOptionsFor for runTovelRender.
 * componentStateOf then takes the plug-in's state out of a preset file's bytes. The functions
 * share no state, and latencyAt and ride create an engine of their own per call.
 */
#include "PluginReference.h"

#include "HostFixtures.h"

#include <settings/Presets.h>
#include <settings/BlockSettings.h>
#include <settings/ParameterRange.h>
#include <support/EngineWithExchange.h>

#include <cstring>

namespace pluginreference
{
namespace
{
// The id must be in the table: an unknown one stops a debug build and otherwise gives index 0, the
// first parameter.
size_t indexOf (const char* id)
{
    for (size_t i = 0; i < parameterTable.size(); ++i)
        if (std::strcmp (parameterTable[i].id, id) == 0)
            return i;

    jassertfalse;
    return 0;
}

} // namespace

PlainValues defaults()
{
    PlainValues values {};

    for (size_t i = 0; i < parameterTable.size(); ++i)
        values[i] = parameterTable[i].defaultValue;

    return values;
}

// index must lie within presetTable.
PlainValues program (size_t index)
{
    const auto& preset = presetTable[index];
    auto values = defaults();
    // Tied to parameters by id rather than by position, so the two tables needn't have the same
    // order.
    const std::pair<const char*, float> fields[] = {
        { "target", preset.target },
        { "up", preset.up },
        { "down", preset.down },
        { "speed", preset.speed },
        { "floor", preset.floor },
        { "quiet", preset.quiet },
    };

    for (const auto& [id, value] : fields)
        values[indexOf (id)] = value;

    return values;
}

PlainValues comparisonValues()
{
    auto values = defaults();

    // These settings go by the parameter's name, not its id. A name that matches nothing leaves
    // the defaults as they are.
    for (const auto& [name, normalised] : hostfixtures::comparisonSettings)
        for (size_t i = 0; i < parameterTable.size(); ++i)
            if (std::strcmp (parameterTable[i].name, name) == 0)
                values[i] = plainOf (i, normalised);

    return values;
}

float plainOf (size_t index, float normalised)
{
    return parameterrange::plain ((ParameterIndex) index, normalised);
}

float normalisedOf (size_t index, float plain)
{
    return parameterrange::normalised ((ParameterIndex) index, plain);
}

EngineSettings engineSettingsOf (const PlainValues& values)
{
    EngineSettings settings;
    // Values are looked up by casting ParameterIndex to an array index, so the enum has to follow
    // the order of parameterTable.
    readBlockSettings (settings, [&values] (ParameterIndex index)
                       { return values[(size_t) index]; });
    return settings;
}

int latencyAt (double sampleRate)
{
    auto ride = std::make_unique<testsupport::EngineWithExchange>();
    // The lookahead is read only after prepare, which is given the rate and the vocal's two
    // channels.
    ride->engine.prepare (sampleRate, 2);
    return ride->engine.getLookaheadSamples();
}

juce::AudioBuffer<float> ride (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                               const EngineSettings& settings)
{
    auto ride = std::make_unique<testsupport::EngineWithExchange>();
    ride->engine.prepare (sampleRate, 2);

    const auto numSamples = input.getNumSamples();
    juce::AudioBuffer<float> block (4, blockSize);
    juce::AudioBuffer<float> output (2, numSamples);

    // One engine runs through the whole input, so its state carries over from block to block. With
    // 1000 samples and a blockSize of 512 the lengths are 512 and 488. blockSize must be above 0,
    // or start would never advance.
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = juce::jmin (blockSize, numSamples - start);
        // The last argument keeps the memory already allocated when the final block is shorter.
        block.setSize (4, length, false, false, true);

        for (int channel = 0; channel < 4; ++channel)
            block.copyFrom (channel, 0, input, channel, start, length);

        // The vocal's two channels first, the beat's two after them, as the buses lay them out.
        float* const* channels = block.getArrayOfWritePointers();
        // The engine works in place: the result is read back from the block's first two channels.
        ride->engine.process (channels, 2, channels + 2, 2, length, settings);

        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, start, block, channel, 0, length);
    }

    return output;
}

juce::StringArray setOptionsFor (const PlainValues& values)
{
    juce::StringArray options;

    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        options.add ("--set");
        // Nine significant digits bring a float back exactly: 0.1f is written as 0.100000001.
        options.add (juce::String (parameterTable[i].id) + "=" + juce::String::formatted ("%.9g", (double) values[i]));
    }

    return options;
}

int runTovelRender (const juce::StringArray& arguments, juce::String& output)
{
    juce::ChildProcess process;
    juce::StringArray command (TOVEL_RENDER_PROGRAM);
    command.addArray (arguments);

    // -1 means the program didn't start, and output is then left as it was.
    if (! process.start (command))
        return -1;

    // Read before waiting: a child whose pipe is full would block and not finish. The wait is
    // limited to 60 seconds.
    output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return (int) process.getExitCode();
}

juce::MemoryBlock componentStateOf (const juce::MemoryBlock& preset)
{
    // "VST3", version, 32-character class ID, the chunk list's offset; the list: "List", a
    // count, and per chunk its ID, offset and size (the SDK's vstpresetfile.h).
    const auto* bytes = static_cast<const char*> (preset.getData());
    // Signed 64-bit, like the offsets in the file, so that the comparisons below don't mix signs.
    const auto size = (juce::int64) preset.getSize();
    const auto int64At = [bytes] (juce::int64 at)
    { return (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + at); };

    // 4 + 4 + 32 bytes put the list's offset at byte 40, and its 8 bytes end the header at 48.
    if (size < 48 || std::memcmp (bytes, "VST3", 4) != 0)
        return {};

    const auto list = int64At (40);

    if (list < 48 || list + 8 > size || std::memcmp (bytes + list, "List", 4) != 0)
        return {};

    // Widened from 32 bits, so count * 20 can't overflow.
    const auto count = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + list + 4);

    // An entry takes 4 + 8 + 8 = 20 bytes. With the list at 48 and a count of 2, entries start at
    // 56 and 76 and the loop ends at 96. A count larger than the file has room for is cut off by
    // the size check.
    for (juce::int64 entry = list + 8; entry + 20 <= size && entry < list + 8 + count * 20; entry += 20)
    {
        const auto offset = int64At (entry + 4);
        const auto length = int64At (entry + 12);

        if (std::memcmp (bytes + entry, "Comp", 4) == 0 && offset >= 0 && length >= 0 && offset + length <= size)
            return { bytes + offset, (size_t) length };
    }

    return {};
}
} // namespace pluginreference
