// The parameters without the processor (settings/ParameterSet, what tovel-render rides
// with) hold what the processor's parameters hold after the same writes, value for value
// and saved state byte for byte.

#include "StateTestSupport.h"

#include <settings/ParameterRange.h>
#include <settings/ParameterSet.h>
#include <support/Signals.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

using namespace tovel::test;

namespace
{
/** One write, applied the same way to both. */
struct Write
{
    enum class Kind
    {
        plain,
        normalised,
        preset,
        state
    };

    // The kind decides which other fields count: plain and normalised use index and value, preset
    // uses index as the preset number, and state uses only the block.
    Kind kind;
    int index = 0; // parameter, or preset
    float value = 0.0f;
    juce::MemoryBlock state;
};

// Sends one write down both routes, so whatever differences() reports afterwards comes from how
// the two sides handle it and not from their input.
void apply (const Write& write, TovelProcessor& processor, ParameterSet& parameters)
{
    const auto index = (ParameterIndex) write.index;

    switch (write.kind)
    {
        case Write::Kind::plain:
            setParameterPlainValue (&parameterFor (processor, index), write.value);
            parameters.setPlainValue (index, write.value);
            break;
        case Write::Kind::normalised:
            parameterFor (processor, index).setValueNotifyingHost (write.value);
            parameters.setNormalisedValue (index, write.value);
            break;
        case Write::Kind::preset:
            // The number goes to both sides unlimited, so each has to do its own clamping; the
            // table below sends 99 and -3.
            processor.setCurrentProgram (write.index);
            parameters.applyPreset (write.index);
            break;
        case Write::Kind::state:
            processor.setStateInformation (write.state.getData(), (int) write.state.getSize());
            parameters.restoreState (write.state.getData(), (int) write.state.getSize());
            break;
    }
}

// Comparing bits is stricter than comparing floats: 0.0 and -0.0 count as different, while two
// NaNs with the same pattern count as equal. The memcpy gets at the bits without breaking the
// aliasing rules.
std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

/** Empty when both hold the same values (bit for bit) and save the same block. */
std::string differences (TovelProcessor& processor, const ParameterSet& parameters)
{
    // Findings are collected instead of returned at the first one, so a single failure message
    // names every parameter that has come apart.
    std::string found;

    for (int i = 0; i < parameterCount; ++i)
    {
        const auto index = (ParameterIndex) i;

        if (bitsOf (processor.getRawValue (index)) != bitsOf (parameters.value (index)))
            found += std::string (parameterIdTable[(size_t) i]) + ": " + std::to_string (processor.getRawValue (index)) + " vs "
                     + std::to_string (parameters.value (index)) + "; ";

        if (parameterFor (processor, index).getValue() != parameters.normalisedValue (index))
            found += std::string (parameterIdTable[(size_t) i]) + " normalised differs; ";
    }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    // The whole blocks are compared, header included. Only the message cuts them down to the text:
    // it skips the 8 header bytes and leaves out the closing zero as well, hence size minus 9.
    if (saved != parameters.saveState())
        found += "saved states differ:\n  " + juce::String::fromUTF8 ((const char*) saved.getData() + 8, (int) saved.getSize() - 9).toStdString()
                 + "\n  " + juce::String::fromUTF8 ((const char*) parameters.saveState().getData() + 8, (int) parameters.saveState().getSize() - 9).toStdString();

    return found;
}

juce::MemoryBlock stateBlock (const juce::String& xml)
{
    juce::MemoryOutputStream out;
    // writeInt stores the low byte first, so the block starts with the bytes 56 43 32 21, the
    // "VC2!" that makeBlock in SavedStateTests.cpp writes as characters.
    out.writeInt (0x21324356);
    // The length counts UTF-8 bytes, not characters, and includes the zero written last.
    out.writeInt ((int) xml.getNumBytesAsUTF8() + 1);
    out << xml;
    out.writeByte (0);
    return out.getMemoryBlock();
}

Write plain (ParameterIndex index, float value) { return { Write::Kind::plain, index, value, {} }; }
Write normalised (ParameterIndex index, float value) { return { Write::Kind::normalised, index, value, {} }; }
Write preset (int index) { return { Write::Kind::preset, index, 0.0f, {} }; }
Write state (const juce::MemoryBlock& block) { return { Write::Kind::state, 0, 0.0f, block }; }
// Wraps XML text in the header. The overload for blocks passes its bytes on untouched, which is
// how corpus files and saved states, having their own headers or none, go in.
Write state (const juce::String& xml) { return state (stateBlock (xml)); }

const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
} // namespace

// Every plain and normalised value converts as the parameter objects convert it: steps,
// clamping, the mode's rounding of halves (to even, as a choice rounds).
TEST (PlainParameters, RangesConvertAsTheParameterObjects)
{
    TovelProcessor processor;

    for (int i = 0; i < parameterCount; ++i)
    {
        const auto index = (ParameterIndex) i;
        auto& parameter = parameterFor (processor, index);
        const auto& spec = parameterTable[(size_t) i];
        const float span = spec.maximum - spec.minimum;

        // The sweep starts half a span below the range and ends half a span above it. For the
        // target that is -63 to 21 in steps of 0.025, so it meets clamped values and values
        // between grid points. For the mode it lands exactly on 0.5 and 1.5.
        for (float v = spec.minimum - span * 0.5f; v <= spec.maximum + span * 0.5f; v += spec.step * 0.25f)
        {
            // There is no tolerance here: a result that differs only in its last bit already
            // fails, because differences() later demands the same of the stored values.
            EXPECT_EQ (parameterrange::normalised (index, v), parameter.convertTo0to1 (v)) << spec.id << " at " << v;
            EXPECT_EQ (parameterrange::of (index).snapToLegalValue (v), parameter.getNormalisableRange().snapToLegalValue (v)) << spec.id << " at " << v;
        }

        // 1/4096 is a power of two, so n gathers no rounding error on the way. It meets 0.25 and
        // 0.75 exactly, which for the mode are the halves 0.5 and 1.5.
        for (float n = -0.25f; n <= 1.25f; n += 1.0f / 4096.0f)
            EXPECT_EQ (parameterrange::plain (index, n), parameter.convertFrom0to1 (n)) << spec.id << " at " << n;

        // The processor's raw value still is the default here, since the loops above only convert
        // and never set a parameter.
        EXPECT_EQ (parameterrange::defaultValue (index), processor.getRawValue (index)) << spec.id;
    }
}

// A table of write sequences, from a fresh start: states good, odd and bad (each rule of
// a restore), presets, and single writes in and out of range.
TEST (PlainParameters, HoldAndSaveWhatTheProcessorDoes)
{
    const juce::File corpus = juce::File (TOVEL_FUZZ_INPUTS).getChildFile ("corpus/state");
    // Each entry is a name and the writes made in that order on one fresh pair. What a write
    // should lead to is not stated: both sides only have to agree, so a new case needs no expected
    // values.
    std::vector<std::pair<std::string, std::vector<Write>>> cases = {
        { "fresh", {} },
        { "preset then moves", { preset (5), plain (speedIndex, 72.4f), plain (targetIndex, -100.0f), plain (modeIndex, 1.5f), plain (modeIndex, 0.5f) } },
        { "normalised writes", { normalised (upIndex, 0.3333f), normalised (modeIndex, 0.5f), normalised (tovelIndex, 1.7f), normalised (floorIndex, -0.2f) } },
        { "out of range preset index", { preset (99), preset (-3) } },
        { "state then preset and set", { state (declaration + "<TOVEL><PARAM id=\"target\" value=\"-30\"/><PARAM id=\"mode\" value=\"2\"/></TOVEL>"), preset (2), plain (deessIndex, 37.0f) } },
        { "odd state",
          { state (declaration + "<TOVEL a=\"1\" a=\"2\">text<PARAM id=\"up\" value=\"3\" base64:tag=\"2.nkF\" base64:bad=\"!!\" value=\"7\"/>"
                                 "<EXTRA id=\"target\" value=\"-31.04\"><DEEP x=\"1\" x=\"2\">more</DEEP></EXTRA><PARAM id=\"up\" value=\"13.33\"/>"
                                 "<PARAM base64:id=\"2.nkF\" value=\"1\"/><PARAM id=\"mode\" value=\"0.5\"/><PARAM id=\"speed\" value=\"1e99999\"/>"
                                 "<PARAM id=\"floor\"/><PARAM id=\"quiet\" value=\"nan\"/><PARAM id=\"beat\" value=\"fast\"/></TOVEL>") } },
        { "state over state", { plain (outputIndex, -4.0f), state (declaration + "<TOVEL><PARAM id=\"output\" value=\"5\"/></TOVEL>"), state (declaration + "<tovel><PARAM id=\"down\" value=\"2.25\"/></tovel>"), plain (outputIndex, 5.0f) } },
        { "bad state changes nothing", { plain (speedIndex, 10.0f), state (juce::String ("<TOVEL/>")), state (declaration + "<OTHER/>") } },
    };

    // The false keeps the search to the files directly in the folder; inputs in subfolders are not
    // picked up.
    for (const auto& file : corpus.findChildFiles (juce::File::findFiles, false))
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        // The write before the restore gives the block something to overwrite or leave alone, and
        // the one after it shows that both sides still take writes the same way once they have
        // read these bytes.
        cases.push_back ({ "corpus " + file.getFileName().toStdString(), { plain (upIndex, 20.0f), state (bytes), plain (speedIndex, 33.0f) } });
    }

    // Eight cases are written out above, so more than 12 needs at least five corpus files. Without
    // this check a wrong or empty folder would go unnoticed, as the loop would simply add nothing.
    ASSERT_GT (cases.size(), 12u) << "no kept state inputs under " << corpus.getFullPathName();

    for (const auto& [name, writes] : cases)
    {
        // Both sides are made anew for each case, so nothing carries over from one case to the
        // next.
        TovelProcessor processor;
        ParameterSet parameters;
        EXPECT_EQ (differences (processor, parameters), "") << name << ", fresh";

        for (size_t step = 0; step < writes.size(); ++step)
        {
            apply (writes[step], processor, parameters);
            // Comparing after each write names the one that first separates the two, even if a
            // later write would bring them together again.
            EXPECT_EQ (differences (processor, parameters), "") << name << ", after write " << step;
        }
    }
}

// Long random sequences of every kind of write, including the states saved on the way
// (TOVEL_TEST_SEED repeats a failing run).
TEST (PlainParameters, RandomWritesKeepBothTogether)
{
    const auto seed = testsignals::SeededNoise::freshSeed();
    std::mt19937_64 random ((std::uint64_t) seed);
    std::uniform_int_distribution<int> kindOf (0, 9);
    std::uniform_int_distribution<int> parameterOf (0, parameterCount - 1);
    // The range reaches a tenth beyond both ends, so about one write in six has to be clamped. For
    // a plain target that means values from -46.2 to 4.2.
    std::uniform_real_distribution<float> unit (-0.1f, 1.1f);

    // One pair lives through all 400 steps, so an effect that builds up over many writes can show,
    // which the short sequences above could miss.
    TovelProcessor processor;
    ParameterSet parameters;

    for (int step = 0; step < 400; ++step)
    {
        const auto index = (ParameterIndex) parameterOf (random);
        const auto& spec = parameterTable[(size_t) index];
        // Of the ten kinds, 0 to 4 make a plain write, 5 to 7 a normalised one, 8 a preset and 9 a
        // restore. The preset number is a fresh draw from 0 to 10 taken modulo 8, so it can be 7,
        // one past the last preset.
        const int kind = kindOf (random);

        if (kind < 5)
            apply (plain (index, spec.minimum + (spec.maximum - spec.minimum) * unit (random)), processor, parameters);
        else if (kind < 8)
            apply (normalised (index, unit (random)), processor, parameters);
        else if (kind < 9)
            apply (preset (parameterOf (random) % 8), processor, parameters);
        else
            apply (state (parameters.saveState()), processor, parameters);

        const auto found = differences (processor, parameters);
        // This stops at the first difference, since later steps would start from values that
        // already differ and say nothing about the cause.
        ASSERT_EQ (found, "") << "step " << step << ", seed " << seed;
    }
}
